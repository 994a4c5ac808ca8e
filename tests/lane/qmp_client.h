#pragma once
// QEMU's machine protocol (QMP) on a Unix socket, as far as the lane's host side
// needs it: run a command, wait for an event. Every line QEMU sends is one JSON
// object; commands answer with "return" or "error", events come in between.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "line_reader.h"

namespace lane {

class QmpClient {
public:
    QmpClient() = default;
    ~QmpClient();
    QmpClient(const QmpClient&) = delete;
    QmpClient& operator=(const QmpClient&) = delete;

    // Connects and leaves the greeting's negotiation mode; false with the reason.
    bool connect(const std::string& socketPath, Clock::time_point deadline, std::string& error);
    bool connected() const { return fd_ >= 0; }
    // Sends one command object; true on its "return", false with the reason.
    bool command(const std::string& json, Clock::time_point deadline, std::string& error);
    // Waits for an event of that name whose line also holds the text; events that
    // came while a command ran count too. The event found is used up.
    bool waitEvent(const std::string& name, const std::string& holding, Clock::time_point deadline);

private:
    int fd_ = -1;
    std::unique_ptr<LineReader> lines_;
    std::vector<std::string> events_;
};

} // namespace lane
