#include "common/NumberFormat.hpp"

#include <charconv>
#include <system_error>

namespace korvane {

// std::to_chars with a precision rounds from the exact value like glibc's
// printf, and always writes a point, whatever setlocale has chosen.
std::string FormatFixed(long double value, int decimals, int width) {
  if (decimals < 0) decimals = 0;
  // The widest fixed form of a long double has 4933 integer digits.
  std::string buffer(4940 + static_cast<std::size_t>(decimals), '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "?";  // cannot happen with the size above
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  if (width > 0 && buffer.size() < static_cast<std::size_t>(width))
    buffer.insert(0, static_cast<std::size_t>(width) - buffer.size(), ' ');
  return buffer;
}

std::string ShortestNumber(double value) {
  char buffer[32];  // the longest double takes 24
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string ShortestFixed(double value) {
  char buffer[400];  // the largest double in fixed notation: 309 digits and a sign
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace korvane
