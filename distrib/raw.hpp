// Unchecked forms of the numeric kernels, for callers that evaluate them
// millions of times on arguments known to be valid (the interval engine).
// They compute exactly what the checked forms compute, bit for bit, but
// leave the floating-point exception flags alone and never throw.
#pragma once

namespace korvane::raw {

// ln Γ(x) for x > 0 by the six-term Lanczos-type series.
long double LnGamma(long double x);
long double GammaSeries(long double x, long double a);
long double GammaContinuedFraction(long double x, long double a);
long double BetaContinuedFraction(long double x, long double a, long double b);

}  // namespace korvane::raw
