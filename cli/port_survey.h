#pragma once
// What `vqr-setup ports` lists, from the platform's discovery, which opens no
// port: sysfs and /dev on Linux (port_survey_posix.cpp), the registry and
// SetupAPI on Windows (port_survey_win32.cpp).
#include <string>
#include <vector>

#include "serial/port_info.h"

namespace cli {

serial::PortLookup LookUpPort(const std::string& device);
std::vector<serial::SerialPortInfo> PresentPorts();

} // namespace cli
