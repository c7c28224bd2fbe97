#include "db/ttable.h"

#include "db/connection.h"
#include "db/errors.h"
#include "util/datetimetext.h"
#include "util/win1251.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <limits>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using schema::ColumnType;

namespace {

// The number of rows asked for when a window is filled, and the most it keeps. A fill that brings
// fewer has met the end of the order, and the whole flags are set from that. With exactly 64 rows
// in the table, first() cannot tell yet, and next() on the last row makes one more, empty read.
constexpr int kWindow = 64;

// Rebuilds the moment from its date and clock time, dropping any zone or UTC offset: the digits
// are kept, not converted, so 12:00 UTC becomes 12:00 local. Moments from the driver and QDateTime
// values set by the program both pass through here and end in the same form.
QDateTime naive(const QDateTime& moment)
{
    return QDateTime(moment.date(), moment.time());
}

int defaultWidth(const schema::ColumnDef& column)
{
    switch (column.type) {
    case ColumnType::Integer:
        return 11;
    case ColumnType::DateTime:
        return 18;
    case ColumnType::Text:
        break;
    }
    return column.size;
}

} // namespace

// ---- TField

TField::TField(TTable& table, int index, schema::ColumnDef column, const FieldDef& display)
    : m_table(table), m_index(index), m_column(std::move(column)), m_display(display)
{
    m_display.name = m_column.name;
    if (m_display.label.isEmpty())
        m_display.label = m_column.name;
    if (m_display.width <= 0)
        m_display.width = defaultWidth(m_column);
    // Taken after the blanks are filled in, so resetDisplay() brings back a usable label and width
    // rather than the empty ones of the definition.
    m_defaultDisplay = m_display;
}

// A field holds no value of its own. It asks the table, so the same object gives the pending value
// during an edit or insert and the current row's value otherwise.
QVariant TField::value() const
{
    return m_table.pendingValue(m_index);
}

bool TField::isNull() const
{
    return value().isNull();
}

// Null and blank text both read as 0. Other text must be a whole number once trimmed: " 42 " gives
// 42, while "4.2" throws. A non-null date leaves the switch and meets the throw at the end.
int TField::asInteger() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    switch (m_column.type) {
    case ColumnType::Integer:
        return v.toInt();
    case ColumnType::Text: {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return 0;
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok)
            throw EDatabaseError(u"«%1» не является целым числом (поле %2)"_s.arg(text, name()));
        return n;
    }
    case ColumnType::DateTime:
        break;
    }
    throw EDatabaseError(u"Поле %1 нельзя прочесть как целое число"_s.arg(name()));
}

// Takes the value as an argument and formats it by the column's type, so it serves any row's value
// and not just the current one. Null gives a null string.
QString TField::textOf(const QVariant& stored) const
{
    if (stored.isNull())
        return {};
    switch (m_column.type) {
    case ColumnType::Integer:
        return QString::number(stored.toInt());
    case ColumnType::Text:
        return stored.toString();
    case ColumnType::DateTime: {
        // As the platform showed a moment: midnight is a date alone.
        const QDateTime moment = stored.toDateTime();
        return moment.time() == QTime(0, 0) ? DateText(moment) : DateTimeText(moment);
    }
    }
    return {};
}

QString TField::asString() const
{
    return textOf(value());
}

// Null gives an invalid QDateTime. Text that the parser does not accept throws, and so does a
// non-null integer.
QDateTime TField::asDateTime() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    if (m_column.type == ColumnType::DateTime)
        return v.toDateTime();
    if (m_column.type == ColumnType::Text) {
        if (auto moment = ParseDateTimeText(v.toString()))
            return *moment;
        throw EDatabaseError(u"«%1» не является датой и временем (поле %2)"_s.arg(v.toString(), name()));
    }
    throw EDatabaseError(u"Поле %1 нельзя прочесть как дату и время"_s.arg(name()));
}

// Brings a value into the form in which it will be stored. write() relies on this: after an insert
// it keeps the pending values as the new row without reading them back, so a value that the
// database would alter must be altered or refused here.
QVariant TField::converted(const QVariant& value) const
{
    if (value.isNull() || !value.isValid())
        return {};
    const int type = value.metaType().id();
    switch (m_column.type) {
    case ColumnType::Integer: {
        if (type == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            if (text.isEmpty())
                return {};
            bool ok = false;
            const int n = text.toInt(&ok);
            if (!ok)
                throw EDatabaseError(u"«%1» не является целым числом (поле %2)"_s.arg(text, name()));
            return n;
        }
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // QVariant rounds a double on the way to qlonglong, so the result is compared with the
        // original: 2.0 passes as 2, but 2.5 becomes 3 and is refused. The limits stop a number
        // such as 3000000000 from being narrowed to a wrong int.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max() ||
            (type == QMetaType::Double && value.toDouble() != double(n)))
            throw EDatabaseError(u"Значение «%1» не помещается в целое поле %2"_s.arg(value.toString(), name()));
        return int(n);
    }
    case ColumnType::Text: {
        QString text;
        if (type == QMetaType::QDateTime)
            text = DateTimeText(value.toDateTime());
        else
            text = value.toString();
        if (text.isNull())
            text = u""_s; // Qt binds a null string as NULL; an empty text stays an empty text
        // The cut comes before the character check, so a character that cannot be encoded but lies
        // beyond the column size is dropped and not refused. With a size of 5, "abcdefg" is kept
        // as "abcde".
        if (text.size() > m_column.size)
            text.truncate(m_column.size);
        const qsizetype bad = win1251::firstUnencodable(text);
        if (bad >= 0)
            throw EMyInvalid(
                u"Символ «%1» нельзя сохранить в поле %2: кодовая страница Windows-1251 его не содержит"_s.arg(
                    text.at(bad), name()));
        return text;
    }
    case ColumnType::DateTime: {
        if (type == QMetaType::QDateTime) {
            const QDateTime moment = value.toDateTime();
            if (!moment.isValid())
                return {};
            return naive(moment);
        }
        // A date alone becomes midnight, which textOf() shows again without a time.
        if (type == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        if (auto moment = ParseDateTimeText(text))
            return *moment;
        throw EDatabaseError(u"«%1» не является датой и временем (поле %2)"_s.arg(text, name()));
    }
    }
    return {};
}

void TField::setAsString(const QString& text)
{
    setValue(text);
}

void TField::setAsInteger(int value)
{
    setValue(value);
}

void TField::setAsDateTime(const QDateTime& value)
{
    setValue(value);
}

// The other typed setters end here. The value is converted before the table sees it, so a refused
// one throws and leaves the pending row as it was.
void TField::setValue(const QVariant& value)
{
    m_table.setPendingValue(m_index, converted(value));
}

void TField::clear()
{
    m_table.setPendingValue(m_index, QVariant());
}

// The display setters may be called in any table state. They touch neither row data nor windows,
// and announce themselves with fieldsChanged() rather than a data signal.
void TField::setDisplayLabel(const QString& label)
{
    m_display.label = label;
    emit m_table.fieldsChanged();
}

void TField::setDisplayWidth(int width)
{
    m_display.width = width;
    emit m_table.fieldsChanged();
}

void TField::setVisible(bool visible)
{
    m_display.visible = visible;
    emit m_table.fieldsChanged();
}

void TField::setReadOnly(bool readOnly)
{
    m_display.readOnly = readOnly;
    emit m_table.fieldsChanged();
}

void TField::resetDisplay()
{
    m_display = m_defaultDisplay;
    emit m_table.fieldsChanged();
}

// ---- TTable

TTable::TTable(VeltDatabase& database, const ComponentDef& definition, QObject* parent)
    : QObject(parent), m_database(database), m_definition(definition), m_tableName(definition.table),
      m_indexName(definition.index), m_readOnly(definition.readOnlyAtStart), m_statements(database)
{
    // Fixed fields exist from here on, before the first open, and an open on a different table
    // rebuilds them. Dynamic fields wait for the open. An unknown table or column therefore throws
    // from the constructor when the fields are fixed.
    if (!m_definition.fields.isEmpty())
        buildFields();
}

TTable::~TTable() = default;

bool TTable::dynamicFields() const
{
    return m_definition.fields.isEmpty();
}

void TTable::ensureActive() const
{
    if (!active())
        throw EDatabaseError(u"Операция невозможна: таблица %1 закрыта"_s.arg(m_definition.name));
}

void TTable::ensureClosed() const
{
    if (active())
        throw EDatabaseError(u"Операция невозможна: таблица %1 открыта"_s.arg(m_definition.name));
}

void TTable::ensureWritable() const
{
    if (m_readOnly)
        throw EDatabaseError(u"Таблица %1 открыта только для чтения"_s.arg(m_definition.name));
}

