// The line settings record in the kernel's terms, without a device: frames a
// pseudo-terminal cannot show (it is always 8 data bits without parity).
#include <asm/termbits.h>

#include <gtest/gtest.h>

#include <cstring>

#include "serial/line_settings.h"
#include "serial/termios2_linux.h"

namespace {

using namespace serial;
namespace kl = serial::kernel_line;

// Compared as a whole mask, so a bit left over from the earlier settings fails a row just as a
// missing one does.
constexpr tcflag_t FrameBits = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
constexpr tcflag_t FlowBits = IXON | IXOFF | INPCK;

// Size, parity and stop are adjacent arguments of one type, so swapping two of them still
// compiles; keep the order baud, size, parity, stop, flags.
LineSettings record(uint32_t baud, uint8_t size, uint8_t parity, uint8_t stop, uint32_t flags)
{
    LineSettings s;
    s.baudRate = baud;
    s.byteSize = size;
    s.parity = parity;
    s.stopBits = stop;
    s.flags = flags;
    return s;
}

TEST(TermiosSettings, RecordsTheLineCanCarry)
{
    using namespace lineparity;
    using namespace linestop;
    struct Case {
        LineSettings in;
        tcflag_t cflag; // frame and hardware flow
        tcflag_t iflag; // software flow and parity check
    };
    // CSTOPB stands for both longer stop settings, so the data size has to tell them apart on the
    // way back: CS5 with CSTOPB decodes to OneAndHalf, CS6 with CSTOPB to Two.
    const Case cases[] = {
        {record(9600, 8, None, One, 0x2017), CS8 | CRTSCTS, 0},                            // RTS/CTS
        {record(19200, 7, Even, One, 0x1313), CS7 | PARENB, IXON | IXOFF | INPCK},          // XON/XOFF
        {record(2400, 8, Odd, Two, 0x102B), CS8 | PARENB | PARODD | CSTOPB, INPCK},        // DTR/DSR: no kernel flow
        {record(1800, 5, None, OneAndHalf, 0x1013), CS5 | CSTOPB, 0},                       // 1.5 stop bits
        {record(230400, 6, None, Two, 0x0013), CS6 | CSTOPB, 0},
        {record(31250, 8, None, One, lineflag::OutxCtsFlow), CS8 | CRTSCTS, 0},                       // either CTS bit
        {record(12345, 8, Odd, One, lineflag::Binary), CS8 | PARENB | PARODD, 0},                     // parity, no check
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.baudRate << " " << int(c.in.byteSize) << " flags 0x" << std::hex
                                        << c.in.flags);
        termios2 t{};
        // Starts from another line's settings so that encode must clear as well as set. CS5 is
        // zero, for example, so in the 1800 baud row the CS7 put here would survive if the new
        // size were merely OR-ed in.
        t.c_cflag = B38400 | CS7 | PARENB | CSTOPB | CRTSCTS | CREAD | (B38400 << IBSHIFT);
        t.c_iflag = IXANY | IXON | INPCK;
        ASSERT_TRUE(kl::encode(c.in, t));
        EXPECT_EQ(t.c_cflag & FrameBits, c.cflag);
        // IXANY is set beforehand and no row expects it, so encode has to clear it.
        EXPECT_EQ(t.c_iflag & (FlowBits | IXANY), c.iflag);
        // BOTHER makes the kernel take the rate from c_ospeed as a plain number, which lets rates
        // without a B constant, such as 12345, through.
        EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
        EXPECT_EQ(t.c_cflag & CIBAUD, 0u) << "input rate follows the output rate";
        EXPECT_EQ(t.c_ospeed, c.in.baudRate);
        EXPECT_EQ(t.c_ispeed, c.in.baudRate);
        EXPECT_EQ(t.c_cflag & CREAD, static_cast<tcflag_t>(CREAD)) << "unrelated bits kept";
        // c_cc began zeroed, so these characters come from encode, even in rows without software
        // flow.
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);

        LineSettings back;
        kl::decode(t, back);
        EXPECT_EQ(back.baudRate, c.in.baudRate);
        EXPECT_EQ(back.byteSize, c.in.byteSize);
        EXPECT_EQ(back.parity, c.in.parity);
        EXPECT_EQ(back.stopBits, c.in.stopBits);
        // Only the presence of OutX is compared, since the DTR/DSR row leaves nothing in the
        // termios bits to restore its flags from.
        EXPECT_EQ((back.flags & lineflag::OutX) != 0, (c.in.flags & lineflag::OutX) != 0);
    }
}

TEST(TermiosSettings, RecordsNoUartCanCarryAreRefusedUntouched)
{
    using namespace lineparity;
    using namespace linestop;
    struct Case {
        const char* what;
        LineSettings in;
    };
    const Case cases[] = {
        {"two stop bits after 5 data bits", record(9600, 5, None, Two, 0x1013)},
        {"1.5 stop bits after 8 data bits", record(9600, 8, None, OneAndHalf, 0x1013)},
        {"1.5 stop bits after 7 data bits", record(9600, 7, Even, OneAndHalf, 0x1013)},
        {"4 data bits", record(9600, 4, None, One, 0x1013)},
        {"9 data bits", record(9600, 9, None, One, 0x1013)},
        {"mark parity", record(9600, 8, 3, One, 0x1013)},
        {"stop-bit code 3", record(9600, 8, None, 3, 0x1013)},
        {"no bit rate", record(0, 8, None, One, 0x1013)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        termios2 t{};
        t.c_cflag = B9600 | CS8 | CREAD;
        t.c_ospeed = t.c_ispeed = 9600;
        // Copied before the call, so the bytewise comparison also catches a record that was partly
        // filled in before the refusal.
        const termios2 before = t;
        EXPECT_FALSE(kl::encode(c.in, t));
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
}

// What the driver put in place is compared with what was asked: a substitute is
// a refusal, the rounding of a divisor is not.
TEST(TermiosSettings, DriverChangesThatCount)
{
    termios2 asked{};
    // Parity and hardware flow are on and the second stop bit is off, so each change below really
    // alters the record.
    ASSERT_TRUE(kl::encode(record(12345, 7, lineparity::Even, linestop::One, 0x2017), asked));
    struct Case {
        const char* what;
        void (*change)(termios2&);
        bool kept;
    };
    // The two rates bracket the tolerance: 12400 is 55 above 12345, about 0.45%, and is kept,
    // while 12800 is 455 above, about 3.7%, and is not.
    const Case cases[] = {
        {"unchanged", [](termios2&) {}, true},
        {"rate rounded 0.5%", [](termios2& t) { t.c_ospeed = 12400; }, true},
        {"rate rounded to the nearest divisor, 3.7% off", [](termios2& t) { t.c_ospeed = 12800; }, false},
        {"8 data bits instead", [](termios2& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS8; }, false},
        {"parity dropped", [](termios2& t) { t.c_cflag &= ~PARENB; }, false},
        {"hardware flow dropped", [](termios2& t) { t.c_cflag &= ~CRTSCTS; }, false},
        {"two stop bits instead", [](termios2& t) { t.c_cflag |= CSTOPB; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row keeps one change from carrying into the next.
        termios2 got = asked;
        c.change(got);
        EXPECT_EQ(kl::kept(asked, got), c.kept);
    }
}

} // namespace
