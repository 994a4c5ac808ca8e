#pragma once
#include <stdexcept>
#include <string>

// Raised by the port object when the port cannot be opened or configured. A port
// that could not be opened also carries the device path tried and the errno of
// the failed open (the message stays "Couldn't open the COM port."); every other
// failure carries an empty path and 0.
class ECommError : public std::runtime_error {
public:
    explicit ECommError(const std::string& message) : std::runtime_error(message) {}
    ECommError(const std::string& message, std::string path, int error)
        : std::runtime_error(message), path_(std::move(path)), errno_(error)
    {
    }

    const std::string& Path() const { return path_; }
    int Errno() const { return errno_; }

private:
    std::string path_;
    int errno_ = 0;
};
