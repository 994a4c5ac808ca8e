// The line settings: their translation into the kernel's termios2 record and
// back, and the port object's properties set to any values in any order, open or
// closed, on in-process virtual lines (every port number that could name a
// device is one, so no real port is ever opened).
#include <asm/termbits.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/application.h"
#include "platform/std_dispatcher.h"
#include "serial/comm_error.h"
#include "serial/commx.h"
#include "serial/port_table.h"
#include "serial/termios2_linux.h"
#include "serial/virtual_line.h"

namespace {

using namespace serial;

// Aborting is what makes a broken rule count: libFuzzer treats the abort as a crash and keeps the
// input. It throws nothing, so a failed check inside the try block of Properties cannot be
// swallowed by its catch.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "line settings: %s\n", what);
        std::abort();
    }
}

// ---- translation ----

LineSettings AnySettings(FuzzedDataProvider& in)
{
    // One draw per statement fixes the order in which the input is used, so a saved input always
    // gives the same record.
    LineSettings s;
    s.baudRate = in.ConsumeIntegral<uint32_t>();
    s.byteSize = in.ConsumeIntegral<uint8_t>();
    s.parity = in.ConsumeIntegral<uint8_t>();
    s.stopBits = in.ConsumeIntegral<uint8_t>();
    s.flags = in.ConsumeIntegral<uint32_t>();
    s.xonLim = in.ConsumeIntegral<uint16_t>();
    s.xoffLim = in.ConsumeIntegral<uint16_t>();
    s.xonChar = in.ConsumeIntegral<char>();
    s.xoffChar = in.ConsumeIntegral<char>();
    s.errorChar = in.ConsumeIntegral<char>();
    return s;
}

// Encodes any record over any starting termios2. A refusal must leave the target untouched and be
// justified by the frame; an acceptance must survive decoding and a second encoding.
void Translation(FuzzedDataProvider& in)
{
    const LineSettings s = AnySettings(in);
    termios2 t{};
    const auto raw = in.ConsumeBytes<uint8_t>(sizeof t);
    // An exhausted input gives an empty vector, whose data() may be null and must not reach
    // memcpy. A short one fills only the front of t, and the rest stays zero.
    if (!raw.empty())
        std::memcpy(&t, raw.data(), raw.size());
    if (in.ConsumeBool())
        kernel_line::makeRaw(t);
    const termios2 before = t;
    if (!kernel_line::encode(s, t)) {
        Check(std::memcmp(&before, &t, sizeof t) == 0, "a refused record changed the settings");
        // Flags, limits and characters are absent here, so they are no ground for refusal. 9600
        // baud with 8 bits, Even and Two must be accepted; 8 bits with OneAndHalf may be refused.
        const bool frame = s.baudRate != 0 && s.byteSize >= 5 && s.byteSize <= 8 && s.parity <= lineparity::Even &&
                           (s.stopBits == linestop::One || (s.stopBits == linestop::OneAndHalf && s.byteSize == 5) ||
                            (s.stopBits == linestop::Two && s.byteSize != 5));
        Check(!frame, "a frame a UART can send was refused");
        return;
    }
    Check(kernel_line::kept(t, t), "settings are not kept by themselves");
    LineSettings back;
    kernel_line::decode(t, back);
    Check(back.baudRate == s.baudRate, "bit rate lost");
    Check(back.byteSize == s.byteSize, "data bits lost");
    Check(back.parity == s.parity, "parity lost");
    Check(back.stopBits == s.stopBits, "stop bits lost");
    Check(back.xonChar == s.xonChar && back.xoffChar == s.xoffChar, "XON/XOFF characters lost");
    using namespace lineflag;
    // Either request alone is expected to come back as OutxCtsFlow: with that flag clear but the
    // RtsMask field equal to RtsHandshake, cts is still true.
    const bool cts = (s.flags & OutxCtsFlow) || (s.flags & RtsMask) == RtsHandshake;
    Check(((back.flags & OutxCtsFlow) != 0) == cts, "CTS flow control lost");
    Check(((back.flags & OutX) != 0) == ((s.flags & OutX) != 0), "XON/XOFF output flow control lost");
    Check(((back.flags & InX) != 0) == ((s.flags & InX) != 0), "XON/XOFF input flow control lost");
    // Checking needs a parity bit, so ParityCheck combined with parity None must come back clear.
    Check(((back.flags & ParityCheck) != 0) == ((s.flags & ParityCheck) && s.parity != lineparity::None),
          "parity check lost");
    // A second translation of the same record changes nothing more.
    termios2 again = t;
    Check(kernel_line::encode(s, again) && std::memcmp(&again, &t, sizeof t) == 0, "translation is not stable");
}

// ---- the port object's properties ----

