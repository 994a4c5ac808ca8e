// Every command of the controller: the bytes it sends and how they are cut into
// packets (byte by byte: one packet per byte; one packet; with the drain's padding byte).
#include <functional>
#include <string>
#include <thread>

#include "controller_fixture.h"

namespace {

struct CommandCase {
    const char* name;
    std::function<bool(TVQR&)> run; // the command's own result, or true where it has none
    Packets packets;
};

// Each byte its own packet.
Packets each(const Bytes& bytes)
{
    Packets out;
    for (uint8_t b : bytes)
        out.push_back({b});
    return out;
}

// The constant true lets a command without a result pass the result check, so such a case rests on
// its packets alone. f is captured by copy because the returned function outlives the argument.
template <typename F>
std::function<bool(TVQR&)> none(F f)
{
    return [f](TVQR& v) {
        f(v);
        return true;
    };
}

const Bytes Pad{0x00}; // the drain sequence's padding byte

TEST_F(ControllerTest, EveryCommandSendsItsBytesInItsPackets)
{
    // Arguments are cut to their low byte: 0x13B leaves as 0x3B, 0x107 as 0x07 and -1 as 0xFF. Two
    // calls have opposite senses: SetInitarea(true) ends in 0x00, InitLoadArea(true) in 0x01. The
    // same bytes may also be cut differently: ESCt sends three packets, SelectCodePage one. The
    // peer gives no answer, so DisplayInfo(0x43) has to come back empty.
    const std::vector<CommandCase> cases = {
        {"BS", [](TVQR& v) { return v.BS(); }, each({0x08})},
        {"HT", [](TVQR& v) { return v.HT(); }, each({0x09})},
        {"LF", [](TVQR& v) { return v.LF(); }, each({0x0A})},
        {"HOM", [](TVQR& v) { return v.HOM(); }, each({0x0B})},
        {"CLR", [](TVQR& v) { return v.CLR(); }, each({0x0C})},
        {"CR", [](TVQR& v) { return v.CR(); }, each({0x0D})},
        {"CAN", [](TVQR& v) { return v.CAN(); }, each({0x18})},
        {"ESC", [](TVQR& v) { return v.ESC(); }, each({0x1B})},
        {"US", [](TVQR& v) { return v.US(); }, each({0x1F})},
        {"CRLF", [](TVQR& v) { return v.CRLF(); }, each({0x0D, 0x0A})},
        {"USLF", [](TVQR& v) { return v.USLF(); }, each({0x1F, 0x0A})},
        {"USCR", [](TVQR& v) { return v.USCR(); }, each({0x1F, 0x0D})},
        {"USB", [](TVQR& v) { return v.USB(); }, each({0x1F, 0x42})},
        {"SelfTest", [](TVQR& v) { return v.SelfTest(); }, each({0x1F, 0x40})},
        {"USMD1", [](TVQR& v) { return v.USMD1(); }, each({0x1F, 0x01})},
        {"USMD2", [](TVQR& v) { return v.USMD2(); }, each({0x1F, 0x02})},
        {"USMD3", [](TVQR& v) { return v.USMD3(); }, each({0x1F, 0x03})},
        {"USU", [](TVQR& v) { return v.USU(); }, each({0x1F, 0x55})},
        {"USC true", [](TVQR& v) { return v.USC(true); }, each({0x1F, 0x43, 0x01})},
        {"USC false", [](TVQR& v) { return v.USC(false); }, each({0x1F, 0x43, 0x00})},
        {"USE", [](TVQR& v) { return v.USE(true); }, each({0x1F, 0x45, 0x01})},
        {"USX", [](TVQR& v) { return v.USX(false); }, each({0x1F, 0x58, 0x00})},
        {"USr", [](TVQR& v) { return v.USr(true); }, each({0x1F, 0x72, 0x01})},
        {"UST", [](TVQR& v) { return v.UST(12, 0x13B); }, each({0x1F, 0x54, 0x0C, 0x3B})},
        {"USPeriod", [](TVQR& v) { return v.USPeriod(3); }, each({0x1F, 0x2E, 0x03})},
        {"USComma", [](TVQR& v) { return v.USComma(4); }, each({0x1F, 0x2C, 0x04})},
        {"USSemiColon", [](TVQR& v) { return v.USSemiColon(5); }, each({0x1F, 0x3B, 0x05})},
        {"ESCR", [](TVQR& v) { return v.ESCR(-1); }, each({0x1B, 0x52, 0xFF})},
        {"ESCt", [](TVQR& v) { return v.ESCt(17); }, each({0x1B, 0x74, 0x11})},
        {"SystemSelect", [](TVQR& v) { return v.SystemSelect(2); }, each({0x1B, 0x3D, 0x02})},
        {"SetLinePich", [](TVQR& v) { return v.SetLinePich(0x107); },
         each({0x1F, 0x28, 0x48, 0x02, 0x00, 0x20, 0x07})},
        {"SetInitarea true", [](TVQR& v) { return v.SetInitarea(true); },
         each({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x00})},
        {"SetInitarea false", [](TVQR& v) { return v.SetInitarea(false); },
         each({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01})},
        {"SendByte", [](TVQR& v) { return v.SendByte(0xA5); }, {{0xA5}}},
        {"TransString", [](TVQR& v) { return v.TransString("Hi \xB1"); }, {{'H', 'i', ' ', 0xB1}}},
        {"SelectCodePage", [](TVQR& v) { return v.SelectCodePage(254); }, {{0x1B, 0x74, 0xFE}}},
        {"SelectInternatSet", [](TVQR& v) { return v.SelectInternatSet(-1); }, {{0x1B, 0x52, 0xFF}}},
        {"Customize false", none([](TVQR& v) { v.Customize(false); }),
         {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01}, Pad}},
        {"Customize true", none([](TVQR& v) { v.Customize(true); }),
         {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x01}, Pad}},
        {"InitLoadArea true", none([](TVQR& v) { v.InitLoadArea(true); }),
         {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01}, Pad}},
        {"InitLoadArea false", none([](TVQR& v) { v.InitLoadArea(false); }),
         {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x00}, Pad}},
        {"InitFactoryDefault", none([](TVQR& v) { v.InitFactoryDefault(); }),
         {{0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00}, Pad}},
        {"Initialize", none([](TVQR& v) { v.Initialize(); }), {{0x1B, 0x40}, {0x00}}},
        {"USv 1", none([](TVQR& v) { v.USv(1); }), {{0x1B, 0x40}, {0x00}, {0x1B}, {0x3D}, {0x02}, {0x1F, 0x76, 0x01}}},
        {"DisplayInfo", [](TVQR& v) { return v.DisplayInfo(0x43).empty(); },
         {{0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, 0x43}}},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The port stays open for all the cases, so bytes of the one before would otherwise count
        // towards this one's total.
        line->clearReceived();
        EXPECT_TRUE(c.run(vqr));
        // The wait is for the sum of the bytes, 9 for USv 1; the comparison then checks where the
        // cuts fall as well as the bytes.
        EXPECT_EQ(packetsOnceReceived(totalSize(c.packets)), c.packets);
    }
}

