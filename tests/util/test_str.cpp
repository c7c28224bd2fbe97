/*
 * Checks the text helpers and the Windows-1251 codec against exact expected results. Trimming,
 * upper-casing and padding change their argument in place, so those tests work on a local string
 * and compare it afterwards; the identifier builders and RepeatChar return new text. The trimming
 * and padding tables are fed to their fixtures as parameters, one test per row. The codec tests
 * check its functions against each other: byteOf and encode serve as the reference for encodeInto,
 * and the encoded bytes as the reference for compare. The tests share no state and can run in any
 * order.
 */
#include "util/__Str.h"
#include "util/win1251.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct TrimCase
{
    QString input;
    QString trimmed;
};

class TrimBlanksTest : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(TrimBlanksTest, RemovesOnlySpacesAtBothEnds)
{
    // GetParam gives a const reference, and TrimBlanks edits its argument, so the row is copied
    // first.
    QString s = GetParam().input;
    TrimBlanks(s);
    EXPECT_EQ(s, GetParam().trimmed);
}

// Only the space character counts as a blank: a tab, a newline and the no-break space U+00A0 stay.
// In the last row the leading newline survives while the space after x goes. Inner spaces are kept
// too.
INSTANTIATE_TEST_SUITE_P(Cases, TrimBlanksTest,
                         ::testing::Values(TrimCase{u""_s, u""_s}, TrimCase{u"   "_s, u""_s},
                                           TrimCase{u"  Иван  "_s, u"Иван"_s}, TrimCase{u" a  b "_s, u"a  b"_s},
                                           TrimCase{u"name\t"_s, u"name\t"_s},
                                           TrimCase{u"\u00A0x\u00A0"_s, u"\u00A0x\u00A0"_s},
                                           TrimCase{u"\nx "_s, u"\nx"_s}));

TEST(TrimBlanks, OneSidedForms)
{
    QString a = u"  x  "_s;
    TrimTrailingBlanks(a);
    EXPECT_EQ(a, u"  x"_s);
    QString b = u"  x  "_s;
    TrimLeadingBlanks(b);
    EXPECT_EQ(b, u"x  "_s);
}

