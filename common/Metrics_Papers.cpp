#include "common/Metrics_Papers.hpp"

#include <cmath>
#include <cstdint>

#include "common/NumberFormat.hpp"
#include "common/ProgramTexts.hpp"

namespace korvane {

std::string ProgramTitle{ProgramTitleText};
std::string SavedInputsFileName{SavedInputsFileNameText};

void SetProgramTexts() {
  ProgramTitle = ProgramTitleText;
  SavedInputsFileName = SavedInputsFileNameText;
}

thread_local bool InputErrorFlag = false;

namespace {

// The field named in brackets, with what it holds when that is shown:
// "(  label  )" or "(  label  shown  )". Message lines are separated by a
// single carriage return.
std::string Bracketed(std::string_view label, std::string_view shown) {
  std::string text = "(  ";
  text += label;
  if (!shown.empty()) {
    text += "  ";
    text += shown;
  }
  text += "  )";
  return text;
}

bool RefuseRange(std::string_view label, double value, std::string_view reason,
                 MessageService& ui) {
  ui.Warning("INPUT ERROR\r" + Bracketed(label, FormatFixed(value, 3, 3)) + "\r" +
             std::string(reason));
  return false;
}

}  // namespace

long double ReadFieldValue(std::string_view text, std::string_view label, MessageService& ui) {
  if (text.empty()) {
    InputErrorFlag = true;
    ui.Warning("INPUT ERROR\r\r" + Bracketed(label, {}) +
               "\r\rData have not been entered in this field.");
    return 0;
  }
  InputErrorFlag = false;
  // The value is a double: each step is worked out in extended precision
  // and rounded to a double once.
  double value = 0;
  bool negative = false;
  bool inFraction = false;
  // 10^k for the k-th fraction digit, kept as the walk goes so that a long text costs one
  // multiplication per digit: exact up to 10^27, infinite beyond 10^4932.
  long double powerOfTen = 1;
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid; ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (c == '-') {
      if (i == 0) {
        negative = true;
      } else {
        valid = false;
        value = 0;
      }
    } else if (c == '.') {
      if (inFraction) {
        valid = false;  // a second point leaves the value as it was
      } else {
        inFraction = true;
        powerOfTen = 10;
      }
    } else if (c >= '0' && c <= '9') {
      const long double digit = c - '0';
      if (!inFraction) {
        value = static_cast<double>(static_cast<long double>(value) * 10 + digit);
      } else {
        value = static_cast<double>(static_cast<long double>(value) + digit / powerOfTen);
        powerOfTen *= 10;
      }
    } else {
      valid = false;
      value = 0;
    }
  }
  // More than 308 integer digits overflow a double; no check downstream
  // could make sense of an infinite value.
  const bool tooLarge = valid && !std::isfinite(value);
  if (!valid || tooLarge) {
    InputErrorFlag = true;
    ui.Warning("INPUT ERROR\r" + Bracketed(label, text) + "\r\r" +
               (tooLarge ? "The number is too large." : "Enter numeric data only."));
  }
  return negative ? -static_cast<long double>(value) : static_cast<long double>(value);
}

bool CheckCountValue(std::string_view label, double value, MessageService& ui) {
  static constexpr std::string_view reason = "Value must be a positive integer or zero.";
  // 2^63 and beyond (and NaN) have no 64-bit integer part: refuse them
  // before any conversion.
  if (!(std::fabs(value) < 9223372036854775808.0)) return RefuseRange(label, value, reason, ui);
  const auto whole = static_cast<std::int64_t>(value);  // truncation toward zero
  if (value - static_cast<double>(whole) == 0.0 && whole >= 0) return true;
  return RefuseRange(label, value, reason, ui);
}

bool CheckOpenUnitInterval(std::string_view label, double value, MessageService& ui) {
  if (value > 0 && value < 1) return true;
  return RefuseRange(label, value, " Value must be greater than 0 and less than 1.0 ", ui);
}

