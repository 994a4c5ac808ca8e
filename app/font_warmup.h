#pragma once
// Loads the font configuration and finds the window's font on a thread of its own
// while the application connects to the display server, so that the window's
// first text does not wait for it. wait() before the first widget is created.
#include <thread>

namespace app {

class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;
    void wait();

private:
    std::thread thread_;
};

// The window's font family.
constexpr const char* WindowFontFamily = "IPAPGothic";

} // namespace app