// ё needs its own row in the mapping: а..я lie 0x20 above their capitals, but ё is U+0451 and Ё is
// U+0401. Subtracting 0x20 from ё would give U+0431, which is б.
TEST(UpperCaseCyr, MapsExactlyCyrillicYoAndLatin)
{
    QString s = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя abcxyz 019-:"_s;
    UpperCaseCyr(s);
    EXPECT_EQ(s, u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ ABCXYZ 019-:"_s);
}

// This is narrower than QString::toUpper, which would also raise these letters and turn ß into SS,
// changing the length of the text.
TEST(UpperCaseCyr, LeavesOtherSmallLettersOfTheCodePage)
{
    // і ї ѓ ђ љ њ ќ ћ џ ў ј ѕ є and Latin-1 letters are not touched.
    const QString others = u"іїѓђљњќћџўјѕєäßµ"_s;
    QString s = others;
    UpperCaseCyr(s);
    EXPECT_EQ(s, others);
}

TEST(UpperCaseCyr, CharForm)
{
    QChar c = u'ё';
    UpperCaseCyrChar(c);
    EXPECT_EQ(c, QChar(u'Ё'));
    QChar d = u'я';
    UpperCaseCyrChar(d);
    EXPECT_EQ(d, QChar(u'Я'));
}

// A count of zero or less gives empty text, and a count above 255 is cut to 255, not refused.
TEST(RepeatChar, CountsAndLimit)
{
    EXPECT_EQ(RepeatChar(u'x', 0), QString());
    EXPECT_EQ(RepeatChar(u'x', -3), QString());
    EXPECT_EQ(RepeatChar(u'я', 3), u"яяя"_s);
    EXPECT_EQ(RepeatChar(u'x', 255).size(), 255);
    EXPECT_EQ(RepeatChar(u'x', 1000).size(), 255);
}

struct PadCase
{
    QString input;
    int width;
    bool atRight;
    QString result;
};

class PadToWidthTest : public ::testing::TestWithParam<PadCase>
{
};

TEST_P(PadToWidthTest, Pads)
{
    QString s = GetParam().input;
    PadToWidth(s, u'.', GetParam().width, GetParam().atRight);
    EXPECT_EQ(s, GetParam().result);
}

// A text already as long as the width, or longer, is left whole, never cut. Width 256 is over the
// limit and leaves the text unpadded, unlike RepeatChar, which clamps.
INSTANTIATE_TEST_SUITE_P(Cases, PadToWidthTest,
                         ::testing::Values(PadCase{u"ab"_s, 5, true, u"ab..."_s},
                                           PadCase{u"ab"_s, 5, false, u"...ab"_s},
                                           PadCase{u"abcdef"_s, 3, true, u"abcdef"_s},
                                           PadCase{u"abc"_s, 3, false, u"abc"_s}, PadCase{u"ab"_s, 256, true, u"ab"_s},
                                           PadCase{u""_s, 0, true, u""_s}, PadCase{u"x"_s, -4, true, u"x"_s}));

// 255 is the last width that pads; together with the 256 row above it fixes both sides of the
// limit.
TEST(PadToWidth, Width255StillPads)
{
    QString s = u"a"_s;
    PadToWidth(s, u' ', 255, true);
    EXPECT_EQ(s.size(), 255);
}

// A number too long for the width keeps its leading digits, so 10000 in width 4 becomes 1000, the
// text of another number. The minus sign counts as an ordinary character and the zeros go before
// it: -5 becomes 00-5.
TEST(ZeroPadded, Examples)
{
    EXPECT_EQ(ZeroPadded(7, 4), u"0007"_s);
    EXPECT_EQ(ZeroPadded(45, 5), u"00045"_s);
    EXPECT_EQ(ZeroPadded(123456, 4), u"1234"_s);
    EXPECT_EQ(ZeroPadded(-5, 4), u"00-5"_s);
    EXPECT_EQ(ZeroPadded(0, 4), u"0000"_s);
    EXPECT_EQ(ZeroPadded(9999, 4), u"9999"_s);
    EXPECT_EQ(ZeroPadded(10000, 4), u"1000"_s);
    EXPECT_EQ(ZeroPadded(99999, 5), u"99999"_s);
    EXPECT_EQ(ZeroPadded(3, 1), u"3"_s);
}

TEST(Identifiers, WorkedExamples)
{
    EXPECT_EQ(MakeGroupId(3, 12), u"0003:0012:"_s);
    EXPECT_EQ(MakeSubgroupId(3, 12, 7), u"0003:0012:0007:"_s);
    EXPECT_EQ(MakeDocumentId(3, 12, 7, 45), u"0003:0012:0007:00045:"_s);
    EXPECT_EQ(MakeDocumentId(3, 12, 7, 0), u"0003:0012:0007:00000:"_s);
    EXPECT_EQ(MakeDocumentId(3, 12, 7, 99999), u"0003:0012:0007:99999:"_s);
}

// Codes are clamped before they are padded: 12000 becomes 9999, where ZeroPadded alone would cut
// it to 1200. There is no clamp from below, so -5 comes out as 00-5.
TEST(Identifiers, LargeCodesClampAndNegativesDoNot)
{
    EXPECT_EQ(MakeGroupId(12000, 1), u"9999:0001:"_s);
    EXPECT_EQ(MakeSubgroupId(1, 2, 10000), u"0001:0002:9999:"_s);
    EXPECT_EQ(MakeDocumentId(1, 2, 3, 150000), u"0001:0002:0003:99999:"_s);
    EXPECT_EQ(MakeGroupId(-5, 1), u"00-5:0001:"_s);
}

// The name loses its outer blanks but keeps the one inside, and no colon follows it. The caller's
// string must stay as it was, although trimming works in place.
TEST(Identifiers, MemberId)
{
    const QString name = u"  Петров И.  "_s;
    EXPECT_EQ(MakeMemberId(2, name), u"0002:Петров И."_s);
    EXPECT_EQ(name, u"  Петров И.  "_s);
    EXPECT_EQ(MakeMemberId(7, QString()), u"0007:"_s);
    EXPECT_EQ(MakeMemberId(12345, u"x"_s), u"9999:x"_s);
}

// Fixed-width numbers make byte order agree with numeric order: 00009: sorts before 00010:, while
// unpadded 9: would sort after 10:. Documents 0 and 99999 therefore bound a subgroup, both ends
// included, and the neighbouring subgroups 6 and 8 fall outside.
TEST(Identifiers, ChildrenLieBetweenTheBoundsInByteOrder)
{
    const QString lo = MakeDocumentId(3, 12, 7, 0);
    const QString hi = MakeDocumentId(3, 12, 7, 99999);
    for (int d : {0, 1, 9, 10, 99, 12345, 99999}) {
        const QString id = MakeDocumentId(3, 12, 7, d);
        EXPECT_LE(win1251::compare(lo, id), 0) << d;
        EXPECT_GE(win1251::compare(hi, id), 0) << d;
    }
    EXPECT_GT(win1251::compare(MakeDocumentId(3, 12, 8, 0), hi), 0);
    EXPECT_LT(win1251::compare(MakeDocumentId(3, 12, 6, 99999), lo), 0);
}

TEST(Win1251, RoundTripOfEveryAssignedByte)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b) {
        // 0x98 has no character of its own: it decodes to U+FFFD, which cannot be encoded back, so
        // it would break the round trip.
        if (b != 0x98)
            all.append(char(b));
    }
    const QString text = win1251::decode(all);
    const auto back = win1251::encode(text);
    // ASSERT rather than EXPECT: the next line dereferences the optional and must not run when it
    // is empty.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Win1251, KnownBytes)
{
    EXPECT_EQ(win1251::byteOf(u'А'), 0xC0);
    // The result is wider than a char, so 0xFF for я stays distinct from the -1 that means no such
    // byte.
    EXPECT_EQ(win1251::byteOf(u'я'), 0xFF);
    EXPECT_EQ(win1251::byteOf(u'Ё'), 0xA8);
    EXPECT_EQ(win1251::byteOf(u'ё'), 0xB8);
    EXPECT_EQ(win1251::byteOf(u'№'), 0xB9);
    EXPECT_EQ(win1251::byteOf(u'€'), 0x88);
    EXPECT_EQ(win1251::byteOf(QChar(0x0100)), -1);
}

