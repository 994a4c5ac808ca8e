/*
 * Holds the item texts and bit rates, and turns a list position or typed digits into a checked
 * index or the display's own number.
 */
#include "operations/lists.h"

namespace operations {

const std::array<const char*, settings::CodePageCount> CodeTableItems = {
    "PC437 (USA : Standard Europe)", "Katakana", "PC850 (Multilingual)", "PC860 (Portuguese)",
    "PC863 (USA : Standard Europe)", "PC43 (Canadian-French)", "WPC1252", "PC866 (Cyrillic #2)",
    "PC852 (Latin 2)", "PC858", "Space", "Space",
};

const std::array<const char*, settings::InternationalCount> InternationalItems = {
    "USA", "France", "Germany", "U.K.", "Denmark I", "Sweden", "Italy",
    "Spain I", "Japan", "Norway", "Denmark II", "Spain II", "Latin America", "Korea",
};

const std::array<const char*, settings::BaudRateCount> BitRateItems = {"115200", "57600", "38400", "19200", "9600", "4800", "2400"};
// Shares its positions with BitRateItems: index 4 is 9600 in both, so they must be reordered
// together.
const std::array<int, settings::BaudRateCount> BitRates = {115200, 57600, 38400, 19200, 9600, 4800, 2400};

std::optional<int> ItemInRange(int index, size_t count)
{
    // The negative test comes first, as -1 cast to size_t would be huge.
    if (index < 0 || static_cast<size_t>(index) >= count)
        return std::nullopt;
    return index;
}

int CodeTableParameter(int index)
{
    // 6 gives 16, 9 gives 19, 10 gives 254. The range is not checked here.
    return index <= 5 ? index : index <= 9 ? index + 10 : index + 244;
}

std::optional<int> ParseIndex(const std::string& text, int count)
{
    // Three digits at most keep the sum below 1000, so it cannot overflow.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int index = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        index = index * 10 + (ch - '0');
    }
    if (index >= count)
        return std::nullopt;
    return index;
}

} // namespace operations
