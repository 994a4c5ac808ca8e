/*
 * Splits the host's byte stream into display commands and names each for a log, and does the same
 * for the display's answers. A command goes through commandLength for its end, classifyCommand for
 * its kind and describeCommand for its wording; the later two rely on a complete frame. Both
 * decoders keep unfinished bytes in pending_ between feed calls, so a frame may be cut at any
 * point. keySpan tells CommandDecoder which bytes to blank in the dump, and is applied to
 * unfinished frames too.
 */
#include "display/command_decoder.h"

#include <algorithm>
#include <cstdio>

#include "display/vqr.h" // the record areas' codes

namespace display {
namespace {

constexpr uint8_t NUL = 0x00;
constexpr uint8_t ESCb = 0x1B;
constexpr uint8_t USb = 0x1F;
constexpr uint8_t FSb = 0x1C;
// An answer that runs on this long without its closing 0x00 is no answer.
constexpr size_t MaxAnswerLength = 8192;
// Longest information text a name shows in full.
constexpr size_t MaxShownText = 80;

std::string decimal(uint8_t b)
{
    return std::to_string(static_cast<unsigned>(b));
}

std::string onOff(uint8_t b, const char* what)
{
    if (b <= 1)
        return std::string(what) + (b ? " on" : " off");
    return std::string(what) + " " + decimal(b);
}

// A function frame's parameter bytes: p[5..], length from its header.
size_t functionLength(const uint8_t* p)
{
    // The low byte comes first: 0A 00 is 10, 00 04 is 1024. Both bytes must be present, which
    // commandLength ensures with its n < 5 test.
    return p[3] | (static_cast<size_t>(p[4]) << 8);
}

std::string shownText(const uint8_t* p, size_t n)
{
    // The cut is made before quoting, so the limit counts source bytes and not the longer \xNN
    // escapes. 100 bytes give the first 80 in quotes, then "... (100 bytes)".
    const std::string text(reinterpret_cast<const char*>(p), std::min(n, MaxShownText));
    if (n <= MaxShownText)
        return quotedText(text);
    return quotedText(text) + "... (" + std::to_string(n) + " bytes)";
}

// Words a US ( frame by its function byte, cmd[2]. For B, C and H classifyCommand accepts whatever
// parameters came, so those cases check the length and leading bytes themselves before reading
// further.
std::string describeFunction(const uint8_t* cmd, size_t size, const DisplayKeys& keys)
{
    const uint8_t fn = cmd[2];
    const size_t length = functionLength(cmd);
    // commandLength passes on an oversized header as five bytes alone: 00 08 claims 2048, yet size
    // is 5 and not 2053. Returning here keeps the cases below from reading parameters that are not
    // in the frame.
    if (size != 5 + length)
        return "unknown US ( " + hexByte(fn) + " header, length " + std::to_string(length);
    const uint8_t* p = cmd + 5;
    const auto kind = classifyCommand(cmd, size, keys);
    switch (fn) {
    case 0x42:
        if (length == 2 && p[0] == 0x30)
            return "US ( B information request " + hexByte(p[1]);
        return "US ( B malformed request, unknown";
    case 0x43: {
        // p[2] is the area, p[3] and p[4] the id, and the data starts at p[5]. A length of 5 is a
        // record with empty data; anything less would make length - 5 wrap around.
        if (length < 5 || p[0] != 0x00 || p[1] != 0x01)
            return "US ( C malformed record, unknown";
        const std::string id(reinterpret_cast<const char*>(p + 3), 2);
        const std::string area = p[2] == MakerArea ? "maker record "
                                 : p[2] == UserArea ? "user record "
                                                        : "record in area " + hexByte(p[2]) + " ";
        return "US ( C " + area + quotedText(id) + " " + shownText(p + 5, length - 5);
    }
    case 0x45:
        if (kind == Command::UserModeEntry)
            return "US ( E user setting mode entry";
        if (kind == Command::UserModeExit)
            return "US ( E user setting mode exit";
        if (kind == Command::MemorySwitch) {
            // The pattern goes out reversed: position 8 first, position 1 last.
            std::string pattern;
            // k = 1 reads p[9] and k = 8 reads p[2], so the text runs from position 1 to 8. The
            // length of 10 that classifyCommand required covers these bytes.
            for (int k = 1; k <= 8; ++k)
                pattern += static_cast<char>(p[10 - k]);
            return "US ( E memory switch " + decimal(p[1]) + " pattern " + quotedText(pattern);
        }
        return "unknown US ( E, " + std::to_string(length) + " bytes";
    case 0x48:
        if (length == 2 && p[0] == 0x20)
            return "US ( H line pitch " + decimal(p[1]);
        return "US ( H malformed, unknown";
    case 0x4D:
        switch (kind.value_or(Command::Unknown)) {
        case Command::CustomizeStore: return "US ( M customization store";
        case Command::CustomizeLoad: return "US ( M customization load";
        case Command::FactoryDefault: return "US ( M factory defaults";
        case Command::InitArea:
            return p[1] ? "US ( M initialize loads the customization" : "US ( M initialize loads factory defaults";
        default:
            return "unknown US ( M, " + std::to_string(length) + " bytes";
        }
    default:
        return "unknown US ( " + hexByte(fn) + ", " + std::to_string(length) + " bytes";
    }
}

} // namespace

const char* commandName(Command command)
{
    // With no default label, a compiler can warn when a new enumerator has no name here. Count_
    // falls out of the switch and gets "?".
    switch (command) {
    case Command::Text: return "text";
    case Command::Nul: return "NUL";
    case Command::BS: return "BS";
    case Command::HT: return "HT";
    case Command::LF: return "LF";
    case Command::HOM: return "HOM";
    case Command::CLR: return "CLR";
    case Command::CR: return "CR";
    case Command::CAN: return "CAN";
    case Command::Initialize: return "ESC @";
    case Command::SelectCodeTable: return "ESC t";
    case Command::SelectIntlSet: return "ESC R";
    case Command::DeviceSelect: return "ESC =";
    case Command::CursorUp: return "US LF";
    case Command::CursorLineEnd: return "US CR";
    case Command::CursorBottom: return "US B";
    case Command::SelfTest: return "US @";
    case Command::DisplayMode: return "US MD";
    case Command::USU: return "US U";
    case Command::CursorMode: return "US C";
    case Command::USE: return "US E";
    case Command::Brightness: return "US X";
    case Command::Reverse: return "US r";
    case Command::SetTime: return "US T";
    case Command::Period: return "US .";
    case Command::Comma: return "US ,";
    case Command::SemiColon: return "US ;";
    case Command::BusyProbe: return "US v";
    case Command::LinePitch: return "US ( H";
    case Command::CustomizeStore: return "US ( M store";
    case Command::CustomizeLoad: return "US ( M load";
    case Command::FactoryDefault: return "US ( M factory default";
    case Command::InitArea: return "US ( M init area";
    case Command::UserModeEntry: return "US ( E enter";
    case Command::UserModeExit: return "US ( E exit";
    case Command::MemorySwitch: return "US ( E MSW";
    case Command::Record: return "US ( C";
    case Command::InfoRequest: return "US ( B";
    case Command::FactoryModeEntry: return "FS | enter";
    case Command::FactoryModeExit: return "FS | exit";
    case Command::Unknown: return "unknown";
    case Command::Count_: break;
    }
    return "?";
}

std::string hexByte(uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

std::string hexBytes(const uint8_t* p, size_t size)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte after the first adds a space and two digits, so byte i starts at offset i * 3.
    // CommandDecoder::feed relies on this spacing when it masks digits.
    out.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0x0F];
    }
    return out;
}

