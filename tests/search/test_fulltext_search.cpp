// Documents found by what their texts say, the same on SQLite and PostgreSQL: Russian and English
// words in any form, phrases, prefixes, the privacy of private groups, unreadable originals and
// texts written again.
#include "db/fulltextschema.h"
#include "db_fixture.h"
#include "qstringprinter.h"
#include "search/fulltext.h"
#include "util/__Str.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// Each test runs once per backend, filling LISTDOC by plain SQL and the index through a
// fulltext::Index. addDocument makes only the register row, addText also stores a body under that
// row's VELT_ID, and found turns a query into the sorted IDTHISFULL values of its hits. The row
// has to come first, because the id a text is stored under is read back from it.
class FullTextSearch : public velt_test::DbTest
{
protected:
    qint64 addDocument(const QString& id, const QString& name, int privateGroup = 0, const QString& date = {})
    {
        QSqlQuery query(db().sql());
        query.prepare(
            u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, CODEGRPPRIVATE, DATEREG) VALUES (?, ?, ?, ?, ?)"_s);
        query.addBindValue(++m_code);
        query.addBindValue(name);
        query.addBindValue(id);
        query.addBindValue(privateGroup);
        // Without a date a null value is bound, so DATEREG is NULL and not an invalid date.
        query.addBindValue(date.isEmpty() ? QVariant() : QVariant(QDateTime::fromString(date, Qt::ISODate)));
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        // VELT_ID is not among the inserted values, so it is looked up by IDTHISFULL; each id must
        // therefore be used once in a test.
        query.prepare(u"SELECT VELT_ID FROM LISTDOC WHERE IDTHISFULL = ?"_s);
        query.addBindValue(id);
        EXPECT_TRUE(query.exec() && query.next());
        return query.value(0).toLongLong();
    }

    qint64 addText(const QString& id, const QString& text, int privateGroup = 0)
    {
        const qint64 docId = addDocument(id, u"Документ "_s + id, privateGroup);
        index().store(docId, id, readText(text));
        return docId;
    }

    // Stands in for a successful extraction, so these tests need no files and no outside tools.
    static textextract::Result readText(const QString& text)
    {
        textextract::Result r;
        r.ok = true;
        r.format = textextract::Format::PlainText;
        r.text = text;
        return r;
    }

    QStringList found(const QString& query, const QString& user = u"SYSDBA"_s)
    {
        QStringList ids;
        for (const fulltext::Hit& hit : index().search(fulltext::parseQuery(query, m_stemmer), user))
            ids << hit.idThisFull;
        // Sorting takes the order of the hits out of the comparison, so expected lists must be
        // written alphabetically. A test of the order itself has to call search() directly.
        ids.sort();
        return ids;
    }

    // Made at the first use and kept to the end of the test, so all storing and searching of one
    // test goes through the same Index.
    fulltext::Index& index()
    {
        if (!m_index)
            m_index = std::make_unique<fulltext::Index>(db());
        return *m_index;
    }

    void fillRegister()
    {
        addText(u"A"_s, u"Договор поставки оборудования. Supply contract for the equipment."_s);
        addText(u"B"_s, u"Приложение к договорам аренды; rental agreements attached."_s);
        // Has both "договору" and "поставки", but in separate sentences: it answers the two words
        // and not the phrase, which only A contains.
        addText(u"C"_s, u"Акт сверки по договору. Сроки поставки нарушены."_s);
        addText(u"D"_s, u"Письмо о ценах. Prices are contracted yearly."_s);
        addText(u"E"_s, u"Счёт-фактура на ОБОРУДОВАНИЕ"_s);
    }

    fulltext::Stemmer m_stemmer;
    std::unique_ptr<fulltext::Index> m_index;
    int m_code = 0;
};

struct QueryCase
{
    const char* query;
    QStringList expected;
};

