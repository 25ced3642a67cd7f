// Every margin of the interval engine, in one place.
//
// The engine decides a bisection step without the plain sum (the method's
// tail summed over every split by the library's own functions) only where
// that decision is certain. Each certainty rests on a bound on how far one
// computed quantity may lie from another: the library's incomplete beta or
// normal tail from the true one, an estimate from the plain sum, a
// double-precision quantile from the exact one. Such a bound is either
// derived (a rounding analysis, written beside the arithmetic it bounds) or
// measured; the measured ones, and the thresholds that say where the
// library's values are exactly 0, 1/2 or 1, are here. docs/engine.md shows,
// bracket by bracket, why a decision taken within these margins is the
// plain sum's decision.
//
// For each: its value, what it bounds, how it was measured (the program in
// tools/margins/ that reproduces the worst case), and the headroom against
// the worst case measured. Values are the ones the limits were recorded
// with; changing one may change which steps are summed, never a limit, but
// a smaller one than the measured error would make a step uncertain.
#pragma once

#include <cmath>

namespace korvane::interval {

// ---------------------------------------------------------------------------
// The library's incomplete beta function against the true one

// BetaSumError(s): how far the library's 1 - I_p(a, b), with a + b = s, may
// lie from the true value, for p anywhere in (0, 1).
//
// The plain sum of a beta family adds the library's probabilities, not the
// true ones: its log-gamma series is biased, its continued fraction stops at
// a relative change of 5e-12, and the log-gamma values of shapes near 2^31
// (about 4 x 10^10) round by some 2e-9, which moves the log of the prefix,
// and so the probability relative to itself, by a few times that.
//
// Measured by tools/margins/measure_beta_error (the library against
// Boost.Math's long double incomplete beta, itself checked against mpmath
// at 60 digits by the ctest compute_library_beta_error): on random shapes
// log-spread up to 2^31 and points within six standard deviations of the
// mean, |library - true| was at most 7e-11 for shape sums below 10^7,
// 2.6e-9 below 10^9 and 6.3e-9 above. The largest errors lie next to the
// branch switch of a small first shape beside a second one near 2^31,
// where I is near 1 on the direct branch: a = 2.5, b = 1,978,388,152 (a
// Bayesian pass with the prior (0.5, 0), S = 2, F = 1,978,388,152) gives
// 5.89e-9 at p = 1.766e-9, and a = 0.5, b = 1,856,826,628 (Jeffreys or the
// prior (0.5, 0) with S = 0) 8.99e-9 at p = 7.529e-10 (8.31e-9 at
// p = 7.4627e-10 confirmed against mpmath by the ctest). With a slope of
// 4e-18 per unit of shape sum, the bound the limits were first recorded
// with, that case used 1.18 of it: the bound did not hold there (no limit
// is known to have differed: a decision needs the distances at two points
// to add up to less than twice the bound; see docs/engine.md). The slope is now
// 8e-18: the worst case found uses 0.60 of the bound (headroom 1.7 times);
// `measure_beta_error 4000000 S` for seeds 7, 12 and 13 (4 x 10^6 random
// points and 2 x 10^5 small first shapes beside large ones each) found no
// more. Widening the bound changes which midpoints are summed, never a
// limit.
inline constexpr long double kBetaErrorFloor = 2e-10L;
inline constexpr long double kBetaErrorPerShape = 8e-18L;
inline long double BetaSumError(long double shapeSum) {
  return kBetaErrorFloor + kBetaErrorPerShape * shapeSum;
}

// PrefixError(logTerms): how far the library's prefix
// p^a (1-p)^b / B(a, b) may lie from the true one, relative, given the
// magnitude of the terms its logarithm adds up (|b ln(1-p)| + |a ln p| and
// the three log-gamma values): the log-gamma series' bias and the rounding
// of those terms, 2^-59 of their magnitude.
//
// Measured by tools/margins/measure_prefix_error against Boost.Math's long
// double ibeta_derivative (times p (1-p)) on random shapes log-spread up to
// 2^31, points within six standard deviations (`measure_prefix_error 200000
// 1`): at most 1.3e-10 for shape sums below 10^7, 3.9e-9 near 10^8 and
// 8.0e-9 near 10^9, at most 0.064 of this bound (headroom 16 times; an
// earlier run of 2 x 10^5 found a sixth of it at most).
inline long double PrefixError(long double logTerms) {
  return 2e-9L + logTerms * std::ldexp(1.0L, -59);
}

// QuantileError(s): how far Boost.Math's double-precision beta quantile
// (ibetac_inv without promotion to long double) may lie from the exact one,
// relative in p, for shapes adding up to s.
//
// Measured by tools/margins/measure_quantile_error against Boost's long
// double inverse on random shapes log-spread up to 2^31 and q in
// [5e-12, 0.5] (p above 1e-7): at most 1.8e-14 for a + b below 10,
// 1.4e-13 below 10^3, 1.6e-11 below 10^6, 1.3e-10 below 10^7, 2.3e-9
// below 10^9 (3 x 10^5 points), growing about linearly with a + b; at most
// 0.082 of this bound in `measure_quantile_error 20000 1` (headroom 12
// times), a sixth of it at most in the larger run.
inline long double QuantileError(long double shapeSum) { return 1e-12L + 1e-16L * shapeSum; }

// ---------------------------------------------------------------------------
// The library's standard normal tail against the true one

// Measured by tools/margins/measure_normal_tail on 2 x 10^6 points in
// [-12, 12] against erfc in long double: the library's 1 - Φ(z) lies within
// 1.7e-12 of the true tail (1.68e-12 at z = -1.648), except on its flat
// stretch. The double-precision erfc the estimate takes lies as far from the
// library's (1.68e-12).
inline constexpr long double kNormalTailWorstMeasured = 1.7e-12L;

// The same measured fact bounds two decisions, with two margins, both kept
// as the limits were recorded with them:
// - the estimate's bracket (EstimateBracket) takes the library's tail
//   within kNormalLibraryError of the true one (headroom 6 times);
// - the closed-form bracket of a pass without ties (NormalTailBracket)
//   moves the target by kNormalClosedFormMargin, which must exceed twice
//   the library's distance (headroom 30 times). The wider margin costs
//   nothing there: it only widens a bracket that is far narrower than a
//   bisection step.
// Unifying them would move which midpoints are summed near the target, not
// a limit, but the recorded comparisons ran with these.
inline constexpr long double kNormalLibraryError = 1e-11L;
inline constexpr long double kNormalClosedFormMargin = 1e-10L;

// The flat stretch: where z^2/2 is below the library's Tolerance (5e-12)
// its series gives P(1/2, z^2/2) = 0, and 1 - Φ(z) is exactly 1/2 while the
// true tail is not: |z| < sqrt(1e-11) = 3.1623e-6 (measure_normal_tail finds
// the edge there).
inline constexpr long double kFlatStretchZ = 3.17e-6L;
// Its half-width in probability, Φ(3.17e-6) - 1/2 = 1.26e-6, rounded up:
// the closed-form bracket keeps its target t + margin this far (twice) from
// 1/2.
inline constexpr long double kFlatStretchTail = 1.3e-6L;
// A split whose standardized distance is below this is near the flat
// stretch, and a midpoint with such a split is evaluated whatever a bracket
// says (PassAverage::NearFlatStretch): three times the stretch.
inline constexpr long double kNearFlatZ = 1e-5L;

// ---------------------------------------------------------------------------
// Where the library's values are exactly 0 or 1 (saturation)

// Beyond this standardized distance the library's normal probability is
// exactly 0 or 1: 1 - Q(1/2, z^2/2) rounds to 1 once Q falls below 2^-65,
// which happens near |z| = 9.23; at 9.5, Q is 2.1e-21.
inline constexpr long double kNormalSaturation = 9.5L;
// The normal family's band of unsaturated splits is widened by this many
// splits at each end, to cover the rounding of its roots.
inline constexpr long double kNormalBandSlack = 2;

// A beta probability below e^-50 (1.9e-22, under 2^-65 = 2.7e-20) leaves
// 1 - I exactly 1 and 1 - (1 - y) exactly 0 in extended precision.
inline constexpr long double kLogSaturation = -50;
// The true probability and prefix of an entry that test saturates (the
// library's prefix is within 1e-8 of the true one, the bound on the
// fraction's ratio is above 1/2): 1.01 e^-50 = 1.95e-22 and
// 2.02 e^-50 = 3.90e-22.
inline constexpr long double kSaturatedTail = 2e-22L;
inline constexpr long double kSaturatedPrefix = 4e-22L;

// ---------------------------------------------------------------------------
// The engine's own estimates against the plain sum

// How far the tie average's estimate may lie from the plain sum: the
// normal families' double-precision tails (each within 0.4 kQuickZError
// plus 1.7e-12 of the library's), and the beta families' band filled with
// carried prefixes (to which BetaSumError of the shapes is added: there the
// plain probabilities' own log-gamma rounding moves the plain sum).
//
// Measured against the plain sum: the band's estimate on 4 x 10^4 random
// passes (shape sums 10^5 to 2.1 x 10^9, up to 263 splits) at most 9e-12
// for shape sums below 10^7, 9.6e-10 near 10^8 and 2.0e-9 near 10^9;
// tools/margins/measure_estimate_distance (`200 1`) finds at most 0.17 of
// kEstimateMargin + BetaSumError (headroom 6 times); the normal families'
// estimate at most 2.5e-12 (headroom 400 times). A sum from the end entries
// (SumFromEnds) bounds its own distance at each p (at most 0.012 of it used
// on 12,000 random passes, 0.0004 in that run), and declines where that bound exceeds kEstimateMargin +
// BetaSumError.
inline constexpr long double kEstimateMargin = 1e-9L;

// The normal families' estimate takes a standardized distance in double
// precision where its rounding error bound stays below this; the tail's
// error from it is at most 0.4 times this (the density's peak).
inline constexpr double kQuickZError = 1.25e-10;
// A standardized distance below this is taken again as the library forms
// it, so that the flat stretch falls exactly where the library's does.
inline constexpr double kQuickZExact = 1e-4;

// The neighbour recurrence (FillByRecurrence) against each probability's
// own continued fraction: the tie averages differ by at most 3e-12 over
// shapes up to 2^31 (1.35e-12 in tools/margins/measure_estimate_distance);
// the engine takes kRecurrenceDistance for it (headroom three times), and
// redoes from the fractions any comparison within kRecurrenceMargin of the
// target.
inline constexpr long double kRecurrenceMargin = 1e-9L;
inline constexpr long double kRecurrenceDistance = 1e-11L;

// ---------------------------------------------------------------------------
// The closed-form brackets' quantiles

// Boost.Math's double-precision normal quantile lies within a relative
// 5e-16 of the long double one (4.8e-16 on 1.2 x 10^6 points, q in
// [5e-12, 0.5], tools/margins/measure_quantile_error); a bracket end from it and the
// solution of the method's distance is widened by this, relative (plus
// 1e-3 absolute scale), far beyond those roundings (below 1e-14).
inline constexpr long double kNormalQuantileWiden = 1e-12L;

// The closed-form grid (NormalGrid, for many Wald, Agresti-Coull and Wilson
// intervals without ties) forms the ends of that bracket again in double,
// before widening them: each within 1e-13 (1 + |p|) of the engine's, since
// every term is positive and rounds a few hundred units of 2^-53 at most.
// compute_many_intervals checks that bound on 40,000 random ends (counts
// to 2^31, random levels, with and without the correction): the largest
// distance was 1.8e-16 (1 + |p|). With the widening of 1.001e-12 (1 + |p|),
// the engine's bracket lies within 1.101e-12 (1 + |p|) of the double ends
// by the bound (1.0012e-12 as measured); the grid widens them by this
// (headroom 3.6 times over the bound, 4 over the measurement) and decides
// a pass only where both widened ends fall in one grid cell.
inline constexpr double kNormalGridMargin = 4e-12;

}  // namespace korvane::interval
