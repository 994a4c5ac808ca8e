// The line trace's decoders on what the line carries, cut anywhere: packets from
// the host and chunks from the display, in any order. Every event gives one whole
// text line; a packet line dumps each of its bytes once; the words and guards of
// the setting modes are hidden in the dump.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::vector<std::string> lines;
    display::CommandDecoder decoder(display::currentDisplayKeys());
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
        // The same packet through a decoder of its own: the trace shows its dump, and a
        // packet that completes a setting-mode command hides the word or guard.
        const auto packet = decoder.feed(bytes.data(), bytes.size());
        Check(rest.compare(0, packet.dump.size(), packet.dump) == 0, "the decoder's dump", line);
        for (const auto& piece : packet.pieces)
            if (piece.command == display::Command::UserModeEntry || piece.command == display::Command::UserModeExit ||
                piece.command == display::Command::FactoryModeEntry || piece.command == display::Command::FactoryModeExit)
                Check(packet.dump.find("xx") != std::string::npos, "a word or guard in the dump", line);
    }
    serial::LineEvent close;
    close.kind = serial::LineEvent::Kind::Closed;
    close.time = start + std::chrono::microseconds(++step * 150);
    trace.OnLineEvent(close);

    return 0;
}
