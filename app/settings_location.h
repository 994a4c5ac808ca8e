#pragma once
// The user's own folder for the settings file, after the XDG base directory
// rules: $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config.
#include <optional>
#include <string>

namespace app {

// $XDG_CONFIG_HOME/vqr-customize, or $HOME/.config/vqr-customize when
// XDG_CONFIG_HOME is unset, empty or relative; nothing when HOME is needed and
// is not an absolute path either.
std::optional<std::string> UserSettingsDirectory(const char* xdgConfigHome, const char* home);

// Creates dir with any missing parents (each made only for the user, 0700) and
// makes it the working directory. Returns an error text naming the directory and
// the reason, or nothing on success.
std::optional<std::string> EnterSettingsDirectory(const std::string& dir);

} // namespace app
