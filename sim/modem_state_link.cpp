/*
 * Puts the display's busy signal into the shared modem state and derives the answers' character
 * time from the settings found there.
 */
#include "sim/modem_state_link.h"

#include <sys/ioctl.h>

namespace sim {

std::unique_ptr<ModemStateLink> ModemStateLink::open(const std::string& path, const std::string& busyLine,
                                                     std::string& error)
{
    uint32_t wired = 0;
    if (busyLine == "dsr" || busyLine == "both")
        wired |= TIOCM_DSR;
    if (busyLine == "cts" || busyLine == "both")
        wired |= TIOCM_CTS;
    ModemState* state = mapModemState(path, false, error);
    if (!state)
        return nullptr;
    std::unique_ptr<ModemStateLink> link(new ModemStateLink(state, wired));
    // Starts as ready, replacing whatever DSR and CTS levels the file held.
    link->setBusy(false);
    return link;
}

void ModemStateLink::setBusy(bool busy)
{
    // Both lines are cleared first, so an unwired one stays off; carrier and ring bits are kept.
    uint32_t lines = state_->farLines.load() & ~static_cast<uint32_t>(TIOCM_DSR | TIOCM_CTS);
    if (!busy)
        lines |= wired_;
    state_->farLines = lines;
}

std::chrono::microseconds ModemStateLink::characterTime() const
{
    const bool set = state_->settingsCount.load() > 0 && state_->bitRate.load() > 0;
    const uint32_t rate = set ? state_->bitRate.load() : 9600;
    const uint32_t bits = set ? 1 + state_->dataBits.load() + (state_->parity.load() != 'N' ? 1 : 0) +
                                    state_->stopBits.load()
                              : 10;
    // Rounds up, so the pace is never faster than the line: 10 bits at 9600 bit/s take 1041.67 and
    // give 1042 microseconds.
    return std::chrono::microseconds((uint64_t{bits} * 1000000 + rate - 1) / rate);
}

} // namespace sim
