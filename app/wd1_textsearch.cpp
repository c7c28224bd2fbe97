#include "app/prompter.h"
#include "app/textindexer.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/textsearch.h"
#include "search/fulltext.h"
#include "util/datetimetext.h"

#include <QSqlQuery>
#include <QTabWidget>
#include <QVariant>

using namespace Qt::StringLiterals;

// Full-text search of the originals' contents: the dialog lists what the current user may see,
// and a chosen document is shown in the list as it is open (the classifier or the whole list).

namespace {

// The list shows the first ones; a query that finds more wants more words.
constexpr int kMaxRows = 200;

QString placeOf(const fulltext::Hit& hit)
{
    return QStringList{hit.topicName.trimmed(), hit.groupName.trimmed(), hit.subGroupName.trimmed()}.join(u" / "_s);
}

} // namespace

void TForm1::NTextSearchClick()
{
    PostPendingEdits();
    const QString user = m_state.CurrentUserName;
    TextSearchDialog dialog(
        [this, user](const QString& text) {
            TextSearchResult found;
            QList<TextSearchRow>& rows = found.rows;
            // The dialog's own buttons are no entry point of the window's error box: a failed
            // search is shown here and leaves the list empty.
            try {
                fulltext::Stemmer stemmer;
                const fulltext::Query query = fulltext::parseQuery(text, stemmer);
                found.noWords = query.isEmpty();
                fulltext::Index index(m_database);
                QList<fulltext::Hit> hits = index.search(query, user, kMaxRows + 1);
                found.more = hits.size() > kMaxRows;
                if (found.more)
                    hits.resize(kMaxRows);
                for (const fulltext::Hit& hit : std::as_const(hits)) {
                    const fulltext::Snippet snippet = fulltext::makeSnippet(index.body(hit.docId), query, stemmer);
                    rows.append({hit.idThisFull, hit.nameDoc.trimmed(), placeOf(hit),
                                 hit.dateReg.isValid() ? DateText(hit.dateReg) : QString(),
                                 snippetHtml(snippet.text, snippet.marks)});
                }
            } catch (const EDatabaseError& e) {
                m_env.prompter.errorBox(e.message());
                found = {};
            }
            return found;
        },
        this);
    if (m_env.prompter.runModal(dialog) != QDialog::Accepted || dialog.chosenId().isEmpty())
        return;
    GoToDocument(dialog.chosenId());
}

bool TForm1::GoToDocument(const QString& idThisFull)
{
    if (TN1->currentIndex() != 0) {
        TN1->setCurrentIndex(0);
        if (TN1->currentIndex() != 0)
            return false; // the page change was refused, with its own message
    }
    QSqlQuery query(m_database.sql());
    m_database.prepare(query,
                       u"SELECT NAMEDOCFIND, CODETOPIC, IDGROUP, IDSUBGROUP FROM LISTDOC WHERE IDTHISFULL = ?"_s);
    query.addBindValue(idThisFull);
    m_database.execute(query);
    if (!query.next())
        return false;
    const QString nameDocFind = query.value(0).toString();
    const int topic = query.value(1).toInt();
    const QString group = query.value(2).toString();
    const QString subgroup = query.value(3).toString();
    query.finish();
    if (!TableDoc->active())
        return false;
    bool found = false;
    withDocumentLocationHeld([&] {
        if (WholeListMode) {
            // The whole list is in name order: among the documents of one name, the one found.
            if (TableDoc->findKey(nameDocFind)) {
                while (!TableDoc->eof() && TableDoc->fieldByName(u"NAMEDOCFIND"_s).asString() == nameDocFind) {
                    if (TableDoc->fieldByName(u"IDTHISFULL"_s).asString() == idThisFull) {
                        found = true;
                        break;
                    }
                    TableDoc->next();
                }
            }
        } else {
            m_state.CodeTopStart = topic;
            m_state.idGrpStart = group;
            m_state.idSGrpStart = subgroup;
            m_state.idDocStart = idThisFull;
            RestoreClassifierPosition();
            found = TableDoc->hasCurrentRow() && TableDoc->fieldByName(u"IDTHISFULL"_s).asString() == idThisFull;
        }
    });
    DBGrid4->setFocus();
    return found;
}
