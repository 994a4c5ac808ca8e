#pragma once
#include <stdexcept>
#include <string>

// Raised by the port object when the port cannot be opened or configured. A port
// that could not be opened also carries the device path tried and the system's
// error number of the failed open (errno on Linux, the Win32 error on Windows;
// the message stays "Couldn't open the COM port."). A setting the opened device
// refused carries the call that refused it and its error number, where the
// backend tells them; otherwise the path is empty and the numbers 0.
class ECommError : public std::runtime_error {
public:
    explicit ECommError(const std::string& message) : std::runtime_error(message) {}
    ECommError(const std::string& message, std::string path, int error)
        : std::runtime_error(message), path_(std::move(path)), errno_(error)
    {
    }

    const std::string& Path() const { return path_; }
    int Errno() const { return errno_; }

    ECommError& Refused(std::string call, int error)
    {
        refusedCall_ = std::move(call);
        refusedError_ = error;
        return *this;
    }
    const std::string& RefusedCall() const { return refusedCall_; }
    int RefusedError() const { return refusedError_; }

private:
    std::string path_;
    int errno_ = 0;
    std::string refusedCall_;
    int refusedError_ = 0;
};
