// ComputeInterval for the twelve methods at the largest tie count the
// worksheet allows (S = F = 500000, T = 999999), at a mid size (S = F =
// 50000, T = 100000) and without ties, level 0.95. The tailored methods use
// the constants that make them equal their named counterparts.
//
// Throughput: intervals per second over a table of 10^5 rows on two
// threads, without ties (n = 1 .. 1000, the rows bench/bench_batch.sh
// gives statsmodels) and with up to 200 ties, each also with every step
// summed (certain decisions off: the engine as it was before them).
//
//   bench_interval --benchmark_filter=Literal   the plain computation, slow
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "compute/Interval.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/ManyIntervals.hpp"
#include "compute/Methods.hpp"
#include "ReferenceInterval.hpp"

namespace korvane {
namespace {

IntervalInputs Inputs(int method, std::int64_t s, std::int64_t f, std::int64_t t) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = 0.95L;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  in.NominalSuccesses = static_cast<long double>(s + 2);
  in.NominalSampleSize = static_cast<long double>(s + f + t + 4);
  in.C1 = 0;
  in.C2 = 0;
  in.C3 = 0.5L;
  in.PriorA = 1;
  in.PriorB = 1;
  return in;
}

void Run(benchmark::State& state, std::int64_t s, std::int64_t f, std::int64_t t) {
  const IntervalInputs in = Inputs(static_cast<int>(state.range(0)), s, f, t);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeInterval(in));
  }
  state.SetLabel(std::string(Methods[static_cast<std::size_t>(state.range(0))].CliName));
}

// NormalGrid::Column, the Python module's loop for Wald, Agresti-Coull and
// Wilson without ties, on one thread: a block of 256 random counts (totals
// 20 to 200) that stays in cache, and 10^6 that do not (the memory's
// share). Items: intervals.
void GridColumn(benchmark::State& state, std::size_t count) {
  const int method = static_cast<int>(state.range(0));
  const interval::NormalGrid grid(Inputs(method, 1, 1, 0));
  std::vector<double> s(count), f(count), lower(count), upper(count), point(count);
  std::uint64_t x = 88172645463325252ULL;
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const auto n = static_cast<double>(20 + x % 181);
    s[i] = static_cast<double>((x >> 20) % 1000) / 1000.0 * n;
    s[i] = static_cast<double>(static_cast<std::int64_t>(s[i]));
    f[i] = n - s[i];
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid.Column(s.data(), f.data(), nullptr, count, false, lower.data(),
                                         upper.data(), point.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  // The share left to the engine (near a bisection midpoint).
  state.counters["left"] = static_cast<double>(std::count_if(
                               lower.begin(), lower.end(), [](double x) { return x != x; })) /
                           static_cast<double>(count);
  state.SetLabel(std::string(Methods[static_cast<std::size_t>(method)].CliName));
}
void BM_GridColumn_Block(benchmark::State& state) { GridColumn(state, 256); }
void BM_GridColumn_Million(benchmark::State& state) { GridColumn(state, 1000000); }

void BM_Interval_Worst(benchmark::State& state) { Run(state, 500000, 500000, 999999); }
void BM_Interval_Mid(benchmark::State& state) { Run(state, 50000, 50000, 100000); }
void BM_Interval_NoTies(benchmark::State& state) { Run(state, 7, 3, 0); }
void BM_Interval_NoTiesLarge(benchmark::State& state) { Run(state, 500000, 500000, 0); }

// One pass on one thread, to show what the second core adds.
void BM_Interval_WorstSingleThread(benchmark::State& state) {
  const IntervalInputs in = Inputs(static_cast<int>(state.range(0)), 500000, 500000, 999999);
  interval::EngineTuning tuning;
  tuning.parallelFromTies = INT64_MAX;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interval::ComputeIntervalTuned(in, tuning));
  }
  state.SetLabel(std::string(Methods[static_cast<std::size_t>(state.range(0))].CliName));
}

// The plain computation of every probability, at the mid size.
void BM_Literal_Mid(benchmark::State& state) {
  const IntervalInputs in = Inputs(static_cast<int>(state.range(0)), 50000, 50000, 100000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(reference::ComputeInterval(in));
  }
  state.SetLabel(std::string(Methods[static_cast<std::size_t>(state.range(0))].CliName));
}

// The rows of the throughput table, the same formula as the peer's script:
// n = 1 + (7919 i + 13) mod 1000, S = (104729 i + 7) mod (n + 1), F = n - S;
// with ties, T = (31337 i + 5) mod 201 more.
std::vector<IntervalInputs> Rows(int method, bool ties) {
  std::vector<IntervalInputs> rows;
  constexpr std::int64_t kRows = 100000;
  rows.reserve(kRows);
  for (std::int64_t i = 0; i < kRows; ++i) {
    const std::int64_t n = 1 + (7919 * i + 13) % 1000;
    const std::int64_t s = (104729 * i + 7) % (n + 1);
    const std::int64_t t = ties ? (31337 * i + 5) % 201 : 0;
    rows.push_back(Inputs(method, s, n - s, t));
  }
  return rows;
}

void Throughput(benchmark::State& state, bool ties, bool certain, int rowsUsed) {
  const int method = static_cast<int>(state.range(0));
  std::vector<IntervalInputs> rows = Rows(method, ties);
  rows.resize(static_cast<std::size_t>(rowsUsed));
  interval::EngineTuning tuning;
  tuning.certainDecisions = certain;
  for (auto _ : state) {
    auto half = [&](std::size_t from, std::size_t step) {
      for (std::size_t i = from; i < rows.size(); i += step) {
        benchmark::DoNotOptimize(interval::ComputeIntervalTuned(rows[i], tuning));
      }
    };
    std::thread other(half, 1, 2);
    half(0, 2);
    other.join();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
  state.SetLabel(std::string(Methods[static_cast<std::size_t>(method)].CliName));
}

void BM_Throughput_NoTies(benchmark::State& state) { Throughput(state, false, true, 100000); }
void BM_Throughput_NoTiesEveryStep(benchmark::State& state) { Throughput(state, false, false, 20000); }
void BM_Throughput_Ties200(benchmark::State& state) { Throughput(state, true, true, 20000); }
void BM_Throughput_Ties200EveryStep(benchmark::State& state) { Throughput(state, true, false, 1000); }

// Clopper-Pearson, Wilson and Jeffreys.
BENCHMARK(BM_Throughput_NoTies)->Arg(5)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throughput_NoTiesEveryStep)->Arg(5)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throughput_Ties200)->Arg(5)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Throughput_Ties200EveryStep)->Arg(5)->Arg(3)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK(BM_GridColumn_Block)->Arg(0)->Arg(1)->Arg(3);
BENCHMARK(BM_GridColumn_Million)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interval_Worst)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Interval_WorstSingleThread)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Interval_Mid)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Interval_NoTies)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Interval_NoTiesLarge)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Literal_Mid)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korvane
