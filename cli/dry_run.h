#pragma once
// apply --check --trace: the set-ups that would be sent, run against the display
// simulator on an in-process virtual line that stands in for the port, on a
// virtual pause clock. The trace shows what a real run would send and receive,
// with the device it would open and its pauses where a real run takes them; no
// port is opened, and no pause is waited out.
#include <memory>
#include <string>
#include <vector>

#include "display/vqr.h"
#include "operations/choices.h"
#include "serial/line_tap.h"

namespace cli {

// Each set-up (defaults, msw, maker-area) in turn on device's port number and
// line settings, traced to trace with devicePath as the port's device. False,
// with the reason in problem, when one did not end as stored.
bool TraceDryRun(TVQR& device, const std::vector<std::string>& setUps, const operations::SetUpChoices& choices,
                 std::shared_ptr<serial::LineTap> trace, const std::string& devicePath, std::string& problem);

} // namespace cli
