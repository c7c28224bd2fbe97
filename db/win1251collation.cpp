#include "db/win1251collation.h"

#include "util/win1251codepage.h"

#include <algorithm>

namespace {

// Reads UTF-8 as SQLite hands it over, one UTF-16 unit at a time, so that the order is exactly the
// codec's (which compares UTF-16 units) without building strings on every comparison.
class Utf16Units
{
public:
    Utf16Units(const void* data, int length) : m_p(static_cast<const unsigned char*>(data)), m_end(m_p + length) {}
    bool atEnd() const { return m_low == 0 && m_p == m_end; }
    char16_t next()
    {
        if (m_low != 0) {
            const char16_t low = m_low;
            m_low = 0;
            return low;
        }
        char32_t cp = *m_p++;
        int extra = 0;
        if (cp >= 0xF0 && cp < 0xF8) {
            extra = 3;
            cp &= 0x07;
        } else if (cp >= 0xE0 && cp < 0xF0) {
            extra = 2;
            cp &= 0x0F;
        } else if (cp >= 0xC0 && cp < 0xE0) {
            extra = 1;
            cp &= 0x1F;
        } else if (cp >= 0x80) {
            return 0xFFFD;
        }
        for (; extra > 0; --extra) {
            if (m_p == m_end || (*m_p & 0xC0) != 0x80)
                return 0xFFFD;
            cp = (cp << 6) | (*m_p++ & 0x3F);
        }
        if (cp > 0x10FFFF)
            return 0xFFFD;
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            m_low = char16_t(0xDC00 + (cp & 0x3FF));
            return char16_t(0xD800 + (cp >> 10));
        }
        return char16_t(cp);
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
    char16_t m_low = 0;
};

} // namespace

int win1251Collation(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    // Equal bytes are equal characters: skip the common prefix, back to the start of a character.
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    int same = 0;
    const int shorter = std::min(lengthA, lengthB);
    while (same < shorter && pa[same] == pb[same])
        ++same;
    while (same > 0 && same < shorter && (pa[same] & 0xC0) == 0x80)
        --same;
    Utf16Units ua(pa + same, lengthA - same);
    Utf16Units ub(pb + same, lengthB - same);
    while (!ua.atEnd() && !ub.atEnd()) {
        const char16_t ca = ua.next();
        const char16_t cb = ub.next();
        if (ca == cb)
            continue;
        const int ka = win1251::sortKeyOfUnit(ca);
        const int kb = win1251::sortKeyOfUnit(cb);
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    if (ua.atEnd() && ub.atEnd())
        return 0;
    return ua.atEnd() ? -1 : 1;
}