TEST_P(FullTextSearch, FindsTheSameDocumentsForEachQuery)
{
    fillRegister();
    // Separate words must all be present: "договор поставки" gives A and C, while the quoted
    // phrase also wants them adjacent and in order, leaving A, and reversed it gives nothing.
    // "постав* contract" meets A and C by the prefix, A and D by the word, so A remains.
    // "договора*" is longer than the indexed stem "договор" and is found through its own stem. A
    // query of punctuation alone finds nothing rather than everything.
    const QueryCase cases[] = {
        {"договор", {u"A"_s, u"B"_s, u"C"_s}},
        {"договора", {u"A"_s, u"B"_s, u"C"_s}},
        {"ДОГОВОРАМ", {u"A"_s, u"B"_s, u"C"_s}},
        {"договор поставки", {u"A"_s, u"C"_s}},
        {"\"договор поставки\"", {u"A"_s}},
        {"\"поставки договор\"", {}},
        {"оборудование", {u"A"_s, u"E"_s}},
        {"счет", {u"E"_s}}, // ё and е are one letter to the index
        {"contracts", {u"A"_s, u"D"_s}},
        {"agreement", {u"B"_s}},
        {"догов*", {u"A"_s, u"B"_s, u"C"_s}},
        {"постав* contract", {u"A"_s}},
        {"price*", {u"D"_s}},
        {"договора*", {u"A"_s, u"B"_s, u"C"_s}},
        {"оборудованию*", {u"A"_s, u"E"_s}},
        {"аренда договор", {u"B"_s}},
        {"нет-такого-слова", {}},
        {"\"\" * ,,", {}},
        {"счёт-фактура", {u"E"_s}},
    };
    for (const QueryCase& c : cases)
        EXPECT_EQ(found(QString::fromUtf8(c.query)), c.expected) << c.query;
}

TEST_P(FullTextSearch, APrivateDocumentIsFoundOnlyByMembersOfItsGroup)
{
    addText(u"OPEN"_s, u"Договор купли-продажи"_s);
    // Group 7 makes the document private; OPEN keeps the default 0, which every user below can
    // find.
    addText(u"SECRET"_s, u"Секретный договор"_s, 7);
    exec(u"INSERT INTO GRPPRIVATE (CODE, NAME) VALUES (7, 'Бухгалтерия')"_s);
    QSqlQuery query(db().sql());
    query.prepare(u"INSERT INTO UGRPPRIVATE (NAME, CODEGRP, IDTHIS) VALUES (?, 7, ?)"_s);
    query.addBindValue(u"Иванова"_s);
    query.addBindValue(MakeMemberId(7, u"Иванова"_s));
    ASSERT_TRUE(query.exec());

    // The query is the same for all three users, so only the row in UGRPPRIVATE can make the
    // difference.
    EXPECT_EQ(found(u"договор"_s, u"Иванова"_s), (QStringList{u"OPEN"_s, u"SECRET"_s}));
    EXPECT_EQ(found(u"договор"_s, u"Петров"_s), QStringList{u"OPEN"_s});
    // Administrators are no exception.
    EXPECT_EQ(found(u"договор"_s, u"SYSDBA"_s), QStringList{u"OPEN"_s});
}

TEST_P(FullTextSearch, AnUnreadableOriginalIsNotedAndFoundByNothing)
{
    const qint64 docId = addDocument(u"BROKEN"_s, u"Сломанный"_s);
    textextract::Result broken;
    broken.error = u"pdftotext failed (exit code 1)"_s;
    index().store(docId, u"BROKEN"_s, broken);
    QString note;
    EXPECT_EQ(index().state(docId, &note), schema::kTextUnreadable);
    EXPECT_EQ(note, broken.error);
    // The word searched for stands in the document's name, NAMEDOC, and not in any stored text, so
    // a hit here would mean that names are searched too.
    EXPECT_TRUE(found(u"сломанный"_s).isEmpty());
    EXPECT_EQ(index().pending(false).size(), 0); // it has its entry and is not read again each time
}

