/*
 * Reads the settings file whole and replaces it whole through POSIX calls, and converts its text
 * between UTF-8 and Latin-1. Nothing is kept between calls. A replacement goes to a temporary file
 * beside the target and is then renamed over it, so a reader finds the old contents or the new,
 * not a mix. The loops over UTF-8 take each character's length from its lead byte and so count on
 * valid text.
 */
#include "settings/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "platform/utf8.h"
#include "settings/private_profile.h"

namespace settings {
namespace {

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal that arrives before any byte is written is no failure: the same range is
            // tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the next call starts where this one stopped.
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

namespace profile_file {

bool ReadWhole(const std::string& path, std::string& out)
{
    // Non-blocking, so that a FIFO or a device is refused at once rather than
    // waited on; the check of the type is on what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string bytes;
    // The size only sizes the allocation; the loop reads to the end even if the file has grown
    // since.
    if (ok && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // A failed read leaves the caller's text as it was.
    if (ok)
        out = std::move(bytes);
    return ok;
}

bool Missing(const std::string& path)
{
    struct stat st {};
    // Only ENOENT counts: a file that stat can't reach for want of permission must not pass for an
    // empty one.
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string SingleByteFromUtf8(const std::string& utf8)
{
    // The text is valid UTF-8 (made from UTF-16): a lead byte and its continuations.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // Lead bytes 0xC2 and 0xC3 cover U+0080 to U+00FF: é is C3 A9, and (0x03 << 6) | 0x29
        // gives 0xE9.
        if (length == 2 && b <= 0xC3 && i + 1 < utf8.size())
            out += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            out += length == 1 ? static_cast<char>(b) : '?';
        i += length;
    }
    return out;
}

std::string Utf8FromSingleByte(const std::string& bytes)
{
    return platform::Utf8FromLatin1(bytes);
}

char32_t FirstWithoutSingleByte(const std::string& utf8)
{
    // Latin-1: a byte for each code point up to U+00FF, whose lead byte is
    // at most 0xC3.
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // U+0141 is C5 81: the lead byte is above 0xC3, so (0x05 << 6) | 0x01 = 0x141 is returned.
        if (length > 1 && !(length == 2 && b <= 0xC3)) {
            char32_t cp = length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
            for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
            return cp;
        }
        i += length;
    }
    return 0;
}

const char* NewLineEnd()
{
    return "\n";
}

} // namespace profile_file

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* why)
{
    auto fail = [why](int error) {
        if (why)
            *why = std::strerror(error);
        return false;
    };
    // Follow a link to the file it names, so the link itself stays.
    std::string target = path;
    // Used for a new file; an existing one hands its permission bits on to its replacement.
    mode_t mode = 0644;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    }
    const size_t slash = target.rfind('/');
    // A file in the root keeps "/", where cutting at the slash would leave nothing. The temporary
    // file shares this directory because rename can't cross file systems.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    std::string temp = dir + "/." + base + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in NUL.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return fail(errno);
    temp = name.data();
    // mkstemp gives access to the owner alone, hence fchmod. fsync comes before the rename so that
    // the contents reach the disk before the name points to them.
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Kept now, since close and unlink may change errno.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(error);
    }
    // The rename is a change to the directory, so that is flushed too. The file is already
    // replaced by then, so a failure here is not reported.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace settings
