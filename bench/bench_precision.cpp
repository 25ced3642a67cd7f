// The cost of limits in full precision against the grid's, for rare events
// and small cases, without ties and with a few or many: each case runs
// ComputeInterval (grid) and ComputeIntervalFull (full, which runs the grid
// first and then solves both limits between neighbouring doubles).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "analysis/Precision.hpp"
#include "compute/Methods.hpp"

namespace korvane {
namespace {

struct Case {
  MethodItem method;
  std::int64_t s, f, t;
};

constexpr Case kCases[] = {
    {MethodItem::ClopperPearson, 1, 99999, 0}, {MethodItem::Jeffreys, 0, 100000, 0},
    {MethodItem::Wilson, 12, 30, 0},           {MethodItem::ClopperPearson, 5, 3, 2},
    {MethodItem::Jeffreys, 3, 1000, 200},      {MethodItem::MidP, 0, 100000, 1000},
    {MethodItem::StandardWald, 40, 60, 1000},  {MethodItem::Jeffreys, 300, 100000, 100000},
};

IntervalInputs Inputs(const Case& c) {
  IntervalInputs in;
  in.Successes = c.s;
  in.Failures = c.f;
  in.Ties = c.t;
  in.ConfidenceLevel = 0.95L;
  in.MethodCode = Methods[static_cast<std::size_t>(IndexOf(c.method))].Code;
  return in;
}

std::string Label(const Case& c) {
  return std::string(Methods[static_cast<std::size_t>(IndexOf(c.method))].CliName) + " " + std::to_string(c.s) +
         "/" + std::to_string(c.f) + "/" + std::to_string(c.t);
}

void BM_Grid(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const IntervalInputs in = Inputs(c);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeInterval(in));
  state.SetLabel(Label(c));
}

void BM_Full(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const IntervalInputs in = Inputs(c);
  for (auto _ : state) benchmark::DoNotOptimize(analysis::ComputeIntervalFull(in));
  state.SetLabel(Label(c));
}

BENCHMARK(BM_Grid)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Full)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane
