// Prints, one line per case, what the Compute command's checks and the
// interval engine make of a fixed set of inputs, every number as the bits
// of its long double, so that two builds of the libraries can be compared
// line by line (diff). Not part of the build or the tests: build it by hand
// against each tree, for example
//
//   g++ -std=c++20 -O2 -I TREE scripts/compare_limits.cpp \
//       TREE/build/release/request/libkorvane_request.a \
//       TREE/build/release/compute/libkorvane_compute.a \
//       TREE/build/release/common/libkorvane_common.a \
//       TREE/build/release/distrib/libkorvane_distrib.a -o compare_limits
//   ./compare_limits random 10000 20261216 > before.txt   (and after.txt)
//   ./compare_limits levels > levels_before.txt            (and levels_after.txt)
//
// random N SEED: N cases drawn from SEED over all twelve methods: counts
//   spread over six decades, up to 300 ties, levels from 0.001 to within
//   1e-15 of 1, user priors from 1e-25 to 1e4 and 0. Each line is the case,
//   then "refused <message>", "error <what>" or "limits <lower> <upper>
//   <point>".
// levels: for every five-decimal level the worksheet takes (.00001 to
//   .99999, as its field reader reads them), Agresti-Coull's pseudo-counts
//   u = z^2 / 2 and divisor v - n = z^2, which carry z.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>

#include "common/MessageService.hpp"
#include "common/Metrics_Papers.hpp"
#include "request/MethodChecks.hpp"
#include "compute/Interval.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/Methods.hpp"

namespace {

using namespace korvane;

class Silent : public MessageService {
 public:
  void Warning(const std::string&) override {}
  void Error(const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  void Beep() override {}
};

// The 80 bits of the x87 format, sign and exponent first.
std::string Bits(long double x) {
  unsigned char bytes[sizeof x] = {};
  std::memcpy(bytes, &x, sizeof x);
  std::string out;
  char pair[3];
  for (int i = 9; i >= 0; --i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

std::int64_t SpreadCount(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> decades(0, 6);
  if (rng() % 6 == 0) return 0;
  return static_cast<std::int64_t>(std::floor(std::pow(10.0, decades(rng))));
}

int Random(long count, unsigned long seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (long i = 0; i < count; ++i) {
    const int method = static_cast<int>(rng() % MethodCount);
    IntervalInputs in;
    in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
    in.Successes = SpreadCount(rng);
    in.Failures = SpreadCount(rng);
    in.Ties = static_cast<std::int64_t>(rng() % 4 == 0 ? rng() % 301 : rng() % 6);
    if (in.Successes + in.Failures + in.Ties == 0) in.Ties = 1;
    // Levels as the field reader builds doubles: most ordinary, some within
    // 1e-15 .. 1e-3 of 1, where Agresti-Coull's tail target gets small.
    double level = 0.001 + 0.998 * unit(rng);
    if (rng() % 3 == 0) level = 1 - std::pow(10.0, -3 - 12 * unit(rng));
    in.ConfidenceLevel = static_cast<long double>(level);
    in.ContinuityCorrection = rng() % 2 == 0;
    const long double alpha = (1 - in.ConfidenceLevel) / 2;
    in.NominalSuccesses = static_cast<long double>(in.Successes) + static_cast<long double>(rng() % 5);
    in.NominalSampleSize = static_cast<long double>(in.Failures + in.Ties) + in.NominalSuccesses +
                           static_cast<long double>(rng() % 6);
    in.C1 = static_cast<long double>(0.2 * unit(rng));
    in.C2 = static_cast<long double>(0.2 * unit(rng));
    in.C3 = alpha + (1 - alpha) * static_cast<long double>(unit(rng));
    auto prior = [&]() -> long double {
      if (rng() % 8 == 0) return 0;
      return static_cast<long double>(std::pow(10.0, -25 + 29 * unit(rng)));
    };
    in.PriorA = prior();
    in.PriorB = prior();

    std::printf("%ld m=%d S=%lld F=%lld T=%lld level=%s cc=%d ns=%s nn=%s c1=%s c2=%s c3=%s a=%s b=%s: ",
                i, method, static_cast<long long>(in.Successes),
                static_cast<long long>(in.Failures), static_cast<long long>(in.Ties),
                Bits(in.ConfidenceLevel).c_str(), in.ContinuityCorrection ? 1 : 0,
                Bits(in.NominalSuccesses).c_str(), Bits(in.NominalSampleSize).c_str(),
                Bits(in.C1).c_str(), Bits(in.C2).c_str(), Bits(in.C3).c_str(),
                Bits(in.PriorA).c_str(), Bits(in.PriorB).c_str());
    if (const auto refusal = CheckMethodInputs(method, in)) {
      std::printf("refused %s\n", refusal->Message.c_str());
      continue;
    }
    try {
      const IntervalResult r = ComputeInterval(in);
      std::printf("limits %s %s %s\n", Bits(r.Lower).c_str(), Bits(r.Upper).c_str(),
                  Bits(r.PointEstimate).c_str());
    } catch (const std::exception& e) {
      std::printf("error %s\n", e.what());
    }
  }
  return 0;
}

int Levels() {
  Silent silent;
  const long double code = Methods[1].Code;  // Agresti-Coull
  for (int k = 1; k <= 99999; ++k) {
    char text[8];
    std::snprintf(text, sizeof text, ".%05d", k);
    IntervalInputs in;
    in.Successes = 10;
    in.Failures = 10;
    in.MethodCode = code;
    in.ConfidenceLevel = ReadFieldValue(text, "Level", silent);
    const interval::MethodConstants c = interval::ConstantsFor(in);
    std::printf("%s %s %s\n", text, Bits(c.u).c_str(), Bits(c.v - c.n).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramTexts();
  if (argc == 4 && std::strcmp(argv[1], "random") == 0)
    return Random(std::atol(argv[2]), std::strtoul(argv[3], nullptr, 10));
  if (argc == 2 && std::strcmp(argv[1], "levels") == 0) return Levels();
  std::fprintf(stderr, "usage: compare_limits random N SEED | compare_limits levels\n");
  return 2;
}
