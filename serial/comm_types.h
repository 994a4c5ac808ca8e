#pragma once
// Line parameters and event types shared by the port object and its users.
#include <cstdint>
#include <functional>

class TCustomCommX;

enum TCommParityBits : uint8_t { cpbNone, cpbOdd, cpbEven };
enum TCommStopBits : uint8_t { csb1, csb1p5, csb2 };
enum TCommFlowCtrls : uint8_t { cfcRtsCts, cfcDtrDsr, cfcXonXoff, cfcHalfHigh, cfcHalfLow, cfcNone };

// ReceiveSize: bytes waiting in the input queue.
using TCommReceiveEvent = std::function<void(TCustomCommX* Sender, int ReceiveSize)>;
using TCommBreakEvent = std::function<void(TCustomCommX* Sender)>;
// ErrorState: line-error bits (overrun 0x2, parity 0x4, framing 0x8).
using TCommErrEvent = std::function<void(TCustomCommX* Sender, int ErrorState)>;
