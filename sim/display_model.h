#pragma once
// The display's side of the line as a plain state machine: bytes in, state changes
// and reactions (answer bytes, busy-signal changes, log lines) out. It knows nothing
// of threads or transports; the in-process link and the vqr-sim program feed it.
//
// The command stream is parsed byte-exactly and may arrive cut anywhere (the host
// sends many commands one byte per packet). Unknown commands are passed over by
// their own framing, so the parser never loses step with the host.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/command_decoder.h"
#include "display/display_keys.h"

namespace sim {

// Everything the display counts, one entry per command it understands; the
// command set's own decoder frames and names them.
using Cmd = display::Command;
constexpr size_t CmdCount = display::CommandCount;
inline const char* cmdName(Cmd cmd) { return display::commandName(cmd); }

// Information codes the display answers.
using display::IdentityByte;
using display::InfoIdentity;
using display::InfoModelName;
using display::InfoVersion;
constexpr uint8_t FirmwareVersion = 0x11;
constexpr const char* DefaultModelName = "VQ-R730";
// A flood answer is this long: more than the host's 2048-byte receive buffer,
// less than its 4096-byte input queue.
constexpr size_t FloodAnswerBytes = 3000;

// Faults to switch on for tests. They change only how the display answers and
// how its busy line behaves; the rest of the display works as usual.
struct Faults {
    bool silent = false;    // never answers an information request
    bool late = false;      // answers lateDelay after the request, past the host's listening window
    std::chrono::milliseconds lateDelay{300};
    bool garbled = false;   // the answer's two leading header bytes are broken
    bool flood = false;     // the answer runs on with filler to FloodAnswerBytes
    bool stuckBusy = false; // the busy probe is ignored: the busy line stays on

    bool operator==(const Faults&) const = default;
};

struct DisplayState {
    static constexpr int Columns = 20;
    static constexpr int Rows = 2;

    // The screen, padded with spaces, and the cursor.
    std::array<std::string, Rows> screen{std::string(Columns, ' '), std::string(Columns, ' ')};
    int cursorRow = 0;
    int cursorColumn = 0;
    int displayMode = 1; // 1 overwrite, 2 vertical scroll, 3 horizontal scroll
    // Every character printed since power-on, with CR as '\r' and LF as '\n'.
    std::string transcript;

    // Character code table and international set: in use, and in the customization area.
    uint8_t codeTable = 0;
    uint8_t intlSet = 0;
    uint8_t storedCodeTable = 0;
    uint8_t storedIntlSet = 0;
    bool loadCustomized = false; // ESC @ loads the customization area; else factory defaults

    // Memory switches 1 to 8 (index n - 1).
    std::array<uint8_t, 8> memorySwitches{};
    uint8_t msw(int n) const { return n >= 1 && n <= 8 ? memorySwitches[static_cast<size_t>(n - 1)] : 0; }

    bool userMode = false;
    bool factoryMode = false;
    // Records by their two-character id: maker area "#1" to "#3", user area any.
    std::map<std::string, std::string> makerRecords;
    std::map<std::string, std::string> userRecords;

    bool busy = false; // the busy signal is raised (the busy line is off)
    int deviceSelect = -1; // last ESC = n, -1 before any
    bool cursorOn = true;
    bool reverse = false;
    int brightness = 4;
    int linePitch = 0;
    int timeHour = 0;
    int timeMinute = 0;

    std::array<int, CmdCount> counts{};
    int count(Cmd cmd) const { return counts[static_cast<size_t>(cmd)]; }
    int rejected = 0; // commands refused: wrong words or guards, outside their mode, malformed
    int answers = 0;  // answers to information requests sent or scheduled
    uint64_t bytesIn = 0;
};

// What one call of feed() asks of the transport, in order.
struct Reaction {
    enum Kind { Answer, Busy } kind;
    std::vector<uint8_t> bytes;          // Answer: the bytes to send
    std::chrono::milliseconds delay{0};  // Answer: send this long from now
    bool busy = false;                   // Busy: the new busy level
};

class DisplayModel {
public:
    using LogSink = std::function<void(const std::string& line)>;

    DisplayModel();

    // Takes bytes from the host. Reactions are appended to out.
    void feed(const uint8_t* data, size_t size, std::vector<Reaction>& out);

    const DisplayState& state() const { return state_; }
    // Back to power-on: screen, settings, switches, records and counts.
    void reset();

    void setModelName(std::string name) { modelName_ = std::move(name); }
    const std::string& modelName() const { return modelName_; }
    void setFaults(const Faults& faults) { faults_ = faults; }
    const Faults& faults() const { return faults_; }
    // The words and guards this display accepts (the built-in defaults until set).
    void setKeys(const display::DisplayKeys& keys) { keys_ = keys; }
    // One readable line per command; the words and guards are never written.
    void setLogSink(LogSink sink) { log_ = std::move(sink); }

private:
    void execute(const uint8_t* cmd, size_t size, std::vector<Reaction>& out);
    void executeFunction(Cmd kind, const uint8_t* cmd, size_t size, std::vector<Reaction>& out);
    void executeUserMode(Cmd kind, const uint8_t* p);
    void executeCustomize(Cmd kind, const uint8_t* p, size_t n);
    void executeRecord(const uint8_t* p, size_t n);
    void executeInfoRequest(const uint8_t* p, size_t n, std::vector<Reaction>& out);
    void executeFactoryGuard(std::optional<Cmd> kind);
    void print(uint8_t ch);
    void newLine();
    void clearScreen();
    void count(Cmd cmd) { ++state_.counts[static_cast<size_t>(cmd)]; }
    void reject(const std::string& what);
    void log(const std::string& line);
    void flushText();

    DisplayState state_;
    std::string modelName_ = DefaultModelName;
    Faults faults_;
    display::DisplayKeys keys_;
    LogSink log_;
    std::vector<uint8_t> pending_;
    std::string textRun_; // printed characters not yet logged
    size_t nulRun_ = 0;
};

} // namespace sim
