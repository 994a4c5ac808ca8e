#pragma once
// The guest's line under test: /dev/ttyS1 (the 8250 driver) unless the boot names
// another in LANE_LINE, such as /dev/ttyUSB0 (the emulated USB adapter on
// ftdi_sio). A USB adapter's node comes some time after the boot, once its
// driver has bound, and again each time the adapter is plugged.
#include <chrono>
#include <string>

namespace lane {

std::string linePath();
bool lineIsUsb();

// Waits until the device node exists (inotify on its folder); false on time-out.
bool waitForNode(const std::string& path, std::chrono::milliseconds timeout);

} // namespace lane