// The name is not checked here. The next open looks it up in the schema and throws if it is
// unknown.
void TTable::setTableName(const QString& table)
{
    ensureClosed();
    m_tableName = table;
}

void TTable::setReadOnly(bool readOnly)
{
    ensureClosed();
    m_readOnly = readOnly;
}

// On a closed table the name is just stored, and prepareOpen() checks it later. On an open one
// every check comes before the first member changes, so a refused index leaves the old order in
// force. The current row stays, but the range goes because its bounds belong to the old key, and
// the windows go because the neighbours differ.
void TTable::setIndexName(const QString& index)
{
    if (!active()) {
        m_indexName = index;
        return;
    }
    checkBrowseMode();
    const schema::IndexDef* def = m_table->index(index);
    if (!def)
        throw EDatabaseError(u"Индекс %1 не принадлежит таблице %2"_s.arg(index, m_tableName));
    const int key = fieldIndexOf(def->column);
    if (key < 0)
        throw EDatabaseError(
            u"Поле %1 индекса %2 не входит в компонент %3"_s.arg(def->column, index, m_definition.name));
    m_indexName = index;
    m_keyField = key;
    m_rangeLow.reset();
    m_rangeHigh = QVariant();
    invalidateWindows();
    emit dataChanged();
    emit currentChanged();
}

// Names are compared exactly, letter case included. Returns -1 when there is no such field.
int TTable::fieldIndexOf(QStringView name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i]->name() == name)
            return int(i);
    return -1;
}

void TTable::buildFields()
{
    const schema::TableDef* table = schema::findTable(m_tableName);
    if (!table)
        throw EDatabaseError(u"Таблица «%1» не описана в схеме базы данных"_s.arg(m_tableName));
    std::vector<std::unique_ptr<TField>> fields;
    if (dynamicFields()) {
        for (const schema::ColumnDef& column : table->columns)
            fields.emplace_back(new TField(*this, int(fields.size()), column, FieldDef{}));
    } else {
        for (const FieldDef& def : m_definition.fields) {
            const schema::ColumnDef* column = table->column(def.name);
            if (!column)
                throw EDatabaseError(u"В таблице %1 нет поля %2"_s.arg(m_tableName, def.name));
            fields.emplace_back(new TField(*this, int(fields.size()), *column, def));
        }
    }
    m_fields = std::move(fields);
    m_table = table;
    applyGuardedNames();
}

// Everything an open does before it reads: the definition checked, the fields built, no range.
void TTable::prepareOpen()
{
    const schema::TableDef* table = schema::findTable(m_tableName);
    if (!table)
        throw EDatabaseError(u"Таблица «%1» не описана в схеме базы данных"_s.arg(m_tableName));
    const schema::IndexDef* index = table->index(m_indexName);
    if (!index)
        throw EDatabaseError(u"Индекс %1 не принадлежит таблице %2"_s.arg(m_indexName, m_tableName));
    if (!m_database.isOpen())
        throw EDatabaseError(m_database.notConnectedText());
    // Fixed fields live as long as the component, with whatever the program set on them while closed.
    if (dynamicFields() || m_table != table)
        buildFields();
    // Looked up after the fields are built, because the index column must be one of them: its
    // value is read from each row to continue the walk. A fixed field list that leaves it out
    // cannot be opened on that index.
    m_keyField = fieldIndexOf(index->column);
    if (m_keyField < 0)
        throw EDatabaseError(
            u"Поле %1 индекса %2 не входит в компонент %3"_s.arg(index->column, m_indexName, m_definition.name));
    m_rangeLow.reset();
    m_rangeHigh = QVariant();
    invalidateWindows();
}

void TTable::open()
{
    if (active())
        return;
    openReading({});
}

// On a table that is already open this is a plain findKey(), with range and order kept. False
// means that the key was not found, and the table is open all the same.
bool TTable::openOnKey(const QVariant& key)
{
    if (active())
        return findKey(key);
    return openReading(key);
}

// With a key: the first row of that key, else the first rows of the order, as open() and a findKey()
// after it would end, with one read when the key is there.
bool TTable::openReading(const std::optional<QVariant>& key)
{
    prepareOpen();
    // A key that the index cannot hold is refused as the find would refuse it, after the open.
    std::optional<QVariant> bound;
    std::exception_ptr badKey;
    if (key) {
        try {
            bound = boundKey(*key);
        } catch (...) {
            badKey = std::current_exception();
        }
    }
    QList<TRow> rows;
    bool found = false;
    // fetchAfter() refuses an inactive table, so the state has to change before the reads. If one
    // of them fails, the state is put back and no listener has heard of the attempt.
    m_state = TableState::Browse; // announced below, once the rows are read
    try {
        if (bound) {
            rows = keyRows(*bound);
            found = !rows.isEmpty();
        }
        if (!found)
            rows = fetchAfter(nullptr, kWindow);
    } catch (...) {
        m_state = TableState::Inactive;
        if (dynamicFields())
            m_fields.clear();
        throw;
    }
    m_current.reset();
    m_step = 0;
    if (found) {
        // Where the row stands in the order, and what lies around it, is read when it is asked for.
        m_current = rows.first();
        // Neither flag is set even if this row happens to be the first or the last one. The
        // windows are empty and not marked whole, so the first step in either direction reads and
        // finds out.
        m_bof = m_eof = false;
    } else {
        // Measured before takeFirst() shortens the list: 64 rows mean that more may follow, 63
        // that the order ends with them.
        m_aheadWhole = rows.size() < kWindow;
        m_behindWhole = true;
        if (!rows.isEmpty()) {
            m_current = rows.takeFirst();
            m_ahead.assign(rows.begin(), rows.end());
            m_recNo = 1;
        }
        m_bof = true;
        m_eof = !m_current;
    }
    m_modified = false;
    emit stateChanged();
    emit fieldsChanged();
    emit dataChanged();
    emit currentChanged();
    if (afterOpen)
        afterOpen(*this);
    if (m_current)
        scrolled();
    // The table stays open at its start when this throws, with the signals and hooks already run,
    // so a caller that catches the error need not open it again.
    if (badKey)
        std::rethrow_exception(badKey);
    return found;
}

// Drops an unfinished edit or insert without posting it, unlike a move, which would post it if
// modified. The data, and the fields when they are dynamic, are cleared before the state changes,
// so a listener on stateChanged() finds no stale row.
void TTable::close()
{
    if (!active())
        return;
    m_pending.clear();
    m_changed.clear();
    m_modified = false;
    m_rangeLow.reset();
    m_rangeHigh = QVariant();
    m_current.reset();
    m_step = 0;
    m_beforeInsert.reset();
    invalidateWindows();
    m_bof = m_eof = true;
    if (dynamicFields())
        m_fields.clear();
    setState(TableState::Inactive);
    emit fieldsChanged();
    emit dataChanged();
    emit currentChanged();
    if (afterClose)
        afterClose(*this);
}

