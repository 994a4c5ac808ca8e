#pragma once
// The modem lines and line settings of one serial line, kept in a small file that
// several processes map at once: the modem-line library (which serves them to the
// guest's UART or to Wine's COM port), the test lane's host side, and vqr-sim when
// it plays the display on that line. Line bits are the kernel's TIOCM_* values.
#include <atomic>
#include <cstdint>
#include <string>

namespace sim {

struct ModemState {
    static constexpr uint32_t Magic = 0x564d5331; // "VMS1"

    uint32_t magic;
    // Driven by the far end (the display side): TIOCM_CTS, TIOCM_DSR, TIOCM_CAR, TIOCM_RNG.
    std::atomic<uint32_t> farLines;
    // Far-end lines the cable does not carry: the UART reads them off whatever the far end drives.
    std::atomic<uint32_t> farUnwired;
    // Driven by the UART (the tool's side): TIOCM_DTR, TIOCM_RTS.
    std::atomic<uint32_t> nearLines;
    std::atomic<uint32_t> rtsChanges;
    // The last line settings the UART asked for; settingsCount counts them.
    std::atomic<uint32_t> settingsCount;
    std::atomic<uint32_t> bitRate;
    std::atomic<uint32_t> dataBits;
    std::atomic<uint32_t> parity; // 'N', 'O' or 'E'
    std::atomic<uint32_t> stopBits;
    // Bytes the UART sent, by the level RTS had while they left.
    std::atomic<uint64_t> bytesRtsOn;
    std::atomic<uint64_t> bytesRtsOff;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the state is shared between processes");

// Maps the state file; creates and initialises it when create is set. nullptr
// (with the reason in error) when it cannot.
ModemState* mapModemState(const std::string& path, bool create, std::string& error);

} // namespace sim
