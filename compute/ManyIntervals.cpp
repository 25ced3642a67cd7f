// Every product and sum here is rounded on its own, as the engine's
// arithmetic is: C++ lets a compiler fuse a * b + c into one instruction,
// and the vector loops for processors with AVX-512 (which have fused
// multiply-add) would otherwise do so. The rule lives here, before any
// include, so that every build of this file (CMake, pip, R) keeps it
// whatever its flags. GCC ignores the standard pragma, hence its own.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "compute/ManyIntervals.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::interval {

NormalGrid::NormalGrid(const IntervalInputs& settings) {
  const long double code = settings.MethodCode;
  if (code != 6 && code != 8 && code != 9) return;
  IntervalInputs probe = settings;
  probe.Successes = 0;
  probe.Failures = 1;
  probe.Ties = 0;
  const MethodConstants k = ConstantsFor(probe);
  const NormalBracketDistances z = NormalBracketQuantiles(k.t);
  if (!(std::isfinite(z.below) && std::isfinite(z.above) && z.below > 0 && z.below < z.above))
    return;
  z_[0] = z.below;
  z_[1] = z.above;
  score_ = code == 9;
  correction_ = settings.ContinuityCorrection;
  if (code == 8) {
    // The engine's shift is z^2 / 2 and its divisor n + z^2, the same
    // rounded z^2 in both.
    shift_ = static_cast<double>(k.u);
    added_ = static_cast<double>(2 * k.u);
  }
  applies_ = true;
}

/* Ends: the two ends of the engine's bracket as solutions in double.
 *
 * Wald and Agresti-Coull: p = e + w + sqrt(e (1 - e) / v) z with
 * e = (x0 + u) / v; where e (1 - e) is 0 the engine's bracket is [0, 0]
 * (e = 0) or [1, 1] (e = 1), the first or the last cell. Wilson:
 * p = (c + z^2/2n + z sqrt(c (1 - c) / n + z^2/4n^2)) / (1 + z^2/n),
 * c = x0/n + A; with the correction and x0 = n, c exceeds 1 and the engine
 * has no closed form.
 */
bool NormalGrid::Ends(double x0, double n, double& low, double& high) const {
  return applies_ && Ends(x0, TotalOf(n), low, high);
}

bool NormalGrid::Limits(std::int64_t successes, std::int64_t failures, long double& lower,
                        long double& upper) const {
  double low = 0, high = 0;
  if (!Limits(successes, failures, low, high)) return false;
  lower = low;
  upper = high;
  return true;
}

namespace {

// What the column's vector loops need of a NormalGrid and its caller.
struct GridConstants {
  bool score, correction;
  double z0, z1, shift, added;
  bool bothCounts;
};

constexpr auto kTotalLimit = static_cast<double>(TotalLimit);  // exact: 2^31 - 1

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANE_GRID_AVX2 1

// ColumnElement four lanes at a time, on processors with AVX2: each
// operation the one the scalar code performs, in its order, on correctly
// rounded vector instructions (none fused), with selects for branches.
// max(0, x) and min(L, x) are std::max(x, 0.0) and std::min(x, L), NaN and
// signed zeros included.
#define KORVANE_AVX2 gnu::target("avx2"), gnu::always_inline

// The constants of the four-lane loops.
struct Lanes {
  __m256d zero, one, half, signless, margin, cells, lastCell, huge, halfCell, nan, z0, z1;
  __m128i minusOne;
  __m256i lowHalves;
};

[[KORVANE_AVX2]] inline Lanes LanesOf(const GridConstants& k) {
  return {_mm256_setzero_pd(),
          _mm256_set1_pd(1.0),
          _mm256_set1_pd(0.5),
          _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)),
          _mm256_set1_pd(kNormalGridMargin),
          _mm256_set1_pd(grid::kCells),
          _mm256_set1_pd(double{grid::kLastCell}),
          _mm256_set1_pd(std::numeric_limits<double>::max()),
          _mm256_set1_pd(grid::kHalfCell),
          _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
          _mm256_set1_pd(k.z0),
          _mm256_set1_pd(k.z1),
          _mm_set1_epi32(-1),
          _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)};
}

// Four lane masks as four int32 masks: the low halves of the lanes.
[[KORVANE_AVX2]] inline __m128i Narrow(const Lanes& v, __m256d mask) {
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), v.lowHalves));
}

