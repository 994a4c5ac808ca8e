#pragma once
// The window's lists that choose what is sent: code tables, international
// character sets and bit rates, in the order of their items.
#include <array>
#include <optional>
#include <string>

#include "settings/stored_settings.h"

namespace operations {

// As many as the settings file's indices of each list count.
extern const std::array<const char*, settings::CodePageCount> CodeTableItems;
extern const std::array<const char*, settings::InternationalCount> InternationalItems;
extern const std::array<const char*, settings::BaudRateCount> BitRateItems;
extern const std::array<int, settings::BaudRateCount> BitRates;

// The index when it names one of count items; none otherwise, as for an index
// the settings file kept that is out of range for its list.
std::optional<int> ItemInRange(int index, size_t count);

// The number the display knows a code table by: 0 to 5 as they are, 6 to 9
// plus 10, the two "Space" tables 254 and 255.
int CodeTableParameter(int index);

// The index of an item's text: the first match, as the window's list finds a
// typed text; none when no item has it.
template <size_t N>
std::optional<int> FindItem(const std::array<const char*, N>& items, const std::string& text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == items[i])
            return static_cast<int>(i);
    return std::nullopt;
}

// An item's text, or its index as plain decimal digits; none otherwise.
std::optional<int> ParseIndex(const std::string& text, int count);
template <size_t N>
std::optional<int> FindItemOrIndex(const std::array<const char*, N>& items, const std::string& text)
{
    if (auto found = FindItem(items, text))
        return found;
    return ParseIndex(text, static_cast<int>(N));
}

} // namespace operations
