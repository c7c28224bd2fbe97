#include "util/win1251.h"

#include <algorithm>
#include <array>

namespace win1251 {
namespace {

// The upper half of the code page. Written out because the collation calls byteOf for every
// character it compares, and a table lookup needs no converter state or allocation.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char16_t kUnassigned = 0xFFFD;

// The byte of every UTF-16 code unit. No character is written as 0x98 (the one byte the code page
// leaves unassigned), so that byte marks the characters it cannot hold, surrogates included.
constexpr unsigned char kNoByte = 0x98;
constexpr std::array<unsigned char, 0x10000> kByteOfUnit = [] {
    std::array<unsigned char, 0x10000> table{};
    for (auto& b : table)
        b = kNoByte;
    for (int u = 0; u < 0x80; ++u)
        table[size_t(u)] = static_cast<unsigned char>(u);
    for (int b = 0; b < 0x80; ++b)
        if (kHigh[size_t(b)] != kUnassigned)
            table[kHigh[size_t(b)]] = static_cast<unsigned char>(0x80 + b);
    return table;
}();

} // namespace

int byteOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u;
    if (u == kUnassigned)
        return -1;
    // Cyrillic А..я occupy 0xC0..0xFF in order; most text is there.
    if (u >= 0x0410 && u <= 0x044F)
        return 0xC0 + (u - 0x0410);
    const auto* it = std::find(kHigh.begin(), kHigh.end(), u);
    return it == kHigh.end() ? -1 : 0x80 + int(it - kHigh.begin());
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

qsizetype encodeInto(QStringView s, char* out)
{
    const char16_t* in = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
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
        const int ba = byteOf(a[i]);
        const int bb = byteOf(b[i]);
        const int ka = ba >= 0 ? ba : 0x100 + a[i].unicode();
        const int kb = bb >= 0 ? bb : 0x100 + b[i].unicode();
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace win1251
