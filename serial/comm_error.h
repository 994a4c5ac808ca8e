#pragma once
#include <stdexcept>
#include <string>

// Raised by the port object when the port cannot be opened or configured.
class ECommError : public std::runtime_error {
public:
    explicit ECommError(const std::string& message) : std::runtime_error(message) {}
};
