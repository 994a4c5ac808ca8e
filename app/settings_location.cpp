// The user's folder for the settings file.
#include "app/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace app {

namespace {

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// Without trailing slashes, so that "/" joins as "" + "/name".
std::string Trimmed(std::string path)
{
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// mkdir -p, one component at a time; an existing component is taken as it is.
int MakeDirectories(const std::string& dir)
{
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

} // namespace

std::optional<std::string> UserSettingsDirectory(const char* xdgConfigHome, const char* home)
{
    if (IsAbsolute(xdgConfigHome))
        return Trimmed(xdgConfigHome) + "/vqr-customize";
    if (IsAbsolute(home))
        return Trimmed(home) + "/.config/vqr-customize";
    return std::nullopt;
}

std::optional<std::string> EnterSettingsDirectory(const std::string& dir)
{
    int error = MakeDirectories(dir);
    if (error == 0 && ::chdir(dir.c_str()) != 0)
        error = errno;
    if (error == 0)
        return std::nullopt;
    return "Couldn't use the settings folder " + dir + ": " + std::strerror(error);
}

} // namespace app
