/*
 * Keeps callbacks in one process-wide list, built on first use, and runs them newest first.
 */
#include "platform/Shutdown.h"

#include <utility>
#include <vector>

namespace platform {
namespace {
std::vector<std::function<void()>>& Steps()
{
    static std::vector<std::function<void()>> steps;
    return steps;
}
}  // namespace

void AddShutdownStep(std::function<void()> step) { Steps().push_back(std::move(step)); }

void RunShutdownSteps()
{
    // Emptied before the loop, so a step that registers another cannot invalidate the iterators.
    auto steps = std::move(Steps());
    Steps().clear();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        (*it)();
}

}  // namespace platform
