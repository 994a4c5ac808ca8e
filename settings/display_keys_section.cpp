/*
 * Reads the [DisplayKeys] entries from one snapshot of the profile and installs a complete key
 * set. The parsers write their output only once the whole text has passed, so a missing or
 * malformed entry leaves the default in place. LoadDisplayKeys then offers its candidates from
 * most to least customised, ending with the defaults, which are set without a check.
 */
#include "settings/display_keys_section.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "display/display_keys.h"

namespace settings {
namespace {

template <size_t N>
bool ParseWord(const std::optional<std::string>& text, std::array<uint8_t, N>& out)
{
    if (!text || text->size() != N)
        return false;
    std::array<uint8_t, N> word{};
    for (size_t i = 0; i < N; ++i) {
        const char c = (*text)[i];
        if (c < 'A' || c > 'Z')
            return false;
        word[i] = static_cast<uint8_t>(c);
    }
    out = word;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

template <size_t N>
bool ParseHex(const std::optional<std::string>& text, std::array<uint8_t, N>& out)
{
    if (!text || text->size() != 2 * N)
        return false;
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        // High digit first: "3F" gives 3 * 16 + 15 = 63.
        const int hi = HexDigit((*text)[2 * i]), lo = HexDigit((*text)[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = bytes;
    return true;
}

} // namespace

void LoadDisplayKeys(const PrivateProfile& file)
{
    // One read of the file for the whole load.
    const PrivateProfile ini = file.Snapshot();
    const display::DisplayKeys defaults = display::defaultDisplayKeys();
    display::DisplayKeys keys = defaults;
    ParseWord(ini.Find("DisplayKeys", "UserEntry"), keys.userEntryWord);
    ParseWord(ini.Find("DisplayKeys", "UserExit"), keys.userExitWord);
    // The guards go into a copy, so refused guards do not cost the user words already in keys. A
    // guard given alone is checked beside the other's default.
    display::DisplayKeys withGuards = keys;
    ParseHex(ini.Find("DisplayKeys", "FactoryEntry"), withGuards.factoryEntryGuard);
    ParseHex(ini.Find("DisplayKeys", "FactoryExit"), withGuards.factoryExitGuard);
    if (display::validDisplayKeys(withGuards))
        display::setDisplayKeys(withGuards);
    else if (display::validDisplayKeys(keys))
        display::setDisplayKeys(keys);
    else
        display::setDisplayKeys(defaults);
}

} // namespace settings
