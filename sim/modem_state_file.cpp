/*
 * Maps one ModemState from a file shared between processes, either initialising it afresh or
 * accepting an existing one by its magic number.
 */
#include "sim/modem_state_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace sim {

ModemState* mapModemState(const std::string& path, bool create, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    // A new file is empty, and touching a mapped page beyond its end would raise SIGBUS.
    if (create && ::ftruncate(fd, sizeof(ModemState)) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // MAP_SHARED carries stores to the other processes; the mapping outlives the descriptor, which
    // can be closed at once.
    void* at = ::mmap(nullptr, sizeof(ModemState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (create)
        return new (at) ModemState{ModemState::Magic, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    auto* state = static_cast<ModemState*>(at);
    if (state->magic != ModemState::Magic) {
        error = path + ": not a modem state file";
        ::munmap(at, sizeof(ModemState));
        return nullptr;
    }
    return state;
}

} // namespace sim
