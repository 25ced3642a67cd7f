#include "compute/Interval.hpp"

#include "compute/IntervalEngine.hpp"

namespace korvane {

// The tie-averaged tail of the selected method, bisected twenty times for
// each limit. The evaluation strategy (saturated splits counted rather than
// computed, log-gamma values kept per split, the two passes on two threads
// for large tie counts) lives in the engine's files, compute/Engine*.cpp.
IntervalResult ComputeInterval(const IntervalInputs& inputs) {
  return interval::ComputeIntervalTuned(inputs, interval::EngineTuning{});
}

}  // namespace korvane
