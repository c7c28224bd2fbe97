#pragma once

#include "db/ttable.h"

#include <QAbstractTableModel>
#include <QList>
#include <functional>

// The grid's view of a table component: one column per visible field, labelled with its display
// label, and as rows a contiguous window of the range in index order that holds the current row
// (plus the pending row at its end while inserting). As the data-aware grids of old, it never asks
// for the number of rows or the position of a row, which the engines can only count: the window
// grows at its end through fetchMore (the view asks as it scrolls down) and at its start through
// fetchBefore (the grid asks at the top of its scroll bar), drops rows at the far end beyond a cap,
// and is read anew around the current row when the component jumps away from it. A small range fits
// in one window whole.
//
// Edits go through the component: setData puts the row in edit and writes the field, the post comes
// with a move to another row, submit() or PostIfEditing. The model follows the component's moves
// (currentRowChanged).
//
// Qt lets no exception cross its event loop, so every call into the component made on behalf of the
// view runs through the guard; the default one catches EMyInvalid and EDatabaseError and emits
// errorRaised with the message.
class TTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role
    {
        IsCurrentRowRole = Qt::UserRole + 1, // bool
        FieldNameRole,                       // QString, also in the horizontal header
        RowIdRole                            // qint64
    };

    // Rows read at a time, and the most the window holds.
    static constexpr int kPageSize = 100;
    static constexpr int kMaxRows = 20 * kPageSize;

    explicit TTableModel(TTable& table, QObject* parent = nullptr);

    using Guard = std::function<void(const std::function<void()>&)>;
    void setGuard(Guard guard);

    // A secret column (a password): its cells show asterisks, never the stored value, and the cell
    // editor starts empty; text typed into it replaces the value, an editor left empty changes
    // nothing. It holds whenever the component is on that table, whatever its fields' display.
    void setMaskedField(const QString& tableName, const QString& fieldName);
    bool isMasked(const TField& field) const;
    // What a masked cell shows: as many asterisks as a value just typed has characters, a fixed
    // row of them for a stored value (its length is not shown), nothing for an empty one.
    static QString maskedText(const QString& value, bool typed);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Posts a modified row and drops an untouched one, as a move of the component does: the view
    // submits on every change of its current row.
    bool submit() override;
    void revert() override;
    // A key typed into the cell editor of the current row: the row is being edited from then on, as
    // the platform's grid had it, so that the navigator offers its post and cancel.
    void beginCellEdit(const QModelIndex& index);
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // More rows before the window's first one; fetchBefore() inserts up to a page of them at row 0
    // and gives how many it inserted.
    bool canFetchBefore() const;
    int fetchBefore();

    TTable& table() const { return m_table; }
    TField* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;   // -1 when the field is hidden or unknown
    // -1 when there is none, or it was scrolled out of the window. A window still to be read after a
    // jump is read first.
    int currentRow() const;
    // The grid's move: makes that row the component's current row (posting a pending edit first).
    // When the move fails the model announces its current row again, so the grid goes back to it.
    void setCurrentRow(int row);
    // A move of the view's cursor to another row, during which the view submits and then the grid
    // moves the component: after a failed post nothing more is tried in that move. endUserMove()
    // tells whether a post failed.
    void beginUserMove();
    bool endUserMove();
    qint64 cachedRows() const;
    // The stored values of a row of the window (not the pending ones); nullptr outside it.
    const TRow* storedRow(int row) const { return rowAt(row); }
    // After a jump away from the window the rows around the new current row are read once, when
    // the event loop next runs (before the grid paints): a burst of jumps, as typed keys of the
    // search make, reads it once. settle() reads it at once.
    void settle();
    bool windowPending() const { return m_rereadPending; }

signals:
    void currentRowChanged(int row);
    void errorRaised(const QString& message);

private:
    void rebuild();
    void endReset();
    void recentre(int before, int after);
    bool extendTo(const TRow& current);
    void append(const QList<TRow>& rows);
    void prepend(const QList<TRow>& rows);
    void dropFirst(int n);
    void dropLast(int n);
    void onFieldsChanged();
    QList<int> visibleFields() const;
    void onCurrentChanged();
    void onCurrentValuesChanged();
    void onStateChanged();
    void setCurrent(int row);
    void run(const std::function<void()>& action) const;
    const TRow* rowAt(int row) const;
    int findRow(qint64 id, int near) const;
    int locateCurrent() const;
    bool inserting() const;
    bool isPendingRow(int row) const;
    bool isCell(const QModelIndex& index) const;

    TTable& m_table;
    Guard m_guard;
    QList<std::pair<QString, QString>> m_masked; // table and field names

    QList<int> m_columns;      // field index of each visible column
    QList<TRow> m_rows;        // the window, in index order
    bool m_atStart = true;     // nothing in the range before the window
    bool m_atEnd = true;       // nothing after it
    bool m_pendingRow = false; // the row being inserted shows after the window
    bool m_dropping = false;
    bool m_announcing = false;
    bool m_moving = false;
    bool m_moveRefused = false;
    bool m_rereadPending = false;
    int m_currentRow = -1;
};
