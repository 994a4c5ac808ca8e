// Line detection: which handshake input follows the display's busy signal, the
// flow control the port ends with, and the identity request.
#include <mutex>

#include "controller_fixture.h"

namespace {

// The far end for detection: it raises the wired inputs, drops those that follow
// the busy signal on US v 1, raises them again on US v 0, and answers the identity
// request.
struct Peer {
    bool dsr = false, cts = false;         // inputs on while ready
    bool dsrDrops = false, ctsDrops = false; // inputs that follow the busy signal
};

struct DetectionCase {
    const char* name;
    Peer peer;
    TCommFlowCtrls flowBefore;
    bool probe; // US v 1 is sent
    bool dsrFound, ctsFound;
    TCommFlowCtrls flowAfter;
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

class DetectionTest : public ControllerTest, public ::testing::WithParamInterface<DetectionCase> {};

const Bytes ProbeOn{0x1F, 0x76, 0x01};
const Bytes ProbeOff{0x1F, 0x76, 0x00};
const Bytes IdentityRequest{0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, 0x32};

TEST_P(DetectionTest, FindsTheLineThatDrops)
{
    const DetectionCase& c = GetParam();
    const Peer peer = c.peer;
    line->setDtr(peer.dsr);
    line->setRts(peer.cts);
    line->setDataHandler([this, peer](const uint8_t* data, size_t size) {
        const Bytes packet(data, data + size);
        if (packet == ProbeOn) {
            line->setDtr(peer.dsr && !peer.dsrDrops);
            line->setRts(peer.cts && !peer.ctsDrops);
        } else if (packet == ProbeOff) {
            line->setDtr(peer.dsr);
            line->setRts(peer.cts);
        } else if (packet == IdentityRequest) {
            const Bytes answer{0x57, 0x20, 0x1F, 0x40, 0x00};
            line->write(answer.data(), answer.size());
        }
    });
    vqr.SetFlowCtrl(c.flowBefore);
    open();
    vqr.Identified = vqr.DsrLineFound = vqr.CtsLineFound = true; // cleared at the start
    vqr.GetConnectionLine();

    EXPECT_EQ(vqr.DsrLineFound, c.dsrFound);
    EXPECT_EQ(vqr.CtsLineFound, c.ctsFound);
    EXPECT_TRUE(vqr.Identified);
    EXPECT_EQ(vqr.FlowCtrl, c.flowAfter);
    EXPECT_EQ(vqr.Comm->FlowCtrl(), c.flowAfter);
    const uint32_t held = line->portSettings().flags & (serial::lineflag::OutxCtsFlow | serial::lineflag::OutxDsrFlow);
    EXPECT_EQ(held, c.flowAfter == cfcDtrDsr   ? serial::lineflag::OutxDsrFlow
                    : c.flowAfter == cfcRtsCts ? serial::lineflag::OutxCtsFlow
                                               : 0u);

    // Each probe is Initialize, the device select byte by byte and US v n.
    auto probe = [](const Bytes& v) { return Packets{{0x1B, 0x40}, {0x00}, {0x1B}, {0x3D}, {0x02}, v}; };
    Packets expected;
    if (c.probe)
        expected = probe(ProbeOn);
    for (auto& p : probe(ProbeOff))
        expected.push_back(p);
    expected.push_back(IdentityRequest);
    EXPECT_EQ(packetsOnceReceived(totalSize(expected)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Wiring, DetectionTest,
    ::testing::Values(
        DetectionCase{"DsrOnly", {true, false, true, false}, cfcRtsCts, true, true, false, cfcDtrDsr},
        DetectionCase{"CtsOnly", {false, true, false, true}, cfcDtrDsr, true, false, true, cfcRtsCts},
        DetectionCase{"BothDtrDsrStays", {true, true, true, true}, cfcRtsCts, true, true, true, cfcDtrDsr},
        DetectionCase{"BothOnDsrDrops", {true, true, true, false}, cfcRtsCts, true, true, false, cfcDtrDsr},
        // No input on: no probe; the flow control is left (none here, so that the
        // identity request is not held back for want of CTS).
        DetectionCase{"NeitherNoProbe", {false, false, false, false}, cfcNone, false, false, false, cfcNone},
        // On, but it does not follow the busy signal: not found, flow control unchanged.
        DetectionCase{"OnButDoesNotDrop", {false, true, false, false}, cfcRtsCts, true, false, false, cfcRtsCts}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

// The probe runs with flow control off, whatever the port had, and puts it back.
TEST_F(ControllerTest, ProbeIsSentWithoutFlowControlAndRestoresIt)
{
    line->setRts(false); // CTS off: under RTS/CTS the probe would be held
    open();
    vqr.USv(1);
    EXPECT_EQ(packetsOnceReceived(8).back(), ProbeOn);
    EXPECT_EQ(vqr.Comm->FlowCtrl(), cfcRtsCts);
    EXPECT_EQ(line->portSettings().flags & serial::lineflag::OutxCtsFlow, serial::lineflag::OutxCtsFlow);
}

} // namespace
