#include "request/Rules.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"

namespace korvane::request {

namespace {
std::string NameOf(int methodIndex) { return std::string(MethodAt(methodIndex).CliName); }
}  // namespace

std::optional<int> FindMethod(std::string_view name) {
  for (int i = 0; i < MethodCount; ++i)
    if (MethodAt(i).CliName == name) return i;
  return std::nullopt;
}

std::string MethodNameList() {
  std::string list;
  for (const MethodInfo& method : Methods) {
    if (!list.empty()) list += ", ";
    list += method.CliName;
  }
  return list;
}

std::string CorrectionMethodNames() {
  std::vector<std::string_view> names;
  for (const MethodInfo& method : Methods)
    if (method.CorrectionApplies) names.push_back(method.CliName);
  return JoinNames(names);
}

std::string JoinNames(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string CorrectionRuleError(std::string_view correctionName, int methodIndex) {
  return std::string(correctionName) +
         " (the standard continuity correction) applies only to the " + CorrectionMethodNames() +
         " methods, not to " + NameOf(methodIndex) + ".";
}

std::string ReadTieModel(const std::optional<std::string>& modelText,
                         const std::optional<std::string>& thetaText, TieModelNames names,
                         std::optional<analysis::IntervalTieModel>& model) {
  model.reset();
  if (!modelText && !thetaText) return {};
  const std::string name = modelText.value_or(std::string(analysis::TieModelName(analysis::TieModelKind::Uniform)));
  const std::optional<analysis::TieModelKind> kind = analysis::ParseTieModel(name);
  if (!kind)
    return std::string(names.Model) + " takes uniform, binomial, bound or drop, not \"" +
           VisibleControls(name) + "\".";
  analysis::IntervalTieModel chosen;
  chosen.Kind = *kind;
  if (chosen.Kind != analysis::TieModelKind::Binomial) {
    if (thetaText)
      return std::string(names.Theta) + " applies to " + std::string(names.Model) + " binomial only.";
    model = chosen;
    return {};
  }
  if (!thetaText)
    return std::string(names.Model) + " binomial needs " + std::string(names.Theta) +
           " THETA, the probability that a tie lies above the threshold (0 to 1), or a range LO:HI.";
  const std::string& text = *thetaText;
  // One number, or a range: two numbers joined by a colon.
  auto readNumber = [](std::string_view part, double& value) {
    const char* first = part.data();
    const char* last = first + part.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc{} && end == last && !part.empty();
  };
  const std::size_t colon = text.find(':');
  double theta = 0, high = 0;
  const bool range = colon != std::string::npos;
  const std::string_view whole(text);
  if (!(range ? readNumber(whole.substr(0, colon), theta) && readNumber(whole.substr(colon + 1), high)
              : readNumber(whole, theta)))
    return std::string(names.Theta) + " takes a number from 0 to 1 or a range LO:HI, not \"" +
           VisibleControls(text) + "\".";
  chosen.Theta = theta;
  if (range) chosen.ThetaHigh = high;
  if (!(theta >= 0 && theta <= 1) || (range && !(high >= 0 && high <= 1)))
    return std::string(names.Theta) + " must lie from 0 to 1, not " + VisibleControls(text) + ".";
  if (range && high < theta)
    return std::string(names.Theta) + " takes a range from its low end to its high end, not " +
           VisibleControls(text) + ".";
  model = chosen;
  return {};
}

std::string TieModelCountsError(const std::optional<analysis::IntervalTieModel>& model,
                                const IntervalInputs& in) {
  if (model && model->Kind == analysis::TieModelKind::Drop && in.Successes + in.Failures == 0)
    return "The drop tie model leaves the ties out, and with no successes and no failures "
           "nothing is left to estimate from.";
  return {};
}

std::string ForeignOptionError(std::string_view optionName, int ownerIndex, int methodIndex) {
  return std::string(optionName) + " is used only by the " + NameOf(ownerIndex) +
         " method, not by " + NameOf(methodIndex) + ".";
}

std::string MissingOptionsError(int methodIndex, const std::vector<std::string_view>& missing) {
  return "The " + NameOf(methodIndex) + " method needs " + JoinNames(missing) + ".";
}

std::string NotComputedMessage(int methodIndex, const std::exception& failure) {
  const std::string reason = failure.what();
  return "The " + NameOf(methodIndex) + " method could not be computed for these inputs: " +
         (reason.empty() ? "the distribution library refused one of its arguments." : reason);
}

std::string CrossedLimitsWarning(int methodIndex, const IntervalInputs& in,
                                 const IntervalResult& result) {
  if (!(result.Lower > result.Upper)) return {};
  std::string warning = "The lower limit lies above the upper limit: ";
  if (static_cast<MethodItem>(methodIndex) != MethodItem::TailoredWald)
    return warning + "the method's two passes cross for these inputs.";
  // Pass 1 centres on (S + k + u) / v and pass 2 on (F + k + u) / v; the
  // upper limit is the first centre plus a margin, the lower one minus the
  // second centre less a margin.
  const long double n = static_cast<long double>(in.Successes) +
                        static_cast<long double>(in.Failures) +
                        static_cast<long double>(in.Ties);
  const long double u = in.NominalSuccesses - static_cast<long double>(in.Successes);
  const long double sum = (n + 2 * u) / in.NominalSampleSize;
  return warning +
         "the tailored Wald form centres the successes' and the failures' passes on (count + u) "
         "/ v with the same u = nominal successes - successes and v = nominal sample size, so "
         "the two centres add up to (S + F + T + 2u) / v = " +
         FormatFixed(sum, 4, 1) +
         ", and where that falls short of 1 by more than the interval's width the limits cross.";
}

namespace {

// Appends c, a control character other than a tab as \xHH.
void AppendVisible(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 || c == '\t') {
    out += c;
    return;
  }
  static constexpr char hex[] = "0123456789ABCDEF";
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 0xF];
}

}  // namespace

std::string VisibleControls(std::string_view text) {
  std::string visible;
  visible.reserve(text.size());
  for (const char c : text) AppendVisible(visible, c);
  return visible;
}

std::string MessageLines(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (const char c : message) {
    if (c == '\r') {
      text += '\n';
    } else {
      AppendVisible(text, c);
    }
  }
  return text;
}

std::string MessageOneLine(std::string_view message) {
  std::string text;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\r') {
      AppendVisible(text, message[i]);
    } else if (i == 0 || message[i - 1] != '\r') {
      text += ' ';
    }
  }
  return text;
}

}  // namespace korvane::request
