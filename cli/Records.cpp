#include "cli/Records.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/NumberFormat.hpp"

namespace korvane::cli {

Field NumberField(std::string name, long double value) {
  if (std::isnan(value)) return {std::move(name), "null", ""};
  const std::string text = ShortestNumber(static_cast<double>(value));
  return {std::move(name), text, text};
}

Field IntField(std::string name, std::int64_t value) {
  const std::string text = std::to_string(value);
  return {std::move(name), text, text};
}

Field TextField(std::string name, std::string_view value) {
  return {std::move(name), JsonString(value), CsvText(std::string(value))};
}

Field FlagField(std::string name, bool value) {
  const std::string text = value ? "true" : "false";
  return {std::move(name), text, text};
}

void WriteRecords(std::ostream& out, const std::vector<std::vector<Field>>& records, Format format,
                  bool array) {
  if (format == Format::Csv) {
    if (records.empty()) return;
    for (std::size_t i = 0; i < records.front().size(); ++i)
      out << (i ? "," : "") << records.front()[i].Name;
    out << '\n';
    for (const auto& record : records) {
      for (std::size_t i = 0; i < record.size(); ++i) out << (i ? "," : "") << record[i].Csv;
      out << '\n';
    }
    return;
  }
  std::vector<std::string> objects;
  objects.reserve(records.size());
  for (const auto& record : records) {
    std::string object = "{";
    for (std::size_t i = 0; i < record.size(); ++i)
      object += (i ? ", \"" : "\"") + record[i].Name + "\": " + record[i].Json;
    objects.push_back(object + '}');
  }
  WriteJsonObjects(out, objects, array);
}

void ProgressLine::Show(const std::string& text, bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  err_ << '\r' << text << std::string(width_ > text.size() ? width_ - text.size() : 0, ' ')
       << std::flush;
  width_ = std::max(width_, text.size());
}

void ProgressLine::Clear() {
  if (!enabled_ || width_ == 0) return;
  err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

}  // namespace korvane::cli
