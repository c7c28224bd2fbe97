/*
 * Shows a query line above a list of found documents and hands back the id of the one picked.
 * find() passes the line's text to the Search function given to the constructor and turns the
 * returned rows into tree items, with the id stored in the item and the snippet drawn by a label.
 * choose() takes the id back out of the picked item and accepts the dialog, after which chosenId()
 * holds it for the caller. snippetHtml() needs no dialog: it turns plain text and marked ranges
 * into the markup such a label draws.
 */
#include "dialogs/textsearch.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Where an item of the list keeps its document's id, in column 0: find() writes it and choose()
// reads it.
constexpr int kIdRole = Qt::UserRole;
}

QString snippetHtml(const QString& text, const QList<std::pair<qsizetype, qsizetype>>& marks)
{
    // Each piece is escaped on its own, because escaping the whole text first would shift the
    // offsets in marks. For "a<b c" with the mark {2, 1}, "a<" is escaped, "b" becomes bold and "
    // c" follows.
    QString html;
    qsizetype at = 0;
    for (const auto& [start, length] : marks) {
        // Marks have to come in ascending order: one that overlaps the mark before it or runs past
        // the text is skipped, and its characters come out plain.
        if (start < at || start + length > text.size())
            continue;
        html += text.mid(at, start - at).toHtmlEscaped();
        html += u"<b>"_s + text.mid(start, length).toHtmlEscaped() + u"</b>"_s;
        at = start + length;
    }
    return html + text.mid(at).toHtmlEscaped();
}

TextSearchDialog::TextSearchDialog(Search search, QWidget* parent) : QDialog(parent), m_search(std::move(search))
{
    setObjectName(u"TextSearchDialog"_s);
    setWindowTitle(u"Поиск по содержимому"_s);
    resize(900, 500);

    auto* layout = new QVBoxLayout(this);
    auto* line = new QHBoxLayout;
    auto* prompt = new QLabel(u"Слова из текста документа:"_s, this);
    EditQuery = new QLineEdit(this);
    EditQuery->setObjectName(u"EditQuery"_s);
    EditQuery->setToolTip(u"Все слова должны встретиться в тексте; \"слова в кавычках\" — фраза; догов* — "
                          "начало слова"_s);
    prompt->setBuddy(EditQuery);
    ButtonFind = new QPushButton(u"Найти"_s, this);
    ButtonFind->setObjectName(u"ButtonFind"_s);
    // Enter belongs to the query line and the list, not to a default button.
    ButtonFind->setAutoDefault(false);
    line->addWidget(prompt);
    line->addWidget(EditQuery, 1);
    line->addWidget(ButtonFind);
    layout->addLayout(line);

    ListResults = new QTreeWidget(this);
    ListResults->setObjectName(u"ListResults"_s);
    ListResults->setRootIsDecorated(false);
    ListResults->setUniformRowHeights(true);
    ListResults->setHeaderLabels(
        {u"Документ"_s, u"Раздел / Группа / Подгруппа"_s, u"Дата регистрации"_s, u"Фрагмент текста"_s});
    ListResults->header()->setStretchLastSection(true);
    ListResults->setColumnWidth(0, 220);
    ListResults->setColumnWidth(1, 220);
    ListResults->setColumnWidth(2, 110);
    layout->addWidget(ListResults, 1);

    LabelCount = new QLabel(this);
    LabelCount->setObjectName(u"LabelCount"_s);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(u"Закрыть"_s);
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelCount, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(EditQuery, &QLineEdit::returnPressed, this, &TextSearchDialog::find);
    connect(ButtonFind, &QPushButton::clicked, this, &TextSearchDialog::find);
    connect(ListResults, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { choose(item); });
    // A double click may also raise itemActivated, depending on the platform, so choose() has to
    // bear two calls for one pick.
    connect(ListResults, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { choose(item); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TextSearchDialog::find()
{
    ListResults->clear();
    const TextSearchResult found = m_search(EditQuery->text());
    m_rows = found.rows;
    for (const TextSearchRow& row : std::as_const(m_rows)) {
        auto* item = new QTreeWidgetItem(ListResults, {row.name, row.place, row.date, QString()});
        item->setData(0, kIdRole, row.idThisFull);
        // The label belongs to the list, which deletes it when the next find() clears the items.
        auto* snippet = new QLabel(row.snippetHtml, ListResults);
        snippet->setTextFormat(Qt::RichText);
        snippet->setObjectName(u"Snippet"_s);
        ListResults->setItemWidget(item, 3, snippet);
    }
    if (found.noWords)
        LabelCount->setText(u"В запросе нет слов для поиска"_s);
    else if (m_rows.isEmpty())
        LabelCount->setText(u"Ничего не найдено"_s);
    else if (found.more)
        LabelCount->setText(u"Показаны первые %1 найденных документов: уточните запрос"_s.arg(m_rows.size()));
    else
        LabelCount->setText(u"Найдено документов: %1"_s.arg(m_rows.size()));
    // With the focus on the first row, a second Enter opens the best placed document; with nothing
    // found, the focus stays where it was for another try.
    if (!m_rows.isEmpty()) {
        ListResults->setCurrentItem(ListResults->topLevelItem(0));
        ListResults->setFocus();
    }
}

void TextSearchDialog::choose(QTreeWidgetItem* item)
{
    if (!item || !m_chosen.isEmpty())
        return;
    m_chosen = item->data(0, kIdRole).toString();
    accept();
}
