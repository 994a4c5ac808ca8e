#pragma once
// The settings file's own file access, one file per platform:
// profile_file_posix.cpp and profile_file_win32.cpp (ReplaceFileAtomically, in
// private_profile.h, lives there too).
#include <string>

namespace settings::profile_file {

// The whole of a regular file; false when it is missing, no regular file, or unreadable.
bool ReadWhole(const std::string& path, std::string& out);
// True when nothing is at the path, so that a write may start from an empty file.
bool Missing(const std::string& path);

} // namespace settings::profile_file
