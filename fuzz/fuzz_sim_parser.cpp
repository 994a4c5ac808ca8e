// The simulated display's command parser: any bytes from the host, cut anywhere.
// The host sends many commands one byte per packet, so the same stream fed whole,
// in random pieces and byte by byte must leave the display in the same state and
// ask for the same reactions.
//
// A marker byte 0xFF followed by 0 to 3 stands for the entry word, the exit word,
// the factory entry guard or the exit guard, so that the setting modes are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_keys.h"
#include "sim/display_model.h"

namespace {

// Aborts instead of returning, so libFuzzer stops and keeps the input that broke the rule.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "display parser: %s\n", what);
        std::abort();
    }
}

// Expands each marker pair into its key bytes and copies the rest unchanged. For example, FF 01 41
// becomes the exit word followed by 41, while FF 04 stays as those two bytes.
std::vector<uint8_t> WithKeys(const std::vector<uint8_t>& in)
{
    const auto keys = display::defaultDisplayKeys();
    std::vector<uint8_t> out;
    for (size_t i = 0; i < in.size(); ++i) {
        // The size test comes before in[i + 1] is read, so a 0xFF at the very end is copied as an
        // ordinary byte.
        if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] <= 3) {
            // The increment consumes the selector byte as well; without it, the selector would be
            // copied after the key.
            switch (in[++i]) {
            case 0: out.insert(out.end(), keys.userEntryWord.begin(), keys.userEntryWord.end()); break;
            case 1: out.insert(out.end(), keys.userExitWord.begin(), keys.userExitWord.end()); break;
            case 2: out.insert(out.end(), keys.factoryEntryGuard.begin(), keys.factoryEntryGuard.end()); break;
            default: out.insert(out.end(), keys.factoryExitGuard.begin(), keys.factoryExitGuard.end()); break;
            }
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// One simulated display together with the reactions it asked for. The log sink captures this, so a
// Run has to stay where it was constructed: a copied or moved one could leave the sink pointing at
// the old object.
struct Run {
    sim::DisplayModel model;
    std::vector<sim::Reaction> reactions;
    size_t logLines = 0;

    explicit Run(const sim::Faults& faults)
    {
        model.setFaults(faults);
        model.setLogSink([this](const std::string&) { ++logLines; });
    }
    // Every call passes the same vector, so the reactions to a stream fed in many pieces can be
    // compared with those to a single feed.
    void feed(const uint8_t* p, size_t n) { model.feed(p, n, reactions); }
};

// Compares field by field, so a field added to DisplayState goes unchecked until it is listed
// here. The counters and bytesIn are included: equal screens are not enough if one way of cutting
// counted a command or a byte differently.
bool SameState(const sim::DisplayState& a, const sim::DisplayState& b)
{
    return a.screen == b.screen && a.cursorRow == b.cursorRow && a.cursorColumn == b.cursorColumn &&
           a.displayMode == b.displayMode && a.transcript == b.transcript && a.codeTable == b.codeTable &&
           a.intlSet == b.intlSet && a.storedCodeTable == b.storedCodeTable && a.storedIntlSet == b.storedIntlSet &&
           a.loadCustomized == b.loadCustomized && a.memorySwitches == b.memorySwitches && a.userMode == b.userMode &&
           a.factoryMode == b.factoryMode && a.makerRecords == b.makerRecords && a.userRecords == b.userRecords &&
           a.busy == b.busy && a.deviceSelect == b.deviceSelect && a.cursorOn == b.cursorOn &&
           a.reverse == b.reverse && a.brightness == b.brightness && a.linePitch == b.linePitch &&
           a.timeHour == b.timeHour && a.timeMinute == b.timeMinute && a.counts == b.counts &&
           a.rejected == b.rejected && a.answers == b.answers && a.bytesIn == b.bytesIn;
}

bool SameReactions(const std::vector<sim::Reaction>& a, const std::vector<sim::Reaction>& b)
{
    // Equal sizes are established first, which keeps b[i] in range below. Order counts too: the
    // same reactions in another sequence are a difference.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].bytes != b[i].bytes || a[i].delay != b[i].delay || a[i].busy != b[i].busy)
            return false;
    return true;
}

void CheckScreen(const sim::DisplayState& s)
{
    for (const auto& row : s.screen)
        Check(row.size() == static_cast<size_t>(sim::DisplayState::Columns), "a screen row changed its width");
    Check(s.cursorRow >= 0 && s.cursorRow < sim::DisplayState::Rows, "cursor row off the screen");
    // The column may equal Columns, one past the last cell, whereas the row must stay strictly
    // below Rows.
    Check(s.cursorColumn >= 0 && s.cursorColumn <= sim::DisplayState::Columns, "cursor column off the screen");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // Each of the low five bits switches one fault on, so faults can combine: 0x05 makes the
    // display both silent and garbled. All three runs get the same faults, or their results could
    // not be compared.
    const uint8_t f = in.ConsumeIntegral<uint8_t>();
    sim::Faults faults;
    faults.silent = f & 0x01;
    faults.late = f & 0x02;
    faults.garbled = f & 0x04;
    faults.flood = f & 0x08;
    faults.stuckBusy = f & 0x10;
    // Taken before the remaining bytes are consumed, which would leave nothing for it. Changing
    // the order of these reads changes what saved inputs mean.
    const auto seed = in.ConsumeIntegral<uint32_t>();
    const std::vector<uint8_t> stream = WithKeys(in.ConsumeRemainingBytes<uint8_t>());

    Run whole(faults), pieces(faults), bytes(faults);
    whole.feed(stream.data(), stream.size());
    // Cut points from a small generator seeded by the input: pieces of 1 to 16 bytes.
    uint32_t x = seed | 1;
    for (size_t at = 0; at < stream.size();) {
        // A xorshift step, which would stay at zero forever from zero; the low bit set in the seed
        // prevents that. With seed 0, x goes from 1 to 270369, and 270369 % 16 is 1, so the first
        // piece has 2 bytes if the stream is that long.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // At least one byte is taken each time, so the loop ends, and the minimum keeps the last
        // piece inside the stream.
        const size_t n = std::min<size_t>(stream.size() - at, 1 + x % 16);
        pieces.feed(stream.data() + at, n);
        at += n;
    }
    for (uint8_t b : stream)
        bytes.feed(&b, 1);
    // An empty piece with a null pointer must change neither state nor reactions; the comparisons
    // below would show it.
    pieces.feed(nullptr, 0);

    Check(SameState(whole.model.state(), pieces.model.state()), "cut in pieces, the state differs");
    Check(SameState(whole.model.state(), bytes.model.state()), "byte by byte, the state differs");
    Check(SameReactions(whole.reactions, pieces.reactions), "cut in pieces, the reactions differ");
    Check(SameReactions(whole.reactions, bytes.reactions), "byte by byte, the reactions differ");
    // Checking one run is enough, because the other two were just found to have the same screen
    // and cursor.
    CheckScreen(whole.model.state());

    // Comes last because it wipes the state the comparisons need. Whatever modes or records the
    // stream left behind, the result must equal a default DisplayState.
    whole.model.reset();
    Check(SameState(whole.model.state(), sim::DisplayState{}), "reset does not go back to power-on");
    return 0;
}
