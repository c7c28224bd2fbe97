/*
 * Turns signals from the table component into model resets, row insertions and repaints, and turns
 * the view's edits and moves into calls on the component. A change of data goes through rebuild(),
 * while a change of current row goes through onCurrentChanged(), which finds the row in the
 * window, extends the window by a page or queues settle(). The shared state is m_rows with its two
 * end flags, m_currentRow and m_pendingRow, and these must agree whenever a signal goes out, since
 * the view may call back at once. A cursor move is expected as beginUserMove(), submit(),
 * setCurrentRow(), endUserMove().
 */
#include "db/ttablemodel.h"

#include "db/errors.h"

#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

TTableModel::TTableModel(TTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
    connect(&table, &TTable::dataChanged, this, &TTableModel::rebuild);
    connect(&table, &TTable::fieldsChanged, this, &TTableModel::onFieldsChanged);
    connect(&table, &TTable::currentChanged, this, &TTableModel::onCurrentChanged);
    connect(&table, &TTable::currentValuesChanged, this, &TTableModel::onCurrentValuesChanged);
    connect(&table, &TTable::stateChanged, this, &TTableModel::onStateChanged);
    // The table may already be open, in which case no signal would come to fill the window.
    rebuild();
}

void TTableModel::setGuard(Guard guard)
{
    // The guard must call the action before it returns: callers pass lambdas that capture locals
    // by reference and read the results straight afterwards. An installed guard also takes over
    // the error handling, so errorRaised is then not emitted from run().
    m_guard = std::move(guard);
}

void TTableModel::setMaskedField(const QString& tableName, const QString& fieldName)
{
    m_masked.append({tableName, fieldName});
}

bool TTableModel::isMasked(const TField& field) const
{
    // Both names must match exactly, including case. The table name is compared on each call, so a
    // mask applies or lapses as the component changes table.
    for (const auto& [table, name] : m_masked)
        if (table == m_table.tableName() && name == field.name())
            return true;
    return false;
}

QString TTableModel::maskedText(const QString& value, bool typed)
{
    if (value.isEmpty())
        return QString();
    // A typed "abc" gives three asterisks, while a stored "abc" gives eight.
    return QString(typed ? value.size() : 8, u'*');
}

// When the action throws, the steps after the throw are skipped and run() still returns normally
// under the default handling. Callers therefore preset their result (false, -1, 0) and set it
// inside the action.
void TTableModel::run(const std::function<void()>& action) const
{
    if (m_guard) {
        m_guard(action);
        return;
    }
    // Signals are not const, yet data() and other const methods need to report errors through
    // here.
    auto* self = const_cast<TTableModel*>(this);
    try {
        action();
    } catch (const EMyInvalid& e) {
        emit self->errorRaised(e.message());
    } catch (const EDatabaseError& e) {
        emit self->errorRaised(e.message());
    }
}

bool TTableModel::inserting() const
{
    return m_table.active() && m_table.state() == TableState::Insert;
}

int TTableModel::findRow(qint64 id, int near) const
{
    // A step usually lands beside the old row, so the neighbours are tried before the full scan:
    // near = 5 tries rows 5, 6 and 4. A near of -1, or the index of the pending row, goes straight
    // to the scan.
    if (near >= 0 && near < m_rows.size()) {
        for (int row : {near, near + 1, near - 1})
            if (row >= 0 && row < m_rows.size() && m_rows.at(row).id == id)
                return row;
    }
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).id == id)
            return row;
    return -1;
}

int TTableModel::locateCurrent() const
{
    if (!m_table.active())
        return -1;
    // The pending row has no entry in m_rows, so its position is the index just past the last
    // stored row.
    if (m_pendingRow)
        return int(m_rows.size());
    const auto current = m_table.currentRow();
    return current ? findRow(current->id, m_currentRow) : -1;
}

bool TTableModel::isCell(const QModelIndex& index) const
{
    // The row is checked against rowCount(), which includes the pending row, so a valid cell does
    // not guarantee an entry in m_rows.
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() < rowCount() &&
           index.column() < m_columns.size();
}

bool TTableModel::isPendingRow(int row) const
{
    return m_pendingRow && row == m_rows.size();
}