// CellOfEnds: the cell of both ends, or -1, as four int32.
[[KORVANE_AVX2]] inline __m128i CellOfEnds(const Lanes& v, __m256d low, __m256d high,
                                           __m256d valid) {
  const __m256d lowEdge = _mm256_sub_pd(
      low, _mm256_mul_pd(v.margin, _mm256_add_pd(v.one, _mm256_and_pd(low, v.signless))));
  const __m256d highEdge = _mm256_add_pd(
      high, _mm256_mul_pd(v.margin, _mm256_add_pd(v.one, _mm256_and_pd(high, v.signless))));
  const __m256d lowScaled =
      _mm256_min_pd(v.lastCell, _mm256_max_pd(v.zero, _mm256_mul_pd(lowEdge, v.cells)));
  const __m256d highScaled =
      _mm256_min_pd(v.lastCell, _mm256_max_pd(v.zero, _mm256_mul_pd(highEdge, v.cells)));
  const __m256d finite =
      _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(lowEdge, v.signless), v.huge, _CMP_LE_OQ),
                    _mm256_cmp_pd(_mm256_and_pd(highEdge, v.signless), v.huge, _CMP_LE_OQ));
  // Lanes not finite truncate 0 (and are refused below), not NaN.
  const __m128i lowCell = _mm256_cvttpd_epi32(_mm256_and_pd(finite, lowScaled));
  const __m128i highCell = _mm256_cvttpd_epi32(_mm256_and_pd(finite, highScaled));
  const __m128i chosen =
      _mm_and_si128(Narrow(v, _mm256_and_pd(valid, finite)), _mm_cmpeq_epi32(lowCell, highCell));
  return _mm_blendv_epi8(v.minusOne, lowCell, chosen);
}

// grid::MiddleOf of four cells.
[[KORVANE_AVX2]] inline __m256d MiddleOf(const Lanes& v, __m128i cell) {
  return _mm256_mul_pd(
      _mm256_cvtepi32_pd(_mm_add_epi32(_mm_add_epi32(cell, cell), _mm_set1_epi32(1))),
      v.halfCell);
}

// Wilson's end at distance z for the pass with centre c.
[[KORVANE_AVX2]] inline __m256d ScoreEnd(const Lanes& v, __m256d c, __m256d spread, __m256d perN,
                                         __m256d z, __m256d z2n, __m256d perDivisor) {
  const __m256d root = _mm256_sqrt_pd(_mm256_max_pd(
      v.zero,
      _mm256_add_pd(spread, _mm256_mul_pd(_mm256_mul_pd(z2n, perN), _mm256_set1_pd(0.25)))));
  return _mm256_mul_pd(
      _mm256_add_pd(_mm256_add_pd(c, _mm256_mul_pd(z2n, v.half)), _mm256_mul_pd(z, root)),
      perDivisor);
}

[[KORVANE_AVX2]] inline __m128i ScoreCell(const Lanes& v, bool correction, __m256d x0, __m256d n,
                                          __m256d perN, __m256d z2n0, __m256d z2n1,
                                          __m256d perDivisor0, __m256d perDivisor1) {
  const __m256d c = _mm256_mul_pd(correction ? _mm256_add_pd(x0, v.half) : x0, perN);
  const __m256d spread = _mm256_mul_pd(_mm256_mul_pd(c, _mm256_sub_pd(v.one, c)), perN);
  const __m256d valid = correction ? _mm256_cmp_pd(x0, n, _CMP_NEQ_UQ)
                                   : _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return CellOfEnds(v, ScoreEnd(v, c, spread, perN, v.z0, z2n0, perDivisor0),
                    ScoreEnd(v, c, spread, perN, v.z1, z2n1, perDivisor1), valid);
}