void TTable::setState(TableState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

// Forgets what was derived from the row order: the neighbours, their whole flags, the row number
// and the count. The current row is left alone, and the next step reads from it.
void TTable::invalidateWindows()
{
    m_ahead.clear();
    m_behind.clear();
    m_aheadWhole = m_behindWhole = false;
    m_recNo.reset();
    m_recordCount.reset();
}

void TTable::scrolled()
{
    if (afterScroll)
        afterScroll(*this);
}

void TTable::checkBrowseMode(bool moving)
{
    ensureActive();
    if (m_state == TableState::Edit || m_state == TableState::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
    if (moving && beforeScroll)
        beforeScroll(*this);
}

void TTable::writeAlong(std::function<void(const TRow& written)> statements)
{
    m_writeAlong = std::move(statements);
}

void TTable::setGuardedFields(const QStringList& names)
{
    m_guardedNames = names;
    applyGuardedNames();
}

void TTable::applyGuardedNames()
{
    m_guarded.assign(m_fields.size(), false);
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_guarded[i] = m_guardedNames.contains(m_fields[i]->name());
}

namespace {

// Whether two stored values of one field are the same value: an empty text and a null one are, as
// everywhere the program compares text it trimmed.
bool sameStored(const QVariant& a, const QVariant& b)
{
    const auto empty = [](const QVariant& v) {
        return v.isNull() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
    };
    if (a.isNull() || b.isNull())
        return empty(a) && empty(b);
    return a == b;
}

} // namespace

QVariant TTable::pendingValue(int field) const
{
    if (m_state == TableState::Edit || m_state == TableState::Insert)
        return m_pending.value(field);
    if (m_current)
        return m_current->values.value(field);
    return {};
}

bool TTable::fieldModified(const TField& field) const
{
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        return false;
    const auto index = size_t(field.index());
    return index < m_changed.size() && m_changed[index];
}

void TTable::setPendingValue(int field, const QVariant& value)
{
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        throw EDatabaseError(u"Таблица %1 не в режиме редактирования или вставки"_s.arg(m_definition.name));
    m_pending[field] = value;
    // A field counts as written only where it now differs from what was read: a post sends those
    // alone, so a value another program stored meanwhile in a field this one left as it was stays.
    if (m_state == TableState::Insert) {
        m_changed[size_t(field)] = true;
        m_modified = true;
    } else {
        m_changed[size_t(field)] = !sameStored(value, m_current->values.value(field));
        m_modified = std::find(m_changed.begin(), m_changed.end(), true) != m_changed.end();
    }
    emit currentValuesChanged();
}

// Brings a search key into the form that the index column is compared with: a 64-bit integer,
// text, or the stored text of a moment. Blank text for an integer key throws here, whereas
// converted() takes it as null. A null key stays null; keyEqualsClause() reads it as IS NULL, and
// a range reads it as an open end.
QVariant TTable::boundKey(const QVariant& key) const
{
    if (key.isNull() || !key.isValid())
        return {};
    const TField& field = *m_fields[size_t(m_keyField)];
    switch (field.dataType()) {
    case ColumnType::Integer: {
        bool ok = false;
        const qlonglong n =
            key.metaType().id() == QMetaType::QString ? key.toString().trimmed().toLongLong(&ok) : key.toLongLong(&ok);
        if (!ok)
            throw EDatabaseError(u"«%1» не является ключом индекса %2"_s.arg(key.toString(), m_indexName));
        return n;
    }
    case ColumnType::Text: {
        QString text = key.metaType().id() == QMetaType::QDateTime ? DateTimeText(key.toDateTime()) : key.toString();
        if (text.isNull())
            text = u""_s;
        // No key can hold such a character; PostgreSQL would refuse the text anyway.
        if (const qsizetype bad = win1251::firstUnencodable(text); bad >= 0)
            throw EMyInvalid(u"Символ «%1» не входит в кодовую страницу Windows-1251"_s.arg(text.at(bad)));
        return text;
    }
    case ColumnType::DateTime: {
        QDateTime moment;
        if (key.metaType().id() == QMetaType::QDateTime) {
            moment = key.toDateTime();
        } else if (auto parsed = ParseDateTimeText(key.toString())) {
            moment = *parsed;
        } else {
            throw EDatabaseError(u"«%1» не является ключом индекса %2"_s.arg(key.toString(), m_indexName));
        }
        return StoredDateTimeText(moment);
    }
    }
    return {};
}

// Moments are bound as text in the stored format, the same that boundKey() makes; other types pass
// unchanged. A key from boundKey() already has this form and is bound without coming through here.
QVariant TTable::bindable(int field, const QVariant& value) const
{
    if (!value.isNull() && m_fields[size_t(field)]->dataType() == ColumnType::DateTime)
        return StoredDateTimeText(value.toDateTime());
    return value;
}

QString TTable::keyColumn() const
{
    return m_fields[size_t(m_keyField)]->name();
}

// The row id comes first, so field j of the list stands at result column j + 1, which rowOf() and
// fetchKeyRange() count on. A null pointer selects every field, an empty list the row id alone.
QString TTable::selectList(const std::vector<int>* only) const
{
    QStringList columns{schema::kRowIdColumn.toString()};
    if (only) {
        for (const int field : *only)
            columns << m_fields[size_t(field)]->name();
    } else {
        for (const auto& field : m_fields)
            columns << field->name();
    }
    return columns.join(u", "_s);
}

bool TTable::withinRange(const QVariant& rowKey) const
{
    // m_rangeLow tells whether there is a range at all: unset means none, while a null held in it
    // means an open lower end. With both ends open a range still shuts out null keys, as
    // rangeClause() does.
    if (!m_rangeLow)
        return true;
    if (rowKey.isNull())
        return false;
    return (m_rangeLow->isNull() || compareBound(rowKey, *m_rangeLow) >= 0) &&
           (m_rangeHigh.isNull() || compareBound(rowKey, m_rangeHigh) <= 0);
}

// The row key is a field value and goes through bindable(); the bound has been through boundKey()
// already. rangeClause() drops conditions on the strength of this comparison, so it has to agree
// with the order in which the engines keep the index.
int TTable::compareBound(const QVariant& rowKey, const QVariant& bound) const
{
    const QVariant key = bindable(m_keyField, rowKey);
    switch (m_fields[size_t(m_keyField)]->dataType()) {
    case ColumnType::Integer: {
        const qlonglong a = key.toLongLong();
        const qlonglong b = bound.toLongLong();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case ColumnType::Text:
        return win1251::compare(key.toString(), bound.toString());
    case ColumnType::DateTime:
        return key.toString().compare(bound.toString()); // both ISO text of one format
    }
    return 0;
}

// A walk from a row inside the range needs only the bound ahead of it; leaving out the other lets
// both engines start the index scan at the row rather than at the range's start.
QString TTable::rangeClause(QVariantList& binds, const TRow* walkFrom, bool forward) const
{
    if (!m_rangeLow)
        return {};
    const QString key = keyColumn();
    const QVariant from = walkFrom ? keyOf(*walkFrom) : QVariant();
    QStringList parts;
    // With a range of 10 to 20, a forward walk from key 15 needs only "key <= ?", and a backward
    // one only "key >= ?". A row can stand outside the range after its key was edited: going
    // forward from key 5, both conditions are kept.
    if (!m_rangeLow->isNull() && !(forward && !from.isNull() && compareBound(from, *m_rangeLow) >= 0)) {
        parts << key + u" >= ?"_s;
        binds << *m_rangeLow;
    }
    if (!m_rangeHigh.isNull() && !(!forward && !from.isNull() && compareBound(from, m_rangeHigh) <= 0)) {
        parts << key + u" <= ?"_s;
        binds << m_rangeHigh;
    }
    // An empty clause means "no range" to the callers, who would then let null keys in. A range
    // whose bounds are open or left out must therefore still give a condition.
    if (parts.isEmpty())
        parts << key + u" IS NOT NULL"_s;
    return parts.join(u" AND "_s);
}

// The query belongs to the statement cache. Read it to the end before the next run(), which may
// evict it or, for the same text, execute it again. A cached query keeps its former values, so the
// list must supply one for each placeholder, in order.
QSqlQuery& TTable::run(const QString& statement, const QVariantList& binds) const
{
    if (!m_database.isOpen())
        throw EDatabaseError(m_database.notConnectedText());
    QSqlQuery& query = m_statements.prepared(statement);
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    m_database.execute(query);
    return query;
}

// Puts each value in place of its question mark, quoted by the driver. Only the statement is
// scanned and not the text written so far, so a question mark inside a value stays as it is: "A =
// ? AND B = ?" with 5 and "x?y" gives "A = 5 AND B = 'x?y'". Too few values throw.
QString TTable::withLiterals(const QString& statement, const QVariantList& binds) const
{
    const QSqlDriver* driver = m_database.sql().driver();
    QString out;
    out.reserve(statement.size() + 32 * binds.size());
    qsizetype next = 0;
    // The statement is built from the schema's names: its only question marks are placeholders.
    for (const QChar c : statement) {
        if (c != u'?') {
            out += c;
            continue;
        }
        if (next >= binds.size())
            throw EDatabaseError(u"Не хватает значений для запроса к %1"_s.arg(m_tableName));
        const QVariant& value = binds.at(next++);
        QSqlField field(QString(), value.metaType());
        if (value.isNull())
            field.clear();
        else
            field.setValue(value);
        out += driver->formatValue(field);
    }
    return out;
}

// A limit of 0 adds no LIMIT. fetchAt() uses that to put its own LIMIT and OFFSET at the end of
// the order text.
QString TTable::selectStatement(const QString& where, const QString& order, int limit,
                                const std::vector<int>* only) const
{
    QString sql = u"SELECT %1 FROM %2"_s.arg(selectList(only), m_tableName);
    if (!where.isEmpty())
        sql += u" WHERE "_s + where;
    if (!order.isEmpty())
        sql += u" ORDER BY "_s + order;
    if (limit > 0)
        sql += u" LIMIT %1"_s.arg(limit);
    return sql;
}

QList<TRow> TTable::runSelect(const QString& where, const QVariantList& binds, const QString& order, int limit,
                              const std::vector<int>* only) const
{
    QSqlQuery& query = run(selectStatement(where, order, limit, only), binds);
    QList<TRow> rows;
    while (m_database.next(query))
        rows << rowOf(query, only);
    // A statement left unfinished would hold its read open (on SQLite, a snapshot of the file).
    query.finish();
    m_rowsFetched += rows.size();
    return rows;
}

QVariant TTable::storedValue(const QSqlQuery& query, int field, int column) const
{
    return storedValue(query.value(column), field);
}

QVariant TTable::storedValue(const QVariant& v, int field) const
{
    if (v.isNull())
        return {};
    switch (m_fields[size_t(field)]->dataType()) {
    case ColumnType::Integer:
        return v.toInt();
    case ColumnType::Text:
        // Both drivers give text as QString already: kept, not converted anew.
        if (v.metaType().id() == QMetaType::QString)
            return v;
        return v.toString();
    case ColumnType::DateTime:
        if (v.metaType().id() == QMetaType::QDateTime)
            return naive(v.toDateTime());
        return naive(QDateTime::fromString(v.toString(), Qt::ISODateWithMs));
    }
    return {};
}

TRow TTable::rowOf(const QSqlQuery& query, const std::vector<int>* only) const
{
    const int n = int(m_fields.size());
    TRow row;
    row.id = query.value(0).toLongLong();
    if (only) {
        // The fields not asked for keep their places in the row, as nulls.
        row.values.resize(n);
        for (size_t j = 0; j < only->size(); ++j)
            row.values[(*only)[j]] = storedValue(query, (*only)[j], int(j) + 1);
    } else {
        row.values.reserve(n);
        for (int i = 0; i < n; ++i)
            row.values << storedValue(query, i, i + 1);
    }
    return row;
}

qint64 TTable::runCount(const QString& where, const QVariantList& binds) const
{
    QString sql = u"SELECT COUNT(*) FROM %1"_s.arg(m_tableName);
    if (!where.isEmpty())
        sql += u" WHERE "_s + where;
    QSqlQuery& query = run(sql, binds);
    if (!m_database.next(query))
        throw EDatabaseError(m_database.failureText(query.lastError()));
    const qint64 count = query.value(0).toLongLong();
    query.finish();
    return count;
}

namespace {

// An empty side is left out, so two empty ones give an empty clause and no WHERE is written.
// Nothing is put in parentheses: a condition with OR at its top level has to bring its own.
QString joined(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u" AND "_s + b;
}

} // namespace

// The order of an index is (key, row id) with null keys first; a range holds no null keys. Each
// read is one or two index-ordered queries, one for the null keys and one for the others, so that
// both engines can walk their index.
QList<TRow> TTable::fetchAfter(const TRow* from, int limit) const
{
    ensureActive();
    const QString key = keyColumn();
    const QString id = schema::kRowIdColumn.toString();
    QVariantList rangeBinds;
    const QString range = rangeClause(rangeBinds, from, true);
    QList<TRow> rows;
    const bool fromNull = from && keyOf(*from).isNull();
    // Null keys come first, so they are read only if the walk starts before or among them and no
    // range shuts them out. If 3 such rows remain and the limit is 64, they come from here and the
    // second query asks for 61.
    if (range.isEmpty() && (!from || fromNull)) {
        QVariantList binds;
        QString where = key + u" IS NULL"_s;
        if (from) {
            where += u" AND "_s + id + u" > ?"_s;
            binds << from->id;
        }
        rows = runSelect(where, binds, id, limit);
        if (rows.size() >= limit)
            return rows;
    }
    QVariantList binds = rangeBinds;
    QString where;
    // The row comparison takes the rows with the same key and a higher row id, then those with
    // higher keys, so duplicates of a key are neither skipped nor repeated: after (5, 12) comes
    // (5, 13), then (6, 1). A null key cannot take part, since comparing with null matches
    // nothing.
    if (from && !fromNull) {
        where = joined(range, u"(%1, %2) > (?, ?)"_s.arg(key, id));
        binds << bindable(m_keyField, keyOf(*from)) << from->id;
    } else {
        where = joined(range, key + u" IS NOT NULL"_s);
    }
    rows += runSelect(where, binds, u"%1, %2"_s.arg(key, id), limit - int(rows.size()));
    return rows;
}

namespace {

// A text in UTF-8 decoded into room. Each text is whole by itself, and a byte order mark at its
// start is one of its characters.
QStringView decodeUtf8(QByteArrayView text, QString& room)
{
    room.resize(text.size()); // a UTF-8 text never has more UTF-16 units than bytes
    QChar* out = room.data();
    qsizetype i = 0;
    // Most stored text (identifiers, names of computers) is ASCII: widened without the decoder.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        out[i] = QChar(char16_t(text[i]));
        ++i;
    }
    if (i < text.size()) {
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        out = decoder.appendToBuffer(out + i, text.sliced(i));
        room.resize(out - room.constData());
    }
    return room;
}

} // namespace

QVariant TColumns::at(qsizetype row, int column) const
{
    const Cell& c = cell(row, column);
    switch (c.kind) {
    case Kind::Null:
        break;
    case Kind::Integer:
        return int(c.value);
    case Kind::Text: {
        QString room;
        return textAt(row, column, room).toString();
    }
    case Kind::Other:
        return m_others.at(qsizetype(c.value));
    }
    return {};
}

QStringView TColumns::textAt(qsizetype row, int column, QString& room) const
{
    const Cell& c = cell(row, column);
    if (c.kind != Kind::Text)
        return {};
    if (c.utf8)
        return decodeUtf8(QByteArrayView(m_utf8.data() + c.value, c.size), room);
    return QStringView(m_text).sliced(qsizetype(c.value), c.size);
}

int TColumns::integerAt(qsizetype row, int column) const
{
    const Cell& c = cell(row, column);
    return c.kind == Kind::Integer ? int(c.value) : 0;
}

void TColumns::appendText(QStringView text)
{
    m_cells.push_back({m_text.size(), qint32(text.size()), Kind::Text, false});
    m_text.append(text);
}

void TColumns::appendUtf8(QByteArrayView text)
{
    m_cells.push_back({qint64(m_utf8.size()), qint32(text.size()), Kind::Text, true});
    m_utf8.append(text.data(), size_t(text.size()));
}

void TColumns::append(const QVariant& value)
{
    if (value.isNull())
        appendNull();
    else if (value.metaType().id() == QMetaType::Int)
        appendInteger(value.toInt());
    else if (value.metaType().id() == QMetaType::QString)
        appendText(*static_cast<const QString*>(value.constData()));
    else {
        m_cells.push_back({m_others.size(), 0, Kind::Other, false});
        m_others.append(value);
    }
}

void TColumns::reserve(qsizetype rows, qsizetype textPerRow, bool utf8)
{
    ids.reserve(rows);
    m_cells.reserve(size_t(rows * width));
    if (utf8)
        m_utf8.reserve(size_t(rows * textPerRow));
    else
        m_text.reserve(rows * textPerRow);
}

TColumns TTable::fetchKeyRange(const QVariant& low, const QVariant& high, const std::vector<int>& fields,
                               const QVariant& fromKey, qint64 fromId, int limit) const
{
    ensureActive();
    const QString key = keyColumn();
    const QString id = schema::kRowIdColumn.toString();
    const bool from = !fromKey.isNull();
    // After a row the range starts at its key, so that the index is entered there and not walked
    // from the range's start for every batch.
    QVariantList binds{bindable(m_keyField, from ? fromKey : low), bindable(m_keyField, high)};
    QString where = u"%1 >= ? AND %1 <= ?"_s.arg(key);
    QString order;
    // On a unique index the key alone gives the order, and the engine reads the index as it stands.
    // Ordered by (key, row id), PostgreSQL's plan for a statement prepared once sorts the rest of
    // the range for every batch.
    const schema::IndexDef* index = m_table->index(m_indexName);
    if (index && index->unique) {
        if (from) {
            where += u" AND %1 > ?"_s.arg(key);
            binds << bindable(m_keyField, fromKey);
        }
        order = key;
    } else {
        if (from) {
            where += u" AND (%1, %2) > (?, ?)"_s.arg(key, id);
            binds << bindable(m_keyField, fromKey) << fromId;
        }
        order = u"%1, %2"_s.arg(key, id);
    }
    const QString sql = selectStatement(where, order, limit, &fields);
    if (m_database.backend() == InstallationSettings::Backend::SQLite) {
        if (std::optional<TColumns> rows = fetchSqlite(sql, binds, fields, limit))
            return std::move(*rows);
    }
    // On PostgreSQL the read goes as a statement of its own, its values written in as the driver
    // quotes them (as the driver itself sends the values of a prepared statement): the EXECUTE of
    // a prepared statement has the server gather the whole result before the first row leaves, so
    // the reading of a batch could not go on while the server finds the rest of it.
    std::optional<QSqlQuery> streamed;
    if (m_database.backend() == InstallationSettings::Backend::PostgreSQL) {
        streamed.emplace(m_database.sql());
        streamed->setForwardOnly(true);
        m_database.execute(*streamed, withLiterals(sql, binds));
    }
    QSqlQuery& query = streamed ? *streamed : run(sql, binds);
    TColumns rows;
    rows.width = int(fields.size());
    rows.reserve(std::min(limit, 4096), 16 * rows.width);
    while (m_database.next(query)) {
        rows.ids << query.value(0).toLongLong();
        for (int j = 0; j < rows.width; ++j)
            rows.append(storedValue(query, fields[size_t(j)], j + 1));
    }
    query.finish();
    m_rowsFetched += rows.size();
    return rows;
}

namespace {

// A statement of the bulk read, finalized however the read ends.
struct SqliteStatement
{
    sqlite3_stmt* statement = nullptr;
    ~SqliteStatement() { sqlite3_finalize(statement); }
};

// The text of a column as the Qt driver reads it (UTF-16 from SQLite itself).
QStringView sqliteText16(sqlite3_stmt* statement, int column)
{
    const void* text = sqlite3_column_text16(statement, column);
    const int bytes = sqlite3_column_bytes16(statement, column);
    return text ? QStringView(static_cast<const char16_t*>(text), bytes / 2) : QStringView();
}

// A column's value as the Qt driver gives it, for the kinds of stored value the read does not take
// in place.
QVariant sqliteValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    case SQLITE_NULL:
        return {};
    default:
        return sqliteText16(statement, column).toString();
    }
}

} // namespace

