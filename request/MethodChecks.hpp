// The method checks: what a single computation refuses once every field
// was read, with the worksheet's message and the field that gets the focus.
// The worksheet's Compute command, korvane-cli and the Python module apply
// the same checks in the same order.
#pragma once

#include <optional>
#include <string>

#include "compute/Interval.hpp"

namespace korvane {

// A method check's refusal: the message of its error box and the field
// (1 to 8) that gets the focus.
struct MethodRefusal {
  std::string Message;
  int FocusField = 1;
};

// The texts of the fields that the method checks compare with a bound, as
// typed (each one already accepted by the field reader).
struct TypedFields {
  std::optional<std::string> Level;
  std::optional<std::string> NominalSuccesses;
  std::optional<std::string> NominalSampleSize;
  std::optional<std::string> C3;

  // Keeps the text of the method field that fills member, when a bound
  // check compares it; any other field is not needed.
  void Set(long double IntervalInputs::*member, const std::string& text) {
    if (member == &IntervalInputs::NominalSuccesses) NominalSuccesses = text;
    if (member == &IntervalInputs::NominalSampleSize) NominalSampleSize = text;
    if (member == &IntervalInputs::C3) C3 = text;
  }
};

// The total S + F + T: refused when it is zero (every method divides by it)
// or TotalLimit or more, with the focus in field 1.
std::optional<MethodRefusal> CheckSampleTotal(const IntervalInputs& in);

// The checks that belong to the selected method, in their order, then the
// total (CheckSampleTotal), then the user-defined prior's shapes: a positive prior
// too small to change the total, where its count is zero, would leave a beta
// shape of exactly 0 (the engine forms prior + total - count in extended
// precision), and is refused with the focus in its field. All on inputs
// whose fields were all accepted. The tailored exact form's C3 is held
// against the tail target: (1 - level) / 2, or in.TailTarget where it is set
// (1 - level for a one-sided bound). A value
// equal to its bound passes. Where the texts a bound check needs are given,
// it compares the decimals as typed, exactly (level 0.99 with C3 0.005
// passes, though the doubles read from them do not meet); otherwise it
// compares the values in extended precision.
std::optional<MethodRefusal> CheckMethodInputs(int methodIndex, const IntervalInputs& in,
                                               const TypedFields& typed = {});

// The posterior shapes of beta(1,1) and the user-defined prior, prior plus
// count plus ties, each below the distribution library's largest shape,
// 2147483647: refused in the worksheet's words for a value out of range,
// with the focus in the count's field, or the user-defined prior's. The
// ways in beside the worksheet check it after CheckMethodInputs; the
// worksheet hands such inputs to the computation, whose failure its error
// box shows, as it always has.
std::optional<MethodRefusal> CheckPosteriorShapes(int methodIndex, const IntervalInputs& in);

}  // namespace korvane
