#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Words of a text and their Snowball stems (libstemmer: Russian for Cyrillic words, English for
// Latin ones). velt stems on its own side for both database engines, so that SQLite and
// PostgreSQL index and look up the very same terms.
namespace fulltext {

struct Word
{
    qsizetype start = 0; // in the text
    qsizetype length = 0;
    QString term; // the stem, lower case, ё as е
};

class Stemmer final
{
public:
    Stemmer();
    ~Stemmer();
    Stemmer(const Stemmer&) = delete;
    Stemmer& operator=(const Stemmer&) = delete;

    // A lower-cased word's stem; words of other scripts or with digits are kept as they are.
    QString stem(const QString& lowerWord);
    // Every word of text in order. Words that Windows-1251 cannot hold are left out, since the
    // PostgreSQL database could not keep their terms.
    QList<Word> words(QStringView text);
    // The same, stopped as soon as enough(the words so far) says so after a word.
    QList<Word> words(QStringView text, const std::function<bool(const QList<Word>&)>& enough);
    QStringList terms(QStringView text);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Lower case as the index keeps it: Unicode lower case, ё → е.
QString normalizedWord(QStringView word);

} // namespace fulltext
