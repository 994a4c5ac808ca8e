#pragma once
// The display's command set read back from bytes: where each command ends, which
// command it is, and its name with its parameters as a person reads it. One piece
// of code for everything that shows what went over the line: the display
// simulator's log and the line trace.
//
// Host to display: commands are framed byte-exactly and may arrive cut anywhere
// (many go out one byte per packet) or several in one packet. A command that is not
// known is passed over by its own framing (ESC x, US x, US ( fn with its length).
// Display to host: answers to the information request, 0x57 0x20, a header of up to
// two more bytes, the separator 0x1F, the information and a closing 0x00.
//
// The confirmation words and guard sequences are never part of a name; masked()
// hides them in a byte dump.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/display_keys.h"

namespace display {

// One entry per command the display understands, and Unknown for the rest.
enum class Command : uint8_t {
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
constexpr size_t CommandCount = static_cast<size_t>(Command::Count_);
// The command's short name ("ESC @", "US ( E MSW").
const char* commandName(Command command);

// A function frame (US ( fn pL pH ...) claiming more than this is taken as noise:
// only its five header bytes are passed over.
constexpr size_t MaxFunctionLength = 1024;

// Length of the complete command at p (n bytes available), 0 while it is incomplete.
size_t commandLength(const uint8_t* p, size_t n);
// Which command the complete frame p[0..size) is. An FS | frame whose guard is
// neither of keys' is FactoryModeEntry/Exit only when it matches; otherwise
// std::nullopt: a factory-mode command the display refuses.
std::optional<Command> classifyCommand(const uint8_t* p, size_t size, const DisplayKeys& keys);
// The complete frame named with its parameters: "ESC @ initialize",
// "US ( E memory switch 1 pattern \"22222200\"", "unknown US 0x99".
std::string describeCommand(const uint8_t* p, size_t size, const DisplayKeys& keys);
// The first bytes of a command still incomplete, named as far as they go ("ESC t").
std::string describePartial(const uint8_t* p, size_t size);

// Information codes of the request, and what the display answers.
constexpr uint8_t InfoVersion = 0x31;  // one byte: the firmware version
constexpr uint8_t InfoIdentity = 0x32; // one byte: 0x40
constexpr uint8_t InfoModelName = 0x43;
constexpr uint8_t IdentityByte = 0x40;

// Text as a trace or log shows it: printable ASCII as it is, anything else as \xNN.
std::string quotedText(const std::string& bytes);
std::string hexByte(uint8_t b); // "0x1F"
// Bytes as a dump shows them: "1B 40".
std::string hexBytes(const uint8_t* p, size_t size);
// Where a frame (complete or not, p[0..n) so far) holds a confirmation word or
// guard sequence: [begin, end) in the frame; begin == end when it holds none.
struct KeySpan {
    size_t begin = 0;
    size_t end = 0;
};
KeySpan keySpan(const uint8_t* p, size_t n);

// The host's bytes in packets as they went out, decoded.
class CommandDecoder {
public:
    explicit CommandDecoder(DisplayKeys keys = currentDisplayKeys()) : keys_(keys) {}

    struct Piece {
        std::optional<Command> command;
        std::string name;
        uint8_t infoCode = 0; // InfoRequest: the code asked for
    };
    struct Packet {
        // The commands that end in this packet (a run of text or of NULs is one
        // piece); a command that goes on in the next packet is kept and named in partial().
        std::vector<Piece> pieces;
        // The packet's bytes as a dump shows them ("1B 40"), words and guards as "xx".
        std::string dump;
    };
    Packet feed(const uint8_t* data, size_t size);
    bool incomplete() const { return !pending_.empty(); }
    std::string partial() const { return describePartial(pending_.data(), pending_.size()); }
    void reset() { pending_.clear(); }

private:
    DisplayKeys keys_;
    std::vector<uint8_t> pending_;
};

// The display's answers as they came in, decoded. The request last sent tells
// what the information means.
class AnswerDecoder {
public:
    void expect(uint8_t infoCode) { expected_ = infoCode; }
    // What ends in this chunk: a whole answer ("identity 0x40", "model \"VQ-R730\""),
    // or bytes outside any answer ("unknown ..."). An answer that goes on is kept.
    std::vector<std::string> feed(const uint8_t* data, size_t size);
    bool incomplete() const { return !pending_.empty(); }
    void reset() { pending_.clear(); }

    // One whole answer, 0x00 included, for the code asked for (0: not known).
    static std::string describeAnswer(const uint8_t* p, size_t size, uint8_t infoCode);

private:
    uint8_t expected_ = 0;
    std::vector<uint8_t> pending_;
};

} // namespace display