std::string quotedText(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        // The quote and the backslash are escaped as well, to \x22 and \x5C. A quote inside the
        // text thus cannot pass for the closing one, nor a literal backslash for the start of an
        // escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out + "\"";
}

// The first byte picks the family and the second, for ESC, US and FS, the length; other bytes
// stand alone, each text character included. A nonzero result is never more than n, so a caller
// stepping by it always advances and stays inside its buffer.
size_t commandLength(const uint8_t* p, size_t n)
{
    if (n == 0)
        return 0;
    auto need = [n](size_t length) { return n >= length ? length : 0; };
    switch (p[0]) {
    case ESCb:
        if (n < 2)
            return 0;
        switch (p[1]) {
        case 0x74: case 0x52: case 0x3D: return need(3);
        default: return 2; // ESC @ and unknown ESC x
        }
    case USb:
        if (n < 2)
            return 0;
        switch (p[1]) {
        case 0x43: case 0x45: case 0x58: case 0x72: case 0x2E: case 0x2C: case 0x3B: case 0x76: return need(3);
        case 0x54: return need(4);
        case 0x28: {
            if (n < 5)
                return 0;
            const size_t length = functionLength(p);
            // Without the cap, noise resembling a header could hold back up to 65535 bytes of
            // later commands while the frame seemed unfinished. Length 1024 is still waited for;
            // at 1025 only the header is consumed, and the bytes after it are read as commands of
            // their own.
            return length > MaxFunctionLength ? 5 : need(5 + length);
        }
        default: return 2;
        }
    case FSb:
        if (n < 2)
            return 0;
        return p[1] == 0x7C ? need(9) : 2;
    default:
        return 1;
    }
}

