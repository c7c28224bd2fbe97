/*
 * Cuts a text into runs of letters and digits and reduces them to the terms that the index stores
 * and queries look up. Stemmer::words finds the runs; a plain word goes through plainWord and
 * stemPlain, another through normalizedWord and stem, and both ways must give the same term for
 * the same word. The word's script picks the stemmer, and a word of mixed script or with a digit
 * stays unstemmed. Both ways share the libstemmer objects in Impl, whose result buffer the next
 * call overwrites, so one Stemmer must not serve two threads at once.
 */
#include "search/stemming.h"

#include "util/win1251.h"

#include <libstemmer.h>

using namespace Qt::StringLiterals;

namespace fulltext {

namespace {

// Longer runs of letters are not words anyone searches for (base64, hashes).
constexpr qsizetype kMaxWordLength = 64;

// Digits count as word characters and punctuation does not, so "акт-5" gives two words. ё lies
// outside the range and is answered by isLetterOrNumber.
bool isWordChar(QChar c)
{
    // The Russian letters first: the Unicode tables answer everything else.
    return (c.unicode() >= 0x0410 && c.unicode() <= 0x044F) || c.isLetterOrNumber();
}

enum class Script
{
    Cyrillic,
    Latin,
    Other
};

Script scriptOf(QStringView word)
{
    bool cyrillic = false;
    bool latin = false;
    for (QChar c : word) {
        if (c.isDigit())
            return Script::Other;
        if (c.script() == QChar::Script_Cyrillic)
            cyrillic = true;
        else if (c.script() == QChar::Script_Latin)
            latin = true;
        else
            return Script::Other;
    }
    // Equal flags mean both scripts in one word, or an empty word; neither has a stemmer.
    if (cyrillic == latin)
        return Script::Other;
    return cyrillic ? Script::Cyrillic : Script::Latin;
}

// A word of ASCII and the basic Cyrillic letters, as most words of a Russian office's texts are,
// lower-cased (ё as е) straight into UTF-8 for the stemmer: the same as normalizedWord and
// scriptOf give, without the strings and table lookups of the general way. False for any other
// word, which goes the general way.
struct PlainWord
{
    // Room for the 64 UTF-16 units plainWord accepts, at two bytes each at most. This 64, the one
    // in plainWord and kMaxWordLength belong together.
    char utf8[2 * 64];
    int size = 0;
    Script script = Script::Other;
};

bool plainWord(QStringView word, PlainWord& out)
{
    if (word.size() > 64)
        return false;
    bool cyrillic = false, latin = false, digit = false;
    int n = 0;
    for (QChar c : word) {
        char16_t u = c.unicode();
        if (u < 0x80) {
            if (u >= u'A' && u <= u'Z')
                u += 0x20;
            if (u >= u'a' && u <= u'z')
                latin = true;
            else if (u >= u'0' && u <= u'9')
                digit = true;
            else
                return false;
            out.utf8[n++] = char(u);
            continue;
        }
        if (u >= 0x0410 && u <= 0x042F) // А..Я
            u += 0x20;
        else if (u == 0x0401 || u == 0x0451) // Ё, ё
            u = 0x0435;
        else if (u < 0x0430 || u > 0x044F)
            return false;
        cyrillic = true;
        // Two-byte UTF-8: д, 0x0434, becomes 0xD0 0xB4.
        out.utf8[n++] = char(0xC0 | (u >> 6));
        out.utf8[n++] = char(0x80 | (u & 0x3F));
    }
    out.size = n;
    out.script = digit || cyrillic == latin ? Script::Other : cyrillic ? Script::Cyrillic : Script::Latin;
    return true;
}

} // namespace

struct Stemmer::Impl
{
    sb_stemmer* russian = sb_stemmer_new("russian", "UTF_8");
    sb_stemmer* english = sb_stemmer_new("english", "UTF_8");
    QString stemPlain(const PlainWord& word) const
    {
        sb_stemmer* stemmer = word.script == Script::Cyrillic ? russian
                              : word.script == Script::Latin  ? english
                                                              : nullptr;
        // The result lies in the stemmer's own buffer, so it is copied into a QString before the
        // next call. Without a stemmer or a result the lower-cased word itself is the term.
        const sb_symbol* out =
            stemmer ? sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.utf8), word.size) : nullptr;
        if (!out)
            return QString::fromUtf8(word.utf8, word.size);
        return QString::fromUtf8(reinterpret_cast<const char*>(out), sb_stemmer_length(stemmer));
    }
    ~Impl()
    {
        if (russian)
            sb_stemmer_delete(russian);
        if (english)
            sb_stemmer_delete(english);
    }
};

Stemmer::Stemmer() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, since unique_ptr has to see its destructor.
Stemmer::~Stemmer() = default;

QString normalizedWord(QStringView word)
{
    QString lower = word.toString().toLower();
    // Lower-casing has already turned Ё into ё, so one replacement covers both.
    lower.replace(u'ё', u'е');
    return lower;
}

QString Stemmer::stem(const QString& lowerWord)
{
    sb_stemmer* stemmer = nullptr;
    switch (scriptOf(lowerWord)) {
    case Script::Cyrillic:
        stemmer = m_impl->russian;
        break;
    case Script::Latin:
        stemmer = m_impl->english;
        break;
    case Script::Other:
        return lowerWord;
    }
    if (!stemmer)
        return lowerWord;
    const QByteArray utf8 = lowerWord.toUtf8();
    const sb_symbol* out =
        sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
    if (!out)
        return lowerWord;
    return QString::fromUtf8(reinterpret_cast<const char*>(out), sb_stemmer_length(stemmer));
}

QList<Word> Stemmer::words(QStringView text)
{
    return words(text, {});
}

QList<Word> Stemmer::words(QStringView text, const std::function<bool(const QList<Word>&)>& enough)
{
    QList<Word> out;
    out.reserve(text.size() / 6);
    PlainWord plain;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && !isWordChar(text.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < n && isWordChar(text.at(i)))
            ++i;
        const qsizetype length = i - start;
        // A run that is too long is dropped whole, not cut. Zero length comes up at the end of a
        // text that closes with other characters.
        if (length == 0 || length > kMaxWordLength)
            continue;
        const QStringView word = text.sliced(start, length);
        if (plainWord(word, plain)) {
            // start and length refer to the original text, not to the term: "Акт № 5" gives (0, 3)
            // and (6, 1).
            out.append({start, length, m_impl->stemPlain(plain)});
        } else if (win1251::canEncode(word)) {
            out.append({start, length, stem(normalizedWord(word))});
        } else {
            continue;
        }
        // Asked only after a word was added; that word stays in the result.
        if (enough && enough(out))
            break;
    }
    return out;
}

QStringList Stemmer::terms(QStringView text)
{
    QStringList out;
    for (const Word& word : words(text))
        out << word.term;
    return out;
}

} // namespace fulltext
