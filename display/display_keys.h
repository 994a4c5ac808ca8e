#pragma once
// The keys the display expects before it lets the host change stored settings:
// the confirmation words of user setting mode and the guard sequences of factory
// mode. Built-in defaults live here, in one place that the controller and the
// display simulator share; the settings file may override them. They are never
// shown in a message or written to a log.
#include <array>
#include <cstdint>

namespace display {

struct DisplayKeys {
    std::array<uint8_t, 2> userEntryWord;     // two ASCII capital letters
    std::array<uint8_t, 3> userExitWord;      // three ASCII capital letters
    std::array<uint8_t, 5> factoryEntryGuard; // shares its first two bytes with the exit guard
    std::array<uint8_t, 5> factoryExitGuard;

    bool operator==(const DisplayKeys&) const = default;
};

DisplayKeys defaultDisplayKeys();
// The keys in force for the controller (the defaults until set).
DisplayKeys currentDisplayKeys();
// Keys of the wrong form are refused (false) and the keys in force stay.
bool setDisplayKeys(const DisplayKeys& keys);
// True when the keys have the form the display requires (capital letters; guards
// that share their first two bytes and differ in the last three).
bool validDisplayKeys(const DisplayKeys& keys);

} // namespace display