// The window read anew around the current row. Rows change under a refresh, a post, a delete or a new
// order; the current row keeps the place it had in the grid where it can, so the grid does not jump.
void TTableModel::rebuild()
{
    m_rereadPending = false;
    // The old position must be taken before m_currentRow and m_rows are reset below. If the
    // current row was the pending one, its index lies outside m_rows and the component's row is
    // looked up by id instead.
    int anchor = -1;
    if (m_currentRow >= 0 && m_currentRow < m_rows.size())
        anchor = m_currentRow;
    else if (const auto current = m_table.active() ? m_table.currentRow() : std::nullopt)
        anchor = findRow(current->id, -1);
    beginResetModel();
    m_columns = visibleFields();
    m_currentRow = -1;
    m_pendingRow = inserting();
    if (!m_pendingRow) {
        m_rows.clear();
        m_atStart = m_atEnd = true;
    }
    run([&] {
        if (!m_table.active())
            return;
        if (m_pendingRow) {
            // The rows stay as they were; the new row shows below them.
            if (m_rows.isEmpty()) {
                // With nothing shown yet, one page is read so that the new row does not stand
                // alone; a page shorter than kPageSize means the range ends there.
                m_rows = m_table.fetchAfter(nullptr, kPageSize);
                m_atStart = true;
                m_atEnd = m_rows.size() < kPageSize;
            }
            m_currentRow = int(m_rows.size());
            return;
        }
        // The anchor becomes the number of rows asked for before the current one, held between 100
        // and 1000: anchor 30 asks for 100, 500 asks for 500, 1500 asks for 1000. The upper bound
        // leaves room in the window for the rows after it.
        if (anchor < 0)
            recentre(kPageSize, kPageSize);
        else
            recentre(std::clamp(anchor, kPageSize, kMaxRows / 2), kPageSize);
    });
    // This stands outside run() so that a failed read under the default handling still closes the
    // reset begun above.
    endReset();
    emit currentRowChanged(m_currentRow);
}

// A view that scrolls on the reset (to show the current row) may ask for more rows at once, before
// every listener has seen the reset; that read waits for the event loop.
void TTableModel::endReset()
{
    // fetchMore() and fetchBefore() test this flag while the reset is being announced: the first
    // postpones its read, the second returns 0.
    m_announcing = true;
    endResetModel();
    m_announcing = false;
}

// Replaces the window by the current row with up to `before` rows before it and `after` rows after
// it; no signals.
void TTableModel::recentre(int before, int after)
{
    m_rereadPending = false;
    // The window is emptied before anything is read, so if a read throws, what remains is a
    // consistent empty window with no current row.
    m_rows.clear();
    m_atStart = m_atEnd = true;
    m_currentRow = -1;
    const auto current = m_table.currentRow();
    if (!current)
        return;
    // Rows the component read with its own move (a new range reads its start) are not asked again.
    QList<TRow> rows;
    if (!m_table.atRangeStart())
        rows = m_table.fetchBefore(&*current, before);
    QList<TRow> following;
    const std::deque<TRow>* ahead = m_table.wholeRowsAhead();
    // Rows already read are used only when they fit in the requested count; otherwise a fresh read
    // keeps the window to its size.
    if (ahead && ahead->size() <= size_t(after))
        following = QList<TRow>(ahead->begin(), ahead->end());
    else
        following = m_table.fetchAfter(&*current, after);
    // A short result proves that the range ends on that side. A result of exactly the requested
    // size leaves the flag false, and a later fetch that finds nothing sets it.
    m_atStart = m_table.atRangeStart() || rows.size() < before;
    m_atEnd = following.size() < after;
    // fetchBefore() gives the nearest row first, so the list is turned round into index order. The
    // current row then follows it: with 100 rows before, it sits at index 100.
    std::reverse(rows.begin(), rows.end());
    m_currentRow = int(rows.size());
    rows << *current;
    rows += following;
    m_rows = std::move(rows);
}

// A step of the component just past either end of the window (next on its last row, prior on its
// first) adds that row and a page beyond it, in one read, instead of reading the window anew.
bool TTableModel::extendTo(const TRow& current)
{
    // With a reread queued, the window no longer adjoins the component's position, so a step
    // cannot be joined to it.
    if (m_rows.isEmpty() || m_rereadPending)
        return false;
    const int last = int(m_rows.size()) - 1;
    // m_currentRow still holds the row before the step, because setCurrent() runs only after this
    // method. That is how a step off the edge is told from a jump.
    if (!m_atEnd && m_table.lastStep() > 0 && m_currentRow == last) {
        QList<TRow> rows = m_table.fetchAfter(&current, kPageSize);
        m_atEnd = rows.size() < kPageSize;
        // The fetch starts after the current row, so that row is added by hand; without it the
        // window would have a gap.
        rows.prepend(current);
        append(rows);
        return true;
    }
    if (!m_atStart && m_table.lastStep() < 0 && m_currentRow == 0) {
        QList<TRow> rows = m_table.fetchBefore(&current, kPageSize);
        m_atStart = rows.size() < kPageSize;
        // Once reversed, the rows run up to the current one, which goes last so that it adjoins
        // the old first row.
        std::reverse(rows.begin(), rows.end());
        rows << current;
        prepend(rows);
        return true;
    }
    return false;
}

