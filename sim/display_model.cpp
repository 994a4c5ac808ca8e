/*
 * Turns the host's byte stream into changes of one DisplayState and a list of reactions for the
 * caller to carry out. feed gathers bytes in pending_, cuts off complete commands and passes each
 * to execute, which handles the short ones itself and sends US ( frames on to a handler by
 * function byte. Commands refused for their mode, word or form go through reject and leave the
 * settings as they were. Text characters and NULs are collected into runs, so the log gets a line
 * per run instead of per byte. Nothing here locks, so one thread at a time may use a model.
 */
#include "sim/display_model.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Longest data a record holds.
constexpr size_t MaxRecordData = 91;
// The area byte of a record decides which mode must be on and which map takes the data.
constexpr uint8_t MakerArea = 0x80;
constexpr uint8_t UserArea = 0x00;

std::string hex(uint8_t b)
{
    return display::hexByte(b);
}

std::string quoted(const std::string& bytes)
{
    return display::quotedText(bytes);
}

// Writes the lowest bit first, so that position 1 of a memory switch stands on the left: 0x02
// gives "01000000".
std::string bits(uint8_t value)
{
    std::string out;
    for (int k = 0; k < 8; ++k)
        out += (value >> k) & 1 ? '1' : '0';
    return out;
}

} // namespace

DisplayModel::DisplayModel() : keys_(display::defaultDisplayKeys()) {}

// The keys, faults, model name and log sink are kept. The pending bytes must go too, or half a
// command from before the reset would be joined to the next bytes fed.
void DisplayModel::reset()
{
    state_ = DisplayState{};
    pending_.clear();
    textRun_.clear();
    nulRun_ = 0;
}

void DisplayModel::log(const std::string& line)
{
    if (log_)
        log_(line);
}

// At most one of the two runs is filled at a time, because execute flushes one before it starts
// the other. The fixed order here therefore never swaps text and NULs in the log.
void DisplayModel::flushText()
{
    if (!textRun_.empty()) {
        log("text " + quoted(textRun_));
        textRun_.clear();
    }
    if (nulRun_) {
        log(nulRun_ == 1 ? std::string("NUL") : "NUL x" + std::to_string(nulRun_));
        nulRun_ = 0;
    }
}

// This adds to the total of refusals only. The count per command is separate and is mostly made
// before the checks, so a refused command can appear in both.
void DisplayModel::reject(const std::string& what)
{
    ++state_.rejected;
    log(what);
}