// Needs a whole frame as commandLength cuts it, because the second byte, the header and the guard
// are read without comparing them to size. Unknown and nullopt differ: the first is a frame with
// no entry in the set, the second an FS | frame that fits neither guard.
std::optional<Command> classifyCommand(const uint8_t* cmd, size_t size, const DisplayKeys& keys)
{
    const uint8_t first = cmd[0];
    if (first >= 0x20)
        return Command::Text;
    switch (first) {
    case NUL: return Command::Nul;
    case 0x08: return Command::BS;
    case 0x09: return Command::HT;
    case 0x0A: return Command::LF;
    case 0x0B: return Command::HOM;
    case 0x0C: return Command::CLR;
    case 0x0D: return Command::CR;
    case 0x18: return Command::CAN;
    case ESCb:
        switch (cmd[1]) {
        case 0x40: return Command::Initialize;
        case 0x74: return Command::SelectCodeTable;
        case 0x52: return Command::SelectIntlSet;
        case 0x3D: return Command::DeviceSelect;
        default: return Command::Unknown;
        }
    case USb:
        switch (cmd[1]) {
        case 0x0A: return Command::CursorUp;
        case 0x0D: return Command::CursorLineEnd;
        case 0x42: return Command::CursorBottom;
        case 0x40: return Command::SelfTest;
        case 0x01: case 0x02: case 0x03: return Command::DisplayMode;
        case 0x55: return Command::USU;
        case 0x43: return Command::CursorMode;
        case 0x45: return Command::USE;
        case 0x58: return Command::Brightness;
        case 0x72: return Command::Reverse;
        case 0x54: return Command::SetTime;
        case 0x2E: return Command::Period;
        case 0x2C: return Command::Comma;
        case 0x3B: return Command::SemiColon;
        case 0x76: return Command::BusyProbe;
        case 0x28: break;
        default: return Command::Unknown;
        }
        {
            const size_t length = functionLength(cmd);
            if (size != 5 + length)
                return Command::Unknown;
            const uint8_t* p = cmd + 5;
            switch (cmd[2]) {
            case 0x42: return Command::InfoRequest;
            case 0x43: return Command::Record;
            case 0x48: return Command::LinePitch;
            case 0x45:
                // The length and first parameter decide; the confirmation word is not compared, so
                // the frame is named whatever its word holds. keySpan repeats these conditions for
                // entry and exit and has to change with them.
                if (length == 3 && p[0] == 0x01)
                    return Command::UserModeEntry;
                if (length == 4 && p[0] == 0x02)
                    return Command::UserModeExit;
                if (length == 10 && p[0] == 0x03)
                    return Command::MemorySwitch;
                return Command::Unknown;
            case 0x4D:
                if (length != 2)
                    return Command::Unknown;
                if (p[0] == 0x01 && p[1] == 0x01)
                    return Command::CustomizeStore;
                if (p[0] == 0x02 && p[1] == 0x01)
                    return Command::CustomizeLoad;
                if (p[0] == 0x02 && p[1] == 0x00)
                    return Command::FactoryDefault;
                if (p[0] == 0x03 && p[1] <= 0x01)
                    return Command::InitArea;
                return Command::Unknown;
            default: return Command::Unknown;
            }
        }
    case FSb: {
        if (cmd[1] != 0x7C)
            return Command::Unknown;
        const uint8_t* guard = cmd + 2;
        // These are frame bytes 7 and 8. A matching guard followed by anything but two zeros still
        // ends in nullopt.
        const bool tail = guard[5] == 0x00 && guard[6] == 0x00;
        if (tail && std::equal(keys.factoryEntryGuard.begin(), keys.factoryEntryGuard.end(), guard))
            return Command::FactoryModeEntry;
        if (tail && std::equal(keys.factoryExitGuard.begin(), keys.factoryExitGuard.end(), guard))
            return Command::FactoryModeExit;
        return std::nullopt;
    }
    default:
        return Command::Unknown;
    }
}

