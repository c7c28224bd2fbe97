#pragma once

#include "db/components.h"
#include "db/schema.h"
#include "db/statementcache.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSqlQuery;
class VeltDatabase;
class TTable;

enum class TableState
{
    Inactive,
    Browse,
    Edit,
    Insert
};

// One stored row: its hidden row id and its values in field order.
struct TRow
{
    qint64 id = 0;
    QVariantList values;
};

// Rows of a bulk read, row after row: each row's id and the values of the fields read, in their
// order. Read once and then only read, so that another thread may read it too. The cells are kept
// flat (the texts side by side, whole numbers in place) rather than as a QVariant each: a batch of
// thousands of rows then costs a few allocations to make and to free. A text read from SQLite is
// kept in the engine's UTF-8 and decoded by whoever reads it, so that the reading thread (the
// window's) does not do it for every cell.
struct TColumns
{
    enum class Kind : quint8
    {
        Null,
        Integer,
        Text,
        Other // any other value (a date-time), kept as it is
    };

    int width = 0;
    QList<qint64> ids;

    qsizetype size() const { return ids.size(); }
    qsizetype cellCount() const { return qsizetype(m_cells.size()); }
    // The value as the table component gives it (null, int, QString or QDateTime).
    QVariant at(qsizetype row, int column) const;
    Kind kindAt(qsizetype row, int column) const { return cell(row, column).kind; }
    // The text of a text cell, empty for any other kind: a view of the cell itself, or of `room`,
    // which then holds it decoded (until room changes).
    QStringView textAt(qsizetype row, int column, QString& room) const;
    int integerAt(qsizetype row, int column) const; // 0 for any other kind

    // The next cell of the row being filled.
    void appendNull() { m_cells.push_back({}); }
    void appendInteger(int value) { m_cells.push_back({value, 0, Kind::Integer}); }
    void appendText(QStringView text);
    // Text in UTF-8 (a sequence that is no UTF-8 reads as U+FFFD).
    void appendUtf8(QByteArrayView text);
    void append(const QVariant& value);
    void reserve(qsizetype rows, qsizetype textPerRow, bool utf8 = false);

private:
    struct Cell
    {
        qint64 value = 0; // the number, the text's start in m_text or m_utf8, or the place in m_others
        qint32 size = 0;  // of the text
        Kind kind = Kind::Null;
        bool utf8 = false; // the text is in m_utf8
    };
    const Cell& cell(qsizetype row, int column) const { return m_cells[size_t(row * width + column)]; }

    std::vector<Cell> m_cells;
    QString m_text;
    std::string m_utf8; // appended to for every cell: QByteArray's append costs more
    QVariantList m_others;
};

// A field of a table component, addressed by name. Reads come from the current row (the pending
// values while editing or inserting); a closed component or one without a current row reads null.
// Writes need the edit or insert state.
class TField final
{
public:
    const QString& name() const { return m_column.name; }
    schema::ColumnType dataType() const { return m_column.type; }
    int size() const { return m_column.size; } // characters of a text column, 0 otherwise
    bool required() const { return m_column.required; }
    int index() const { return m_index; }

    QVariant value() const;
    bool isNull() const;
    int asInteger() const;    // null reads 0; text that is no whole number throws EDatabaseError
    QString asString() const; // null reads empty; a date-time as DateText [+ blank + TimeText]
    QDateTime asDateTime() const;

    // Text is cut at the column size. Text written into a date-time column is read in the platform's
    // date and time format (ParseDateTimeText), into an integer column as a whole number; empty text
    // makes those null. Text that Windows-1251 cannot hold is refused (EMyInvalid). Bad text throws
    // EDatabaseError and leaves the value as it was.
    void setAsString(const QString& text);
    void setAsInteger(int value);
    void setAsDateTime(const QDateTime& value);
    void setValue(const QVariant& value); // null, int, QString or QDateTime
    void clear();

    // The text of a stored value of this field, as asString() gives it.
    QString textOf(const QVariant& stored) const;

    QString displayLabel() const { return m_display.label; }
    void setDisplayLabel(const QString& label);
    int displayWidth() const { return m_display.width; }
    void setDisplayWidth(int width);
    bool visible() const { return m_display.visible; }
    void setVisible(bool visible);
    // Read-only in the grid; the program still writes the field.
    bool readOnly() const { return m_display.readOnly; }
    void setReadOnly(bool readOnly);
    // Back to the column's defaults: column name as label, visible, writable.
    void resetDisplay();

private:
    friend class TTable;
    TField(TTable& table, int index, schema::ColumnDef column, const FieldDef& display);
    QVariant converted(const QVariant& value) const; // the stored form, or throws