// Silence gives nothing to wait for. Once the marker has arrived, a byte sent for the empty text
// would stand before it in the packets.
TEST_F(ControllerTest, EmptyTextSendsNothing)
{
    open();
    EXPECT_TRUE(vqr.TransString(""));
    EXPECT_TRUE(vqr.SendByte(0x0C)); // a marker: nothing may come before it
    EXPECT_EQ(packetsOnceReceived(1), (Packets{{0x0C}}));
}

// Initialize returns only once everything queued before it, and its own bytes, are out.
TEST_F(ControllerTest, InitializeWaitsUntilEverythingHasLeft)
{
    open();
    line->setRts(false); // CTS off: the port holds its output
    // True means queued here, not sent: CTS is off, so the three bytes are still in the port when
    // the call returns.
    ASSERT_TRUE(vqr.TransString("abc"));
    std::thread peer([this] {
        // The peer lets the line go while Initialize is still waiting.
        platform::Sleep(500);
        line->setRts(true);
    });
    vqr.Initialize();
    // Read at once and not through packetsOnceReceived, since waiting here would hide an
    // Initialize that returned too early.
    EXPECT_EQ(line->packets(), (Packets{bytesOf("abc"), {0x1B, 0x40}, {0x00}}));
    EXPECT_EQ(vqr.Comm->TransmitPending(), 0);
    // The thread must be joined before it goes out of scope, or its destructor ends the program.
    // The checks since its start are therefore EXPECT, which do not leave the function.
    peer.join();
}

// The drain sequence pumps while it waits: the peer answers the command and holds
// the padding byte back (CTS off) until the answer has been taken up.
TEST_F(ControllerTest, DrainPumpsWhileWaiting)
{
    open();
    // The count lives outside the fixture and could carry over from another test; from zero, the
    // 'o' of the answer lands at index 1.
    ReceiveCount = 0;
    line->setDataHandler([this](const uint8_t* data, size_t size) {
        // The size is tested first, so data[5] and data[6] are read only if they exist. This
        // matches the factory default command, 1F 28 4D 02 00 02 00, and not the padding byte
        // after it.
        if (size == 7 && data[5] == 0x02 && data[6] == 0x00) {
            // CTS has to drop before the answer is written; the other way round, the padding byte
            // could leave before the answer was taken up.
            line->setRts(false);
            line->write(bytesOf("ok").data(), 2);
        }
    });
    // CommReceive is called from here so that the answer still reaches the receive buffer, and
    // only then is CTS raised. If the drain waited without pumping, this handler would not run and
    // the padding byte would stay held.
    vqr.Comm->OnReceive = [this](TCustomCommX* sender, int n) {
        vqr.CommReceive(sender, n);
        line->setRts(true);
    };
    vqr.InitFactoryDefault();
    EXPECT_EQ(ReceiveCount, 2);
    EXPECT_EQ(ReceiveBuffer[1], 'o');
    EXPECT_EQ(vqr.Comm->FailedPackets(), 0u); // the padding byte went out
}