[[KORVANE_AVX2]] inline __m128i WaldCell(const Lanes& v, const GridConstants& k, __m256d x0,
                                         __m256d n, __m256d perN, __m256d perV) {
  const __m256d e = _mm256_mul_pd(_mm256_add_pd(x0, _mm256_set1_pd(k.shift)), perV);
  const __m256d r = _mm256_mul_pd(e, _mm256_sub_pd(v.one, e));
  const __m256d centre = k.correction ? _mm256_add_pd(e, _mm256_mul_pd(v.half, perN)) : e;
  const __m256d spread = _mm256_sqrt_pd(_mm256_max_pd(v.zero, _mm256_mul_pd(r, perV)));
  // A constant tail (Wald at x0 = 0 or n): the engine's [0, 0] or [1, 1].
  const __m256d atZero = _mm256_cmp_pd(x0, v.zero, _CMP_EQ_OQ);
  const __m256d constant =
      k.shift == 0 ? _mm256_or_pd(atZero, _mm256_cmp_pd(x0, n, _CMP_EQ_OQ)) : v.zero;
  const __m256d fixed = _mm256_blendv_pd(v.one, v.zero, atZero);
  const __m256d low =
      _mm256_blendv_pd(_mm256_add_pd(centre, _mm256_mul_pd(spread, v.z0)), fixed, constant);
  const __m256d high =
      _mm256_blendv_pd(_mm256_add_pd(centre, _mm256_mul_pd(spread, v.z1)), fixed, constant);
  const __m256d valid =
      _mm256_or_pd(constant, _mm256_and_pd(_mm256_cmp_pd(r, v.zero, _CMP_GT_OQ),
                                           _mm256_cmp_pd(e, v.one, _CMP_LT_OQ)));
  return CellOfEnds(v, low, high, valid);
}

// What the four-lane steps share beside Lanes.
struct ColumnLanes {
  __m256d below, totalLimit, quotientExact, z0z0, z1z1, added;
};

// Column's elements i to i + 3: a mask of the lanes taken.
[[KORVANE_AVX2]] inline int ColumnQuad(const GridConstants& k, const Lanes& v,
                                       const ColumnLanes& c, const double* successes,
                                       const double* failures, const double* ties, double* lower,
                                       double* upper, double* point, std::size_t i) {
  __m256d s = _mm256_loadu_pd(successes + i), f = _mm256_loadu_pd(failures + i);
  // Which lanes ColumnElement takes; the others compute 1 of 2, harmlessly.
  const __m256d inRange = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(s, v.zero, _CMP_GE_OQ), _mm256_cmp_pd(s, c.below, _CMP_LT_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(f, v.zero, _CMP_GE_OQ), _mm256_cmp_pd(f, c.below, _CMP_LT_OQ)));
  s = _mm256_and_pd(inRange, s);
  f = _mm256_and_pd(inRange, f);
  // In range, a count's truncation fits in int32.
  const __m256d whole = _mm256_and_pd(
      _mm256_cmp_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(s)), s, _CMP_EQ_OQ),
      _mm256_cmp_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(f)), f, _CMP_EQ_OQ));
  const __m256d total = _mm256_add_pd(s, f);
  __m256d taken = _mm256_and_pd(
      _mm256_and_pd(inRange, whole),
      _mm256_and_pd(_mm256_cmp_pd(total, v.zero, _CMP_GT_OQ),
                    _mm256_cmp_pd(total, c.totalLimit, _CMP_LT_OQ)));
  if (ties)
    taken = _mm256_and_pd(taken, _mm256_cmp_pd(_mm256_loadu_pd(ties + i), v.zero, _CMP_EQ_OQ));
  if (k.bothCounts)
    taken = _mm256_and_pd(taken, _mm256_and_pd(_mm256_cmp_pd(s, v.zero, _CMP_GT_OQ),
                                               _mm256_cmp_pd(f, v.zero, _CMP_GT_OQ)));
  s = _mm256_blendv_pd(v.one, s, taken);
  f = _mm256_blendv_pd(v.one, f, taken);

  const __m256d n = _mm256_add_pd(s, f);
  const __m256d perN = _mm256_div_pd(v.one, n);
  __m128i up, down;
  if (k.score) {
    const __m256d z2n0 = _mm256_mul_pd(c.z0z0, perN), z2n1 = _mm256_mul_pd(c.z1z1, perN);
    const __m256d perDivisor0 = _mm256_div_pd(v.one, _mm256_add_pd(v.one, z2n0));
    const __m256d perDivisor1 = _mm256_div_pd(v.one, _mm256_add_pd(v.one, z2n1));
    up = ScoreCell(v, k.correction, s, n, perN, z2n0, z2n1, perDivisor0, perDivisor1);
    down = ScoreCell(v, k.correction, f, n, perN, z2n0, z2n1, perDivisor0, perDivisor1);
  } else {
    // 1 / (n + 0) is 1 / n.
    const __m256d perV = k.added == 0 ? perN : _mm256_div_pd(v.one, _mm256_add_pd(n, c.added));
    up = WaldCell(v, k, s, n, perN, perV);
    down = WaldCell(v, k, f, n, perN, perV);
  }
  const __m256d low = _mm256_sub_pd(v.one, MiddleOf(v, down)), high = MiddleOf(v, up);
  const __m128i decided =
      _mm_and_si128(_mm_cmpgt_epi32(up, v.minusOne), _mm_cmpgt_epi32(down, v.minusOne));
  // Crossed limits are left to the engine's way, which warns of them.
  const __m256d ok = _mm256_and_pd(
      _mm256_and_pd(taken, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(decided))),
      _mm256_cmp_pd(low, high, _CMP_LE_OQ));
  _mm256_storeu_pd(lower + i, _mm256_blendv_pd(v.nan, low, ok));
  _mm256_storeu_pd(upper + i, high);
  _mm256_storeu_pd(point + i, _mm256_div_pd(s, n));
  const int okLanes = _mm256_movemask_pd(ok);
  // PointWithoutTies divides in long double from a total of 2^11.
  const int largeLanes =
      okLanes & _mm256_movemask_pd(_mm256_cmp_pd(n, c.quotientExact, _CMP_GE_OQ));
  if (largeLanes != 0)
    for (std::size_t lane = 0; lane < 4; ++lane)
      if (largeLanes & (1 << lane))
        point[i + lane] =
            PointWithoutTies(successes[i + lane], successes[i + lane] + failures[i + lane]);
  return okLanes;
}

