#pragma once

#include "db/ttable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <functional>

// The grid's view of a table component: one column per visible field, labelled with its display
// label, one row per row of the range in index order (plus the pending row while inserting). Rows are
// read lazily in pages; only the pages near what the grid shows stay cached. Edits go through the
// component: setData puts the row in edit and writes the field, the post comes with a move to another
// row, submit() or PostIfEditing. The model follows the component's moves (currentRowChanged).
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

    explicit TTableModel(TTable& table, QObject* parent = nullptr);

    using Guard = std::function<void(const std::function<void()>&)>;
    void setGuard(Guard guard);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool submit() override;
    void revert() override;

    TTable& table() const { return m_table; }
    TField* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;   // -1 when the field is hidden or unknown
    int currentRow() const { return m_currentRow; } // -1 when there is none
    // The grid's move: makes that row the component's current row (posting a pending edit first).
    void setCurrentRow(int row);
    qint64 cachedRows() const;

signals:
    void currentRowChanged(int row);
    void errorRaised(const QString& message);

private:
    static constexpr int kPageSize = 128;
    static constexpr int kMaxPages = 64;

    void rebuild();
    void onFieldsChanged();
    QList<int> visibleFields() const;
    void onCurrentChanged();
    void onCurrentValuesChanged();
    void onStateChanged();
    void run(const std::function<void()>& action) const;
    const TRow* rowAt(int row) const;
    void loadPage(int page) const;
    void trimCache(int keep) const;
    int storedRowCount() const;
    int locateCurrent() const;
    bool isPendingRow(int row) const;
    bool isCell(const QModelIndex& index) const;

    TTable& m_table;
    Guard m_guard;
    QList<int> m_columns; // field index of each visible column
    int m_rowCount = 0;
    int m_currentRow = -1;
    mutable QHash<int, QList<TRow>> m_pages;
    mutable QList<int> m_pageOrder; // least recently used first
};