// Names a command from its kind where that suffices. Function frames and Unknown drop to the
// second switch, which goes by the leading bytes: 1F 28 leads to describeFunction, while 1F 99
// gives "unknown US 0x99".
std::string describeCommand(const uint8_t* cmd, size_t size, const DisplayKeys& keys)
{
    const auto kind = classifyCommand(cmd, size, keys);
    if (!kind)
        return "FS | factory mode guard not known";
    switch (*kind) {
    case Command::Text: return "text " + quotedText(std::string(1, static_cast<char>(cmd[0])));
    case Command::Nul: return "NUL";
    case Command::BS: return "BS cursor left";
    case Command::HT: return "HT cursor right";
    case Command::LF: return "LF line feed";
    case Command::HOM: return "HOM cursor home";
    case Command::CLR: return "CLR clear display";
    case Command::CR: return "CR carriage return";
    case Command::CAN: return "CAN clear line";
    case Command::Initialize: return "ESC @ initialize";
    case Command::SelectCodeTable: return "ESC t code table " + decimal(cmd[2]);
    case Command::SelectIntlSet: return "ESC R international set " + decimal(cmd[2]);
    case Command::DeviceSelect: return "ESC = device select " + decimal(cmd[2]);
    case Command::CursorUp: return "US LF cursor up";
    case Command::CursorLineEnd: return "US CR cursor to the end of the line";
    case Command::CursorBottom: return "US B cursor to the bottom line";
    case Command::SelfTest: return "US @ self test";
    case Command::DisplayMode:
        return cmd[1] == 1 ? "US MD1 overwrite mode"
                           : cmd[1] == 2 ? "US MD2 vertical scroll mode" : "US MD3 horizontal scroll mode";
    case Command::USU: return "US U";
    case Command::CursorMode: return "US C " + onOff(cmd[2], "cursor");
    case Command::USE: return "US E " + decimal(cmd[2]);
    case Command::Brightness: return "US X brightness " + decimal(cmd[2]);
    case Command::Reverse: return "US r " + onOff(cmd[2], "reverse");
    case Command::SetTime: return "US T time " + decimal(cmd[2]) + ":" + decimal(cmd[3]);
    case Command::Period: return "US . period at " + decimal(cmd[2]);
    case Command::Comma: return "US , comma at " + decimal(cmd[2]);
    case Command::SemiColon: return "US ; semicolon at " + decimal(cmd[2]);
    case Command::BusyProbe:
        return cmd[2] == 1 ? "US v busy signal on" : cmd[2] == 0 ? "US v busy signal off" : "US v " + decimal(cmd[2]);
    case Command::FactoryModeEntry: return "FS | factory mode entry";
    case Command::FactoryModeExit: return "FS | factory mode exit";
    default: break;
    }
    switch (cmd[0]) {
    case USb:
        if (cmd[1] == 0x28)
            return describeFunction(cmd, size, keys);
        return "unknown US " + hexByte(cmd[1]);
    case ESCb: return "unknown ESC " + hexByte(cmd[1]);
    case FSb: return "unknown FS " + hexByte(cmd[1]);
    default: return "unknown " + hexByte(cmd[0]);
    }
}