// The elements of count in whole steps of four: how many it did, with
// every taken cleared where one was not taken. Lanes past count are never
// read or written.
[[gnu::target("avx2")]] std::size_t ColumnAvx2(const GridConstants constants,
                                               const double* successes, const double* failures,
                                               const double* ties, std::size_t count,
                                               double* lower, double* upper, double* point,
                                               bool& every) {
  const GridConstants& k = constants;  // a copy the stores cannot alias
  const Lanes v = LanesOf(k);
  const ColumnLanes c{_mm256_set1_pd(kCountsBelow),       _mm256_set1_pd(kTotalLimit),
                      _mm256_set1_pd(2048),               _mm256_set1_pd(k.z0 * k.z0),
                      _mm256_set1_pd(k.z1 * k.z1),        _mm256_set1_pd(k.added)};
  int taken = 0xF;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4)
    taken &= ColumnQuad(k, v, c, successes, failures, ties, lower, upper, point, i);
  every &= taken == 0xF;
  return i;
}
#undef KORVANE_AVX2

// The same eight lanes at a time, on processors with AVX-512: the masks of
// comparisons in mask registers, and x & mask as a zeroing move. (GCC 12's
// own conversion intrinsics start from an undefined register, which its
// flow analysis takes for an uninitialized read.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define KORVANE_AVX512 gnu::target("avx512f,avx512vl"), gnu::always_inline

struct Lanes8 {
  __m512d zero, one, half, quarter, margin, cells, lastCell, huge, halfCell, nan, z0, z1;
  __m512d below, totalLimit, quotientExact, z0z0, z1z1, added;
  __m256i minusOne, oneCell;
};

[[KORVANE_AVX512]] inline Lanes8 Lanes8Of(const GridConstants& k) {
  return {_mm512_setzero_pd(),
          _mm512_set1_pd(1.0),
          _mm512_set1_pd(0.5),
          _mm512_set1_pd(0.25),
          _mm512_set1_pd(kNormalGridMargin),
          _mm512_set1_pd(grid::kCells),
          _mm512_set1_pd(double{grid::kLastCell}),
          _mm512_set1_pd(std::numeric_limits<double>::max()),
          _mm512_set1_pd(grid::kHalfCell),
          _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()),
          _mm512_set1_pd(k.z0),
          _mm512_set1_pd(k.z1),
          _mm512_set1_pd(kCountsBelow),
          _mm512_set1_pd(kTotalLimit),
          _mm512_set1_pd(2048),
          _mm512_set1_pd(k.z0 * k.z0),
          _mm512_set1_pd(k.z1 * k.z1),
          _mm512_set1_pd(k.added),
          _mm256_set1_epi32(-1),
          _mm256_set1_epi32(1)};
}