// A text of more different words than a tsvector holds (a table of numbers, say) is indexed as
// far as it goes, on both engines alike, and noted as cut.
TEST_P(FullTextSearch, ATextOfMoreWordsThanTheIndexHoldsIsIndexedAsFarAsItGoes)
{
    QString text = u"Начало "_s;
    // Every word is different, since repeating one would add no new term. ш0 to ш149999 come to
    // 788,890 digits and 150,000 letters of two bytes, about 1.09 million bytes in UTF-8, more
    // than the 1 MB PostgreSQL allows a tsvector.
    for (int i = 0; i < 150000; ++i)
        text += u"ш%1 "_s.arg(i);
    text += u"Конец"_s;
    const qint64 docId = addText(u"BIG"_s, text);
    QString note;
    // A cut text still counts as indexed; only the note tells it from a whole one.
    EXPECT_EQ(index().state(docId, &note), schema::kTextIndexed);
    EXPECT_EQ(note, u"truncated"_s);
    EXPECT_EQ(found(u"начало"_s), QStringList{u"BIG"_s});
    // The last word lies past the cut. SQLite must miss it as well, or the same search would
    // answer differently on the two engines.
    EXPECT_TRUE(found(u"конец"_s).isEmpty());
}

TEST_P(FullTextSearch, AWrittenBackTextReplacesWhatIsFound)
{
    const qint64 docId = addText(u"X"_s, u"Черновик договора"_s);
    ASSERT_EQ(found(u"черновик"_s), QStringList{u"X"_s});
    // Storing again under the same VELT_ID must replace the entry: the old word stops matching,
    // and DOCTEXT still has one row, not two.
    index().store(docId, u"X"_s, readText(u"Подписанный договор"_s));
    EXPECT_TRUE(found(u"черновик"_s).isEmpty());
    EXPECT_EQ(found(u"подписанный"_s), QStringList{u"X"_s});
    EXPECT_EQ(count(u"DOCTEXT"_s), 1);
}

TEST_P(FullTextSearch, ADeletedDocumentTakesItsTextAlong)
{
    addText(u"GONE"_s, u"Уничтоженный договор"_s);
    addText(u"KEPT"_s, u"Оставленный договор"_s);
    // The row goes by plain SQL and nothing tells the Index, so the stored text has to disappear
    // along with the LISTDOC row.
    exec(u"DELETE FROM LISTDOC WHERE IDTHISFULL = 'GONE'"_s);
    EXPECT_EQ(found(u"договор"_s), QStringList{u"KEPT"_s});
    EXPECT_EQ(count(u"DOCTEXT"_s), 1);
    // On SQLite the DOCTEXT_FTS entries are counted separately, because one left behind there
    // would not show in the count of DOCTEXT.
    if (isSqlite()) {
        EXPECT_EQ(count(u"DOCTEXT_FTS"_s), 1);
    }
}

TEST_P(FullTextSearch, PendingListsDocumentsWithoutAnEntry)
{
    addText(u"DONE"_s, u"текст"_s);
    addDocument(u"TODO"_s, u"Новый"_s);
    const QList<fulltext::Pending> missing = index().pending(false);
    // Stops the test here when the list is empty, since first() needs an element.
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing.first().idThisFull, u"TODO"_s);
    EXPECT_EQ(index().pending(true).size(), 2);
}

TEST_P(FullTextSearch, TextOutsideWindows1251IsKept)
{
    addText(u"MIX"_s, u"Договор 合同 о поставке 🖋 signed"_s);
    EXPECT_EQ(found(u"поставки signed"_s), QStringList{u"MIX"_s});
    // A word with no letters in Windows-1251 gives no term, so this query is left empty and finds
    // nothing, although the words around it in the same text are found.
    EXPECT_EQ(found(u"合同"_s), QStringList{});
}

TEST_P(FullTextSearch, NewerDocumentsComeFirst)
{
    // Added as OLD, NEW, MID, so neither the order of insertion, nor its reverse, nor the alphabet
    // gives the expected result. The texts are identical, which leaves the date to decide.
    for (const auto& [id, date] : {std::pair{u"OLD"_s, u"2001-02-03T10:00:00"_s},
                                   {u"NEW"_s, u"2024-05-06T09:00:00"_s},
                                   {u"MID"_s, u"2010-01-01T00:00:00"_s}}) {
        const qint64 docId = addDocument(id, id, 0, date);
        index().store(docId, id, readText(u"протокол"_s));
    }
    QStringList order;
    // Not through found(), which would sort the order away.
    for (const fulltext::Hit& hit : index().search(fulltext::parseQuery(u"протоколы"_s, m_stemmer), u"SYSDBA"_s))
        order << hit.idThisFull;
    EXPECT_EQ(order, (QStringList{u"NEW"_s, u"MID"_s, u"OLD"_s}));
}

