/*
 * Trims, upper-cases and pads text, and builds identifiers from zero-padded codes, each followed
 * by a colon. The longer identifiers extend the shorter ones, so a group's identifier is the
 * prefix of those of its subgroups and documents. The reference forms change the caller's string;
 * the value forms wrap them and return the result.
 */
#include "util/__Str.h"

#include <algorithm>

namespace {

constexpr QChar kBlank = u' ';
constexpr int kMaxRun = 255;
constexpr int kMaxClassifierCode = 9999;
constexpr int kMaxDocumentCode = 99999;

// Keeps a code within its field: 12345 becomes 9999, where ZeroPadded alone would cut it to
// "1234". Negative codes pass unchanged.
int clampCode(int code, int limit)
{
    return code > limit ? limit : code;
}

} // namespace

void TrimTrailingBlanks(QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == kBlank)
        --n;
    s.truncate(n);
}

void TrimLeadingBlanks(QString& s)
{
    qsizetype n = 0;
    while (n < s.size() && s[n] == kBlank)
        ++n;
    s.remove(0, n);
}

void TrimBlanks(QString& s)
{
    TrimTrailingBlanks(s);
    TrimLeadingBlanks(s);
}

void UpperCaseCyrChar(QChar& c)
{
    const char16_t u = c.unicode();
    // In Unicode а–я stand 0x20 above their capitals, just as a–z do; ё lies outside that run and
    // needs its own case.
    if (u >= u'а' && u <= u'я')
        c = QChar(char16_t(u - 0x20));
    else if (u == u'ё')
        c = QChar(u'Ё');
    else if (u >= u'a' && u <= u'z')
        c = QChar(char16_t(u - 0x20));
}

void UpperCaseCyr(QString& s)
{
    // Only characters that change are written, so a text already in capitals is not detached.
    for (qsizetype i = 0; i < s.size(); ++i) {
        QChar c = s.at(i);
        UpperCaseCyrChar(c);
        if (c != s.at(i))
            s[i] = c;
    }
}

QString RepeatChar(QChar c, int n)
{
    if (n <= 0)
        return {};
    return QString(std::min(n, kMaxRun), c);
}

void PadToWidth(QString& s, QChar c, int w, bool atRight)
{
    // A width above 255 leaves the text as it is, not partly padded.
    if (w > kMaxRun || s.size() >= w)
        return;
    const QString pad = RepeatChar(c, int(w - s.size()));
    if (atRight)
        s.append(pad);
    else
        s.prepend(pad);
}

QString ZeroPadded(int n, int w)
{
    // The usual case, a code that fits its width, digit by digit: the identifiers of every row are
    // made of these.
    if (n >= 0 && w > 0 && w <= 9) {
        QString text(w, u'0');
        QChar* digit = text.data() + w;
        int rest = n;
        for (int i = 0; i < w; ++i, rest /= 10)
            *--digit = QChar(u'0' + rest % 10);
        // A remainder means n has more than w digits, so this text is dropped. For 42 and width 4
        // the loop writes 2, 4, 0, 0 from the right, giving "0042".
        if (rest == 0)
            return text;
    }
    // Negative numbers, numbers too long for w and widths outside 1 to 9 come here. The first w
    // characters are kept, and the sign counts as one: -5 in width 4 gives "00-5".
    QString text = QString::number(n);
    if (text.size() > w)
        text.truncate(std::max(w, 0));
    PadToWidth(text, u'0', w, false);
    return text;
}

QString MakeMemberId(int c, QString name)
{
    TrimBlanks(name);
    return ZeroPadded(clampCode(c, kMaxClassifierCode), 4) + u':' + name;
}

QString MakeGroupId(int t, int g)
{
    return ZeroPadded(clampCode(t, kMaxClassifierCode), 4) + u':' + ZeroPadded(clampCode(g, kMaxClassifierCode), 4) +
           u':';
}

QString MakeSubgroupId(int t, int g, int s)
{
    return MakeGroupId(t, g) + ZeroPadded(clampCode(s, kMaxClassifierCode), 4) + u':';
}

QString MakeDocumentId(int t, int g, int s, int d)
{
    // The document code has five digits, the others four: 1, 2, 3, 45 give
    // "0001:0002:0003:00045:".
    return MakeSubgroupId(t, g, s) + ZeroPadded(clampCode(d, kMaxDocumentCode), 5) + u':';
}

QString TrimmedBlanks(QString s)
{
    TrimBlanks(s);
    return s;
}

QString UpperCasedCyr(QString s)
{
    UpperCaseCyr(s);
    return s;
}
