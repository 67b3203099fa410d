/*
 * Arms one simulated out-of-memory failure, held in two atomics: the chosen point and a countdown
 * of passes to let through.
 */
#include "reader/allocation_points.h"

#include <atomic>
#include <new>

namespace kesto {

namespace {
std::atomic<int> g_failingPoint{static_cast<int>(AllocationPoint::None)};
std::atomic<int> g_skip{0};
}  // namespace

void ReachAllocationPoint(AllocationPoint point) {
    if (g_failingPoint.load() != static_cast<int>(point)) return;
    // fetch_sub returns the old count, so a skip of 2 gives 2, 1, 0 and the third pass throws.
    if (g_skip.fetch_sub(1) > 0) return;
    g_failingPoint.store(static_cast<int>(AllocationPoint::None));
    throw std::bad_alloc();
}

namespace testing {
void FailAllocationAt(AllocationPoint point, int skip) {
    g_skip.store(skip);
    g_failingPoint.store(static_cast<int>(point));
}
void ClearAllocationFailure() { g_failingPoint.store(static_cast<int>(AllocationPoint::None)); }
}  // namespace testing

}  // namespace kesto
