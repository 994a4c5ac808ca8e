// The fuzz targets do not take the protocol's fixed pauses: each would cost an
// execution 100 ms to 2 s of waiting and test nothing more. The link wraps
// platform::Sleep, so every pause of the subsystems lands here, and a target may
// do its work there instead (a display answering while the controller waits).
#include "fuzz/no_pauses.h"

#include <atomic>

#include "platform/application.h"

namespace fuzz {
namespace {
std::atomic<PauseHook> g_hook{nullptr};
}

void SetPauseHook(PauseHook hook)
{
    g_hook.store(hook);
}

} // namespace fuzz

// The name the linker gives calls of platform::Sleep(int) (-Wl,--wrap).
extern "C" void __wrap__ZN8platform5SleepEi(int milliseconds)
{
    if (fuzz::PauseHook hook = fuzz::g_hook.load())
        hook(milliseconds);
}
