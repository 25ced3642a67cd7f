// The library's incomplete beta function against values at 60 digits
// (mpmath, scripts/reference/incomplete_beta_reference.py) on sampled shapes
// with sums from 1 to 2.1 x 10^9: every value lies within BetaSumError of
// its shapes (compute/Margins.hpp), the bound every certain decision of the
// engine's beta families rests on. Boost.Math's long double incomplete beta,
// the yardstick of the measuring programs in tools/margins/, is held to a
// far tighter bound, so that what they measure is the library's error and
// not their own.
#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>
#include <cmath>
#include <iostream>
#include <sstream>

#include "IncompleteBetaReference.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"

namespace korvane {
namespace {

std::string Where(const reference::IncompleteBetaRow& row) {
  std::ostringstream out;
  out.precision(21);
  out << "a=" << row.a << " b=" << row.b << " x=" << row.x;
  return out.str();
}

TEST(LibraryBetaError, WithinBetaSumErrorOfTheTrueValue) {
  const auto rows = reference::ReadIncompleteBetaReference(KORVANE_INCOMPLETE_BETA_REFERENCE);
  ASSERT_GE(rows.size(), 400u);
  long double largestShare = 0, largestBoost = 0, nearTwoBillion = 0;
  reference::IncompleteBetaRow worst;
  for (const auto& row : rows) {
    const long double library = IncompleteBeta(row.x, row.a, row.b);
    const long double error = std::fabs(library - row.value);
    const long double bound = interval::BetaSumError(row.a + row.b);
    EXPECT_LE(error, bound) << Where(row) << " library " << static_cast<double>(library);
    if (error / bound > largestShare) {
      largestShare = error / bound;
      worst = row;
    }
    if (row.a + row.b > 1.9e9L) nearTwoBillion = std::max(nearTwoBillion, error);
    // Boost's long double value strays from the true one too, by up to
    // 4.5e-12 at shape sums near 10^9 (at most 0.0021 of the bound
    // measured): under a hundredth of the bound, so that a measurement
    // against it is the library's error to within 1% of the margin.
    const long double boost = boost::math::ibeta(row.a, row.b, row.x);
    EXPECT_LE(std::fabs(boost - row.value), 1e-2L * bound) << Where(row);
    largestBoost = std::max(largestBoost, std::fabs(boost - row.value) / bound);
  }
  std::cout << rows.size() << " values; largest share of BetaSumError used "
            << static_cast<double>(largestShare) << " at " << Where(worst)
            << "; largest library error at shape sums above 1.9e9 "
            << static_cast<double>(nearTwoBillion) << "; Boost's largest error "
            << static_cast<double>(largestBoost) << '\n';
}

}  // namespace
}  // namespace korvane