[[KORVANE_AVX512]] inline __m256i CellOfEnds(const Lanes8& v, __m512d low, __m512d high,
                                             __mmask8 valid) {
  const __m512d lowEdge =
      _mm512_sub_pd(low, _mm512_mul_pd(v.margin, _mm512_add_pd(v.one, _mm512_abs_pd(low))));
  const __m512d highEdge =
      _mm512_add_pd(high, _mm512_mul_pd(v.margin, _mm512_add_pd(v.one, _mm512_abs_pd(high))));
  const __m512d lowScaled =
      _mm512_min_pd(v.lastCell, _mm512_max_pd(v.zero, _mm512_mul_pd(lowEdge, v.cells)));
  const __m512d highScaled =
      _mm512_min_pd(v.lastCell, _mm512_max_pd(v.zero, _mm512_mul_pd(highEdge, v.cells)));
  const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_abs_pd(lowEdge), v.huge, _CMP_LE_OQ) &
                          _mm512_cmp_pd_mask(_mm512_abs_pd(highEdge), v.huge, _CMP_LE_OQ);
  const __m256i lowCell = _mm512_cvttpd_epi32(_mm512_maskz_mov_pd(finite, lowScaled));
  const __m256i highCell = _mm512_cvttpd_epi32(_mm512_maskz_mov_pd(finite, highScaled));
  const __mmask8 chosen = valid & finite & _mm256_cmpeq_epi32_mask(lowCell, highCell);
  return _mm256_mask_blend_epi32(chosen, v.minusOne, lowCell);
}

[[KORVANE_AVX512]] inline __m512d MiddleOf(const Lanes8& v, __m256i cell) {
  return _mm512_mul_pd(
      _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_add_epi32(cell, cell), v.oneCell)), v.halfCell);
}

[[KORVANE_AVX512]] inline __m512d ScoreEnd(const Lanes8& v, __m512d c, __m512d spread,
                                           __m512d perN, __m512d z, __m512d z2n,
                                           __m512d perDivisor) {
  const __m512d root = _mm512_sqrt_pd(_mm512_max_pd(
      v.zero, _mm512_add_pd(spread, _mm512_mul_pd(_mm512_mul_pd(z2n, perN), v.quarter))));
  return _mm512_mul_pd(
      _mm512_add_pd(_mm512_add_pd(c, _mm512_mul_pd(z2n, v.half)), _mm512_mul_pd(z, root)),
      perDivisor);
}

[[KORVANE_AVX512]] inline __m256i ScoreCell(const Lanes8& v, bool correction, __m512d x0,
                                            __m512d n, __m512d perN, __m512d z2n0, __m512d z2n1,
                                            __m512d perDivisor0, __m512d perDivisor1) {
  const __m512d c = _mm512_mul_pd(correction ? _mm512_add_pd(x0, v.half) : x0, perN);
  const __m512d spread = _mm512_mul_pd(_mm512_mul_pd(c, _mm512_sub_pd(v.one, c)), perN);
  const __mmask8 valid = correction ? _mm512_cmp_pd_mask(x0, n, _CMP_NEQ_UQ) : __mmask8{0xFF};
  return CellOfEnds(v, ScoreEnd(v, c, spread, perN, v.z0, z2n0, perDivisor0),
                    ScoreEnd(v, c, spread, perN, v.z1, z2n1, perDivisor1), valid);
}

[[KORVANE_AVX512]] inline __m256i WaldCell(const Lanes8& v, const GridConstants& k, __m512d x0,
                                           __m512d n, __m512d perN, __m512d perV) {
  const __m512d e = _mm512_mul_pd(_mm512_add_pd(x0, _mm512_set1_pd(k.shift)), perV);
  const __m512d r = _mm512_mul_pd(e, _mm512_sub_pd(v.one, e));
  const __m512d centre = k.correction ? _mm512_add_pd(e, _mm512_mul_pd(v.half, perN)) : e;
  const __m512d spread = _mm512_sqrt_pd(_mm512_max_pd(v.zero, _mm512_mul_pd(r, perV)));
  // A constant tail (Wald at x0 = 0 or n): the engine's [0, 0] or [1, 1].
  const __mmask8 atZero = _mm512_cmp_pd_mask(x0, v.zero, _CMP_EQ_OQ);
  const __mmask8 constant =
      k.shift == 0 ? __mmask8(atZero | _mm512_cmp_pd_mask(x0, n, _CMP_EQ_OQ)) : __mmask8{0};
  const __m512d fixed = _mm512_mask_blend_pd(atZero, v.one, v.zero);
  const __m512d low =
      _mm512_mask_blend_pd(constant, _mm512_add_pd(centre, _mm512_mul_pd(spread, v.z0)), fixed);
  const __m512d high =
      _mm512_mask_blend_pd(constant, _mm512_add_pd(centre, _mm512_mul_pd(spread, v.z1)), fixed);
  const __mmask8 valid = constant | (_mm512_cmp_pd_mask(r, v.zero, _CMP_GT_OQ) &
                                     _mm512_cmp_pd_mask(e, v.one, _CMP_LT_OQ));
  return CellOfEnds(v, low, high, valid);
}