void TTableModel::append(const QList<TRow>& rows)
{
    // An empty list would give beginInsertRows() a last row below its first, which Qt does not
    // accept.
    if (rows.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows += rows;
    endInsertRows();
    // The excess goes from the far end: 2000 rows plus a page of 100 drops the first 100.
    if (m_rows.size() > kMaxRows)
        dropFirst(int(m_rows.size()) - kMaxRows);
}

void TTableModel::prepend(const QList<TRow>& rows)
{
    if (rows.isEmpty())
        return;
    beginInsertRows({}, 0, int(rows.size()) - 1);
    m_rows = rows + m_rows;
    // The current row moves down with the insertion, before endInsertRows() lets the view ask
    // about it. If row 0 was current and 101 rows are put in front, it becomes row 101, and
    // findRow() then meets the new current row next to it at 100.
    if (m_currentRow >= 0)
        m_currentRow += int(rows.size());
    endInsertRows();
    if (m_rows.size() > kMaxRows)
        dropLast(int(m_rows.size()) - kMaxRows);
}

// Rows scrolled far away are dropped. The view moves its own current index off removed rows; that
// is no move of the user, so neither the component nor a pending edit is touched meanwhile.
void TTableModel::dropFirst(int n)
{
    const bool wasCurrent = m_currentRow >= 0 && m_currentRow < n;
    // While this is set, submit() reports success without posting and setCurrentRow() returns at
    // once, so the view's own cursor shift has no effect on the component.
    m_dropping = true;
    beginRemoveRows({}, 0, n - 1);
    m_rows.remove(0, n);
    // Dropping 100 rows turns current row 250 into 150, while a current row of 40 leaves the
    // window and becomes -1.
    m_currentRow = wasCurrent ? -1 : (m_currentRow >= 0 ? m_currentRow - n : -1);
    // There are now rows before the window again, so fetchBefore() may read them back.
    m_atStart = false;
    endRemoveRows();
    m_dropping = false;
    if (wasCurrent)
        emit currentRowChanged(-1);
}

void TTableModel::dropLast(int n)
{
    const int first = int(m_rows.size()) - n;
    const bool wasCurrent = m_currentRow >= first;
    m_dropping = true;
    beginRemoveRows({}, first, first + n - 1);
    m_rows.resize(first);
    if (wasCurrent)
        m_currentRow = -1;
    // Clearing this lets fetchMore() read the dropped rows again when the view scrolls down.
    m_atEnd = false;
    endRemoveRows();
    m_dropping = false;
    if (wasCurrent)
        emit currentRowChanged(-1);
}

bool TTableModel::canFetchMore(const QModelIndex& parent) const
{
    // Nothing is appended during an insert, because the pending row has to stay directly below the
    // stored rows.
    return !parent.isValid() && !m_atEnd && !m_pendingRow && m_table.active();
}

void TTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    if (m_announcing) {
        // The model is the timer's context object, so the call lapses if the model is destroyed
        // first. The second pass checks canFetchMore() again, as the state may have changed by
        // then.
        QTimer::singleShot(0, this, [this] { fetchMore({}); });
        return;
    }
    run([this] {
        const QList<TRow> rows = m_table.fetchAfter(m_rows.isEmpty() ? nullptr : &m_rows.last(), kPageSize);
        // The flag is set before the rows are announced, since the view may call canFetchMore()
        // during the insertion. If the fetch throws, it keeps its value and the read can be tried
        // again.
        m_atEnd = rows.size() < kPageSize;
        append(rows);
    });
}

bool TTableModel::canFetchBefore() const
{
    return !m_atStart && !m_pendingRow && m_table.active();
}

