// The string and identifier routines: trimming, upper case, padding, identifiers.

#include "tests/fuzz/fuzz_support.h"
#include "util/__Str.h"

#include <cstring>

namespace {

int intAt(const uint8_t* data, size_t size, size_t at)
{
    int32_t value = 0;
    if (size >= at + 4)
        std::memcpy(&value, data + at, 4);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString s = fuzz::units(data, size);

    QString trimmed = s;
    TrimBlanks(trimmed);
    FUZZ_CHECK(!trimmed.startsWith(u' ') && !trimmed.endsWith(u' '));
    FUZZ_CHECK(s.contains(trimmed));
    FUZZ_CHECK(TrimmedBlanks(trimmed) == trimmed);
    // Only U+0020 counts as a blank: tabs and other spaces stay.
    FUZZ_CHECK(QString(s).remove(u' ') == QString(trimmed).remove(u' '));

    QString upper = s;
    UpperCaseCyr(upper);
    FUZZ_CHECK(upper.size() == s.size());
    FUZZ_CHECK(UpperCasedCyr(upper) == upper);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode(), u = upper.at(i).unicode();
        if ((c >= u'а' && c <= u'я') || (c >= u'a' && c <= u'z'))
            FUZZ_CHECK(u == c - 0x20);
        else if (c == u'ё')
            FUZZ_CHECK(u == u'Ё');
        else
            FUZZ_CHECK(u == c);
    }

    const int width = intAt(data, size, 0) % 300;
    const QChar fill = s.isEmpty() ? QChar(u'*') : s.at(0);
    for (const bool atRight : {false, true}) {
        QString padded = s.left(300);
        const qsizetype before = padded.size();
        PadToWidth(padded, fill, width, atRight);
        // Padding only adds, up to the width; a width past the 255 limit pads nothing.
        const qsizetype expected = width > 255 || before >= width ? before : width;
        FUZZ_CHECK(padded.size() == expected);
        FUZZ_CHECK(atRight ? padded.startsWith(s.left(300)) : padded.endsWith(s.left(300)));
    }
    FUZZ_CHECK(RepeatChar(fill, width).size() == std::clamp(width, 0, 255));

    const int t = intAt(data, size, 0), g = intAt(data, size, 4), sg = intAt(data, size, 8), d = intAt(data, size, 12);
    const QString group = MakeGroupId(t, g), subgroup = MakeSubgroupId(t, g, sg), document = MakeDocumentId(t, g, sg, d);
    FUZZ_CHECK(subgroup.startsWith(group));
    FUZZ_CHECK(document.startsWith(subgroup));
    // Every code takes its fixed width, whatever the number, so identifiers sort as their codes.
    FUZZ_CHECK(group.size() == 10 && subgroup.size() == 15 && document.size() == 21);
    if (d >= 0 && d <= 99999)
        FUZZ_CHECK(document.endsWith(QString::number(d).rightJustified(5, u'0') + u':'));
    if (t > 9999 && g >= 0 && g <= 9999)
        FUZZ_CHECK(group.startsWith(QStringLiteral("9999:")));
    const QString member = MakeMemberId(t, s);
    FUZZ_CHECK(member.endsWith(trimmed));
    return 0;
}
