// The clock in force, the same on every system: the system's own unless a
// test installs another (a fake clock).
#include "platform/Ticks.h"

namespace platform {
namespace {

Clock* installed = nullptr;

}  // namespace

Clock& CurrentClock() { return installed ? *installed : SystemClock(); }

void SetClock(Clock* clock) { installed = clock; }

}  // namespace platform
