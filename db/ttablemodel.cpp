#include "db/ttablemodel.h"

#include "db/__DB.h"
#include "db/errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TTableModel::TTableModel(TTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
    connect(&table, &TTable::dataChanged, this, &TTableModel::rebuild);
    connect(&table, &TTable::fieldsChanged, this, &TTableModel::onFieldsChanged);
    connect(&table, &TTable::currentChanged, this, &TTableModel::onCurrentChanged);
    connect(&table, &TTable::currentValuesChanged, this, &TTableModel::onCurrentValuesChanged);
    connect(&table, &TTable::stateChanged, this, &TTableModel::onStateChanged);
    rebuild();
}

void TTableModel::setGuard(Guard guard)
{
    m_guard = std::move(guard);
}

void TTableModel::run(const std::function<void()>& action) const
{
    if (m_guard) {
        m_guard(action);
        return;
    }
    auto* self = const_cast<TTableModel*>(this);
    try {
        action();
    } catch (const EMyInvalid& e) {
        emit self->errorRaised(e.message());
    } catch (const EDatabaseError& e) {
        emit self->errorRaised(e.message());
    }
}

int TTableModel::storedRowCount() const
{
    if (!m_table.active())
        return 0;
    return int(std::min<qint64>(m_table.recordCount(), std::numeric_limits<int>::max() - 1));
}

int TTableModel::locateCurrent() const
{
    if (!m_table.active())
        return -1;
    if (m_table.state() == TableState::Insert)
        return m_rowCount - 1;
    if (!m_table.hasCurrentRow())
        return -1;
    const qint64 position = m_table.recNo() - 1;
    return position < m_rowCount ? int(position) : -1;
}

bool TTableModel::isCell(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() < m_rowCount &&
           index.column() < m_columns.size();
}

bool TTableModel::isPendingRow(int row) const
{
    return m_table.state() == TableState::Insert && row == m_rowCount - 1;
}

void TTableModel::rebuild()
{
    beginResetModel();
    m_pages.clear();
    m_pageOrder.clear();
    m_columns = visibleFields();
    m_rowCount = 0;
    m_currentRow = -1;
    run([this] {
        m_rowCount = storedRowCount() + (m_table.active() && m_table.state() == TableState::Insert ? 1 : 0);
        m_currentRow = locateCurrent();
    });
    endResetModel();
    emit currentRowChanged(m_currentRow);
}

QList<int> TTableModel::visibleFields() const
{
    QList<int> columns;
    for (TField* field : m_table.fields())
        if (field->visible())
            columns << field->index();
    return columns;
}

// Labels and widths change only the header; visibility changes the columns, not the rows.
void TTableModel::onFieldsChanged()
{
    const QList<int> columns = visibleFields();
    if (columns == m_columns) {
        if (!m_columns.isEmpty())
            emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
        return;
    }
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void TTableModel::onCurrentChanged()
{
    const int old = m_currentRow;
    run([this] { m_currentRow = locateCurrent(); });
    if (old == m_currentRow)
        return;
    for (int row : {old, m_currentRow}) {
        if (row < 0 || row >= m_rowCount || m_columns.isEmpty())
            continue;
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1), {IsCurrentRowRole});
        emit headerDataChanged(Qt::Vertical, row, row);
    }
    emit currentRowChanged(m_currentRow);
}