    TTable& m_table;
    int m_index;
    schema::ColumnDef m_column;
    FieldDef m_display;
    FieldDef m_defaultDisplay;
};

// A cursor over one table on one index, in the manner of the table components the program was
// written for: a current row, key ranges and finds on the index in use, the browse/edit/insert
// states and the before/after events. Rows are read in small windows around the current row by
// their (key, row id) order, never the whole table. Every statement is built from the schema's
// names; values are bound. Database errors throw EDatabaseError; handlers refuse by throwing
// EMyInvalid, which abandons the operation and leaves data and state as they were.
//
// Moves that raise afterScroll: first, last, next and prior that move, a successful findKey, a new
// range, open and openOnKey (when a row exists), append, cancel of an insert, delete, gotoRow, and a
// refresh that finds another current row (or the current one changed, appeared or gone).
// findNearest, post, cancelRange and an index switch keep or move the row without it.
// A move while editing or inserting posts a modified row first (a refusal stops the move) and
// cancels an unmodified one.
class TTable final : public QObject
{
    Q_OBJECT

public:
    TTable(VeltDatabase& database, const ComponentDef& definition, QObject* parent = nullptr);
    ~TTable() override;

    const QString& componentName() const { return m_definition.name; }
    VeltDatabase& database() const { return m_database; }

    // Only while closed (EDatabaseError otherwise); names must be the schema's.
    void setTableName(const QString& table);
    void setReadOnly(bool readOnly);
    // While open it switches the order: the range is dropped, the current row stays.
    void setIndexName(const QString& index);
    QString tableName() const { return m_tableName; }
    QString indexName() const { return m_indexName; }
    bool readOnly() const { return m_readOnly; }

    void open();
    // Opens standing on the first row of that exact key (lowest row id), raising afterScroll once for
    // it; without such a row it opens as open() does. Ends as open() followed by findKey() would, in
    // one read when the key is there. Open already: findKey().
    bool openOnKey(const QVariant& key);
    void close(); // drops the range; a pending row is discarded
    bool active() const { return m_state != TableState::Inactive; }
    TableState state() const { return m_state; }
    bool modified() const { return m_modified; }
    // While editing or inserting: whether the field was written since the row was put in edit.
    bool fieldModified(const TField& field) const;

    // Exact key on the index in use, within the range: the first such row (lowest row id) becomes
    // current. false: nothing moves.
    bool findKey(const QVariant& key);
    // Whether a stored row within the range has this exact key on the index in use. Nothing moves
    // and a pending row stays pending; only the row id is read.
    bool keyExists(const QVariant& key) const;
    // The first row whose key is at or after key, else the last row. A null or empty key gives the
    // first row.
    void findNearest(const QVariant& key);
    // Inclusive bounds on the index in use (a null bound leaves that side open; rows with a null key
    // are outside every range). Bounds equal to those in force change nothing; new bounds move to the
    // first row of the range (or to no row) and raise afterScroll, also when the range is empty.
    void setRange(const QVariant& low, const QVariant& high);
    void cancelRange();
    bool hasRange() const { return m_rangeLow.has_value(); }

    void first();
    void last();
    void next();
    void prior();
    // As the platform had them: bof after first() or a prior() that could not move, eof after last()
    // or a next() that could not move; both on an empty range. A delete of the last row leaves eof set.
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const; // no row in the range (a closed component counts as empty)

    void append();
    void appendRecord(const QVariantList& values); // in field order; fewer values leave the rest null
    void edit();                                   // on an empty range it begins an insert, as the platform did
    void post();
    // A post of an edited row that writes only while the stored fieldName still holds expected (what
    // this program saw; for a text field null and empty text both match a stored NULL or empty text,
    // otherwise null matches only null): two programs cannot both take the same row, as with
    // the exclusive edit lock. false: nothing written, the row stays in edit (refresh after cancel to
    // see the new value). Runs the before/after-post handlers as post() does.
    bool postIf(const QString& fieldName, const QVariant& expected);
    void cancel();
    void deleteRecord();
    void refresh(); // re-reads the current row (or the next one when it is gone)
    void emptyTable();

