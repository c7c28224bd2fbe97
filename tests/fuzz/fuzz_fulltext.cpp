// The full-text search's handling of outside input: the bytes of a plain-text original, an
// Office Open XML or OpenDocument package as a file, and a query typed into the dialog or given
// to velt-admin search.

#include "search/fulltext.h"
#include "search/stemming.h"
#include "search/textextract.h"
#include "tests/fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {

bool onlyLettersAndDigits(const QString& term)
{
    if (term.isEmpty())
        return false;
    for (QChar c : term)
        if (!c.isLetterOrNumber())
            return false;
    return true;
}

// A query never puts anything into the engines' expressions but its own words.
void checkQuery(const QString& typed, fulltext::Stemmer& stemmer)
{
    const fulltext::Query query = fulltext::parseQuery(typed, stemmer);
    for (const fulltext::QueryItem& item : query.items) {
        FUZZ_CHECK(!item.terms.isEmpty());
        for (const QString& term : item.terms)
            FUZZ_CHECK(onlyLettersAndDigits(term));
        FUZZ_CHECK(item.stemAlternative.isEmpty() || onlyLettersAndDigits(item.stemAlternative));
    }
    if (query.isEmpty())
        return;
    FUZZ_CHECK(fulltext::fts5Expression(query).count(u'"') == 2 * (query.items.size() + [&] {
                                                                  qsizetype n = 0;
                                                                  for (const fulltext::QueryItem& item : query.items)
                                                                      n += item.stemAlternative.isEmpty() ? 0 : 1;
                                                                  return n;
                                                              }()));
    FUZZ_CHECK(!fulltext::tsqueryExpression(query).contains(u'\\'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fulltext::Stemmer stemmer;
    const QByteArray raw = fuzz::bytes(data, size);

    // A plain-text original: the words found lie inside the text, their terms are letters and digits.
    const QString text = textextract::decodePlainText(raw);
    for (const fulltext::Word& word : stemmer.words(text)) {
        FUZZ_CHECK(word.start >= 0 && word.length > 0 && word.start + word.length <= text.size());
        FUZZ_CHECK(onlyLettersAndDigits(word.term));
        // The short way for the common letters gives the term the general way gives.
        FUZZ_CHECK(word.term == stemmer.stem(fulltext::normalizedWord(text.sliced(word.start, word.length))));
    }
    const QString stored = fulltext::storableText(text);
    FUZZ_CHECK(!stored.contains(QChar(u'\0')));

    // A query of the same bytes, and the snippet of the text for it: marks lie inside the snippet.
    const QString typed = fuzz::text(data, std::min<size_t>(size, 512));
    checkQuery(typed, stemmer);
    const fulltext::Snippet snippet = fulltext::makeSnippet(stored, fulltext::parseQuery(typed, stemmer), stemmer);
    for (const auto& [start, length] : snippet.marks)
        FUZZ_CHECK(start >= 0 && length > 0 && start + length <= snippet.text.size());

    // The same bytes as a package: read or refused with a reason, never more text than the limit.
    static const QString folder = QDir::tempPath() + QStringLiteral("/velt-fuzz-fulltext-%1").arg(::getpid());
    static const bool made = QDir().mkpath(folder);
    FUZZ_CHECK(made);
    for (const char* name : {"/doc.docx", "/doc.odt"}) {
        const QString path = folder + QString::fromLatin1(name);
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(raw);
        file.close();
        textextract::Limits limits;
        limits.maxChars = 4096;
        limits.maxZipEntryBytes = 1 << 20;
        const textextract::Result r = textextract::extract(path, limits);
        FUZZ_CHECK(r.ok || !r.error.isEmpty());
        FUZZ_CHECK(r.text.size() <= limits.maxChars);
    }
    return 0;
}
