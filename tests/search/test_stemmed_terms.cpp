// The terms of a text are the stems of its words lower-cased, whichever way the stemmer takes to
// them: the common words of ASCII and Russian letters go a short way of their own, every other
// word the general one, and both must give the index the same term.
#include "qstringprinter.h"
#include "search/stemming.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(StemmedTerms, EveryWordGivesTheTermOfItsLowerCasedForm)
{
    const QStringList words{
        u"Договора"_s, u"ДОГОВОРАМ"_s,    u"договор"_s,      u"Ёлки"_s,     u"счёт"_s,
        u"СЧЁТ"_s,     u"Contracts"_s,    u"SUPPLIER"_s,     u"delivery"_s, u"2024"_s,
        u"15мая"_s,    u"Ёж2"_s,          u"abc123"_s,       u"Москва2"_s,  u"Mосква"_s, // a Latin M among Cyrillic
        u"Ґанок"_s,    u"Їжак"_s,         u"Ўзбек"_s,        u"µm"_s,       u"я"_s,
        u"I"_s,        QString(64, u'Ж'), QString(64, u'z'),
    };
    fulltext::Stemmer stemmer;
    for (const QString& word : words) {
        const QList<fulltext::Word> found = stemmer.words(u"«"_s + word + u"», "_s);
        ASSERT_EQ(found.size(), 1) << word.toStdString();
        EXPECT_EQ(found.first().start, 1) << word.toStdString();
        EXPECT_EQ(found.first().length, word.size()) << word.toStdString();
        EXPECT_EQ(found.first().term, stemmer.stem(fulltext::normalizedWord(word))) << word.toStdString();
    }
    // Words Windows-1251 has no letters for, and runs too long to be words, are left out.
    for (const QString& word : {u"Café"_s, u"Straße"_s, u"ΣΟΦΊΑ"_s, u"Ѐтот"_s, QString(65, u'Ж'), QString(65, u'z')})
        EXPECT_TRUE(stemmer.words(word).isEmpty()) << word.toStdString();
}

TEST(StemmedTerms, KnownStemsOfRussianAndEnglishWords)
{
    fulltext::Stemmer stemmer;
    EXPECT_EQ(stemmer.terms(u"Договорами ПОСТАВКИ, счёт; contracts Delivered 2024 №15"_s),
              (QStringList{u"договор"_s, u"поставк"_s, u"счет"_s, u"contract"_s, u"deliv"_s, u"2024"_s, u"15"_s}));
}

} // namespace
