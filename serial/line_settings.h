#pragma once
// The line settings record: read from the port once at open, then kept; each
// setter changes its own fields and the whole record is applied again. The flag
// word keeps the classic device-control-block layout, so the flow-control words
// the port object builds mean the same on every backend.
#include <cstdint>

namespace serial {

namespace lineflag {
constexpr uint32_t Binary = 0x0001;
constexpr uint32_t ParityCheck = 0x0002;
constexpr uint32_t OutxCtsFlow = 0x0004;
constexpr uint32_t OutxDsrFlow = 0x0008;
constexpr uint32_t DtrMask = 0x0030;
constexpr uint32_t DtrEnable = 0x0010;
constexpr uint32_t DtrHandshake = 0x0020;
constexpr uint32_t DsrSensitivity = 0x0040;
constexpr uint32_t TxContinueOnXoff = 0x0080;
constexpr uint32_t OutX = 0x0100;
constexpr uint32_t InX = 0x0200;
constexpr uint32_t RtsMask = 0x3000;
constexpr uint32_t RtsEnable = 0x1000;
constexpr uint32_t RtsHandshake = 0x2000;
} // namespace lineflag

// Parity and stop-bit codes as the record holds them.
namespace lineparity { constexpr uint8_t None = 0, Odd = 1, Even = 2; }
namespace linestop { constexpr uint8_t One = 0, OneAndHalf = 1, Two = 2; }

struct LineSettings {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = lineparity::None;
    uint8_t stopBits = linestop::One;
    uint32_t flags = lineflag::Binary | lineflag::DtrEnable | lineflag::RtsEnable;
    uint16_t xonLim = 0;
    uint16_t xoffLim = 0;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    char errorChar = 0x00;

    bool operator==(const LineSettings&) const = default;
};

} // namespace serial
