#include "request/MethodChecks.hpp"

#include "common/ExactDecimal.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"

namespace korvane {

namespace {

// The decimal a field's text stands for, when the text is given.
std::optional<ExactDecimal> Typed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ExactDecimal::FromFieldText(*text);
}

}  // namespace

// The Bayesian methods' posterior shapes are a prior parameter plus a
// count: at most a + S + T and b + F + T. The distribution library takes
// shapes below 2147483647 (TotalLimit), so a prior of 1 beside 2147483646
// failures, or a user-defined prior of 3e9, is refused here as the
// worksheet refuses a value out of its field's range, rather than by the
// library with its bare bound. Jeffreys' 0.5 and beta(0,0) cannot reach it
// below the total's own limit.
std::optional<MethodRefusal> CheckPosteriorShapes(int methodIndex, const IntervalInputs& in) {
  const auto method = static_cast<MethodItem>(methodIndex);
  if (method != MethodItem::BetaOneOne && method != MethodItem::UserBeta) return std::nullopt;
  const bool user = method == MethodItem::UserBeta;
  const long double a = user ? in.PriorA : 1, b = user ? in.PriorB : 1;
  const long double T = static_cast<long double>(in.Ties);
  struct Side {
    long double prior;
    std::int64_t count;
    const char *parameter, *counted;
    int field;
  };
  for (const Side& side : {Side{a, in.Successes, "a", "successes", user ? 5 : 1},
                           Side{b, in.Failures, "b", "failures", user ? 6 : 2}}) {
    if (side.prior + static_cast<long double>(side.count) + T < TotalLimit) continue;
    if (user) {
      const MethodField& field = side.field == 5 ? method_fields::PriorA : method_fields::PriorB;
      return MethodRefusal{"INPUT ERROR\r(  " + std::string(field.Caption) + "  " + FormatFixed(side.prior, 3, 3) +
                               "  )\rValue plus the number of " + side.counted +
                               " and ties must be less than 2147483647.",
                           side.field};
    }
    return MethodRefusal{"INPUT ERROR\r(  " + std::string(CommonFieldCaptions[static_cast<std::size_t>(side.field - 1)]) +
                             "  " + FormatFixed(static_cast<long double>(side.count), 3, 3) +
                             "  )\rValue plus the number of ties and the prior's " + side.parameter +
                             " (1) must be less than 2147483647.",
                         side.field};
  }
  return std::nullopt;
}

std::optional<MethodRefusal> CheckSampleTotal(const IntervalInputs& in) {
  // Each count is below 2^63; their sum in extended precision cannot overflow.
  const long double total = static_cast<long double>(in.Successes) +
                            static_cast<long double>(in.Failures) +
                            static_cast<long double>(in.Ties);
  if (total == 0)
    return MethodRefusal{
        " The total number of observations (successes + failures + ties) must be greater than "
        "zero",
        1};
  if (total >= TotalLimit)
    return MethodRefusal{
        " The total number of observations (successes + failures + ties) must be less than "
        "2147483647",
        1};
  return std::nullopt;
}

std::optional<MethodRefusal> CheckMethodInputs(int methodIndex, const IntervalInputs& in,
                                               const TypedFields& typed) {
  const auto method = static_cast<MethodItem>(methodIndex);
  // The counts convert to extended precision exactly.
  const long double S = static_cast<long double>(in.Successes);
  const long double F = static_cast<long double>(in.Failures);
  const long double T = static_cast<long double>(in.Ties);
  if (method == MethodItem::BetaZeroZero && (in.Successes == 0 || in.Failures == 0))
    return MethodRefusal{
        " An uninformative, i.e., beta(0,0), prior cannot be used if the number of successes or "
        "number of failures is zero ",
        1};
  if (method == MethodItem::UserBeta && in.PriorA == 0 && in.Successes == 0)
    return MethodRefusal{
        " The user-specified value for the a parameter of the beta prior cannot be zero if the "
        "number of successes is zero ",
        5};
  if (method == MethodItem::UserBeta && in.PriorB == 0 && in.Failures == 0)
    return MethodRefusal{
        " The user-specified value for the b parameter of the beta prior cannot be zero if the "
        "number of failures is zero ",
        6};
  if (method == MethodItem::TailoredWald) {
    const auto nominalSuccesses = Typed(typed.NominalSuccesses);
    const auto nominalSampleSize = Typed(typed.NominalSampleSize);
    if (nominalSuccesses ? *nominalSuccesses < ExactDecimal(in.Successes)
                         : in.NominalSuccesses < S)
      return MethodRefusal{
          " The nominal successes must not be smaller than the number of successes", 5};
    if (nominalSuccesses && nominalSampleSize
            ? *nominalSampleSize <
                  ExactDecimal(in.Failures) + *nominalSuccesses + ExactDecimal(in.Ties)
            : in.NominalSampleSize < F + in.NominalSuccesses + T)
      return MethodRefusal{
          " The nominal sample size must be greater than or equal to the sum of the number of "
          "failures, number of ties, and nominal number of successes",
          6};
  }
  if (method == MethodItem::TailoredExact) {
    // C3 against the tail target: (1 - level) / 2, or the one the inputs
    // set (1 - level for a one-sided bound).
    const long double twoSided = (1 - in.ConfidenceLevel) / 2;
    const long double alpha = in.TailTarget ? *in.TailTarget : twoSided;
    const auto c3 = Typed(typed.C3);
    const auto level = Typed(typed.Level);
    bool below = in.C3 < alpha;
    if (c3 && level) {
      // C3 < (1 - level) / 2 exactly when 2 C3 + level < 1, and C3 < 1 - level
      // when C3 + level < 1.
      if (alpha == twoSided)
        below = *c3 + *c3 + *level < ExactDecimal(1);
      else if (alpha == 1 - in.ConfidenceLevel)
        below = *c3 + *level < ExactDecimal(1);
    }
    if (below)
      return MethodRefusal{" c3 must be greater than alpha ( " + FormatFixed(alpha, 3, 1) +
                               " ) for the specified confidence level",
                           5};
  }
  if (auto refusal = CheckSampleTotal(in)) return refusal;
  if (method == MethodItem::UserBeta) {
    // The engine's shapes are prior + count and (prior + n) - count. Where a
    // count is zero and the prior vanishes beside n, the second is exactly 0.
    const long double n = S + F + T;  // exact: below TotalLimit
    struct Side {
      std::int64_t count;
      long double prior;
      const char* parameter;
      const char* counted;
      int field;
    };
    for (const Side& side : {Side{in.Successes, in.PriorA, "a", "successes", 5},
                             Side{in.Failures, in.PriorB, "b", "failures", 6}})
      if (PriorVanishes(side.prior, side.count, n))
        return MethodRefusal{std::string(" The user-specified value for the ") + side.parameter +
                                 " parameter of the beta prior is too small to count beside the "
                                 "total number of observations; with no " +
                                 side.counted + " it must be more than the total times 5.43e-20",
                             side.field};
  }
  return std::nullopt;
}

}  // namespace korvane
