// The line trace's decoders on what the line carries, cut anywhere: packets from
// the host and chunks from the display, in any order. Every event gives one whole
// text line; a packet line dumps each of its bytes once; the words and guards of
// the setting modes are hidden in the dump, wherever the packets are cut: the
// same bytes fed one at a time hide the same bytes, and a setting-mode command
// has exactly its word or guard hidden, in whichever packet each byte came.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "display/line_trace.h"

namespace {

void Check(bool ok, const char* what, const std::string& line)
{
    if (!ok) {
        std::fprintf(stderr, "line trace: %s: %s\n", what, line.c_str());
        std::abort();
    }
}

// Where a setting-mode command's word or guard lies, from the command's end:
// the bytes [end - from, end - to) of the last `length` bytes.
struct KeyPlace {
    size_t length;
    size_t from;
    size_t to;
};

KeyPlace keyPlace(display::Command command)
{
    switch (command) {
    case display::Command::UserModeEntry: return {8, 2, 0};   // 1F 28 45 03 00 01 w w
    case display::Command::UserModeExit: return {9, 3, 0};    // 1F 28 45 04 00 02 w w w
    default: return {9, 7, 2};                                // 1C 7C g g g g g 00 00
    }
}

bool isModeCommand(const std::optional<display::Command>& command)
{
    return command == display::Command::UserModeEntry || command == display::Command::UserModeExit ||
           command == display::Command::FactoryModeEntry || command == display::Command::FactoryModeExit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<std::string> lines;
    display::CommandDecoder decoder(display::currentDisplayKeys());
    display::CommandDecoder byteByByte(display::currentDisplayKeys());
    std::deque<bool> hiddenSoFar; // the host's last bytes, fed one at a time: hidden or not
    display::LineTrace trace([&](const std::string& line) {
        lines.push_back(line);
        return true;
    });
    const auto start = serial::LineEvent::Clock::now();
    serial::LineEvent open;
    open.kind = serial::LineEvent::Kind::Opened;
    open.time = start;
    open.portNo = 1;
    trace.OnLineEvent(open);
    int step = 0;
    while (in.remaining_bytes() > 0) {
        const bool host = in.ConsumeBool();
        const size_t n = in.ConsumeIntegralInRange<size_t>(1, 64);
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(n);
        if (bytes.empty())
            break;
        serial::LineEvent event;
        event.kind = host ? serial::LineEvent::Kind::Transmitted : serial::LineEvent::Kind::Received;
        event.time = start + std::chrono::microseconds(++step * 150);
        event.bytes = bytes;
        const size_t before = lines.size();
        trace.OnLineEvent(event);
        Check(lines.size() == before + 1, "one line per packet", "");
        const std::string& line = lines.back();
        Check(line.back() == '\n' && line.find('\n') == line.size() - 1, "one whole line", line);
        // The dump follows the direction's column: one two-character byte each, one space apart.
        const size_t dumpAt = line.find(host ? "  tx    " : "  rx    ");
        Check(dumpAt != std::string::npos, "the direction", line);
        const std::string rest = line.substr(dumpAt + 8);
        Check(rest.size() > bytes.size() * 3 && rest.compare(bytes.size() * 3 - 1, 2, "  ") == 0, "the dump", line);
        if (!host)
            continue;
        // The same packet through a decoder of its own: the trace shows its dump.
        const auto packet = decoder.feed(bytes.data(), bytes.size());
        Check(rest.compare(0, packet.dump.size(), packet.dump) == 0, "the decoder's dump", line);
        // And one byte at a time: the same bytes hidden, and each setting-mode
        // command that ends has its word or guard hidden, and nothing else of it.
        std::string dump;
        for (const uint8_t byte : bytes) {
            const auto one = byteByByte.feed(&byte, 1);
            dump += (dump.empty() ? "" : " ") + one.dump;
            hiddenSoFar.push_back(one.dump == "xx");
            if (hiddenSoFar.size() > 16)
                hiddenSoFar.pop_front();
            for (const auto& piece : one.pieces) {
                if (!isModeCommand(piece.command))
                    continue;
                const KeyPlace place = keyPlace(*piece.command);
                Check(hiddenSoFar.size() >= place.length, "a setting-mode command's length", line);
                for (size_t back = 1; back <= place.length; ++back) {
                    const bool key = back <= place.from && back > place.to;
                    Check(hiddenSoFar[hiddenSoFar.size() - back] == key, "a word or guard in the dump", line);
                }
            }
        }
        Check(dump == packet.dump, "the same bytes hidden when cut byte by byte", line + dump);
    }
    serial::LineEvent close;
    close.kind = serial::LineEvent::Kind::Closed;
    close.time = start + std::chrono::microseconds(++step * 150);
    trace.OnLineEvent(close);

    return 0;
}
