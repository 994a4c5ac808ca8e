#pragma once
// In the fuzz build platform::Sleep returns at once (see no_pauses.cpp). A hook,
// when set, runs in place of each pause, on the pausing thread.

namespace fuzz {

using PauseHook = void (*)(int milliseconds);
void SetPauseHook(PauseHook hook);

} // namespace fuzz