    TField& fieldByName(const QString& name); // throws EDatabaseError for an unknown name
    TField* findField(const QString& name);
    QList<TField*> fields() const;
    int fieldCount() const { return int(m_fields.size()); }
    TField* fieldAt(int index) const // nullptr outside 0..fieldCount()-1
    {
        return index >= 0 && size_t(index) < m_fields.size() ? m_fields[size_t(index)].get() : nullptr;
    }

    qint64 recNo() const;       // 1-based position of the current row in the range, 0 when none
    qint64 recordCount() const; // rows in the range; counted once until the rows change

    // Fields that a post writes only while the stored value is still the one this program read, in
    // the same statement: a value another program wrote meanwhile is kept. The lock holder and the
    // privacy mark are such fields, so that a window's stale copy of a row can never undo them.
    void setGuardedFields(const QStringList& names);

    // Statements that belong with the next post or delete of this component (set before it or from
    // its before-post or before-delete handler): run once its row is written, with that row as
    // written (or as it was, for a delete), in the same transaction, so that the row change and
    // these statements happen together or not at all. Dropped after that post or delete, whether it
    // goes through or not, and by a cancel.
    void writeAlong(std::function<void(const TRow& written)> statements);

    // Events, called synchronously on the calling thread. before* handlers may throw EMyInvalid.
    // beforeScroll runs before any move of the current row (after this component's own pending row
    // is posted), so that the lists restricted by this one can post their pending rows while their
    // parent row is still the one they were read under; a throw stops the move.
    std::function<void(TTable&)> beforeInsert, afterInsert, beforePost, afterPost, beforeDelete, afterDelete,
        beforeScroll, afterScroll, afterOpen, afterClose;

    // For the item model and bulk readers.
    bool hasCurrentRow() const { return m_current.has_value(); }
    std::optional<TRow> currentRow() const { return m_current; } // stored values, not the pending ones
    int keyField() const { return m_keyField; }
    // Rows after `from` in index order within the range (from the start when null), at most limit.
    QList<TRow> fetchAfter(const TRow* from, int limit) const;
    // Rows before `from` within the range (from the end when null), nearest first.
    QList<TRow> fetchBefore(const TRow* from, int limit) const;
    // Rows of the key range [low, high] of the index in use, after the row `fromId` whose key is
    // `fromKey` in index order (from the start when fromKey is null), at most limit, whatever range
    // the component itself stands in. Only the fields named in `fields` are read, in their order.
    // Nothing moves. For bulk readers of a few columns of many rows.
    TColumns fetchKeyRange(const QVariant& low, const QVariant& high, const std::vector<int>& fields,
                           const QVariant& fromKey, qint64 fromId, int limit) const;
    // Rows from a position (0-based); costs a walk over the rows before it.
    QList<TRow> fetchAt(qint64 offset, int limit) const;
    // Makes the row with this id current, as a move of the user. false when it is gone or outside
    // the range; nothing moves then. A caller that knows the row's position passes it (1-based), which
    // spares a count.
    // A reader that holds the rows around it tells whether the row is the first or the last of the
    // range (atStart, atEnd), which spares the navigator a guess.
    bool gotoRow(qint64 id, qint64 knownRecNo = 0, bool atStart = false, bool atEnd = false);
    qint64 rowsFetched() const { return m_rowsFetched; }
    int preparedStatements() const { return m_statements.size(); }
    // What the component already read around its current row, so that the grid need not ask again:
    // whether the current row is the first of the range, and every row after it when the component
    // holds them all (nullptr otherwise).
    bool atRangeStart() const { return m_current && m_behind.empty() && m_behindWhole; }
    // Whether the current row is known to be the last of the range, from what was read already.
    bool atRangeEnd() const { return m_current && m_ahead.empty() && m_aheadWhole; }
    // +1 (-1) when the current row came by next() (prior()) from the row just before (after) it, 0
    // after any other move.
    int lastStep() const { return m_step; }
    const std::deque<TRow>* wholeRowsAhead() const { return m_current && m_aheadWhole ? &m_ahead : nullptr; }

signals:
    void dataChanged();          // the rows or their order may have changed: re-read everything
    void currentChanged();       // another row (or none) is current
    void currentValuesChanged(); // the current row's values changed (pending edit, post in place)
    void stateChanged();
    void fieldsChanged(); // labels, widths, visibility or the field list changed

private:
    friend class TField;
    bool dynamicFields() const;
    void ensureActive() const;
    void ensureClosed() const;
    void ensureWritable() const;
    // Posts or cancels a pending row; with moving, tells beforeScroll that the current row moves.
    void checkBrowseMode(bool moving = true);
    bool write(int conditionField, const QVariant& expected);
    void buildFields();
    void applyGuardedNames();
    void prepareOpen();
    bool openReading(const std::optional<QVariant>& key);
    QList<TRow> keyRows(const QVariant& bound) const; // the first row of a key made by boundKey
    QString keyEqualsClause(const QVariant& bound, QVariantList& binds) const; // the range's rows of that key
    int fieldIndexOf(QStringView name) const;
    void setState(TableState state);
    void invalidateWindows();
    void scrolled();
    void moveTo(std::optional<TRow> row, bool bof, bool eof, std::optional<qint64> position = std::nullopt,
                bool announce = true);
    // Makes row current where the rows read around the current one hold it, keeping what is known on
    // either side; false (nothing moved) when they do not.
    bool moveWithinWindows(const TRow& row);
    QVariant pendingValue(int field) const;
    void setPendingValue(int field, const QVariant& value);
    QVariant keyOf(const TRow& row) const { return row.values.at(m_keyField); }
    QString keyColumn() const;
    QVariant boundKey(const QVariant& key) const;
    QVariant bindable(int field, const QVariant& value) const;