// The driver makes a QVariant of every cell and copies it twice on the way out; a read of a million
// rows spends more time there than in SQLite. This read takes the cells straight into the batch.
// Values are bound as the driver binds them.
std::optional<TColumns> TTable::fetchSqlite(const QString& statement, const QVariantList& binds,
                                            const std::vector<int>& fields, int limit) const
{
    sqlite3* connection = m_database.sqliteHandle();
    if (!connection)
        return std::nullopt;
    for (const QVariant& value : binds) {
        const int type = value.metaType().id();
        if (!value.isNull() && type != QMetaType::QString && type != QMetaType::Int && type != QMetaType::LongLong)
            return std::nullopt;
    }
    const auto failure = [&](int code) {
        return EDatabaseError(
            m_database.failureText(QSqlError(u"Unable to fetch row"_s, QString::fromUtf8(sqlite3_errmsg(connection)),
                                             QSqlError::StatementError, QString::number(code))));
    };
    SqliteStatement prepared;
    const QByteArray text = statement.toUtf8();
    int code = sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &prepared.statement, nullptr);
    if (code != SQLITE_OK)
        throw failure(code);
    sqlite3_stmt* query = prepared.statement;
    for (int i = 0; i < int(binds.size()); ++i) {
        const QVariant& value = binds.at(i);
        if (value.isNull()) {
            code = sqlite3_bind_null(query, i + 1);
        } else if (value.metaType().id() == QMetaType::QString) {
            const QString& s = *static_cast<const QString*>(value.constData());
            code = sqlite3_bind_text16(query, i + 1, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
        } else {
            code = sqlite3_bind_int64(query, i + 1, value.toLongLong());
        }
        if (code != SQLITE_OK)
            throw failure(code);
    }
    m_database.countExecuted();
    TColumns rows;
    rows.width = int(fields.size());
    rows.reserve(std::min(limit, 4096), 24 * rows.width, true);
    while ((code = sqlite3_step(query)) == SQLITE_ROW) {
        rows.ids << qint64(sqlite3_column_int64(query, 0));
        for (int j = 0; j < rows.width; ++j) {
            const int column = j + 1;
            const int field = fields[size_t(j)];
            const int stored = sqlite3_column_type(query, column);
            const ColumnType type = m_fields[size_t(field)]->dataType();
            if (stored == SQLITE_NULL)
                rows.appendNull();
            else if (type == ColumnType::Text && stored == SQLITE_TEXT)
                // As stored: SQLite's own UTF-16 of it is made in an allocation of its own, under a
                // lock, and the reader decodes it off the window thread.
                rows.appendUtf8(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(query, column)),
                                               sqlite3_column_bytes(query, column)));
            else if (type == ColumnType::Integer && stored == SQLITE_INTEGER)
                rows.appendInteger(int(sqlite3_column_int64(query, column)));
            else
                rows.append(storedValue(sqliteValue(query, column), field));
        }
    }
    if (code != SQLITE_DONE)
        throw failure(code);
    m_rowsFetched += rows.size();
    return rows;
}

