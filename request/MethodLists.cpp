/*
 * Turns the text that names methods into method indices, picks the methods that "all" stands for,
 * and checks the columns to be carried through. The two readers of user text return a refusal, or
 * an empty text on success. ReadMethodList leaves the list empty when it sets its all flag, so the
 * caller must then choose the methods from the options given, as MethodsOfAll does.
 */
#include "request/MethodLists.hpp"

#include <algorithm>

#include "request/AnalysisMessages.hpp"
#include "request/Columns.hpp"
#include "request/Rules.hpp"

namespace korvane::request {

std::vector<int> MethodsOfAll(const GivenOptions& given) {
  std::vector<int> methods;
  for (int m = 0; m < MethodCount; ++m) {
    bool needs = false;
    bool any = false;
    for (int k = 0; k < MethodParameterCount; ++k) {
      if (MethodParameters[static_cast<std::size_t>(k)].Method != m) continue;
      needs = true;
      any = any || given[static_cast<std::size_t>(k)];
    }
    // One given option is enough: a method with two options and only one given is still listed, so
    // the gap can be reported in its row.
    if (!needs || any) methods.push_back(m);
  }
  return methods;
}

std::string ReadMethodList(std::string_view text, std::vector<int>& methods, bool& all) {
  methods.clear();
  all = text == AllMethods;
  if (all) return {};
  std::size_t start = 0;
  for (;;) {
    // Without a further comma, find returns npos, clamped here to the text's end. For "a,bc" the
    // names span 0 to 1 and 2 to 4, and 4 ends the loop; a trailing comma leaves an empty last
    // name to look up.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view name = text.substr(start, comma - start);
    const std::optional<int> method = FindMethod(name);
    if (!method)
      return "Unknown method \"" + VisibleControls(name) + "\". The methods are: " + MethodNameList() +
             ", or all.";
    if (std::find(methods.begin(), methods.end(), *method) != methods.end())
      return NamedTwiceError(name);
    methods.push_back(*method);
    if (comma == text.size()) return {};
    start = comma + 1;
  }
}

std::string KeptColumnsError(std::string_view keepName, const std::vector<std::string>& keep,
                             const std::vector<std::string_view>& inputColumns,
                             const std::vector<std::string_view>& outputFields) {
  const std::string option(keepName);
  for (std::size_t k = 0; k < keep.size(); ++k) {
    const std::string shown = VisibleControls(keep[k]);
    const std::string name = ColumnKey(keep[k]);
    if (name.empty())
      return option + " names an empty column: give the header's names, separated by commas.";
    // Keys are compared, so "ID" and " id " are the same column. Both name lists below must be in
    // lower case to match a key.
    for (std::size_t j = 0; j < k; ++j)
      if (ColumnKey(keep[j]) == name) return option + " names the column \"" + shown + "\" twice.";
    if (std::find(inputColumns.begin(), inputColumns.end(), name) != inputColumns.end())
      return option + " names \"" + shown + "\", which is an input column: it is read, not kept.";
    if (std::find(outputFields.begin(), outputFields.end(), name) != outputFields.end())
      return option + " cannot carry a column named \"" + shown +
             "\": the output has a field of that name. Rename the column in the file.";
  }
  return {};
}

}  // namespace korvane::request
