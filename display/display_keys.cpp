/*
 * Keeps one process-wide set of display keys behind a mutex and hands it out by value. A new set
 * is checked for its form before the lock is taken and then replaces the old one whole, so a
 * reader gets either the old set or the new one, never a mixture.
 */
#include "display/display_keys.h"

#include <mutex>

namespace display {
namespace {

struct Store {
    std::mutex mutex;
    DisplayKeys keys = defaultDisplayKeys();
};

Store& store()
{
    static Store instance;
    return instance;
}

bool capitals(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 'A' || p[i] > 'Z')
            return false;
    return true;
}

} // namespace

DisplayKeys defaultDisplayKeys()
{
    return DisplayKeys{
        {'K', 'Q'},
        {'Z', 'X', 'R'},
        {0x5A, 0x3C, 0x71, 0x0E, 0x4B},
        {0x5A, 0x3C, 0x26, 0x63, 0x19},
    };
}

DisplayKeys currentDisplayKeys()
{
    std::lock_guard lock(store().mutex);
    return store().keys;
}

bool setDisplayKeys(const DisplayKeys& keys)
{
    if (!validDisplayKeys(keys))
        return false;
    std::lock_guard lock(store().mutex);
    store().keys = keys;
    return true;
}

bool validDisplayKeys(const DisplayKeys& keys)
{
    if (!capitals(keys.userEntryWord.data(), keys.userEntryWord.size()) ||
        !capitals(keys.userExitWord.data(), keys.userExitWord.size()))
        return false;
    const auto& in = keys.factoryEntryGuard;
    const auto& out = keys.factoryExitGuard;
    if (in[0] != out[0] || in[1] != out[1])
        return false;
    // One equal byte is enough to refuse: the guards must differ at each of positions 2, 3 and 4,
    // not merely somewhere among them.
    for (size_t i = 2; i < 5; ++i)
        if (in[i] == out[i])
            return false;
    return true;
}

} // namespace display