TEST_F(ControllerTest, OpenFailsCleanlyForAMissingPort)
{
    vqr.SetPortNo(0);
    EXPECT_FALSE(vqr.Open());
    EXPECT_FALSE(vqr.Opened);
    EXPECT_EQ(vqr.Comm, nullptr);

    // Port 1 is the virtual line, so now the rate is what fails, and the line itself must end up
    // closed as well.
    vqr.SetPortNo(1);
    vqr.SetBitRate(0); // rejected by the port: Open reports it and leaves no port object
    EXPECT_FALSE(vqr.Open());
    EXPECT_EQ(vqr.Comm, nullptr);
    EXPECT_FALSE(line->portOpen());
}

TEST_F(ControllerTest, OpenAppliesTheLineParametersAndCloseReleasesThePort)
{
    vqr.SetBitRate(19200);
    vqr.SetCharSize(7);
    vqr.SetParityBit(cpbEven);
    vqr.SetStopBit(csb2);
    vqr.SetFlowCtrl(cfcDtrDsr);
    ASSERT_TRUE(vqr.Open());
    EXPECT_TRUE(vqr.Opened);
    const auto settings = line->portSettings();
    EXPECT_EQ(settings.baudRate, 19200u);
    EXPECT_EQ(settings.byteSize, 7);
    EXPECT_EQ(settings.parity, serial::lineparity::Even);
    EXPECT_EQ(settings.stopBits, serial::linestop::Two);
    // Only the low 16 bits are compared; the two parts share no bits and make 0x102B.
    EXPECT_EQ(settings.flags & 0xFFFF, 0x1028u | 0x0003u);
    EXPECT_EQ(vqr.Comm->BufLenReceive(), 4096);
    EXPECT_EQ(vqr.Comm->BufLenTrans(), 4096);
    EXPECT_EQ(vqr.Comm->TimeOutReceive(), 1000);
    EXPECT_EQ(vqr.Comm->TimeOutTrans(), 10000);

    EXPECT_TRUE(vqr.close());
    EXPECT_FALSE(vqr.Opened);
    EXPECT_EQ(vqr.Comm, nullptr);
    EXPECT_FALSE(line->portOpen());
}

// Without a successful Open there is no port object: nothing is sent, nothing
// crashes, and the calls that report a result report failure.
TEST_F(ControllerTest, WithoutAPortCommandsFailQuietly)
{
    // A new object shows the values before any setter. The calls below use the fixture's vqr,
    // which has its port number and rate from SetUp but has not been opened.
    TVQR fresh;
    EXPECT_EQ(fresh.PortNo, 0);
    EXPECT_EQ(fresh.BitRate, 0);
    EXPECT_EQ(fresh.FlowCtrl, cfcRtsCts);
    EXPECT_FALSE(fresh.Opened || fresh.UserModeActive || fresh.FactoryModeActive || fresh.Identified);

    EXPECT_FALSE(vqr.SendByte(0x41));
    EXPECT_FALSE(vqr.TransString("text"));
    EXPECT_FALSE(vqr.CLR());
    EXPECT_FALSE(vqr.SetInitarea(true));
    EXPECT_FALSE(vqr.SelectCodePage(1));
    vqr.Initialize();
    vqr.Customize(true);
    vqr.UserModeIn();
    vqr.FactoryModeIn();
    EXPECT_FALSE(vqr.UserModeActive);
    EXPECT_FALSE(vqr.FactoryModeActive);
    EXPECT_FALSE(vqr.SetKAVELNV("#1", "maker"));
    vqr.WriteMSW(1, "11111111");
    EXPECT_EQ(vqr.MSW1Record, 0);
    vqr.USv(1);
    vqr.GetConnectionLine();
    EXPECT_FALSE(vqr.Identified || vqr.DsrLineFound || vqr.CtsLineFound);
    // Without a port the identity request still returns text, so a caller has to look at NoReply
    // to tell "00" from a real answer.
    EXPECT_EQ(vqr.DisplayInfo(0x32), "00");
    EXPECT_TRUE(vqr.NoReply);
    EXPECT_FALSE(vqr.close());
    // None of the calls above may open the port by itself, GetConnectionLine included.
    EXPECT_EQ(line->openCount(), 0);
}

TEST_F(ControllerTest, PrinterDisableSelectsAtSevenRatesAndRestoresTheLine)
{
    vqr.PrinterDisable(); // opens and closes the controller itself
    EXPECT_FALSE(vqr.Opened);
    EXPECT_FALSE(line->portOpen());
    EXPECT_EQ(line->openCount(), 8);
    Bytes expected;
    for (int pass = 0; pass < 7; ++pass)
        expected.insert(expected.end(), {0x1B, 0x3D, 0x02});
    // received() is compared as one run of bytes, seven times 1B 3D 02 or 21 in all, so the packet
    // cuts do not matter here.
    EXPECT_EQ(line->received(), expected);

    // open() clears what the line has received, so the second run is again compared with 21 bytes
    // and not 42.
    open();
    vqr.PrinterDisable(); // open: it stays open, back at the controller's rate
    EXPECT_TRUE(vqr.Opened);
    EXPECT_EQ(line->portSettings().baudRate, 9600u);
    EXPECT_EQ(line->received(), expected);
}

} // namespace
