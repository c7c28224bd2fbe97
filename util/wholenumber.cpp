/*
 * Parses the text in one pass, taking the sign, then the base marker, then the digits, and gives
 * up at the first character that does not fit.
 */
#include "util/wholenumber.h"

#include <limits>

std::optional<int> ParseWholeNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    }
    // Refuses the empty text as well as a lone "+", "-", "$" or "-$".
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a magnitude wide enough for the lowest int.
    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value cannot overflow qint64 however long the text is.
        // "-$80000000" reaches 2147483648, just the negative limit, and passes; without the minus
        // it is refused.
        if (value > limit)
            return std::nullopt;
    }
    return int(negative ? -value : value);
}
