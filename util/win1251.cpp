#include "util/win1251.h"

#include "util/win1251codepage.h"

#include <algorithm>

namespace win1251 {

int byteOf(QChar c)
{
    return byteOfUnit(c.unicode());
}

qsizetype firstUnencodable(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (byteOf(s[i]) < 0)
            return i;
    }
    return -1;
}

bool canEncode(QStringView s)
{
    return firstUnencodable(s) < 0;
}

std::optional<QByteArray> encode(QStringView s)
{
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s) {
        const int b = byteOf(c);
        if (b < 0)
            return std::nullopt;
        out.append(char(b));
    }
    return out;
}

QString decode(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(QChar(b < 0x80 ? char16_t(b) : kHigh[b - 0x80]));
    }
    return out;
}

int compare(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const int ka = sortKeyOfUnit(a[i].unicode());
        const int kb = sortKeyOfUnit(b[i].unicode());
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace win1251
