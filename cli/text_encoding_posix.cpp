/*
 * Passes both display conversions straight on to the Latin-1 functions, adding nothing itself.
 */
#include "cli/text_encoding.h"

namespace cli {

std::optional<std::string> DisplayFromUtf8(const std::string& utf8)
{
    return Latin1FromUtf8(utf8);
}

std::string Utf8FromDisplay(const std::string& bytes)
{
    return Utf8FromLatin1(bytes);
}

} // namespace cli
