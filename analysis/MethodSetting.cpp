#include "analysis/MethodSetting.hpp"

#include <cmath>

#include "compute/Methods.hpp"

namespace korvane::analysis {

void SetConstant(MethodSetting& setting, long double IntervalInputs::*member, long double value) {
  if (member == &IntervalInputs::NominalSuccesses) setting.AddedSuccesses = value;
  if (member == &IntervalInputs::NominalSampleSize) setting.AddedSampleSize = value;
  if (member == &IntervalInputs::C1) setting.C1 = value;
  if (member == &IntervalInputs::C2) setting.C2 = value;
  if (member == &IntervalInputs::C3) setting.C3 = value;
  if (member == &IntervalInputs::PriorA) setting.PriorA = value;
  if (member == &IntervalInputs::PriorB) setting.PriorB = value;
}

namespace {
bool InUnitFromZero(long double c) { return c >= 0 && c < 1; }
}  // namespace

std::string SettingError(const MethodSetting& m, long double tailTarget) {
  if (m.MethodIndex < 0 || m.MethodIndex >= MethodCount) return "Unknown method.";
  switch (m.MethodIndex) {
    case IndexOf(MethodItem::TailoredWald):
      if (!InUnitFromZero(m.C1)) return "C1 must lie in [0, 1).";
      if (!(m.AddedSuccesses >= 0))
        return "The added successes must be 0 or more (nominal successes at least S).";
      if (!(m.AddedSampleSize >= m.AddedSuccesses))
        return "The added sample size must be at least the added successes "
               "(nominal sample size at least F + T + nominal successes).";
      break;
    case IndexOf(MethodItem::TailoredScore):
      if (!InUnitFromZero(m.C2)) return "C2 must lie in [0, 1).";
      break;
    case IndexOf(MethodItem::TailoredExact):
      if (!InUnitFromZero(m.C3)) return "C3 must lie in [0, 1).";
      if (m.C3 < tailTarget) return "C3 must not be smaller than the tail target.";
      break;
    case IndexOf(MethodItem::UserBeta):
      if (!(m.PriorA >= 0) || !(m.PriorB >= 0)) return "The prior parameters must be 0 or more.";
      break;
    default: break;
  }
  return {};
}

bool HasInterval(const MethodSetting& m, std::int64_t s, std::int64_t f, std::int64_t t) {
  if (m.MethodIndex == IndexOf(MethodItem::BetaZeroZero)) return s > 0 && f > 0;
  if (m.MethodIndex == IndexOf(MethodItem::UserBeta)) {
    if (m.PriorA == 0 && s == 0) return false;
    if (m.PriorB == 0 && f == 0) return false;
    // The engine would meet a beta shape of exactly 0; a single computation
    // refuses these counts.
    const long double n = static_cast<long double>(s + f + t);
    if (PriorVanishes(m.PriorA, s, n) || PriorVanishes(m.PriorB, f, n)) return false;
  }
  return true;
}

bool MirrorSymmetric(const MethodSetting& m) {
  if (m.MethodIndex == IndexOf(MethodItem::UserBeta)) return m.PriorA == m.PriorB;
  if (m.MethodIndex == IndexOf(MethodItem::TailoredWald)) return m.AddedSuccesses == std::floor(m.AddedSuccesses);
  return true;
}

IntervalInputs InputsFor(const MethodSetting& m, std::int64_t s, std::int64_t f, std::int64_t t,
                         long double level) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = Methods[static_cast<std::size_t>(m.MethodIndex)].Code;
  in.ContinuityCorrection = m.ContinuityCorrection;
  in.NominalSuccesses = static_cast<long double>(s) + m.AddedSuccesses;
  in.NominalSampleSize = static_cast<long double>(s + f + t) + m.AddedSampleSize;
  in.C1 = m.C1;
  in.C2 = m.C2;
  in.C3 = m.C3;
  in.PriorA = m.PriorA;
  in.PriorB = m.PriorB;
  return in;
}

}  // namespace korvane::analysis
