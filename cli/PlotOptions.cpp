#include "cli/PlotOptions.hpp"

#include <cctype>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "cli/Output.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"

namespace korvane::cli {

namespace {

// A plain decimal (digits with at most one point, no sign or exponent)
// above 0; nullopt otherwise.
std::optional<double> Positive(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0)) return std::nullopt;
  return value;
}

// WxH in inches, or in centimetres with cm after it.
std::optional<std::pair<double, double>> PageSize(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double perInch = 1;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "cm") == 0) {
    perInch = 2.54;
    text.resize(text.size() - 2);
  } else if (text.size() > 2 && text.compare(text.size() - 2, 2, "in") == 0) {
    text.resize(text.size() - 2);
  }
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const std::optional<double> width = Positive(std::string_view(text).substr(0, x));
  const std::optional<double> height = Positive(std::string_view(text).substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::pair{*width / perInch, *height / perInch};
}

std::string Labelled(std::string_view name, bool correction,
                     const std::vector<std::pair<std::string, long double>>& constants) {
  std::string inside = correction ? "cc" : "";
  for (const auto& [symbol, value] : constants)
    inside += (inside.empty() ? "" : ", ") + symbol + " = " + ShortestNumber(static_cast<double>(value));
  return std::string(name) + (inside.empty() ? "" : " (" + inside + ")");
}

// The symbol of a method constant in a label: the prior's a and b, the
// nominal counts X and N as korvane-cli's help names them, otherwise the
// column's name in capitals (C1, C2, C3).
std::string Symbol(const MethodField& field) {
  if (field.Member == &IntervalInputs::PriorA) return "a";
  if (field.Member == &IntervalInputs::PriorB) return "b";
  if (field.Member == &IntervalInputs::NominalSuccesses || field.Member == &IntervalInputs::NominalSampleSize)
    return std::string(field.Metavar);
  std::string symbol(field.Column);
  for (char& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return symbol;
}

}  // namespace

void PlotOptions::Declare(CLI::App& app) {
  title_option_ = app.add_option("--title", title_, "the picture's title in place of its own");
  no_title_option_ = app.add_flag("--no-title", no_title_, "draw the picture without a title");
  title_option_->excludes(no_title_option_);
  no_title_option_->excludes(title_option_);
  size_option_ = app.add_option("--size", size_,
                                "page size WxH in inches, or in cm with cm after it: 6x4, 15x10cm (default 6.5x4; "
                                "bars: as high as they need)");
  dpi_option_ = app.add_option("--dpi", dpi_,
                               "pixels per inch of a PNG picture, stored in the file (default 300)");
  font_size_option_ = app.add_option("--font-size", font_size_, "size of the picture's text in points (default 9)");
}

const CLI::Option* PlotOptions::FirstGiven() const {
  for (const CLI::Option* option : {title_option_, no_title_option_, size_option_, dpi_option_, font_size_option_})
    if (option->count()) return option;
  return nullptr;
}

plot::Figure PlotOptions::Read(std::string& error) const {
  plot::Figure figure;
  error.clear();
  if (title_option_->count()) figure.Title = title_;
  figure.ShowTitle = !no_title_;
  if (size_option_->count()) {
    const auto size = PageSize(size_);
    if (!size) {
      error = "--size takes WIDTHxHEIGHT in inches, or in centimetres with cm after it: 6x4, 6.5x4in, 15x10cm.";
      return figure;
    }
    figure.Width = size->first;
    figure.Height = size->second;
  }
  if (dpi_option_->count()) {
    const auto dpi = Positive(dpi_);
    if (!dpi) {
      error = "--dpi takes a number of pixels per inch, such as 300.";
      return figure;
    }
    figure.Dpi = *dpi;
  }
  if (font_size_option_->count()) {
    const auto size = Positive(font_size_);
    if (!size) {
      error = "--font-size takes a size in points, such as 9.";
      return figure;
    }
    figure.FontSize = *size;
  }
  error = plot::FigureError(figure);
  return figure;
}

std::string PlotLabel(const IntervalInputs& inputs, int method) {
  const MethodInfo& info = MethodAt(method);
  std::vector<std::pair<std::string, long double>> constants;
  for (const MethodField& field : info.Fields)
    if (field.Used()) constants.emplace_back(Symbol(field), inputs.*field.Member);
  return Labelled(info.CliName, inputs.ContinuityCorrection && info.CorrectionApplies, constants);
}

std::string PlotLabel(const analysis::MethodSetting& setting) {
  const MethodInfo& info = MethodAt(setting.MethodIndex);
  std::vector<std::pair<std::string, long double>> constants;
  for (const MethodField& field : info.Fields) {
    if (!field.Used()) continue;
    const auto member = field.Member;
    if (member == &IntervalInputs::NominalSuccesses) constants.emplace_back("U", setting.AddedSuccesses);
    if (member == &IntervalInputs::NominalSampleSize) constants.emplace_back("V", setting.AddedSampleSize);
    if (member == &IntervalInputs::C1) constants.emplace_back(Symbol(field), setting.C1);
    if (member == &IntervalInputs::C2) constants.emplace_back(Symbol(field), setting.C2);
    if (member == &IntervalInputs::C3) constants.emplace_back(Symbol(field), setting.C3);
    if (member == &IntervalInputs::PriorA) constants.emplace_back(Symbol(field), setting.PriorA);
    if (member == &IntervalInputs::PriorB) constants.emplace_back(Symbol(field), setting.PriorB);
  }
  return Labelled(info.CliName, setting.ContinuityCorrection && info.CorrectionApplies, constants);
}

}  // namespace korvane::cli