int TTableModel::fetchBefore()
{
    if (!canFetchBefore() || m_announcing)
        return 0;
    int added = 0;
    run([&] {
        QList<TRow> rows = m_table.fetchBefore(m_rows.isEmpty() ? nullptr : &m_rows.first(), kPageSize);
        m_atStart = rows.size() < kPageSize;
        std::reverse(rows.begin(), rows.end());
        // The count is taken before prepend(), which may also drop rows at the end; it tells the
        // caller how far the existing rows moved down.
        added = int(rows.size());
        prepend(rows);
    });
    return added;
}

QList<int> TTableModel::visibleFields() const
{
    QList<int> columns;
    // The component's field indexes are kept rather than pointers, and fieldAt() resolves them
    // again on each use.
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
    endReset();
}

void TTableModel::onCurrentChanged()
{
    int row = -1;
    bool reread = false;
    run([&] {
        row = locateCurrent();
        // A pending row, a closed table or a row already in the window needs no read.
        if (row >= 0 || m_pendingRow || !m_table.active())
            return;
        const auto current = m_table.currentRow();
        if (!current)
            return;
        if (extendTo(*current)) {
            // Extending shifts positions and may drop rows at the other end, so the row is looked
            // up again.
            row = locateCurrent();
            return;
        }
        reread = true;
    });
    if (!reread) {
        // Coming back into the window before the queued settle() has run cancels the reread, as
        // settle() does nothing once this flag is false.
        m_rereadPending = false;
        setCurrent(row);
        return;
    }
    // A jump away from the window (first, last, a find, the search): the window is read anew around
    // the row once the jumps of this turn of the event loop are done.
    setCurrent(-1);
    if (m_rereadPending)
        return;
    m_rereadPending = true;
    QMetaObject::invokeMethod(this, &TTableModel::settle, Qt::QueuedConnection);
}

void TTableModel::settle()
{
    if (!m_rereadPending)
        return;
    beginResetModel();
    run([this] {
        if (m_table.active())
            recentre(kPageSize, kPageSize);
        else
            m_rows.clear();
    });
    // recentre() clears the flag itself, but a closed table or a failure before it leaves it set,
    // and settle() would then read again on the next call.
    m_rereadPending = false;
    endReset();
    emit currentRowChanged(m_currentRow);
}

int TTableModel::currentRow() const
{
    // Although const, this getter may read rows and reset the model, so indexes and row pointers
    // taken earlier may no longer hold after it.
    const_cast<TTableModel*>(this)->settle();
    return m_currentRow;
}

qint64 TTableModel::cachedRows() const
{
    const_cast<TTableModel*>(this)->settle();
    return m_rows.size();
}

void TTableModel::setCurrent(int row)
{
    const int old = m_currentRow;
    // The new row is stored before any signal, because the view's repaint calls data() and
    // headerData(), which compare against it.
    m_currentRow = row;
    if (old == row)
        return;
    for (int r : {old, row}) {
        // Either row can be -1, and the old one can lie past the end after the window has shrunk.
        if (r < 0 || r >= rowCount() || m_columns.isEmpty())
            continue;
        emit dataChanged(index(r, 0), index(r, int(m_columns.size()) - 1), {IsCurrentRowRole});
        emit headerDataChanged(Qt::Vertical, r, r);
    }
    emit currentRowChanged(row);
}

