#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// One document found, as the list shows it.
struct TextSearchRow
{
    QString idThisFull;
    QString name;
    QString place; // "раздел / группа / подгруппа"
    QString date;
    QString snippetHtml; // the words found in <b>
};

// What a query found: the rows shown, whether there were more than those, and whether the query
// held any word to look for at all.
struct TextSearchResult
{
    QList<TextSearchRow> rows;
    bool more = false;
    bool noWords = false;
};

// "Поиск по содержимому": a query line and the documents whose texts match. Enter or a double
// click on a row closes the dialog with that document chosen.
class TextSearchDialog final : public QDialog
{
public:
    using Search = std::function<TextSearchResult(const QString& query)>;

    explicit TextSearchDialog(Search search, QWidget* parent = nullptr);

    // Runs the query of the query line (also what Enter there does).
    void find();
    // The document chosen, empty when none.
    QString chosenId() const { return m_chosen; }

    QLineEdit* EditQuery = nullptr;
    QPushButton* ButtonFind = nullptr;
    QTreeWidget* ListResults = nullptr;
    QLabel* LabelCount = nullptr;

private:
    void choose(QTreeWidgetItem* item);

    Search m_search;
    QList<TextSearchRow> m_rows;
    QString m_chosen;
};

// The snippet's text with its marked ranges in bold, everything else escaped.
QString snippetHtml(const QString& text, const QList<std::pair<qsizetype, qsizetype>>& marks);