std::string describePartial(const uint8_t* p, size_t size)
{
    if (size == 0)
        return {};
    std::string out;
    switch (p[0]) {
    case ESCb: out = "ESC"; break;
    case USb: out = "US"; break;
    case FSb: out = "FS"; break;
    default: return hexByte(p[0]);
    }
    // US ( has its function byte named too: 1F 28 45 03 gives "US ( E", and 1B 74 gives "ESC t".
    // Stopping there keeps parameters, and with them words and guards, out of the text.
    const size_t named = p[0] == USb && size >= 2 && p[1] == 0x28 ? 3 : 2;
    for (size_t i = 1; i < std::min(size, named); ++i) {
        out += ' ';
        if (p[i] > 0x20 && p[i] < 0x7F)
            out += static_cast<char>(p[i]);
        else
            out += hexByte(p[i]);
    }
    return out;
}

// Goes by position and length, not by the secret bytes' values, so a wrong word is hidden like a
// right one. For an unfinished frame the end may lie beyond n, and the caller has to clip it.
KeySpan keySpan(const uint8_t* p, size_t n)
{
    if (n >= 2 && p[0] == FSb && p[1] == 0x7C)
        return {2, 7};
    // p[5] tells entry from exit and must have arrived. The word starts right after it, so no byte
    // of it goes unnoticed: entry has two bytes at 6 and 7, exit three at 6 to 8.
    if (n >= 6 && p[0] == USb && p[1] == 0x28 && p[2] == 0x45) {
        const size_t length = functionLength(p);
        if (length == 3 && p[5] == 0x01)
            return {6, 8};
        if (length == 4 && p[5] == 0x02)
            return {6, 9};
    }
    return {};
}

// ---- the host's side ----

