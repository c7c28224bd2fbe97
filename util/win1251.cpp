/*
 * Converts between UTF-16 text and Windows-1251 bytes, and orders strings by their encoding
 * without building the bytes. Single lookups and encode go through byteOfUnit, while encodeInto
 * reads a reverse table computed at compile time from kHigh, which decode reads forwards. The
 * tables are constant, so calls share no mutable state and need no order.
 */
#include "util/win1251.h"

#include "util/win1251codepage.h"

#include <algorithm>
#include <array>

namespace win1251 {
namespace {

// The byte of every UTF-16 code unit, for encoding whole strings in one pass. No character is
// written as 0x98 (the one byte the code page leaves unassigned), so that byte marks the characters
// it cannot hold, surrogates included.
constexpr unsigned char kNoByte = 0x98;
constexpr std::array<unsigned char, 0x10000> kByteOfUnit = [] {
    std::array<unsigned char, 0x10000> table{};
    for (auto& b : table)
        b = kNoByte;
    for (int u = 0; u < 0x80; ++u)
        table[size_t(u)] = static_cast<unsigned char>(u);
    // Inverts kHigh: slot 0x40 holds U+0410, so that entry becomes 0xC0. Skipping the unassigned
    // slot leaves its placeholder character marked as unencodable.
    for (int b = 0; b < 0x80; ++b)
        if (kHigh[size_t(b)] != kUnassigned)
            table[kHigh[size_t(b)]] = static_cast<unsigned char>(0x80 + b);
    return table;
}();

} // namespace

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
        // One unencodable character discards the whole result; empty input gives an empty array,
        // not nullopt.
        if (b < 0)
            return std::nullopt;
        out.append(char(b));
    }
    return out;
}

qsizetype encodeInto(QStringView s, char* out)
{
    const char16_t* in = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A 16-bit unit cannot index past the 0x10000 entries.
        const unsigned char b = kByteOfUnit[in[i]];
        if (b == kNoByte)
            return i;
        out[i] = char(b);
    }
    return -1;
}

QString decode(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, 0xC0 would be negative and pass the ASCII test below.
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
    // No keys differed over the common length, so a prefix sorts first.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace win1251