// Column's elements i to i + 7: the mask of the lanes taken.
[[KORVANE_AVX512]] inline __mmask8 ColumnOctet(const GridConstants& k, const Lanes8& v,
                                               const double* successes, const double* failures,
                                               const double* ties, double* lower, double* upper,
                                               double* point, std::size_t i) {
  __m512d s = _mm512_loadu_pd(successes + i), f = _mm512_loadu_pd(failures + i);
  const __mmask8 inRange = _mm512_cmp_pd_mask(s, v.zero, _CMP_GE_OQ) &
                           _mm512_cmp_pd_mask(s, v.below, _CMP_LT_OQ) &
                           _mm512_cmp_pd_mask(f, v.zero, _CMP_GE_OQ) &
                           _mm512_cmp_pd_mask(f, v.below, _CMP_LT_OQ);
  s = _mm512_maskz_mov_pd(inRange, s);
  f = _mm512_maskz_mov_pd(inRange, f);
  const __mmask8 whole =
      _mm512_cmp_pd_mask(_mm512_cvtepi32_pd(_mm512_cvttpd_epi32(s)), s, _CMP_EQ_OQ) &
      _mm512_cmp_pd_mask(_mm512_cvtepi32_pd(_mm512_cvttpd_epi32(f)), f, _CMP_EQ_OQ);
  const __m512d total = _mm512_add_pd(s, f);
  __mmask8 taken = inRange & whole & _mm512_cmp_pd_mask(total, v.zero, _CMP_GT_OQ) &
                   _mm512_cmp_pd_mask(total, v.totalLimit, _CMP_LT_OQ);
  if (ties) taken &= _mm512_cmp_pd_mask(_mm512_loadu_pd(ties + i), v.zero, _CMP_EQ_OQ);
  if (k.bothCounts)
    taken &= static_cast<__mmask8>(_mm512_cmp_pd_mask(s, v.zero, _CMP_GT_OQ) &
                                   _mm512_cmp_pd_mask(f, v.zero, _CMP_GT_OQ));
  s = _mm512_mask_blend_pd(taken, v.one, s);
  f = _mm512_mask_blend_pd(taken, v.one, f);

  const __m512d n = _mm512_add_pd(s, f);
  const __m512d perN = _mm512_div_pd(v.one, n);
  __m256i up, down;
  if (k.score) {
    const __m512d z2n0 = _mm512_mul_pd(v.z0z0, perN), z2n1 = _mm512_mul_pd(v.z1z1, perN);
    const __m512d perDivisor0 = _mm512_div_pd(v.one, _mm512_add_pd(v.one, z2n0));
    const __m512d perDivisor1 = _mm512_div_pd(v.one, _mm512_add_pd(v.one, z2n1));
    up = ScoreCell(v, k.correction, s, n, perN, z2n0, z2n1, perDivisor0, perDivisor1);
    down = ScoreCell(v, k.correction, f, n, perN, z2n0, z2n1, perDivisor0, perDivisor1);
  } else {
    const __m512d perV = k.added == 0 ? perN : _mm512_div_pd(v.one, _mm512_add_pd(n, v.added));
    up = WaldCell(v, k, s, n, perN, perV);
    down = WaldCell(v, k, f, n, perN, perV);
  }
  const __m512d low = _mm512_sub_pd(v.one, MiddleOf(v, down)), high = MiddleOf(v, up);
  const __mmask8 ok = taken & _mm256_cmpgt_epi32_mask(up, v.minusOne) &
                      _mm256_cmpgt_epi32_mask(down, v.minusOne) &
                      _mm512_cmp_pd_mask(low, high, _CMP_LE_OQ);
  _mm512_storeu_pd(lower + i, _mm512_mask_blend_pd(ok, v.nan, low));
  _mm512_storeu_pd(upper + i, high);
  _mm512_storeu_pd(point + i, _mm512_div_pd(s, n));
  const __mmask8 largeLanes = ok & _mm512_cmp_pd_mask(n, v.quotientExact, _CMP_GE_OQ);
  if (largeLanes != 0)
    for (std::size_t lane = 0; lane < 8; ++lane)
      if (largeLanes & (1u << lane))
        point[i + lane] =
            PointWithoutTies(successes[i + lane], successes[i + lane] + failures[i + lane]);
  return ok;
}