TEST(Win1251, RefusesWhatTheCodePageCannotHold)
{
    EXPECT_FALSE(win1251::encode(u"日本"_s).has_value());
    EXPECT_FALSE(win1251::canEncode(u"abc\u2603"_s));
    EXPECT_EQ(win1251::firstUnencodable(u"ab\u00E9c"_s), 2);
    EXPECT_EQ(win1251::firstUnencodable(u"Привет"_s), -1);
    // The comparison holds only for an optional with a value, so empty text must encode
    // successfully to no bytes.
    EXPECT_EQ(win1251::encode(u""_s), QByteArray());
}

// The table encoder of the export against the character-by-character one: every UTF-16 code unit
// alone, then texts where the first refused character stands at the start, inside or at the end.
TEST(Win1251, TableEncoderAgreesWithTheCharacterEncoder)
{
    // The counter is an int because a char16_t would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QChar c(char16_t(u), 0);
        // A marker byte: if it is still there after a refusal, encodeInto wrote nothing.
        char out = '\x5A';
        const qsizetype bad = win1251::encodeInto(QStringView(&c, 1), &out);
        const int expected = win1251::byteOf(c);
        if (expected < 0) {
            EXPECT_EQ(bad, 0) << "U+" << std::hex << u;
            EXPECT_EQ(out, '\x5A') << "nothing written for U+" << std::hex << u;
        } else {
            EXPECT_EQ(bad, -1) << "U+" << std::hex << u;
            // Where char is signed, 0xFF would compare as -1 without the cast.
            EXPECT_EQ(static_cast<unsigned char>(out), expected) << "U+" << std::hex << u;
        }
    }
    const QString texts[] = {
        u""_s,
        QString(QChar(0)) + u"\u0000a"_s,
        u"Акт сверки №5 — ёлка «Ё» €"_s,
        u"\uFFFDabc"_s, // the replacement character that 0x98 decodes to
        u"abc\u0098"_s, // the control character U+0098, not the byte
        u"Отчет 文 дальше"_s,
        u"emoji \U0001F600 after"_s,              // a surrogate pair
        QString(QChar(0xD800)) + u"lone"_s,       // a lone high surrogate
        u"lone"_s + QString(QChar(0xDC00)),       // a lone low surrogate at the end
        u"Ѐѐ ЎўЈј ҐґІі ЇїЄє Ѕѕ Љљ Њњ Ћћ Ќќ Џџ"_s, // Cyrillic outside А..я, some of it refused
        QString(300, u'я') + u"é"_s,
    };
    for (const QString& text : texts) {
        // One byte per UTF-16 unit is enough, since the code page is single-byte.
        QByteArray out(text.size(), '\0');
        const qsizetype bad = win1251::encodeInto(text, out.data());
        EXPECT_EQ(bad, win1251::firstUnencodable(text)) << text.toStdString();
        const std::optional<QByteArray> plain = win1251::encode(text);
        if (bad < 0) {
            ASSERT_TRUE(plain.has_value()) << text.toStdString();
            EXPECT_EQ(out, *plain) << text.toStdString();
        } else {
            EXPECT_FALSE(plain.has_value()) << text.toStdString();
            // The bytes before the refused character must already be written. In the text with 文
            // it stands at index 6, so the first six bytes are compared.
            EXPECT_EQ(out.first(bad), *win1251::encode(QStringView(text).first(bad))) << text.toStdString();
        }
    }
}