void TTableModel::onCurrentValuesChanged()
{
    const int row = m_currentRow;
    if (row < 0 || row >= rowCount())
        return;
    // Only in Browse are the component's values the stored ones. During an edit the window keeps
    // the old row, and data() takes the text from the fields instead.
    if (m_table.state() == TableState::Browse && row < m_rows.size()) {
        // The id is compared so that one row's values are never written over another's when the
        // window and the component differ.
        if (const auto current = m_table.currentRow(); current && m_rows[row].id == current->id)
            m_rows[row] = *current;
    }
    if (!m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void TTableModel::onStateChanged()
{
    if (m_currentRow >= 0 && m_currentRow < rowCount())
        emit headerDataChanged(Qt::Vertical, m_currentRow, m_currentRow);
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + (m_pendingRow ? 1 : 0);
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

TField* TTableModel::fieldAt(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return nullptr;
    // Columns skip hidden fields: with m_columns holding 0 and 2, column 1 leads to field 2.
    return m_table.fieldAt(m_columns.at(column));
}

int TTableModel::columnOf(const QString& fieldName) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (fieldAt(c) && fieldAt(c)->name() == fieldName)
            return c;
    return -1;
}

const TRow* TTableModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows.size() || !m_table.active())
        return nullptr;
    // The pointer goes into m_rows and holds only until the window next changes. The pending row
    // gives nullptr, having no stored values.
    return &m_rows.at(row);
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
        // Only the current row can have unsaved values: its text comes from the fields while it is
        // edited or inserted, and other rows use the window.
        const bool pending = row == m_currentRow && (m_table.state() == TableState::Edit || isPendingRow(row));
        if (role == RowIdRole) {
            if (const TRow* r = pending ? nullptr : rowAt(row))
                result = r->id;
            else if (const auto current = m_table.currentRow(); current && m_table.state() == TableState::Edit)
                result = current->id;
            return;
        }
        if (isMasked(*field)) {
            // The editor receives an empty text, which setData() in turn treats as the unchanged
            // value.
            if (role == Qt::EditRole)
                result = QString();
            else if (pending)
                result = maskedText(field->asString(), m_table.fieldModified(*field));
            else if (const TRow* r = rowAt(row))
                result = maskedText(field->textOf(r->values.value(field->index())), false);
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
    if (role == Qt::DisplayRole && section >= 0 && section < rowCount()) {
        // This comes before the test for the current row, because the pending row is normally the
        // current one too and would otherwise show the arrow.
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
        // An editor closed on the text it was given changes nothing: no edit, no post.
        const bool shownPending = isPendingRow(row) || (row == m_currentRow && m_table.state() != TableState::Browse);
        const TRow* shownRow = shownPending ? nullptr : rowAt(row);
        const QString shown = isMasked(*field) ? QString()
                              : shownPending
                                  ? field->asString()
                                  : (shownRow ? field->textOf(shownRow->values.value(field->index())) : QString());
        if (value.toString() == shown) {
            done = true;
            return;
        }
        // The component can only edit its current row, so it has to move first. If the row is gone
        // or the move is refused, done stays false and nothing is written.
        if (!isPendingRow(row) && row != m_currentRow) {
            const TRow* target = rowAt(row);
            if (!target || !m_table.gotoRow(target->id))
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
    if (m_dropping)
        return true;
    // One failed post already ended this user move; trying again would raise the same error a
    // second time.
    if (m_moveRefused)
        return false;
    bool done = false;
    run([&] {
        if (m_table.active() && (m_table.state() == TableState::Edit || m_table.state() == TableState::Insert)) {
            if (m_table.modified())
                m_table.post();
            else
                m_table.cancel();
        }
        // Reached only if neither post() nor cancel() threw, so a failure is seen below as done
        // still being false.
        done = true;
    });
    if (!done && m_moving)
        m_moveRefused = true;
    return done;
}

void TTableModel::beginCellEdit(const QModelIndex& index)
{
    const TField* field = isCell(index) ? fieldAt(index.column()) : nullptr;
    // Only a current row in Browse is put in edit, so further keys in the same editor change
    // nothing here.
    if (!field || field->readOnly() || !m_table.active() || m_table.readOnly() ||
        m_table.state() != TableState::Browse || index.row() != m_currentRow || isPendingRow(index.row()))
        return;
    run([this] { m_table.edit(); });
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
    if (row == m_currentRow || m_dropping)
        return;
    run([&] {
        // The pending row has no id to move to.
        if (isPendingRow(row))
            return;
        if (const TRow* target = rowAt(row)) {
            // The window tells whether the row ends the range on either side.
            const bool first = row == 0 && m_atStart;
            const bool last = row == int(m_rows.size()) - 1 && m_atEnd && !m_pendingRow;
            // A false result leads to a refresh, which brings the window back in line with the
            // table.
            if (!m_table.gotoRow(target->id, 0, first, last))
                m_table.refresh();
        }
    });
    // A successful move has already updated m_currentRow through onCurrentChanged(). If it differs
    // from the requested row, the view's cursor is in the wrong place and is told where to return.
    if (m_currentRow != row)
        emit currentRowChanged(m_currentRow);
}

void TTableModel::beginUserMove()
{
    // The flag lets submit() remember a refusal only within a user move; a failed submit outside
    // one can be repeated freely.
    m_moving = true;
    m_moveRefused = false;
}

bool TTableModel::endUserMove()
{
    // The answer is copied before both flags are cleared, so it can be read only once per move.
    const bool refused = m_moveRefused;
    m_moving = m_moveRefused = false;
    return refused;
}