// The mirror of fetchAfter(). Rows come nearest first, in descending order, which is how m_behind
// keeps them. The non-null keys are read before the null ones, as the null keys stand at the start
// of the order and are met last on the way back.
QList<TRow> TTable::fetchBefore(const TRow* from, int limit) const
{
    ensureActive();
    const QString key = keyColumn();
    const QString id = schema::kRowIdColumn.toString();
    QVariantList rangeBinds;
    const QString range = rangeClause(rangeBinds, from, false);
    QList<TRow> rows;
    const bool fromNull = from && keyOf(*from).isNull();
    if (!fromNull) {
        QVariantList binds = rangeBinds;
        QString where;
        if (from) {
            where = joined(range, u"(%1, %2) < (?, ?)"_s.arg(key, id));
            binds << bindable(m_keyField, keyOf(*from)) << from->id;
        } else {
            where = joined(range, key + u" IS NOT NULL"_s);
        }
        rows = runSelect(where, binds, u"%1 DESC, %2 DESC"_s.arg(key, id), limit);
        if (rows.size() >= limit || !range.isEmpty())
            return rows;
    }
    QVariantList binds;
    QString where = key + u" IS NULL"_s;
    if (fromNull) {
        where += u" AND "_s + id + u" < ?"_s;
        binds << from->id;
    }
    rows += runSelect(where, binds, id + u" DESC"_s, limit - int(rows.size()));
    return rows;
}

// Reads rows by their place in the order, 0 being the first, without moving the current row.
// Without a range the null keys are counted first, because the offset has to be split between the
// two queries.
QList<TRow> TTable::fetchAt(qint64 offset, int limit) const
{
    ensureActive();
    const QString key = keyColumn();
    const QString id = schema::kRowIdColumn.toString();
    QVariantList rangeBinds;
    const QString range = rangeClause(rangeBinds);
    QList<TRow> rows;
    if (range.isEmpty()) {
        const qint64 nulls = runCount(key + u" IS NULL"_s, {});
        // With 5 null keys and a limit of 10, offset 3 gives 2 rows from here and 8 from the start
        // of the others, whereas offset 12 becomes offset 7 among the others.
        if (offset < nulls) {
            rows = runSelect(key + u" IS NULL"_s, {}, u"%1 LIMIT %2 OFFSET %3"_s.arg(id).arg(limit).arg(offset), 0);
            if (rows.size() >= limit)
                return rows;
            offset = 0;
        } else {
            offset -= nulls;
        }
    }
    const int rest = limit - int(rows.size());
    rows += runSelect(joined(range, key + u" IS NOT NULL"_s), rangeBinds,
                      u"%1, %2 LIMIT %3 OFFSET %4"_s.arg(key, id).arg(rest).arg(offset), 0);
    return rows;
}