TEST(Win1251, OrderIsByteOrder)
{
    // Sorting by compare must match sorting the encoded bytes.
    QStringList words = {u"я"_s,  u"А"_s,     u"ё"_s, u"Ё"_s, u"Z"_s, u"a"_s,
                         u"N>"_s, u"N>яяя"_s, u"Ж"_s, u"ж"_s, u"ю"_s, u""_s};
    QStringList byCodec = words;
    std::sort(byCodec.begin(), byCodec.end(),
              [](const QString& a, const QString& b) { return win1251::compare(a, b) < 0; });
    QStringList byBytes = words;
    // Dereferencing is valid only while each word in the list can be encoded.
    std::sort(byBytes.begin(), byBytes.end(),
              [](const QString& a, const QString& b) { return *win1251::encode(a) < *win1251::encode(b); });
    EXPECT_EQ(byCodec, byBytes);
    EXPECT_LT(win1251::compare(u"Ё"_s, u"ё"_s), 0);
    // Not alphabetical order: Ё is 0xA8 and ё is 0xB8, both below А at 0xC0.
    EXPECT_LT(win1251::compare(u"ё"_s, u"А"_s), 0);
    EXPECT_LT(win1251::compare(u"Я"_s, u"а"_s), 0);
    EXPECT_GT(win1251::compare(u"N>яяя"_s, u"N>ЯЯЯ"_s), 0);
    EXPECT_EQ(win1251::compare(u"abc"_s, u"abc"_s), 0);
    EXPECT_LT(win1251::compare(u"ab"_s, u"abc"_s), 0);
    // A character outside the code page sorts even after я, the highest byte.
    EXPECT_GT(win1251::compare(u"\u4E00"_s, u"я"_s), 0);
}

} // namespace