    QString selectList(const std::vector<int>* only = nullptr) const;
    QString rangeClause(QVariantList& binds, const TRow* walkFrom = nullptr, bool forward = true) const;
    int compareBound(const QVariant& rowKey, const QVariant& bound) const;
    bool withinRange(const QVariant& rowKey) const;
    QSqlQuery& run(const QString& statement, const QVariantList& binds) const;
    // The statement with each placeholder replaced by its value quoted by the driver.
    QString withLiterals(const QString& statement, const QVariantList& binds) const;
    QString selectStatement(const QString& where, const QString& order, int limit, const std::vector<int>* only) const;
    // Rows in field order; with `only`, the other fields come null.
    QList<TRow> runSelect(const QString& where, const QVariantList& binds, const QString& order, int limit,
                          const std::vector<int>* only = nullptr) const;
    qint64 runCount(const QString& where, const QVariantList& binds) const;
    std::optional<TRow> readById(qint64 id, bool withinRange) const;
    // The current result row of a query selecting selectList(only), in field order.
    TRow rowOf(const QSqlQuery& query, const std::vector<int>* only = nullptr) const;
    // The stored form of the value in column `column` of the query's current row, for field `field`.
    QVariant storedValue(const QSqlQuery& query, int field, int column) const;
    QVariant storedValue(const QVariant& value, int field) const;
    // fetchKeyRange on SQLite, past the driver; nullopt when a value to bind is of a kind it does
    // not bind itself, for the driver to run the read.
    std::optional<TColumns> fetchSqlite(const QString& statement, const QVariantList& binds,
                                        const std::vector<int>& fields, int limit) const;

    VeltDatabase& m_database;
    ComponentDef m_definition;
    QString m_tableName;
    QString m_indexName;
    bool m_readOnly = false;
    const schema::TableDef* m_table = nullptr;
    int m_keyField = -1;
    std::vector<std::unique_ptr<TField>> m_fields;

    TableState m_state = TableState::Inactive;
    std::optional<QVariant> m_rangeLow;
    QVariant m_rangeHigh;
    std::optional<TRow> m_current;
    std::optional<TRow> m_beforeInsert; // the row that was current when an insert began
    QVariantList m_pending;
    std::vector<bool> m_changed;
    QStringList m_guardedNames;
    std::function<void(const TRow&)> m_writeAlong;
    std::vector<bool> m_guarded; // by field, from m_guardedNames
    bool m_modified = false;
    bool m_bof = true;
    bool m_eof = true;

    mutable std::deque<TRow> m_ahead;  // rows after the current one, nearest first
    mutable std::deque<TRow> m_behind; // rows before it, nearest first
    // m_ahead (m_behind) holds every row up to the end (start) of the range: a step past it asks
    // nothing of the database.
    int m_step = 0;
    bool m_aheadWhole = false;
    bool m_behindWhole = false;
    mutable StatementCache m_statements;
    mutable std::optional<qint64> m_recNo;
    mutable std::optional<qint64> m_recordCount;
    mutable qint64 m_rowsFetched = 0;
};