void TTableModel::onCurrentValuesChanged()
{
    const int row = m_currentRow;
    if (row < 0 || row >= m_rowCount)
        return;
    const int page = row / kPageSize;
    if (m_table.state() == TableState::Browse && m_pages.contains(page)) {
        QList<TRow>& rows = m_pages[page];
        const int at = row % kPageSize;
        if (const auto current = m_table.currentRow(); current && at < rows.size() && rows[at].id == current->id)
            rows[at] = *current;
    }
    if (!m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void TTableModel::onStateChanged()
{
    if (m_currentRow >= 0 && m_currentRow < m_rowCount)
        emit headerDataChanged(Qt::Vertical, m_currentRow, m_currentRow);
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

TField* TTableModel::fieldAt(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return nullptr;
    const QList<TField*> fields = m_table.fields();
    const int i = m_columns.at(column);
    return i < fields.size() ? fields.at(i) : nullptr;
}

int TTableModel::columnOf(const QString& fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (fieldAt(c) && fieldAt(c)->name() == fieldName)
            return c;
    return -1;
}

void TTableModel::loadPage(int page) const
{
    const int start = page * kPageSize;
    const int wanted = std::min(kPageSize, storedRowCount() - start);
    if (wanted <= 0)
        return;
    QList<TRow> rows;
    const auto previous = m_pages.constFind(page - 1);
    const auto following = m_pages.constFind(page + 1);
    const auto current = m_table.state() == TableState::Browse ? m_table.currentRow() : std::nullopt;
    if (previous != m_pages.constEnd() && previous->size() == kPageSize) {
        rows = m_table.fetchAfter(&previous->last(), wanted);
    } else if (following != m_pages.constEnd() && !following->isEmpty()) {
        rows = m_table.fetchBefore(&following->first(), wanted);
        std::reverse(rows.begin(), rows.end());
    } else if (current && m_currentRow >= start && m_currentRow < start + wanted) {
        // The page of the current row is read around it, so that a jump (last row, a find) costs no walk.
        rows = m_table.fetchBefore(&*current, m_currentRow - start);
        std::reverse(rows.begin(), rows.end());
        rows << *current;
        rows += m_table.fetchAfter(&*current, start + wanted - m_currentRow - 1);
    }
    if (rows.size() != wanted)
        rows = m_table.fetchAt(start, wanted);
    m_pages.insert(page, rows);
    m_pageOrder.removeAll(page);
    m_pageOrder << page;
    trimCache(page);
}

void TTableModel::trimCache(int keep) const
{
    while (m_pageOrder.size() > kMaxPages) {
        const int oldest = m_pageOrder.takeFirst();
        if (oldest == keep) {
            m_pageOrder << oldest;
            continue;
        }
        m_pages.remove(oldest);
    }
}

const TRow* TTableModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rowCount || isPendingRow(row) || !m_table.active())
        return nullptr;
    const int page = row / kPageSize;
    if (!m_pages.contains(page))
        loadPage(page);
    else if (m_pageOrder.last() != page) {
        m_pageOrder.removeAll(page);
        m_pageOrder << page;
    }
    const auto it = m_pages.constFind(page);
    if (it == m_pages.constEnd() || row % kPageSize >= it->size())
        return nullptr;
    return &it->at(row % kPageSize);
}

QVariant TTableModel::data(const QModelIndex& index, int role) const
{
    if (!isCell(index))
        return {};
    const int row = index.row();
    switch (role) {
    case IsCurrentRowRole:
        return row == m_currentRow;
    case FieldNameRole: {
        TField* field = fieldAt(index.column());
        return field ? QVariant(field->name()) : QVariant();
    }
    case Qt::DisplayRole:
    case Qt::EditRole:
    case RowIdRole:
        break;
    default:
        return {};
    }
    TField* field = fieldAt(index.column());
    if (!field)
        return {};
    QVariant result;
    run([&] {
        const bool pending = row == m_currentRow && (m_table.state() == TableState::Edit || isPendingRow(row));
        if (role == RowIdRole) {
            if (const TRow* r = pending ? nullptr : rowAt(row))
                result = r->id;
            else if (const auto current = m_table.currentRow(); current && m_table.state() == TableState::Edit)
                result = current->id;
            return;
        }
        if (pending) {
            result = field->asString();
            return;
        }
        if (const TRow* r = rowAt(row))
            result = field->textOf(r->values.value(field->index()));
    });
    return result;
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        TField* field = fieldAt(section);
        if (!field)
            return {};
        if (role == Qt::DisplayRole)
            return field->displayLabel();
        if (role == FieldNameRole)
            return field->name();
        return {};
    }
    if (role == Qt::DisplayRole && section >= 0 && section < m_rowCount) {
        if (isPendingRow(section))
            return u"*"_s;
        if (section == m_currentRow)
            return m_table.state() == TableState::Edit ? u"I"_s : u"▶"_s;
        return QString();
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TField* field = fieldAt(index.column());
    if (m_table.active() && !m_table.readOnly() && field && !field->readOnly())
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !isCell(index))
        return false;
    TField* field = fieldAt(index.column());
    if (!field || field->readOnly() || !m_table.active() || m_table.readOnly())
        return false;
    bool done = false;
    run([&] {
        const int row = index.row();
        if (!isPendingRow(row) && row != m_currentRow) {
            const TRow* target = rowAt(row);
            if (!target || !m_table.gotoRow(target->id, row + 1))
                return;
        }
        m_table.edit();
        field->setValue(value.metaType().id() == QMetaType::QString ? value : QVariant(value.toString()));
        done = true;
    });
    return done;
}

bool TTableModel::submit()
{
    bool done = false;
    run([&] {
        PostIfEditing(m_table);
        done = true;
    });
    return done;
}

void TTableModel::revert()
{
    run([this] {
        if (m_table.active())
            m_table.cancel();
    });
}

void TTableModel::setCurrentRow(int row)
{
    if (row == m_currentRow)
        return;
    run([&] {
        if (isPendingRow(row))
            return;
        if (const TRow* target = rowAt(row)) {
            const qint64 id = target->id;
            if (!m_table.gotoRow(id, row + 1))
                m_table.refresh();
        }
    });
}

qint64 TTableModel::cachedRows() const
{
    qint64 n = 0;
    for (const QList<TRow>& rows : std::as_const(m_pages))
        n += rows.size();
    return n;
}
