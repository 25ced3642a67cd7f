// Which methods a command computes: a list of names as -m gives it
// ("wilson,jeffreys"), or all, which stands for the methods the options
// given can compute; and the columns a batch may carry through. One rule
// and one message each, for korvane-cli, its batches, the Python module and
// the R package.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compute/Methods.hpp"

namespace korvane::request {

// Which method options were given, indexed as MethodParameters.
using GivenOptions = std::array<bool, MethodParameterCount>;

// The methods all stands for, in the method table's order: every method
// that needs no option, and a method that needs some once any of its own is
// given (one given without the others still brings it in, so that its row
// says what is missing rather than the option going unread).
std::vector<int> MethodsOfAll(const GivenOptions& given);

// A comma-separated list of method names, or all alone (then all is set
// and methods is empty). Returns the refusal of an unknown or empty name,
// or of a name given twice; empty when the list was read.
std::string ReadMethodList(std::string_view text, std::vector<int>& methods, bool& all);

// The columns a batch carries through unread (--keep), checked against the
// batch's own names: each named once whatever its case, none empty, none an
// input column (it is read, not kept) and none a field of the output (its
// cell would stand where a result belongs, or repeat a key of a JSON row).
// keepName is how the user gave the list ("--keep"). Returns the refusal,
// or empty.
std::string KeptColumnsError(std::string_view keepName, const std::vector<std::string>& keep,
                             const std::vector<std::string_view>& inputColumns,
                             const std::vector<std::string_view>& outputFields);

}  // namespace korvane::request
