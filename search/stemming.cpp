#include "search/stemming.h"

#include "util/win1251.h"

#include <libstemmer.h>

using namespace Qt::StringLiterals;

namespace fulltext {

namespace {

// Longer runs of letters are not words anyone searches for (base64, hashes).
constexpr qsizetype kMaxWordLength = 64;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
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
    if (cyrillic == latin)
        return Script::Other;
    return cyrillic ? Script::Cyrillic : Script::Latin;
}

} // namespace

struct Stemmer::Impl
{
    sb_stemmer* russian = sb_stemmer_new("russian", "UTF_8");
    sb_stemmer* english = sb_stemmer_new("english", "UTF_8");
    ~Impl()
    {
        if (russian)
            sb_stemmer_delete(russian);
        if (english)
            sb_stemmer_delete(english);
    }
};

Stemmer::Stemmer() : m_impl(std::make_unique<Impl>()) {}
Stemmer::~Stemmer() = default;

QString normalizedWord(QStringView word)
{
    QString lower = word.toString().toLower();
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
    QList<Word> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && !isWordChar(text.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < n && isWordChar(text.at(i)))
            ++i;
        const qsizetype length = i - start;
        if (length == 0 || length > kMaxWordLength)
            continue;
        const QStringView word = text.sliced(start, length);
        if (!win1251::canEncode(word))
            continue;
        out.append({start, length, stem(normalizedWord(word))});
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