// With 5 bytes pending, of which the first 3 form a command and the last 2 are incomplete, used
// ends at 3 and the 2 bytes wait for the next call. The loop holds an offset and pointers into
// pending_, so the log sink must not call feed or reset on this model.
void DisplayModel::feed(const uint8_t* data, size_t size, std::vector<Reaction>& out)
{
    state_.bytesIn += size;
    pending_.insert(pending_.end(), data, data + size);
    size_t used = 0;
    while (used < pending_.size()) {
        const size_t length = display::commandLength(pending_.data() + used, pending_.size() - used);
        if (!length)
            break; // the rest of this command comes with the next packet
        execute(pending_.data() + used, length, out);
        used += length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    // Runs end with the packet: text cut over two calls of feed is logged as two lines.
    flushText();
}

void DisplayModel::execute(const uint8_t* cmd, size_t size, std::vector<Reaction>& out)
{
    const std::optional<Cmd> kind = display::classifyCommand(cmd, size, keys_);
    if (kind == Cmd::Text) {
        count(Cmd::Text);
        // Only the first byte is printed, which relies on the decoder framing each text character
        // as a command of its own.
        print(cmd[0]);
        if (nulRun_)
            flushText();
        textRun_ += static_cast<char>(cmd[0]);
        return;
    }
    if (kind == Cmd::Nul) {
        count(Cmd::Nul);
        if (!textRun_.empty())
            flushText();
        ++nulRun_;
        return;
    }
    // Whatever text came before this command has to be logged before the command's own line.
    flushText();
    // A command the decoder cannot classify has no kind and is handled as a refused guard. This
    // test must come before the switch, which dereferences kind.
    if (!kind || *kind == Cmd::FactoryModeEntry || *kind == Cmd::FactoryModeExit) {
        executeFactoryGuard(kind);
        return;
    }
    auto& s = state_;
    switch (*kind) {
    case Cmd::BS:
        count(Cmd::BS);
        if (s.cursorColumn > 0) {
            // After a full line the column is 20, one past the last cell. Backspace then goes to
            // 19, just as 19 goes to 18.
            s.cursorColumn = std::min(s.cursorColumn, DisplayState::Columns) - 1;
        } else if (s.cursorRow > 0) {
            --s.cursorRow;
            s.cursorColumn = DisplayState::Columns - 1;
        }
        log("BS");
        return;
    case Cmd::HT:
        count(Cmd::HT);
        // From the last cell, or from the waiting position behind it, the tab moves to the start
        // of the next line.
        if (s.cursorColumn >= DisplayState::Columns - 1) {
            s.cursorColumn = 0;
            newLine();
        } else {
            ++s.cursorColumn;
        }
        log("HT");
        return;
    case Cmd::LF:
        count(Cmd::LF);
        // The transcript is only ever added to by commands, so clearing the screen does not
        // shorten it. newLine leaves the column alone; going to column 0 is up to CR.
        s.transcript += '\n';
        newLine();
        log("LF");
        return;
    case Cmd::HOM:
        count(Cmd::HOM);
        s.cursorRow = s.cursorColumn = 0;
        log("HOM");
        return;
    case Cmd::CLR:
        count(Cmd::CLR);
        clearScreen();
        log("CLR");
        return;
    case Cmd::CR:
        count(Cmd::CR);
        s.transcript += '\r';
        s.cursorColumn = 0;
        log("CR");
        return;
    case Cmd::CAN:
        count(Cmd::CAN);
        s.screen[static_cast<size_t>(s.cursorRow)] = std::string(DisplayState::Columns, ' ');
        s.cursorColumn = 0;
        log("CAN: line cleared");
        return;
    // User and factory mode, memory switches, records, the busy level and the counts all survive
    // this command; only the screen and the display settings below go back.
    case Cmd::Initialize:
        count(Cmd::Initialize);
        clearScreen();
        s.displayMode = 1;
        s.cursorOn = true;
        s.reverse = false;
        s.brightness = 4;
        // With table 5 stored, this gives 5 when loadCustomized is on and 0 when it is off. The
        // stored values themselves do not change.
        s.codeTable = s.loadCustomized ? s.storedCodeTable : 0;
        s.intlSet = s.loadCustomized ? s.storedIntlSet : 0;
        log("ESC @ initialize: code table " + std::to_string(s.codeTable) + ", international set " +
            std::to_string(s.intlSet) + (s.loadCustomized ? " (customized)" : " (factory)"));
        return;
    case Cmd::SelectCodeTable:
        count(Cmd::SelectCodeTable);
        s.codeTable = cmd[2];
        log("ESC t: code table " + std::to_string(cmd[2]));
        return;
    case Cmd::SelectIntlSet:
        count(Cmd::SelectIntlSet);
        s.intlSet = cmd[2];
        log("ESC R: international set " + std::to_string(cmd[2]));
        return;
    case Cmd::DeviceSelect:
        count(Cmd::DeviceSelect);
        s.deviceSelect = cmd[2];
        log("ESC =: device select " + std::to_string(cmd[2]));
        return;
    case Cmd::CursorUp:
        count(Cmd::CursorUp);
        if (s.cursorRow > 0)
            --s.cursorRow;
        log("US LF: cursor up");
        return;
    case Cmd::CursorLineEnd:
        count(Cmd::CursorLineEnd);
        // This is the last cell itself, not the waiting position behind it, so the next character
        // overwrites that cell without wrapping.
        s.cursorColumn = DisplayState::Columns - 1;
        log("US CR: cursor to the end of the line");
        return;
    case Cmd::CursorBottom:
        count(Cmd::CursorBottom);
        s.cursorRow = DisplayState::Rows - 1;
        s.cursorColumn = 0;
        log("US B: cursor to the bottom line");
        return;
    case Cmd::SelfTest:
        count(Cmd::SelfTest);
        log("US @: self test");
        return;
    case Cmd::DisplayMode:
        count(Cmd::DisplayMode);
        // The command byte is itself the mode number, which newLine compares with 2 and print with
        // 3.
        s.displayMode = cmd[1];
        log(cmd[1] == 1 ? "US MD1: overwrite mode"
                        : cmd[1] == 2 ? "US MD2: vertical scroll mode" : "US MD3: horizontal scroll mode");
        return;
    case Cmd::USU:
        count(Cmd::USU);
        log("US U");
        return;
    case Cmd::CursorMode:
        count(Cmd::CursorMode);
        s.cursorOn = cmd[2] != 0;
        log(std::string("US C: cursor ") + (s.cursorOn ? "on" : "off"));
        return;
    case Cmd::USE:
        count(Cmd::USE);
        log("US E " + std::to_string(cmd[2]));
        return;
    case Cmd::Brightness:
        count(Cmd::Brightness);
        s.brightness = cmd[2];
        log("US X: brightness " + std::to_string(cmd[2]));
        return;
    case Cmd::Reverse:
        count(Cmd::Reverse);
        s.reverse = cmd[2] != 0;
        log(std::string("US r: reverse ") + (s.reverse ? "on" : "off"));
        return;
    case Cmd::SetTime:
        count(Cmd::SetTime);
        s.timeHour = cmd[2];
        s.timeMinute = cmd[3];
        log("US T: time " + std::to_string(cmd[2]) + ":" + std::to_string(cmd[3]));
        return;
    case Cmd::Period:
        count(Cmd::Period);
        log("US .: period at " + std::to_string(cmd[2]));
        return;
    case Cmd::Comma:
        count(Cmd::Comma);
        log("US ,: comma at " + std::to_string(cmd[2]));
        return;
    case Cmd::SemiColon:
        count(Cmd::SemiColon);
        log("US ;: semicolon at " + std::to_string(cmd[2]));
        return;
    case Cmd::BusyProbe:
        count(Cmd::BusyProbe);
        // A level above 1 is refused even while the line is stuck, since this check comes first. A
        // stuck line changes neither the state nor the reactions.
        if (cmd[2] > 1) {
            reject("US v " + std::to_string(cmd[2]) + ": not a busy level, ignored");
        } else if (faults_.stuckBusy) {
            log("US v " + std::to_string(cmd[2]) + ": ignored (busy line stuck)");
        } else {
            s.busy = cmd[2] == 1;
            // The reaction is added even when the level is the same as before, so the transport
            // hears of each accepted probe.
            out.push_back({Reaction::Busy, {}, {}, s.busy});
            log(s.busy ? "US v 1: busy signalled" : "US v 0: ready");
        }
        return;
    default:
        break;
    }
    // Function frames (US ( fn ...), and what is passed over.
    if (cmd[0] == 0x1F && cmd[1] == 0x28) {
        executeFunction(*kind, cmd, size, out);
        return;
    }
    // Passing over an unknown command is not a refusal: it counts as Unknown but does not raise
    // rejected.
    count(Cmd::Unknown);
    switch (cmd[0]) {
    case 0x1B: log("ESC " + hex(cmd[1]) + ": unknown, passed over"); return;
    case 0x1F: log("US " + hex(cmd[1]) + ": unknown, passed over"); return;
    case 0x1C: log("FS " + hex(cmd[1]) + ": unknown, passed over"); return;
    default: log("byte " + hex(cmd[0]) + ": unknown, passed over"); return;
    }
}

// The frame is 1F 28, the function byte, a two-byte length with the low byte first, then the data.
// Length bytes 2C 01 mean 44 + 256 = 300. The caller must supply at least the 5 header bytes.
void DisplayModel::executeFunction(Cmd kind, const uint8_t* cmd, size_t size, std::vector<Reaction>& out)
{
    const uint8_t fn = cmd[2];
    const size_t length = cmd[3] | (static_cast<size_t>(cmd[4]) << 8);
    // A size that differs from the announced length means the data is not all there, so this has
    // to return before a handler reads p.
    if (size != 5 + length) {
        count(Cmd::Unknown);
        reject("US ( " + hex(fn) + ": length " + std::to_string(length) + " too long, header passed over");
        return;
    }
    const uint8_t* p = cmd + 5;
    // The choice goes by function byte and not by kind, so a malformed frame of a known function
    // still reaches that function's handler and is refused there.
    switch (fn) {
    case 0x42: executeInfoRequest(p, length, out); return;
    case 0x43: executeRecord(p, length); return;
    case 0x45: executeUserMode(kind, p); return;
    case 0x48:
        count(Cmd::LinePitch);
        // The length is tested first because an empty frame has no p[0] to read.
        if (length == 2 && p[0] == 0x20) {
            state_.linePitch = p[1];
            log("US ( H: line pitch " + std::to_string(p[1]));
        } else {
            reject("US ( H: malformed, ignored");
        }
        return;
    case 0x4D: executeCustomize(kind, p, length); return;
    default:
        count(Cmd::Unknown);
        log("US ( " + hex(fn) + ": unknown function, " + std::to_string(length) + " bytes passed over");
        return;
    }
}

// Two pairs of values are involved: the one in use and the stored one. Store copies the first to
// the second, load copies it back, and the factory default sets both pairs to 0.
void DisplayModel::executeCustomize(Cmd kind, const uint8_t* p, size_t n)
{
    auto& s = state_;
    switch (kind) {
    case Cmd::CustomizeStore:
        count(Cmd::CustomizeStore);
        s.storedCodeTable = s.codeTable;
        s.storedIntlSet = s.intlSet;
        log("US ( M: customization stored: code table " + std::to_string(s.codeTable) + ", international set " +
            std::to_string(s.intlSet));
        return;
    case Cmd::CustomizeLoad:
        count(Cmd::CustomizeLoad);
        s.codeTable = s.storedCodeTable;
        s.intlSet = s.storedIntlSet;
        log("US ( M: customization loaded: code table " + std::to_string(s.codeTable) + ", international set " +
            std::to_string(s.intlSet));
        return;
    case Cmd::FactoryDefault:
        count(Cmd::FactoryDefault);
        // loadCustomized keeps its value, but ESC @ gives 0 either way until something is stored
        // again.
        s.codeTable = s.intlSet = s.storedCodeTable = s.storedIntlSet = 0;
        log("US ( M: factory defaults restored");
        return;
    case Cmd::InitArea:
        count(Cmd::InitArea);
        // Only 0x01 selects the customization; another value here means factory defaults. It takes
        // effect at the next ESC @, not now.
        s.loadCustomized = p[1] == 0x01;
        log(std::string("US ( M: initialize loads the ") + (s.loadCustomized ? "customization" : "factory defaults"));
        return;
    default:
        count(Cmd::Unknown);
        // The two bytes may be named in the log only when the frame holds exactly two.
        if (n != 2)
            reject("US ( M: malformed, ignored");
        else
            reject("US ( M " + hex(p[0]) + " " + hex(p[1]) + ": unknown, ignored");
        return;
    }
}

// No length is passed in, so each kind must stand for a frame long enough for what is read here:
// the whole word after p[0] for entry and exit, or p[1] to p[9] for a memory switch.
void DisplayModel::executeUserMode(Cmd kind, const uint8_t* p)
{
    auto& s = state_;
    if (kind == Cmd::UserModeEntry) {
        count(Cmd::UserModeEntry);
        if (std::equal(keys_.userEntryWord.begin(), keys_.userEntryWord.end(), p + 1)) {
            s.userMode = true;
            log("US ( E: user setting mode entered");
        } else {
            reject("US ( E: entry word refused");
        }
    } else if (kind == Cmd::UserModeExit) {
        count(Cmd::UserModeExit);
        // The mode is checked before the word, so outside user setting mode even the right exit
        // word is refused.
        if (!s.userMode) {
            reject("US ( E: exit outside user setting mode, ignored");
        } else if (std::equal(keys_.userExitWord.begin(), keys_.userExitWord.end(), p + 1)) {
            s.userMode = false;
            log("US ( E: user setting mode left");
        } else {
            reject("US ( E: exit word refused");
        }
    } else if (kind == Cmd::MemorySwitch) {
        count(Cmd::MemorySwitch);
        const int sw = p[1];
        // The pattern comes reversed: position 8 first, position 1 last.
        std::string pattern;
        // k = 1 reads p[9] and k = 8 reads p[2], which puts position 1 at pattern[0].
        for (int k = 1; k <= 8; ++k)
            pattern += static_cast<char>(p[10 - k]);
        if (!s.userMode) {
            reject("US ( E: MSW" + std::to_string(sw) + " outside user setting mode, ignored");
        } else if (sw < 1 || sw > 8) {
            reject("US ( E: no memory switch " + std::to_string(sw) + ", ignored");
        } else {
            uint8_t& value = s.memorySwitches[static_cast<size_t>(sw - 1)];
            // Position k controls bit k - 1, and a character other than '0' or '1' leaves its bit
            // as it was. Sent as "00000010", the pattern becomes "01000000"; a switch holding 0x01
            // then loses bit 0, gains bit 1 and ends as 0x02.
            for (int k = 1; k <= 8; ++k) {
                const char c = pattern[static_cast<size_t>(k - 1)];
                if (c == '0')
                    value = static_cast<uint8_t>(value & ~(1u << (k - 1)));
                else if (c == '1')
                    value = static_cast<uint8_t>(value | (1u << (k - 1)));
            }
            log("US ( E: MSW" + std::to_string(sw) + " pattern " + quoted(pattern) + " -> bits " + bits(value) +
                " (" + hex(value) + ")");
        }
    } else {
        count(Cmd::Unknown);
        reject("US ( E: malformed, ignored");
    }
}

// The data part is 00 01, an area byte, a two-character id and then the text. With n = 5 the text
// is empty and is stored as such; the longest accepted n is 5 + 91 = 96. A second record with the
// same id replaces the first.
void DisplayModel::executeRecord(const uint8_t* p, size_t n)
{
    count(Cmd::Record);
    auto& s = state_;
    if (n < 5 || p[0] != 0x00 || p[1] != 0x01) {
        reject("US ( C: malformed record, ignored");
        return;
    }
    const uint8_t area = p[2];
    const std::string id(reinterpret_cast<const char*>(p + 3), 2);
    const std::string data(reinterpret_cast<const char*>(p + 5), n - 5);
    // The length is checked ahead of area and mode, so an overlong record is reported as such
    // whichever mode is on.
    if (data.size() > MaxRecordData) {
        reject("US ( C: record " + quoted(id) + " longer than " + std::to_string(MaxRecordData) + " bytes, ignored");
    } else if (area == MakerArea) {
        // Maker records depend on factory mode and user records on user setting mode; neither mode
        // opens the other's area.
        if (!s.factoryMode)
            reject("US ( C: maker record " + quoted(id) + " outside factory mode, ignored");
        else if (id != "#1" && id != "#2" && id != "#3")
            reject("US ( C: no maker record " + quoted(id) + ", ignored");
        else {
            s.makerRecords[id] = data;
            log("US ( C: maker record " + id + " = " + quoted(data));
        }
    } else if (area == UserArea) {
        if (!s.userMode) {
            reject("US ( C: user record " + quoted(id) + " outside user setting mode, ignored");
        } else {
            s.userRecords[id] = data;
            log("US ( C: user record " + quoted(id) + " = " + quoted(data));
        }
    } else {
        reject("US ( C: no area " + hex(area) + ", ignored");
    }
}

void DisplayModel::executeInfoRequest(const uint8_t* p, size_t n, std::vector<Reaction>& out)
{
    count(Cmd::InfoRequest);
    if (n != 2 || p[0] != 0x30) {
        reject("US ( B: malformed request, ignored");
        return;
    }
    const uint8_t code = p[1];
    // An answer is 57 20, the part for the code and a closing 00. The identity takes 5 bytes; the
    // model name takes 2 + 2 + 7 + 1 = 12 bytes for the default "VQ-R730".
    std::vector<uint8_t> answer{0x57, 0x20};
    switch (code) {
    case InfoIdentity:
        answer.insert(answer.end(), {0x1F, IdentityByte});
        break;
    case InfoVersion:
        answer.insert(answer.end(), {0x1F, FirmwareVersion});
        break;
    case InfoModelName:
        answer.insert(answer.end(), {InfoModelName, 0x1F});
        answer.insert(answer.end(), modelName_.begin(), modelName_.end());
        break;
    default:
        // A well-formed request for an unknown code is not a refusal, so rejected stays the same
        // and the host simply gets nothing.
        log("US ( B: information " + hex(code) + " not known, no answer");
        return;
    }
    std::string what = "US ( B: information " + hex(code);
    // Silence wins over the other faults and leaves the answers count alone. Flood, garbled and
    // late can be combined.
    if (faults_.silent) {
        log(what + ", no answer (silent)");
        return;
    }
    if (faults_.flood) {
        // One byte is left for the 00 that follows: 2999 + 1 = 3000 bytes in all.
        answer.resize(FloodAnswerBytes - 1, 'F');
        what += ", flooded";
    }
    answer.push_back(0x00);
    if (faults_.garbled) {
        answer[0] = '?';
        answer[1] = '?';
        what += ", garbled";
    }
    Reaction reaction{Reaction::Answer, std::move(answer), {}, false};
    if (faults_.late) {
        reaction.delay = faults_.lateDelay;
        what += ", late by " + std::to_string(faults_.lateDelay.count()) + " ms";
    }
    ++state_.answers;
    // The size must be logged before the move below, which takes the bytes out of reaction.
    log(what + ": answered " + std::to_string(reaction.bytes.size()) + " bytes");
    out.push_back(std::move(reaction));
}

// Comparing an empty kind with a command gives false, so an unclassified command ends in the last
// branch. That branch has no command to count and only raises rejected.
void DisplayModel::executeFactoryGuard(std::optional<Cmd> kind)
{
    auto& s = state_;
    if (kind == Cmd::FactoryModeEntry) {
        count(Cmd::FactoryModeEntry);
        s.factoryMode = true;
        log("FS |: factory mode entered");
    } else if (kind == Cmd::FactoryModeExit) {
        count(Cmd::FactoryModeExit);
        if (s.factoryMode) {
            s.factoryMode = false;
            log("FS |: factory mode left");
        } else {
            reject("FS |: exit outside factory mode, ignored");
        }
    } else {
        reject("FS |: guard refused");
    }
}

// ---- the screen ----

void DisplayModel::clearScreen()
{
    for (auto& line : state_.screen)
        line.assign(DisplayState::Columns, ' ');
    state_.cursorRow = state_.cursorColumn = 0;
}

// Moves the cursor one line down, by the display mode: the bottom line scrolls in
// vertical scroll mode and wraps to the top line otherwise.
void DisplayModel::newLine()
{
    auto& s = state_;
    if (s.cursorRow < DisplayState::Rows - 1) {
        ++s.cursorRow;
    } else if (s.displayMode == 2) {
        // Written for exactly two rows: the bottom line moves up and is blanked, while the cursor
        // stays on the bottom row.
        s.screen[0] = s.screen[1];
        s.screen[1].assign(DisplayState::Columns, ' ');
    } else {
        s.cursorRow = 0;
    }
}

// Wrapping is put off until a further character arrives. The 20th character goes to column 19 and
// leaves the cursor at 20, so a line that is just filled does not scroll yet; the 21st wraps or
// shifts first. Other code that uses the column has to allow for 20.
void DisplayModel::print(uint8_t ch)
{
    auto& s = state_;
    if (s.cursorColumn >= DisplayState::Columns) {
        if (s.displayMode == 3) {
            auto& line = s.screen[static_cast<size_t>(s.cursorRow)];
            // One character drops off the left and a space joins on the right, which keeps the
            // line at 20 cells for the write below.
            line.erase(0, 1);
            line += ' ';
            s.cursorColumn = DisplayState::Columns - 1;
        } else {
            s.cursorColumn = 0;
            newLine();
        }
    }
    s.screen[static_cast<size_t>(s.cursorRow)][static_cast<size_t>(s.cursorColumn)] = static_cast<char>(ch);
    ++s.cursorColumn;
    s.transcript += static_cast<char>(ch);
}

} // namespace sim
