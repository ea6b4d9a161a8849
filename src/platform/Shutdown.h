// Shutdown steps: units register them when they start; the program's end
// runs them once, in the reverse order of registration.
#pragma once
#include <functional>

namespace platform {

void AddShutdownStep(std::function<void()> step);
// Runs every registered step, last registered first, and forgets them.
void RunShutdownSteps();

}  // namespace platform