// With withinRange set, a row that exists but lies outside the range counts as absent, which is
// what refresh() and gotoRow() need. write() asks for the row wherever it stands.
std::optional<TRow> TTable::readById(qint64 id, bool withinRange) const
{
    QVariantList binds;
    QString where = withinRange ? rangeClause(binds) : QString();
    where = joined(where, schema::kRowIdColumn.toString() + u" = ?"_s);
    binds << id;
    const QList<TRow> rows = runSelect(where, binds, {}, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Makes a row current with both windows empty. Callers that have already read neighbours pass
// announce as false, fill the windows and then emit the signal themselves, so that listeners find
// them filled. Without a row both end flags are set and the position is dropped.
void TTable::moveTo(std::optional<TRow> row, bool bof, bool eof, std::optional<qint64> position, bool announce)
{
    m_ahead.clear();
    m_behind.clear();
    m_aheadWhole = m_behindWhole = false;
    m_current = std::move(row);
    m_step = 0;
    m_recNo = m_current ? position : std::nullopt;
    m_bof = bof || !m_current;
    m_eof = eof || !m_current;
    if (announce)
        emit currentChanged();
}

// During an insert the table is not empty, although m_current is unset then.
bool TTable::isEmpty() const
{
    return !active() || (m_state != TableState::Insert && !m_current);
}

// Reads from the database even if the first rows are in the windows, so rows added there meanwhile
// show up. Nothing can precede the first row, hence the whole flag for the empty window behind it.
void TTable::first()
{
    checkBrowseMode();
    const QList<TRow> rows = fetchAfter(nullptr, kWindow);
    moveTo(rows.isEmpty() ? std::nullopt : std::optional<TRow>(rows.first()), true, false, 1, false);
    if (!rows.isEmpty())
        m_ahead.assign(rows.begin() + 1, rows.end());
    m_aheadWhole = rows.size() < kWindow;
    m_behindWhole = true;
    emit currentChanged();
    scrolled();
}

void TTable::last()
{
    checkBrowseMode();
    // These rows come in descending order, so the first of them is the last row of the table or
    // range, and the rest fit m_behind as they are.
    const QList<TRow> rows = fetchBefore(nullptr, kWindow);
    // The last row's position is the count, when that is known.
    moveTo(rows.isEmpty() ? std::nullopt : std::optional<TRow>(rows.first()), false, true, m_recordCount, false);
    if (!rows.isEmpty())
        m_behind.assign(rows.begin() + 1, rows.end());
    m_behindWhole = rows.size() < kWindow;
    m_aheadWhole = true;
    emit currentChanged();
    scrolled();
}

void TTable::next()
{
    checkBrowseMode();
    if (!m_current) {
        m_eof = true;
        return;
    }
    if (m_ahead.empty() && !m_aheadWhole) {
        const QList<TRow> rows = fetchAfter(&*m_current, kWindow);
        m_ahead.assign(rows.begin(), rows.end());
        m_aheadWhole = rows.size() < kWindow;
    }
    // At the end only the flag is set: the current row stays, and neither currentChanged() nor
    // afterScroll follows. A caller looping over the table has to test the flag, not wait for the
    // row to vanish.
    if (m_ahead.empty()) {
        m_eof = true;
        return;
    }
    m_behind.push_front(*m_current);
    // The 65th row pushes out the farthest one. The window then no longer reaches the start of the
    // order, so its flag must go too, or prior() would stop there as if at the first row.
    if (m_behind.size() > size_t(kWindow)) {
        m_behind.pop_back();
        m_behindWhole = false;
    }
    m_current = m_ahead.front();
    // One step forward is noted as 1 and one step back as -1; other changes of the current row set
    // 0.
    m_step = 1;
    m_ahead.pop_front();
    m_bof = m_eof = false;
    if (m_recNo)
        ++*m_recNo;
    emit currentChanged();
    scrolled();
}

// Works as next() with the two windows exchanged. A known row number is counted down along the
// way; an unknown one is left for recNo() to work out.
void TTable::prior()
{
    checkBrowseMode();
    if (!m_current) {
        m_bof = true;
        return;
    }
    if (m_behind.empty() && !m_behindWhole) {
        const QList<TRow> rows = fetchBefore(&*m_current, kWindow);
        m_behind.assign(rows.begin(), rows.end());
        m_behindWhole = rows.size() < kWindow;
    }
    if (m_behind.empty()) {
        m_bof = true;
        return;
    }
    m_ahead.push_front(*m_current);
    if (m_ahead.size() > size_t(kWindow)) {
        m_ahead.pop_back();
        m_aheadWhole = false;
    }
    m_current = m_behind.front();
    m_step = -1;
    m_behind.pop_front();
    m_bof = m_eof = false;
    if (m_recNo)
        --*m_recNo;
    emit currentChanged();
    scrolled();
}

// The range condition goes first in both the text and the binds, because values are bound by
// position. A null key inside a range asks for a row that is both null and within bounds, and so
// finds nothing.
QString TTable::keyEqualsClause(const QVariant& bound, QVariantList& binds) const
{
    const QString where = rangeClause(binds);
    if (bound.isNull())
        return joined(where, keyColumn() + u" IS NULL"_s);
    binds << bound;
    return joined(where, keyColumn() + u" = ?"_s);
}

// Of several rows with the key, the one with the lowest row id is taken, which is the first of
// them in index order. An empty list means that there is none.
QList<TRow> TTable::keyRows(const QVariant& bound) const
{
    QVariantList binds;
    const QString where = keyEqualsClause(bound, binds);
    return runSelect(where, binds, schema::kRowIdColumn.toString(), 1);
}

// Leaves the current row and the state alone, so it can be asked in the middle of an edit or
// insert, for instance to look for a duplicate. It sees what the database holds and not the
// pending values. The empty field list keeps the read to the row id.
bool TTable::keyExists(const QVariant& key) const
{
    ensureActive();
    QVariantList binds;
    const QString where = keyEqualsClause(boundKey(key), binds);
    const std::vector<int> none;
    return !runSelect(where, binds, {}, 1, &none).isEmpty();
}

// When the key is missing the current row stays where it is, but an unfinished edit has been
// posted or cancelled by then. A key that cannot be converted throws instead of returning false.
bool TTable::findKey(const QVariant& key)
{
    checkBrowseMode();
    const QList<TRow> rows = keyRows(boundKey(key));
    if (rows.isEmpty())
        return false;
    if (m_current && m_current->id == rows.first().id) {
        // The row that is current already: what was read around it still holds.
        m_current = rows.first();
        m_step = 0;
        m_bof = m_eof = false;
        emit currentChanged();
    } else if (!moveWithinWindows(rows.first())) {
        moveTo(rows.first(), false, false);
    }
    scrolled();
    return true;
}

// Moves to a row that is already in one of the windows, without a read. Returns false with nothing
// changed when it is in neither, and the caller then jumps with moveTo().
bool TTable::moveWithinWindows(const TRow& row)
{
    if (!m_current)
        return false;
    const auto sameRow = [&row](const TRow& r) { return r.id == row.id; };
    // The rows between the old current row and the new one change sides, nearest first.
    const auto pass = [this](std::deque<TRow>& from, std::deque<TRow>::iterator to, std::deque<TRow>& onto,
                             bool& ontoWhole) {
        onto.push_front(*m_current);
        for (auto it = from.begin(); it != to; ++it)
            onto.push_front(*it);
        // Counted before the erase, which invalidates the iterators. With 5 current, 6 7 8 ahead
        // and 7 as the target, 5 and 6 go over so that m_behind begins 6, 5; 7 is taken out and 8
        // stays. That makes 2 steps, and a known row number grows by 2.
        const qint64 steps = qint64(to - from.begin()) + 1;
        from.erase(from.begin(), to + 1);
        while (onto.size() > size_t(kWindow)) {
            onto.pop_back();
            ontoWhole = false;
        }
        return steps;
    };
    qint64 moved = 0;
    if (const auto it = std::find_if(m_ahead.begin(), m_ahead.end(), sameRow); it != m_ahead.end())
        moved = pass(m_ahead, it, m_behind, m_behindWhole);
    else if (const auto back = std::find_if(m_behind.begin(), m_behind.end(), sameRow); back != m_behind.end())
        moved = -pass(m_behind, back, m_ahead, m_aheadWhole);
    else
        return false;
    // The row just read is used, not the window's copy, which may hold older values.
    m_current = row;
    m_step = 0;
    m_bof = m_eof = false;
    if (m_recNo)
        *m_recNo += moved;
    emit currentChanged();
    return true;
}

// Goes to the first row whose key is at or above the one sought, else to the last row. With keys
// 10, 20 and 30, 15 lands on 20 and 35 on 30. A range still applies, and if it holds no rows
// nothing changes.
void TTable::findNearest(const QVariant& key)
{
    checkBrowseMode();
    QList<TRow> rows;
    // An empty search text goes to the first row on any index, also before it would have to be read
    // as a number for an integer key.
    if (key.isNull() || (key.metaType().id() == QMetaType::QString && key.toString().isEmpty())) {
        rows = fetchAfter(nullptr, 1);
    } else {
        const QVariant bound = boundKey(key);
        QVariantList binds;
        QString where = joined(rangeClause(binds), keyColumn() + u" >= ?"_s);
        binds << bound;
        rows = runSelect(where, binds, u"%1, %2"_s.arg(keyColumn(), schema::kRowIdColumn), 1);
        if (rows.isEmpty())
            rows = fetchBefore(nullptr, 1);
    }
    if (rows.isEmpty())
        return;
    moveTo(rows.first(), false, false);
}

// Both keys are converted before either is stored, so a bad one leaves the old range in force. A
// null stands for an open end. Setting the same range again returns early and keeps the current
// row, while a new range goes to its first row.
void TTable::setRange(const QVariant& low, const QVariant& high)
{
    checkBrowseMode();
    const QVariant lo = boundKey(low);
    const QVariant hi = boundKey(high);
    if (m_rangeLow && *m_rangeLow == lo && m_rangeHigh == hi)
        return;
    m_rangeLow = lo;
    m_rangeHigh = hi;
    invalidateWindows();
    const QList<TRow> rows = fetchAfter(nullptr, kWindow);
    moveTo(rows.isEmpty() ? std::nullopt : std::optional<TRow>(rows.first()), true, false, 1, false);
    if (!rows.isEmpty())
        m_ahead.assign(rows.begin() + 1, rows.end());
    m_aheadWhole = rows.size() < kWindow;
    m_behindWhole = true;
    emit dataChanged();
    emit currentChanged();
    scrolled();
}

// Unlike setRange(), this leaves the current row where it is. Only its surroundings are forgotten,
// since rows outside the old range may now be its neighbours, and its number and the count have
// changed.
void TTable::cancelRange()
{
    checkBrowseMode();
    if (!m_rangeLow)
        return;
    m_rangeLow.reset();
    m_rangeHigh = QVariant();
    invalidateWindows();
    emit dataChanged();
    emit currentChanged();
}

void TTable::append()
{
    checkBrowseMode();
    ensureWritable();
    if (beforeInsert)
        beforeInsert(*this);
    // Set aside so that cancel() can return to it. It stays unset if there was no current row, and
    // write() uses that to recognise the first row of an empty range.
    m_beforeInsert = m_current;
    m_current.reset();
    m_step = 0;
    m_pending = QVariantList(qsizetype(m_fields.size()));
    m_changed.assign(m_fields.size(), false);
    m_modified = false;
    setState(TableState::Insert);
    emit dataChanged();
    emit currentChanged();
    // Runs once the state is Insert, because fields cannot be set before. A value set here marks
    // the row as modified, so leaving it later posts it instead of dropping it.
    if (afterInsert)
        afterInsert(*this);
    scrolled();
}

// Values go to the fields by position: surplus ones are ignored, and fields without one keep what
// append() and its hooks left in them. If a value is refused or the post fails, the table is left
// in the Insert state.
void TTable::appendRecord(const QVariantList& values)
{
    append();
    for (qsizetype i = 0; i < values.size() && i < qsizetype(m_fields.size()); ++i)
        m_fields[size_t(i)]->setValue(values.at(i));
    post();
}

// With no current row this starts an insert. Otherwise the pending values are a copy of the row as
// last read: nothing is read again or locked, so another program may change the row before the
// post.
void TTable::edit()
{
    ensureActive();
    if (m_state == TableState::Edit || m_state == TableState::Insert)
        return;
    if (!m_current) {
        append();
        return;
    }
    ensureWritable();
    m_pending = m_current->values;
    m_changed.assign(m_fields.size(), false);
    m_modified = false;
    setState(TableState::Edit);
}

void TTable::post()
{
    ensureActive();
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        return;
    // Statements meant for this write never outlive it.
    const auto dropAlong = qScopeGuard([this] { m_writeAlong = nullptr; });
    if (beforePost)
        beforePost(*this);
    write(-1, QVariant());
}

bool TTable::postIf(const QString& fieldName, const QVariant& expected)
{
    ensureActive();
    if (m_state != TableState::Edit)
        throw EDatabaseError(u"Таблица %1 не в режиме редактирования"_s.arg(m_definition.name));
    const int field = fieldIndexOf(fieldName);
    if (field < 0)
        throw EDatabaseError(u"%1: поле «%2» не найдено"_s.arg(m_definition.name, fieldName));
    const QVariant seen = m_fields[size_t(field)]->converted(expected);
    // Statements meant for this write never outlive it.
    const auto dropAlong = qScopeGuard([this] { m_writeAlong = nullptr; });
    if (beforePost)
        beforePost(*this);
    return write(field, seen);
}

bool TTable::write(int conditionField, const QVariant& expected)
{
    const bool inserting = m_state == TableState::Insert;
    const std::function<void(const TRow&)> along = std::exchange(m_writeAlong, nullptr);
    // The field a conditional post names is written whatever was read: the condition is its guard.
    if (conditionField >= 0)
        m_changed[size_t(conditionField)] = true;
    QStringList columns;
    QStringList assignments; // of an update, one a column
    QVariantList binds;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (!m_changed[i])
            continue;
        const TField& field = *m_fields[i];
        const QString& column = field.name();
        columns << column;
        if (inserting || !m_guarded[i] || int(i) == conditionField) {
            assignments << column + u" = ?"_s;
        } else {
            // Written only over the value this program read; another program's value stays.
            const QVariant read = m_current->values.value(qsizetype(i));
            if (field.dataType() == schema::ColumnType::Text && (read.isNull() || read.toString().isEmpty())) {
                assignments << u"%1 = CASE WHEN %1 IS NULL OR %1 = '' THEN ? ELSE %1 END"_s.arg(column);
            } else if (read.isNull()) {
                assignments << u"%1 = CASE WHEN %1 IS NULL THEN ? ELSE %1 END"_s.arg(column);
            } else {
                assignments << u"%1 = CASE WHEN %1 = ? THEN ? ELSE %1 END"_s.arg(column);
                binds << bindable(int(i), read);
            }
        }
        binds << bindable(int(i), m_pending.at(qsizetype(i)));
    }
    const QString id = schema::kRowIdColumn.toString();
    const QVariant oldKey = inserting ? QVariant() : keyOf(*m_current);
    qint64 rowId = inserting ? 0 : m_current->id;
    std::optional<TRow> row;
    if (inserting || !columns.isEmpty()) {
        // The written row comes back from the statement itself, not from a second read. An insert
        // hands back only the row id: the engine fills no other column (the schema gives none a
        // default and no trigger changes a row), and every value written is already in its stored
        // form (TField::converted), so the row stored is the row this program wrote. An update
        // hands back the whole row, with what other programs changed in the columns left alone.
        const QString returning = u" RETURNING "_s + (inserting ? id : selectList());
        QString sql;
        if (inserting && columns.isEmpty()) {
            sql = u"INSERT INTO %1 DEFAULT VALUES"_s.arg(m_tableName);
        } else if (inserting) {
            QStringList marks;
            for (qsizetype i = 0; i < columns.size(); ++i)
                marks << u"?"_s;
            sql = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(m_tableName, columns.join(u", "_s), marks.join(u", "_s));
        } else {
            sql = u"UPDATE %1 SET %2 WHERE %3 = ?"_s.arg(m_tableName, assignments.join(u", "_s), id);
            binds << rowId;
            if (conditionField >= 0) {
                const TField& condition = *m_fields[size_t(conditionField)];
                const QString column = condition.name();
                // A text that is empty counts as empty whether it is stored as NULL or as '': a
                // row added without the field must be taken like one written empty.
                if (condition.dataType() == schema::ColumnType::Text &&
                    (expected.isNull() || expected.toString().isEmpty())) {
                    sql += u" AND (%1 IS NULL OR %1 = '')"_s.arg(column);
                } else if (expected.isNull()) {
                    sql += u" AND %1 IS NULL"_s.arg(column);
                } else {
                    sql += u" AND %1 = ?"_s.arg(column);
                    binds << bindable(conditionField, expected);
                }
            }
        }
        std::optional<VeltDatabase::WriteTransaction> together;
        if (along && !m_database.inTransaction())
            together.emplace(m_database);
        QSqlQuery& query = run(sql + returning, binds);
        if (query.next()) {
            row = inserting ? TRow{query.value(0).toLongLong(), m_pending} : rowOf(query);
            // Ends the statement, and with it the write on an engine that commits each by itself.
            query.finish();
            if (along) {
                along(*row);
                if (together)
                    together->commit();
            }
        } else if (inserting) {
            throw EDatabaseError(m_database.failureText(query.lastError()));
        } else {
            query.finish();
            if (conditionField >= 0 && readById(rowId, false))
                return false; // the row is there, but no longer as this program saw it
            throw EDatabaseError(u"Запись удалена другим пользователем"_s);
        }
    } else {
        // Nothing to write: the row is read again as it stands now.
        row = readById(rowId, false);
        if (!row) {
            // Gone meanwhile: another program deleted it.
            row = TRow{rowId, m_pending};
        }
    }
    const bool keyChanged = inserting || keyOf(*row) != oldKey;
    // A row added to a range that held none is its only row.
    const bool alone = inserting && !m_beforeInsert && withinRange(keyOf(*row));
    m_beforeInsert.reset();
    m_pending.clear();
    m_changed.clear();
    m_modified = false;
    // A row written in place keeps its neighbours: what was read around it still holds.
    if (keyChanged)
        invalidateWindows();
    if (alone)
        m_aheadWhole = m_behindWhole = true;
    m_current = row;
    m_step = 0;
    m_bof = m_eof = false;
    setState(TableState::Browse);
    if (keyChanged) {
        emit dataChanged();
        emit currentChanged();
    } else {
        emit currentValuesChanged();
    }
    if (afterPost)
        afterPost(*this);
    return true;
}

void TTable::cancel()
{
    ensureActive();
    m_writeAlong = nullptr;
    if (m_state == TableState::Edit) {
        m_pending.clear();
        m_changed.clear();
        m_modified = false;
        setState(TableState::Browse);
        emit currentValuesChanged();
    } else if (m_state == TableState::Insert) {
        m_pending.clear();
        m_changed.clear();
        m_modified = false;
        m_current = m_beforeInsert;
        m_step = 0;
        m_beforeInsert.reset();
        invalidateWindows();
        setState(TableState::Browse);
        emit dataChanged();
        emit currentChanged();
        scrolled();
    }
}

void TTable::deleteRecord()
{
    ensureActive();
    if (m_state == TableState::Insert) {
        cancel();
        return;
    }
    if (!m_current)
        throw EDatabaseError(u"Операция невозможна: в таблице %1 нет записей"_s.arg(m_definition.name));
    ensureWritable();
    const auto dropAlong = qScopeGuard([this] { m_writeAlong = nullptr; });
    if (beforeDelete)
        beforeDelete(*this);
    const std::function<void(const TRow&)> along = std::exchange(m_writeAlong, nullptr);
    if (!m_current)
        return;
    if (m_state == TableState::Edit) {
        m_pending.clear();
        m_changed.clear();
        m_modified = false;
        setState(TableState::Browse);
    }
    const TRow gone = *m_current;
    {
        std::optional<VeltDatabase::WriteTransaction> together;
        if (along && !m_database.inTransaction())
            together.emplace(m_database);
        QSqlQuery& removal = run(u"DELETE FROM %1 WHERE %2 = ?"_s.arg(m_tableName, schema::kRowIdColumn), {gone.id});
        // A row another program deleted first was not deleted by this one: nothing goes along.
        const bool removed = removal.numRowsAffected() > 0;
        removal.finish();
        if (along && removed) {
            along(gone);
            if (together)
                together->commit();
        }
    }
    invalidateWindows();
    // Two rows, not one: the second tells whether the new current row ends the range on that side.
    QList<TRow> after = fetchAfter(&gone, 2);
    bool eof = false;
    if (after.isEmpty()) {
        after = fetchBefore(&gone, 2);
        eof = true;
    }
    moveTo(after.isEmpty() ? std::nullopt : std::optional<TRow>(after.first()), false, eof, std::nullopt, false);
    if (!after.isEmpty()) {
        std::deque<TRow>& beyond = eof ? m_behind : m_ahead;
        beyond.assign(after.begin() + 1, after.end());
        (eof ? m_behindWhole : m_aheadWhole) = after.size() < 2;
        if (eof)
            m_aheadWhole = true;
    }
    emit dataChanged();
    emit currentChanged();
    if (afterDelete)
        afterDelete(*this);
    scrolled();
}

void TTable::refresh()
{
    // Whether the current row moves is known only once it is read again.
    checkBrowseMode(false);
    invalidateWindows();
    std::optional<TRow> row;
    bool eof = false;
    if (m_current) {
        row = readById(m_current->id, true);
        if (!row) {
            QList<TRow> rows = fetchAfter(&*m_current, 1);
            if (rows.isEmpty()) {
                rows = fetchBefore(&*m_current, 1);
                eof = true;
            }
            if (!rows.isEmpty())
                row = rows.first();
        }
    } else {
        const QList<TRow> rows = fetchAfter(nullptr, 1);
        if (!rows.isEmpty())
            row = rows.first();
    }
    const bool bof = m_bof && row && m_current && row->id == m_current->id;
    // Another row, a row where there was none, or the row changed by another program: what hangs on
    // the current row must follow it as after a move.
    const bool moved = row.has_value() != m_current.has_value() ||
                       (row && (row->id != m_current->id || row->values != m_current->values));
    if (moved && beforeScroll)
        beforeScroll(*this);
    moveTo(row, bof, eof, std::nullopt, false);
    if (m_current) {
        // One row on either side, read afresh with the current one: whether a move goes anywhere is
        // then known, as it is after first() or last().
        const QList<TRow> after = fetchAfter(&*m_current, 1);
        m_ahead.assign(after.begin(), after.end());
        m_aheadWhole = after.isEmpty();
        const QList<TRow> before = fetchBefore(&*m_current, 1);
        m_behind.assign(before.begin(), before.end());
        m_behindWhole = before.isEmpty();
    }
    emit dataChanged();
    emit currentChanged();
    if (moved)
        scrolled();
}

// Deletes the rows of the whole table whatever range is set, without calling the delete hooks. It
// needs only the table's name from the schema, so it works on a closed table as well; an open one
// first settles its edit.
void TTable::emptyTable()
{
    if (active()) {
        checkBrowseMode();
        ensureWritable();
    }
    const schema::TableDef* table = schema::findTable(m_tableName);
    if (!table)
        throw EDatabaseError(u"Таблица «%1» не описана в схеме базы данных"_s.arg(m_tableName));
    m_database.exec(u"DELETE FROM %1"_s.arg(table->name));
    if (active()) {
        invalidateWindows();
        moveTo(std::nullopt, true, true, std::nullopt, false);
        emit dataChanged();
        emit currentChanged();
    }
}

TField& TTable::fieldByName(const QString& name)
{
    if (TField* field = findField(name))
        return *field;
    throw EDatabaseError(u"%1: поле «%2» не найдено"_s.arg(m_definition.name, name));
}

// The table keeps ownership. The pointer holds until the fields are rebuilt or, when they are
// dynamic, until the table closes. Returns null for an unknown name, where fieldByName() throws.
TField* TTable::findField(const QString& name)
{
    const int i = fieldIndexOf(name);
    return i < 0 ? nullptr : m_fields[size_t(i)].get();
}

QList<TField*> TTable::fields() const
{
    QList<TField*> out;
    for (const auto& field : m_fields)
        out << field.get();
    return out;
}

// Counts from 1, and gives 0 when there is no current row, as during an insert. An unknown number
// is found by counting the rows before this one; it is then cached, and next() and prior() carry
// it along.
qint64 TTable::recNo() const
{
    if (!active() || !m_current)
        return 0;
    if (m_recNo)
        return *m_recNo;
    const QString key = keyColumn();
    const QString id = schema::kRowIdColumn.toString();
    QVariantList binds;
    const QString range = rangeClause(binds);
    qint64 before = 0;
    if (keyOf(*m_current).isNull()) {
        before = runCount(u"%1 IS NULL AND %2 < ?"_s.arg(key, id), {m_current->id});
    } else {
        // Two plain conditions rather than one row comparison: both engines count them along the index.
        const QVariant current = bindable(m_keyField, keyOf(*m_current));
        binds << current;
        // Take the keys null, 3, 5 and 5 with the second 5 current: one row has a lower key, one
        // has the same key with a lower id, and one is null. That makes 3 rows before it, so its
        // number is 4. In a range the null keys do not count.
        before = runCount(joined(range, key + u" < ?"_s), binds);
        before += runCount(u"%1 = ? AND %2 < ?"_s.arg(key, id), {current, m_current->id});
        if (range.isEmpty())
            before += runCount(key + u" IS NULL"_s, {});
    }
    m_recNo = before + 1;
    return *m_recNo;
}

// Counted once and kept until invalidateWindows(), so rows that other programs add or delete
// meanwhile show only after a refresh() or another operation that drops the cache.
qint64 TTable::recordCount() const
{
    if (!active())
        return 0;
    if (!m_recordCount) {
        QVariantList binds;
        const QString range = rangeClause(binds);
        m_recordCount = runCount(range, binds);
    }
    return *m_recordCount;
}

// The last three arguments are what the caller already knows, and they are taken unchecked to
// spare counts and reads: a wrong atEnd would make next() stop early. A knownRecNo of 0 or less
// means unknown. False means that the row is gone or outside the range, and the current row then
// stays.
bool TTable::gotoRow(qint64 id, qint64 knownRecNo, bool atStart, bool atEnd)
{
    checkBrowseMode();
    if (m_current && m_current->id == id && m_state == TableState::Browse)
        return true;
    std::optional<TRow> row = readById(id, true);
    if (!row)
        return false;
    // A row found in the windows keeps their neighbours and whole flags, so atStart and atEnd are
    // not needed.
    if (moveWithinWindows(*row)) {
        if (knownRecNo > 0)
            m_recNo = knownRecNo;
    } else {
        moveTo(row, false, false, knownRecNo > 0 ? std::optional<qint64>(knownRecNo) : std::nullopt, false);
        m_behindWhole = atStart;
        m_aheadWhole = atEnd;
        emit currentChanged();
    }
    scrolled();
    return true;
}
