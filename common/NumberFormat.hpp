// Formatting of numbers with a point as decimal separator, whatever the
// locale: the "%w.pf" of the messages and the report, and the shortest
// decimal of the machine formats.
#pragma once

#include <string>

namespace korvane {

// Like printf's "%<width>.<decimals>f": correctly rounded from the exact
// binary value (ties to even), a minus sign for negative values (negative
// zero included), padded on the left with blanks to at least width
// characters. Infinities and NaN are written as inf, -inf, nan.
std::string FormatFixed(long double value, int decimals, int width = 0);

// The shortest decimal that reads back to the same double (std::to_chars):
// integers and values such as 1e-05 come out as std::to_chars writes them.
std::string ShortestNumber(double value);

// The same shortest decimal in fixed notation (0.00001, not 1e-05): the
// number as it was most likely typed into a field.
std::string ShortestFixed(double value);

}  // namespace korvane
