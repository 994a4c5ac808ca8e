#pragma once
// [Ports]: COM1 to COM9 name the device each stands for.
#include <string>

#include "settings/private_profile.h"

namespace settings {

// True for a path the port table takes (on Linux: absolute, without control characters).
bool UsableDevicePath(const std::string& path);
// Points each COMn with a usable [Ports] entry at its device; every other COMn
// keeps (or gets back) its default device. The port table keeps the file's
// full path, for the texts that say where a [Ports] line goes.
void LoadPorts(const PrivateProfile& ini);
// The path made absolute (UTF-8 in and out); as it is when that fails.
std::string FullPath(const std::string& path);

} // namespace settings