struct Lines {
    std::shared_ptr<platform::StdDispatcher> ui = std::make_shared<platform::StdDispatcher>();
    // Indexed directly by port number, hence LastPort + 1 entries; any below FirstPort stay null.
    std::array<std::shared_ptr<VirtualLine>, PortTable::LastPort + 1> line{};
    Lines()
    {
        platform::Application::setDispatcher(ui);
        for (int n = PortTable::FirstPort; n <= PortTable::LastPort; ++n) {
            line[static_cast<size_t>(n)] = VirtualLine::create();
            PortTable::setVirtualLine(n, line[static_cast<size_t>(n)]);
        }
    }
    VirtualLine* of(int portNo) const
    {
        // The range test comes first because SetPortNo is given arbitrary integers, negative ones
        // included; callers must expect null.
        return portNo >= PortTable::FirstPort && portNo <= PortTable::LastPort ? line[static_cast<size_t>(portNo)].get()
                                                                               : nullptr;
    }
};

// A quarter of the draws are any int, a quarter lie in -2 to 10, around small settings such as
// data bits, and half run from 0 to 1048576.
int AnyInt(FuzzedDataProvider& in)
{
    // Mostly values a line could take, sometimes anything.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<int>();
    case 1: return in.ConsumeIntegralInRange<int>(-2, 10);
    default: return in.ConsumeIntegralInRange<int>(0, 1 << 20);
    }
}

void Properties(FuzzedDataProvider& in, const Lines& lines)
{
    // A new port for each input, given plausible settings first so that an early Open has
    // something to work with.
    TCommX port;
    port.SetPortNo(1);
    port.SetBitRate(9600);
    port.SetCharSize(8);
    port.SetBufLenReceive(4096);
    port.SetBufLenTrans(4096);
    for (int op = 0; op < 24 && in.remaining_bytes() > 0; ++op) {
        const int what = in.ConsumeIntegralInRange<int>(0, 12);
        const int value = AnyInt(in);
        // State is taken before the operation, because the checks after it compare against it and
        // SetPortNo may change which line is looked up.
        const bool wasOpen = port.IsOpen();
        VirtualLine* line = lines.of(port.PortNo());
        const LineSettings settingsBefore = line && wasOpen ? line->portSettings() : LineSettings{};
        bool failed = false;
        try {
            switch (what) {
            case 0: port.SetBitRate(value); Check(port.BitRate() == value, "bit rate not stored"); break;
            case 1: port.SetCharSize(value); Check(port.CharSize() == value, "data bits not stored"); break;
            // The mask lets undeclared enumerators through as well: 300 becomes 44 and -1 becomes
            // 255.
            case 2: port.SetParityBit(static_cast<TCommParityBits>(value & 0xFF)); break;
            case 3: port.SetStopBit(static_cast<TCommStopBits>(value & 0xFF)); break;
            case 4: port.SetFlowCtrl(static_cast<TCommFlowCtrls>(value & 0xFF)); break;
            case 5: port.SetTimeOutTrans(value); Check(port.TimeOutTrans() == value, "time-out not stored"); break;
            case 6: port.SetTimeOutReceive(value); break;
            case 7: port.SetBufLenTrans(value); Check(port.BufLenTrans() == value, "buffer length not stored"); break;
            case 8: port.SetBufLenReceive(value); break;
            case 9: port.SetPortNo(value); Check(port.PortNo() == value, "port number not stored"); break;
            case 10: port.Open(); break;
            case 11: port.Close(); break;
            default:
                // No line exists for a port number out of range, but the CTS and DSR reads below
                // still run then, whether the port is open or closed.
                if (line)
                    (in.ConsumeBool() ? line->setRts(value & 1) : line->setDtr(value & 1));
                (void)port.CtsOn();
                (void)port.DsrOn();
                break;
            }
        } catch (const ECommError&) {
            failed = true;
        }
        // Looked up again, since operation 9 may have changed the port number.
        line = lines.of(port.PortNo());
        Check(!port.IsOpen() || (line && line->portOpen()), "open without its line open");
        if (what == 10 && failed && !wasOpen)
            Check(!port.IsOpen() && !(line && line->portOpen()), "a failed open left the port open");
        // Operations 0 to 4 leave the port number alone, so this is the same line settingsBefore
        // was read from.
        if (failed && wasOpen && what <= 4 && port.IsOpen() && line)
            Check(line->portSettings() == settingsBefore, "a refused setting changed the line");
        if (!failed && port.IsOpen() && line && what == 0)
            Check(line->portSettings().baudRate == static_cast<uint32_t>(value), "bit rate not applied");
        // The value is compared without narrowing, so 264 cannot pass for 8.
        if (!failed && port.IsOpen() && line && what == 1)
            Check(line->portSettings().byteSize == value, "data bits not applied");
    }
    // Close also runs on a port that is already closed or never opened. Every line is then
    // checked, not just the current one, because the lines are shared by later inputs.
    port.Close();
    for (int n = PortTable::FirstPort; n <= PortTable::LastPort; ++n)
        Check(!lines.of(n)->portOpen(), "a line still open after Close");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and never destroyed, so the registered lines and dispatcher outlast
    // every port object.
    static const Lines* lines = new Lines;
    FuzzedDataProvider in(data, size);
    // An empty input gives false here and reaches Properties, where the loop does not run and only
    // the setup and Close are exercised.
    if (in.ConsumeBool())
        Translation(in);
    else
        Properties(in, *lines);
    return 0;
}
