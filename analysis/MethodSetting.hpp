// A method with constants that hold for every outcome of n observations,
// for the computations that run one method over many outcomes (coverage,
// expected width, plans).
#pragma once

#include <cstdint>
#include <string>

#include "compute/Interval.hpp"

namespace korvane::analysis {

// The tailored Wald form's nominal quantities follow the outcome: nominal
// successes S + AddedSuccesses and nominal sample size n + AddedSampleSize,
// so that its shift u = AddedSuccesses is the same for every outcome (2 and
// 4 with C1 = 0 give Agresti-Coull at 0.95). The other constants are the
// worksheet's.
struct MethodSetting {
  int MethodIndex = 8;
  bool ContinuityCorrection = false;
  long double AddedSuccesses = 0;
  long double AddedSampleSize = 0;
  long double C1 = 0;
  long double C2 = 0;
  long double C3 = 0;
  long double PriorA = 0;
  long double PriorB = 0;
};

// Sets the constant that an interval's input field (a method parameter's
// member of IntervalInputs) gives the setting; nominal counts become the
// added counts.
void SetConstant(MethodSetting& setting, long double IntervalInputs::*member, long double value);

// The message refusing constants that would fail the worksheet's checks for
// some outcome (C1, C2, C3 outside [0, 1); a negative prior parameter;
// AddedSuccesses below 0 or AddedSampleSize below AddedSuccesses; C3 below
// the tail target), or empty when they hold for every outcome.
std::string SettingError(const MethodSetting& setting, long double tailTarget);

// Whether the method gives an interval for these counts, as the method
// checks of a single computation decide. The beta(0,0) prior gives none when
// S = 0 or F = 0; a user-defined prior none when its a is 0, or so small
// that it vanishes beside n = S + F + T (PriorVanishes), and S = 0, and
// likewise for b and F = 0; every other method gives one for every outcome.
bool HasInterval(const MethodSetting& setting, std::int64_t s, std::int64_t f, std::int64_t t);

// Whether the limits for (F, S, T) are (1 - U, 1 - L) of those for (S, F, T)
// bit for bit: the failures' pass of one outcome is then the successes' pass
// of its mirror. True for every method but a user-defined prior with a != b
// and a tailored Wald form whose added successes are not whole (S + u - S
// then need not round back to the same u for every S).
bool MirrorSymmetric(const MethodSetting& setting);

IntervalInputs InputsFor(const MethodSetting& setting, std::int64_t s, std::int64_t f,
                         std::int64_t t, long double level);

}  // namespace korvane::analysis
