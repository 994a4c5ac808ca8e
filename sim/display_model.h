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
#include <string>
#include <vector>

#include "display/display_keys.h"

namespace sim {

// Everything the display counts, one entry per command it understands.
enum class Cmd : uint8_t {
    Text,             // one printable character
    Nul,              // 0x00, ignored
    BS,               // 0x08 cursor left
    HT,               // 0x09 cursor right
    LF,               // 0x0A next line
    HOM,              // 0x0B cursor home
    CLR,              // 0x0C clear screen
    CR,               // 0x0D start of line
    CAN,              // 0x18 clear the cursor line
    Initialize,       // ESC @
    SelectCodeTable,  // ESC t n
    SelectIntlSet,    // ESC R n
    DeviceSelect,     // ESC = n
    CursorUp,         // US LF
    CursorLineEnd,    // US CR
    CursorBottom,     // US B
    SelfTest,         // US @
    DisplayMode,      // US 1 / US 2 / US 3 (overwrite, vertical scroll, horizontal scroll)
    USU,              // US U
    CursorMode,       // US C n
    USE,              // US E n
    Brightness,       // US X n
    Reverse,          // US r n
    SetTime,          // US T h m
    Period,           // US . n
    Comma,            // US , n
    SemiColon,        // US ; n
    BusyProbe,        // US v n
    LinePitch,        // US ( H ... 0x20 n
    CustomizeStore,   // US ( M ... 01 01: customization area := settings in use
    CustomizeLoad,    // US ( M ... 02 01: settings in use := customization area
    FactoryDefault,   // US ( M ... 02 00: settings and customization area := factory defaults
    InitArea,         // US ( M ... 03 f: ESC @ loads the customization area (f = 1) or factory defaults
    UserModeEntry,    // US ( E ... 01 + entry word
    UserModeExit,     // US ( E ... 02 + exit word
    MemorySwitch,     // US ( E ... 03 n + 8 pattern bytes
    Record,           // US ( C ... a record for the maker or user area
    InfoRequest,      // US ( B ... 30 c
    FactoryModeEntry, // FS | + entry guard + 00 00
    FactoryModeExit,  // FS | + exit guard + 00 00
    Unknown,          // anything else, passed over
    Count_
};
constexpr size_t CmdCount = static_cast<size_t>(Cmd::Count_);
const char* cmdName(Cmd cmd);

// Information codes the display answers.
constexpr uint8_t InfoVersion = 0x31;  // one byte: the firmware version
constexpr uint8_t InfoIdentity = 0x32; // one byte: 0x40
constexpr uint8_t InfoModelName = 0x43;
constexpr uint8_t IdentityByte = 0x40;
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
    // Length of the complete command at p, 0 while it is incomplete.
    static size_t commandLength(const uint8_t* p, size_t n);
    void execute(const uint8_t* cmd, size_t size, std::vector<Reaction>& out);
    void executeFunction(const uint8_t* cmd, size_t size, std::vector<Reaction>& out);
    void executeUserMode(const uint8_t* p, size_t n);
    void executeCustomize(const uint8_t* p, size_t n);
    void executeRecord(const uint8_t* p, size_t n);
    void executeInfoRequest(const uint8_t* p, size_t n, std::vector<Reaction>& out);
    void executeFactoryGuard(const uint8_t* guard);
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
