// The text a PostgreSQL server sends in its own encoding, Windows-1251, turned into UTF-8 by the
// client as the server would: each byte as velt's codec reads it, ASCII untouched, 0x98 refused.

#include "admin/win1251text.h"
#include "util/win1251.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

TEST(ServerTextConversion, EveryByteBecomesTheCharacterOfTheCodec)
{
    const Win1251Text conversion;
    // Only the upper half is tried, 128 values, of which 0x98 alone must be refused. The counter
    // is an int because an 8-bit one could never pass 0xFF and the loop would not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        const char raw = char(byte);
        std::string_view text(&raw, 1);
        std::string into;
        if (byte == 0x98) {
            EXPECT_FALSE(conversion.toUtf8(text, into));
            continue;
        }
        ASSERT_TRUE(conversion.toUtf8(text, into));
        // The call moves text on to the result, so the check reads text and not into. The buffer
        // has to outlive the view, which may point at its bytes.
        EXPECT_EQ(QString::fromUtf8(text.data(), qsizetype(text.size())), win1251::decode(QByteArrayView(&raw, 1)));
    }
}

TEST(ServerTextConversion, TurnsMixedTextIntoUtf8AndHandsAsciiBackAsItIs)
{
    const Win1251Text conversion;
    struct Case
    {
        std::string win1251;
        QString expected;
    };
    // The first foreign byte stands at offset 0, 7, 8 or later, on either side of an eight-byte
    // block. The fifth literal is split because \xC0 would otherwise swallow the hex letters that
    // follow it.
    const Case cases[] = {
        {"", u""_s},
        {"plain ASCII, longer than a word of eight\ttab", u"plain ASCII, longer than a word of eight\ttab"_s},
        {"\xD1\xF7\xB8\xF2 \xB9 5", u"Счёт № 5"_s},
        {"1234567\xC0", u"1234567А"_s},
        {"12345678\xC0"
         "abcdefghij\xFF",
         u"12345678Аabcdefghijя"_s},
        {"\xAB\xE0\xBB", u"«а»"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        std::string_view text = c.win1251;
        std::string into = "left over";
        ASSERT_TRUE(conversion.toUtf8(text, into));
        EXPECT_EQ(QString::fromUtf8(text.data(), qsizetype(text.size())), c.expected);
        // True for the pure ASCII cases alone: «а» gives AB 3F BB in Latin-1, not AB E0 BB.
        if (c.expected.toLatin1() == QByteArray(c.win1251.data(), qsizetype(c.win1251.size()))) {
            EXPECT_EQ(text.data(), c.win1251.data()) << "ASCII is handed back as it is";
        }
    }
    std::string_view refused = "ok\x98";
    std::string into;
    EXPECT_FALSE(conversion.toUtf8(refused, into));
}

} // namespace
