#pragma once
// Event, error and modem-status bits of a port, in the classic serial-driver values.
#include <cstdint>

namespace serial {

constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;

constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;
// The line errors that reach OnError.
constexpr uint32_t CE_LINE_ERRORS = 0x000E;

constexpr uint32_t MS_CTS_ON = 0x0010;
constexpr uint32_t MS_DSR_ON = 0x0020;

} // namespace serial