INSTANTIATE_TEST_SUITE_P(Backends, FullTextSearch,
                         ::testing::Values(InstallationSettings::Backend::SQLite,
                                           InstallationSettings::Backend::PostgreSQL),
                         velt_test::backendName);

TEST(Snippet, MarksTheWordsFoundInTheirOwnForm)
{
    fulltext::Stemmer stemmer;
    const QString body = u"Стороны заключили настоящий договор.\nПредмет договора: поставка оборудования."_s;
    const fulltext::Snippet s =
        fulltext::makeSnippet(body, fulltext::parseQuery(u"договоры поставки"_s, stemmer), stemmer, 3);
    QStringList marked;
    // A mark is a start and a length within s.text, not within the body, so it must be cut out of
    // the snippet.
    for (const auto& [start, length] : s.marks)
        marked << s.text.mid(start, length);
    // The query's "договоры" and "поставки" match by stem, while the marks cover the words as the
    // body writes them. Every match in the snippet is marked, not just the first.
    EXPECT_EQ(marked, (QStringList{u"договор"_s, u"договора"_s, u"поставка"_s}));
    EXPECT_FALSE(s.text.contains(u'\n'));
}

// Where the words found stand decides what is around them: at the very end of a body, a phrase is
// still found and marked; early in a long body, the snippet stops a few words after them.
TEST(Snippet, IsTheWordsAroundTheFirstMatchWhereverItStands)
{
    fulltext::Stemmer stemmer;
    // Puts 30,000 characters (5000 times six) before or after the words searched for.
    QString filler;
    for (int i = 0; i < 5000; ++i)
        filler += u"слово "_s;
    struct Case
    {
        QString body;
        QString query;
        QString text;
        QStringList marked;
    };
    // With 3 as the context, the first snippet has three words before the match and the second has
    // six after it. An ellipsis stands only on the side where text was left out, and a phrase gets
    // one mark, not one per word. When nothing matches, the short body comes back whole with no
    // marks.
    const QList<Case> cases{
        {filler + u"акт сверки"_s, u"\"акт сверки\""_s, u"… слово слово слово акт сверки"_s, {u"акт сверки"_s}},
        {u"Договор поставки "_s + filler,
         u"поставка"_s,
         u"Договор поставки слово слово слово слово слово слово …"_s,
         {u"поставки"_s}},
        {u"Нет такого"_s, u"договор"_s, u"Нет такого"_s, {}},
    };
    for (const Case& c : cases) {
        const fulltext::Snippet s = fulltext::makeSnippet(c.body, fulltext::parseQuery(c.query, stemmer), stemmer, 3);
        QStringList marked;
        for (const auto& [start, length] : s.marks)
            marked << s.text.mid(start, length);
        EXPECT_EQ(s.text, c.text) << c.query.toStdString();
        EXPECT_EQ(marked, c.marked) << c.query.toStdString();
    }
}

TEST(QueryText, IsTheSameTermsForBothEngines)
{
    fulltext::Stemmer stemmer;
    const fulltext::Query q = fulltext::parseQuery(u"Договорам \"акт сверки\" постав* догов*"_s, stemmer);
    // A plain word becomes its stem. A prefix is searched as typed or as its exact stem, because
    // the index holds stems: a typed "постав" also accepts the term "поста", which is shorter than
    // the prefix and could not match it.
    EXPECT_EQ(fulltext::fts5Expression(q),
              u"\"договор\" AND \"акт сверк\" AND (\"постав\" * OR \"поста\") AND (\"догов\" * OR \"дог\")"_s);
    // The same terms and alternatives in tsquery form: <-> asks for neighbouring words as the
    // quoted phrase does, and :* marks a prefix.
    EXPECT_EQ(fulltext::tsqueryExpression(q),
              u"'договор' & ('акт' <-> 'сверк') & ('постав':* | 'поста') & ('догов':* | 'дог')"_s);
}

} // namespace
