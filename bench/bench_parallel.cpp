// Many short ParallelFor calls: 10,000 calls of 1,000 tiny bodies each, on
// every core and on two threads. What a call costs besides its bodies is
// getting its threads going and stopping them, which the shared pool pays
// once rather than per call.
//
//   bench_parallel --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "analysis/Parallel.hpp"

namespace korvane {
namespace {

void BM_ManyShortParallelFor(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  constexpr int kCalls = 10000;
  constexpr std::int64_t kBodies = 1000;
  std::vector<std::int64_t> slots(kBodies);
  for (auto _ : state) {
    for (int call = 0; call < kCalls; ++call) {
      analysis::ParallelFor(kBodies, threads, {}, [&](std::int64_t i) { slots[static_cast<std::size_t>(i)] += i; });
    }
    benchmark::DoNotOptimize(slots.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
// 0: as many threads as the machine has cores.
BENCHMARK(BM_ManyShortParallelFor)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvane
