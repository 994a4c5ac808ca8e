#pragma once
// vqr-sim on a line whose modem lines live in a shared state file (the real-driver
// lane's emulator serves them to the guest's UART). The display's busy line goes
// there, and the line settings the UART asked for give the answers' pace.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/modem_state_file.h"

namespace sim {

class ModemStateLink {
public:
    // busyLine: "dsr", "cts", "both" or "none", the lines the busy signal drives.
    // nullptr, with the reason in error, when the file cannot be used.
    static std::unique_ptr<ModemStateLink> open(const std::string& path, const std::string& busyLine,
                                                std::string& error);

    // Ready raises the wired lines, busy drops them; lines not wired stay off.
    void setBusy(bool busy);
    // The time one character takes at the settings the UART last asked for (9600 8N1 before any).
    std::chrono::microseconds characterTime() const;

private:
    ModemStateLink(ModemState* state, uint32_t wired) : state_(state), wired_(wired) {}

    ModemState* state_;
    uint32_t wired_;
};

} // namespace sim