// The same in whole steps of eight.
[[gnu::target("avx512f,avx512vl")]] std::size_t ColumnAvx512(
    const GridConstants constants, const double* successes, const double* failures,
    const double* ties, std::size_t count, double* lower, double* upper, double* point,
    bool& every) {
  const GridConstants& k = constants;  // a copy the stores cannot alias
  const Lanes8 v = Lanes8Of(k);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8)
    every &= ColumnOctet(k, v, successes, failures, ties, lower, upper, point, i) == 0xFF;
  return i;
}
#undef KORVANE_AVX512
#pragma GCC diagnostic pop
#endif

}  // namespace

bool NormalGrid::ColumnElement(double successes, double failures, double ties, bool bothCounts,
                               double& lower, double& upper, double& point) const {
  std::int64_t counts[3];
  double low = 0, high = 0;
  lower = std::numeric_limits<double>::quiet_NaN();
  // Crossed limits are left to the engine's way, which warns of them.
  if (!(ties == 0 && PlainCounts(successes, failures, 0, bothCounts, counts) &&
        Limits(counts[0], counts[1], low, high) && !(low > high)))
    return false;
  lower = low;
  upper = high;
  point = PointWithoutTies(successes, successes + failures);
  return true;
}

bool NormalGrid::Column(const double* successes, const double* failures, const double* ties,
                        std::size_t count, bool bothCounts, double* lower, double* upper,
                        double* point) const {
  bool every = true;
  std::size_t done = 0;
#ifdef KORVANE_GRID_AVX2
  // The widest loop the processor has, then narrower ones for the rest.
  const GridConstants k{score_, correction_, z_[0], z_[1], shift_, added_, bothCounts};
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  auto from = [&](const double* column) { return column ? column + done : nullptr; };
  if (applies_ && avx512)
    done += ColumnAvx512(k, successes, failures, ties, count, lower, upper, point, every);
  if (applies_ && avx2)
    done += ColumnAvx2(k, successes + done, failures + done, from(ties), count - done,
                       lower + done, upper + done, point + done, every);
#endif
  for (std::size_t i = done; i < count; ++i)
    every &= ColumnElement(successes[i], failures[i], ties ? ties[i] : 0, bothCounts, lower[i],
                           upper[i], point[i]);
  return every;
}

namespace {

std::atomic<std::uint64_t> gNextOwner{1};

// One remembered pass: its count, total and ties, and the limit's cell.
struct PassEntry {
  std::uint64_t counts = 0;  // x0 + 2^32 n
  std::uint32_t ties = 0;    // the top bit: the failures' pass of unequal priors
  std::int32_t cell = -1;    // -1: empty
};

// Each thread's memory of passes, for one SameSettings at a time: buckets
// of four entries (a cache line), each pass in the bucket its hash picks,
// a full bucket giving up its entries in turn.
constexpr int kWays = 4;
struct PassMemo {
  std::uint64_t owner = 0;
  int slotBits = 0;                   // 2^slotBits buckets
  std::int64_t stored = 0;            // passes stored since the last growth
  std::vector<PassEntry> entries;     // kWays per bucket
  std::vector<std::uint8_t> nextOut;  // per bucket, the entry to give up next

  static std::uint64_t Hash(std::uint64_t counts, std::uint32_t ties) {
    return (counts ^ (std::uint64_t{ties} << 17)) * 0x9E3779B97F4A7C15ULL;
  }
  std::size_t Bucket(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash >> (64 - slotBits));
  }
  void Store(std::size_t bucket, const PassEntry& entry) {
    std::uint8_t& out = nextOut[bucket];
    entries[bucket * kWays + out] = entry;
    out = static_cast<std::uint8_t>((out + 1) % kWays);
  }
  // Empty, with 2^bits buckets.
  void Reset(int bits) {
    slotBits = bits;
    stored = 0;
    entries.assign(std::size_t{kWays} << bits, PassEntry{});
    nextOut.assign(std::size_t{1} << bits, 0);
  }
  // 2^bits buckets holding the passes remembered so far.
  void Grow(int bits) {
    std::vector<PassEntry> kept;
    kept.swap(entries);
    Reset(bits);
    for (const PassEntry& entry : kept)
      if (entry.cell >= 0) Store(Bucket(Hash(entry.counts, entry.ties)), entry);
  }
};

