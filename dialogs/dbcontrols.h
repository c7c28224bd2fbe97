#pragma once

#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QTableView>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QRadioButton;
class QToolButton;
class TTable;
class TTableModel;

// Runs a command on behalf of a control: the window's wrapper that shows refusals and database
// errors in the error box.
using ControlGuard = std::function<void(const std::function<void()>&)>;

// A grid over a table component. Edits go through the component; Insert (or Down past the last
// row) begins a new row, Ctrl+Delete deletes the current one after the grid's own question. When
// the focus leaves the grid an untouched new row is dropped and exited() is emitted. The model holds
// a window of the rows: scrolling to the top, or Up and Page Up on its first rows, read the rows
// before it; Ctrl+Home and Ctrl+End go to the first and last row of the table.
class DBGrid final : public QTableView
{
    Q_OBJECT

public:
    DBGrid(TTable& table, const QString& name, QWidget* parent);

    TTable& table() const { return m_table; }
    TTableModel* tableModel() const { return m_model; }
    void setGuard(ControlGuard guard);
    void setConfirmDelete(std::function<bool()> confirm) { m_confirmDelete = std::move(confirm); }
    // Grids that only show rows.
    void setEditable(bool editable);
    // Heights in whole rows: the height the grid asks for, and the least it may be given.
    void setRowsHint(int rows);
    void setMinimumRows(int rows);
    int heightForRows(int rows) const;
    int visibleRows() const;
    // The column of this field takes the width the other columns leave, but not less than a
    // dozen characters: the grid scrolls sideways only when that does not fit.
    void setFillField(const QString& fieldName);
    QSize sizeHint() const override;
    // Closes an open cell editor, its text written to the row or dropped.
    void closeCellEditor(bool keepText);

signals:
    void exited();

protected:
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void run(const std::function<void()>& command);
    void onFocusChanged(QWidget* old, QWidget* now);
    void followCurrentRow(int row);
    void shiftRows(int rows);
    void applyColumnWidths();
    void fitFillColumn();
    int titleWidth(const QString& title) const;

    TTable& m_table;
    QString m_fillField;
    int m_rowsHint = 0;
    TTableModel* m_model = nullptr;
    ControlGuard m_guard;
    std::function<bool()> m_confirmDelete;
    bool m_editable = true;
    bool m_following = false;
    bool m_fitting = false;
    bool m_layingOut = false;
    // Column titles measured in the grid's font (titleWidth).
    mutable QHash<QString, int> m_titleWidths;
};

// The record navigator: first, prior, next, last, insert, delete, edit, post, cancel, refresh,
// each shown or not, each with its hint.
class DBNavigator final : public QWidget
{
    Q_OBJECT

public:
    enum Button
    {
        First = 0x1,
        Prior = 0x2,
        Next = 0x4,
        Last = 0x8,
        Insert = 0x10,
        Delete = 0x20,
        Edit = 0x40,
        Post = 0x80,
        Cancel = 0x100,
        Refresh = 0x200,
    };

    DBNavigator(TTable& table, const QString& name, int visibleButtons, QWidget* parent);

    void setGuard(ControlGuard guard) { m_guard = std::move(guard); }
    void setConfirmDelete(std::function<bool()> confirm) { m_confirmDelete = std::move(confirm); }
    QToolButton* button(Button which) const;
    void click(Button which);

private:
    void run(const std::function<void()>& command);
    void updateButtons();

    TTable& m_table;
    ControlGuard m_guard;
    std::function<bool()> m_confirmDelete;
    QList<QPair<Button, QToolButton*>> m_buttons;
};

// A data-aware line: the text of one field of the current row.
class DBText final : public QLabel
{
    Q_OBJECT

public:
    DBText(TTable& table, const QString& fieldName, const QString& name, QWidget* parent);
    void refresh();
    // The value shown. On one line a new value repaints the line and nothing else: the line's size
    // does not follow its text (a long value is cut at the edge instead of widening the window), so
    // a move of the table lays out no part of the window anew. A word-wrapped text is a label's.
    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TTable& m_table;
    QString m_fieldName;
    QString m_text;
    bool m_sized = false;
};

// A box of mutually exclusive choices, item 0 first.
class RadioGroup final : public QGroupBox
{
    Q_OBJECT

public:
    RadioGroup(const QString& title, const QStringList& items, int columns, const QString& name, QWidget* parent);

    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;
    int count() const;

private:
    QButtonGroup* m_group = nullptr;
};
