#pragma once
// A COM port that Wine maps to a pseudo-terminal, as scripts/test-windows sets it
// up: its number, and its modem lines in the state file that the shim library
// serves to Wine (mapped here too, so that a test drives the far end's DSR and
// CTS and sees the port's DTR, RTS and line settings).
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/modem_state_file.h"

namespace wine {

// The kernel's modem-line bits, as the state file keeps them.
constexpr uint32_t LineDtr = 0x002;
constexpr uint32_t LineRts = 0x004;
constexpr uint32_t LineCts = 0x020;
constexpr uint32_t LineDsr = 0x100;

inline int portFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

class MappedState {
public:
    explicit MappedState(const char* environmentName)
    {
        const char* path = std::getenv(environmentName);
        if (!path)
            return;
        file_ = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE)
            return;
        mapping_ = ::CreateFileMappingA(file_, nullptr, PAGE_READWRITE, 0, sizeof(sim::ModemState), nullptr);
        if (mapping_)
            state_ = static_cast<sim::ModemState*>(
                ::MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(sim::ModemState)));
        if (state_ && state_->magic != sim::ModemState::Magic)
            state_ = nullptr;
    }
    ~MappedState()
    {
        if (state_)
            ::UnmapViewOfFile(state_);
        if (mapping_)
            ::CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(file_);
    }
    MappedState(const MappedState&) = delete;
    MappedState& operator=(const MappedState&) = delete;

    sim::ModemState* get() const { return state_; }
    sim::ModemState* operator->() const { return state_; }
    explicit operator bool() const { return state_ != nullptr; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    sim::ModemState* state_ = nullptr;
};

} // namespace wine