constexpr int kLargestSlotBits = 14;  // 2^14 buckets: 1 MiB a thread
// A thread's memory starts at 2^8 buckets (16 KiB) and grows fourfold,
// keeping what it holds, each time it has stored as many passes as it has
// entries, up to the size the expected count allows: a column that the
// closed form mostly decides leaves few passes to remember.
constexpr int kFirstSlotBits = 8;

}  // namespace

SameSettings::SameSettings(const IntervalInputs& settings, std::int64_t expected)
    : settings_(settings), grid_(settings), id_(gNextOwner.fetch_add(1)), slotBits_(0) {
  // The tailored Wald form's shift depends on the successes, not only on
  // the total: its passes are not functions of the pass's own counts.
  if (settings.MethodCode == 7 || expected < 64) return;
  slotBits_ = 4;
  while (slotBits_ < kLargestSlotBits && (std::int64_t{kWays} << slotBits_) < expected) ++slotBits_;
}

long double SameSettings::Pass(std::int64_t x0, std::int64_t ties, std::int64_t n,
                               bool failuresPass, const MethodConstants& k) const {
  const long double a = failuresPass ? k.b : k.a;
  const long double b = failuresPass ? k.a : k.b;
  thread_local PassMemo memo;
  if (memo.owner != id_) {
    memo.owner = id_;
    memo.Reset(std::min(slotBits_, kFirstSlotBits));
  } else if (memo.slotBits < slotBits_ &&
             memo.stored >= static_cast<std::int64_t>(memo.entries.size())) {
    memo.Grow(std::min(slotBits_, memo.slotBits + 2));
  }
  const std::uint64_t counts = static_cast<std::uint64_t>(x0) | static_cast<std::uint64_t>(n) << 32;
  const std::uint32_t tieKey =
      static_cast<std::uint32_t>(ties) | (failuresPass && a != b ? std::uint32_t{1} << 31 : 0);
  const std::size_t bucket = memo.Bucket(PassMemo::Hash(counts, tieKey));
  const PassEntry* entries = &memo.entries[bucket * kWays];
  for (int way = 0; way < kWays; ++way) {
    const PassEntry& entry = entries[way];
    if (entry.cell >= 0 && entry.counts == counts && entry.ties == tieKey)
      return grid::MiddleOf(entry.cell);
  }
  const long double p = BisectPass(k, x0, ties, a, b, EngineTuning{});
  // Every limit of the bisection is an odd multiple of 2^-21.
  memo.Store(bucket, {counts, tieKey, static_cast<std::int32_t>((p / grid::kHalfCell - 1) / 2)});
  ++memo.stored;
  return p;
}

IntervalResult SameSettings::Compute(std::int64_t successes, std::int64_t failures,
                                     std::int64_t ties) const {
  IntervalResult result;
  if (ties == 0 && grid_.Limits(successes, failures, result.Lower, result.Upper)) {
    result.PointEstimate = PointEstimate(successes, ties, successes + failures);
    return result;
  }
  return FromEngine(successes, failures, ties);
}

IntervalResult SameSettings::FromEngine(std::int64_t successes, std::int64_t failures,
                                        std::int64_t ties) const {
  IntervalResult result;
  const std::int64_t total = successes + failures + ties;
  IntervalInputs in = settings_;
  in.Successes = successes;
  in.Failures = failures;
  in.Ties = ties;
  // Passes with many ties run on two threads in the engine, and are too
  // long for remembering to matter.
  if (slotBits_ == 0 || ties >= EngineTuning{}.parallelFromTies) return ComputeInterval(in);
  const MethodConstants k = ConstantsFor(in);
  result.Upper = Pass(successes, ties, total, false, k);
  result.Lower = 1 - Pass(failures, ties, total, true, k);
  result.PointEstimate = PointEstimate(successes, ties, total);
  return result;
}

}  // namespace korvane::interval