bool CheckUnitIntervalFromZero(std::string_view label, double value, MessageService& ui) {
  if (value >= 0 && value < 1) return true;
  return RefuseRange(label, value,
                     " Value must be greater than or equal to zero and less than 1.0 ", ui);
}

bool CheckNotNegative(std::string_view label, double value, MessageService& ui) {
  if (value >= 0) return true;
  return RefuseRange(label, value, "Value must not be negative.", ui);
}

std::optional<long double> ReadCheckedField(std::string_view text, std::string_view label,
                                            RangeCheck check, MessageService& ui) {
  const long double value = ReadFieldValue(text, label, ui);
  if (InputErrorFlag) return std::nullopt;
  if (check != nullptr && !check(label, static_cast<double>(value), ui)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> ReadCountField(std::string_view text, std::string_view label,
                                           MessageService& ui) {
  const std::optional<long double> value = ReadCheckedField(text, label, CheckCountValue, ui);
  if (!value) return std::nullopt;
  // Whole and below 2^63 after the check, and a double as ReadFieldValue
  // made it: converted through the double, which takes one SSE instruction
  // where the extended value's conversion switches the x87 rounding mode
  // twice. The same integer either way.
  return static_cast<std::int64_t>(static_cast<double>(*value));
}

char32_t FilterNumericKey(char32_t key, MessageService& ui) {
  if (key == U',') key = U'.';
  if (key == 8 || key == 9 || key == 13 || key == U'-' || key == U'.' ||
      (key >= U'0' && key <= U'9'))
    return key;
  ui.Beep();
  ui.Warning("INPUT ERROR\r\rEnter numeric data only.");
  return U'\0';
}

std::string LimitInputLength(std::string_view text, MessageService& ui) {
  // Counted in characters, not bytes: a pasted text may hold UTF-8.
  std::size_t end = 0;
  int characters = 0;
  while (end < text.size() && characters < 6) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++characters;
  }
  if (end >= text.size()) return std::string(text);  // six characters or fewer
  ui.Beep();
  ui.Warning("Maximum length of input is 6 characters.");
  return std::string(text.substr(0, end));
}

std::string FormatInputLine(std::string_view label, std::string_view value) {
  std::string_view trimmed = label;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 32)
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 32)
    trimmed.remove_suffix(1);
  std::string line;
  if (trimmed.empty()) {
    line = " Unnamed input = ";
  } else if (const auto colon = trimmed.rfind(':'); colon != std::string_view::npos) {
    line.push_back(' ');
    line += trimmed.substr(0, colon);
    line += "= ";
  } else {
    line = " Unnamed input X = ";
    line += label;
  }
  line += value;
  return line;
}

std::string ProgramDirectory(std::string_view executablePath) {
  const bool hasBackslash = executablePath.find('\\') != std::string_view::npos;
  const auto lastSlash = executablePath.rfind('/');
  // An absolute "/" path may hold a backslash inside a folder name; it is
  // still a "/" path, never a drive path.
  const bool slashPath = executablePath.starts_with('/') ||
                         (!hasBackslash && lastSlash != std::string_view::npos);
  if (slashPath) {
    // A path with "/" separators: the folder of the executable.
    std::string_view folder = executablePath.substr(0, lastSlash);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
  }
  // A Windows-style path: the folder before the first ".exe", in any case.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t lastBackslash = 0;  // stands for the first character: nothing before it
  for (std::size_t i = 0; i < executablePath.size(); ++i) {
    if (executablePath[i] == '\\') lastBackslash = i;
    if (executablePath[i] == '.' && i + 3 < executablePath.size() &&
        lower(executablePath[i + 1]) == 'e' && lower(executablePath[i + 2]) == 'x' &&
        lower(executablePath[i + 3]) == 'e')
      return std::string(executablePath.substr(0, lastBackslash));
  }
  return std::string();
}

}  // namespace korvane