CommandDecoder::Packet CommandDecoder::feed(const uint8_t* data, size_t size)
{
    Packet packet;
    // Bytes below this index came with earlier packets and were dumped then. The new dump covers
    // only this packet, so hidden is indexed from packetStart.
    const size_t packetStart = pending_.size();
    pending_.insert(pending_.end(), data, data + size);
    std::vector<uint8_t> shown(data, data + size);
    std::vector<bool> hidden(size, false);
    // When an entry frame comes one byte per packet, its first word byte finds packetStart at 6.
    // Index 6 then maps to hidden[0], index 7 is clipped as not yet received, and the dump reads
    // "xx".
    auto hide = [&](size_t frameStart, size_t frameSize) {
        const KeySpan span = keySpan(pending_.data() + frameStart, frameSize);
        for (size_t i = frameStart + span.begin; i < frameStart + span.end && i < pending_.size(); ++i)
            if (i >= packetStart)
                hidden[i - packetStart] = true;
    };
    auto add = [&](Piece piece) {
        // Runs of text and of NULs read as one piece each.
        if (!packet.pieces.empty() && piece.command == packet.pieces.back().command &&
            (piece.command == Command::Text || piece.command == Command::Nul)) {
            // The loop below has already built the new name for the whole run, so it replaces the
            // old one: after A, the B brings "text "AB"".
            packet.pieces.back().name = std::move(piece.name);
            return;
        }
        packet.pieces.push_back(std::move(piece));
    };
    size_t used = 0;
    std::string text;
    size_t nuls = 0;
    while (used < pending_.size()) {
        // p points into pending_, which therefore must not change inside the loop. The consumed
        // commands are erased together afterwards.
        const uint8_t* p = pending_.data() + used;
        const size_t length = commandLength(p, pending_.size() - used);
        if (!length) {
            // The unfinished frame is masked now, because this packet's dump is returned before
            // the rest arrives.
            hide(used, pending_.size() - used);
            break; // the rest of this command comes with the next packet
        }
        hide(used, length);
        Piece piece;
        piece.command = classifyCommand(p, length, keys_);
        if (piece.command == Command::Text) {
            // A piece of another kind ends the run, so the text starts afresh. The buffer lives
            // for one call, so a run cut by a packet border gives two pieces.
            if (packet.pieces.empty() || packet.pieces.back().command != Command::Text)
                text.clear();
            text += static_cast<char>(p[0]);
            piece.name = "text " + quotedText(text);
        } else if (piece.command == Command::Nul) {
            if (packet.pieces.empty() || packet.pieces.back().command != Command::Nul)
                nuls = 0;
            ++nuls;
            piece.name = nuls == 1 ? std::string("NUL") : "NUL x" + std::to_string(nuls);
        } else {
            piece.name = describeCommand(p, length, keys_);
            if (piece.command == Command::InfoRequest && length == 7 && p[5] == 0x30)
                piece.infoCode = p[6];
        }
        add(std::move(piece));
        used += length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    packet.dump = hexBytes(shown.data(), shown.size());
    for (size_t i = 0; i < size; ++i)
        if (hidden[i]) {
            packet.dump[i * 3] = 'x';
            packet.dump[i * 3 + 1] = 'x';
        }
    return packet;
}

// ---- the display's side ----

std::vector<std::string> AnswerDecoder::feed(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < size; ++i) {
        pending_.push_back(data[i]);
        // Whatever came before it, a NUL closes the answer, so a lone one is reported as unknown.
        // Answers ending in the same chunk are all read with the same expected_.
        if (data[i] == NUL) {
            out.push_back(describeAnswer(pending_.data(), pending_.size(), expected_));
            pending_.clear();
        } else if (pending_.size() >= MaxAnswerLength) {
            // Tested after the NUL, so a NUL as byte 8192 still closes an answer. Otherwise the
            // bytes are dropped, which bounds pending_, and collecting starts again with the next
            // byte.
            out.push_back("unknown, " + std::to_string(pending_.size()) + " bytes without an end");
            pending_.clear();
        }
    }
    return out;
}

// Narrows the frame from both ends: start follows the separator, and end leaves out a closing
// 0x00. For 57 20 1F 40 00, start is 3, end is 4 and n is 1, so code 0x32 gives "identity 0x40".
std::string AnswerDecoder::describeAnswer(const uint8_t* p, size_t size, uint8_t infoCode)
{
    if (size < 2 || p[0] != 0x57 || p[1] != 0x20)
        return "unknown answer, no 0x57 0x20 header";
    size_t start = 0;
    // The first 0x1F at index 2, 3 or 4 is the separator; a later one belongs to the information.
    // A found start is at least 3, which leaves 0 free to mean none.
    for (size_t k = 2; k <= 4 && k < size; ++k)
        if (p[k] == USb) {
            start = k + 1;
            break;
        }
    if (!start)
        return "unknown answer, no separator";
    const size_t end = size > 0 && p[size - 1] == NUL ? size - 1 : size;
    const uint8_t* info = p + std::min(start, end);
    const size_t n = end > start ? end - start : 0;
    switch (infoCode) {
    case InfoIdentity:
        if (n == 1)
            return "identity " + hexByte(info[0]);
        return "identity " + shownText(info, n);
    case InfoVersion:
        if (n == 1)
            return "version " + hexByte(info[0]);
        return "version " + shownText(info, n);
    case InfoModelName: return "model " + shownText(info, n);
    default:
        if (infoCode)
            return "answer to " + hexByte(infoCode) + " " + shownText(info, n);
        return "answer " + shownText(info, n);
    }
}

} // namespace display
