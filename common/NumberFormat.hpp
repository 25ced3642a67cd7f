// Fixed-point formatting of numbers with a point as decimal separator,
// whatever the locale: the "%w.pf" of the messages and the report.
#pragma once

#include <string>

namespace korvane {

// Like printf's "%<width>.<decimals>f": correctly rounded from the exact
// binary value (ties to even), a minus sign for negative values (negative
// zero included), padded on the left with blanks to at least width
// characters. Infinities and NaN are written as inf, -inf, nan.
std::string FormatFixed(long double value, int decimals, int width = 0);

}  // namespace korvane
