/*
 * Moves table rows between the databases as cells, each a kind letter with a view of its bytes, so
 * that a row looks alike whichever backend it came from. The sources read a table in the order of
 * its row ids, and the sinks insert rows through the connection's own C library. TableReader runs
 * a source on a thread of its own, hashes the rows and passes them in reusable batches to the
 * caller, who takes a batch with next() and gives it back with release(). FileRows reads one
 * SQLite file with several connections at once and still delivers the rows in row id order.
 * Failures travel as exceptions, carried over from a reader's thread to the caller's.
 */
#include "admin/tablerows.h"

#include "admin/interruption.h"
#include "admin/win1251text.h"
#include "db/connection.h"
#include "db/win1251collation.h"
#include "util/datetimetext.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QVariant>
#include <array>
#include <cstdint>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace transfer {
// Leaves by exception, so that the statements, scope guards and sinks on the way up release what
// they hold.
[[noreturn]] void stop(const QString& message)
{
    throw TransferStop{message};
}

// The signal handler does no more than set a flag; the stop itself happens here, on a thread and
// at a point where an exception may pass.
void checkInterrupted()
{
    if (InterruptionWatch::interrupted())
        stop(u"interrupted"_s);
}

sqlite3* sqliteHandle(VeltDatabase& db)
{
    // The variant stores the pointer itself, so constData() points at a sqlite3*. The cast goes
    // through void* and checks nothing, which is why the type name is compared first.
    const QVariant handle = db.sql().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        stop(u"the SQLite driver gives no connection handle"_s);
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {

// The column order the rest relies on: the row id is cell 0, and cell c belongs to table.columns[c
// - 1]. Sources and sinks both build their SQL in this order.
QStringList columnNames(const schema::TableDef& table)
{
    QStringList columns{schema::kRowIdColumn.toString()};
    for (const schema::ColumnDef& column : table.columns)
        columns << column.name;
    return columns;
}

// A moment stored as text, in the one form; false when the text is no moment.
bool momentText(std::string_view text, std::string& into)
{
    // Reads a fixed number of digits without a bounds check, so the length of 23 must have been
    // tested before. In "2024-03-05T07:08:09.010", digits(5, 2, &mo) goes from 0 to 0 * 10 + 3 =
    // 3.
    const auto digits = [&](size_t at, size_t count, int* value) {
        *value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            *value = *value * 10 + (text[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The form velt writes, checked without a parse through QDateTime: nearly every stored moment.
    if (text.size() == 23 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && text[19] == '.' && digits(0, 4, &y) && digits(5, 2, &mo) && digits(8, 2, &d) &&
        digits(11, 2, &h) && digits(14, 2, &mi) && digits(17, 2, &s) && digits(20, 3, &ms) && y > 0 &&
        QDate::isValid(y, mo, d) && QTime::isValid(h, mi, s, ms)) {
        // The text is in the one form already and is taken over byte for byte.
        into.assign(text);
        return true;
    }
    // Other ISO spellings, such as a moment without milliseconds, take the slow way and are
    // written anew.
    const QDateTime moment =
        QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())), Qt::ISODateWithMs);
    if (!moment.isValid())
        return false;
    // Rebuilding from the bare date and time drops an offset or a "Z": the clock reading stays as
    // it was stored and is not converted.
    into = StoredDateTimeText(QDateTime(moment.date(), moment.time())).toStdString();
    return true;
}

// The longest qint64, -9223372036854775808, takes 20 characters, so the buffer of 24 holds every
// value and to_chars cannot fail.
void appendNumber(std::string& into, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    into.append(digits, size_t(end - digits));
}

// PGconn is a typedef of the struct pg_conn, so the driver's pointer may go by either name.
PGconn* pgHandle(VeltDatabase& db)
{
    const QVariant handle = db.sql().driver()->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        stop(u"the PostgreSQL driver gives no connection handle"_s);
    return *static_cast<PGconn* const*>(handle.constData());
}

// The message belongs to the connection and is replaced by later calls on it: read it right after
// the call that failed. libpq ends it with a line break, hence the trimming.
QString pgError(PGconn* connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The statement is finalized when the returned owner goes. After a failed prepare SQLite leaves
// the pointer null, so there is nothing to release before stopping.
Statement prepareOn(sqlite3* db, const schema::TableDef& table, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        stop(u"%1: %2"_s.arg(table.name, QString::fromUtf8(sqlite3_errmsg(db))));
    return Statement(raw, sqlite3_finalize);
}

// Reads through a connection it does not own. The stepping is in a static function, so that
// FileRows can run it on other threads with statements and row id ranges of its own.
class SqliteRows final : public RowSource
{
public:
    explicit SqliteRows(sqlite3* db) : m_db(db) {}
    void read(const schema::TableDef& table, const std::function<void(Row&)>& each) override
    {
        const Statement statement = prepareOn(
            m_db, table,
            u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(columnNames(table).join(u", "_s), table.name, schema::kRowIdColumn));
        readAll(m_db, table, statement.get(), each);
    }

    // The rows a prepared statement gives, in the one form.
    static void readAll(sqlite3* db, const schema::TableDef& table, sqlite3_stmt* raw,
                        const std::function<void(Row&)>& each)
    {
        // One cell for the row id and one for each column; a statement given to readAll() must
        // select just as many, in the order of columnNames().
        const size_t width = table.columns.size() + 1;
        Row row(width);
        // Cells are only views. Numbers and rewritten moments need bytes to point at, and a string
        // for each column keeps them valid until the whole row has been handed on.
        std::vector<std::string> scratch(width);
        int rc = 0;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            for (size_t c = 0; c < width; ++c) {
                const int at = int(c);
                // SQLite keeps a type with each value, whatever the column declares, so both are
                // looked at. It must be asked before the text is fetched, since that may convert
                // the value.
                const int stored = sqlite3_column_type(raw, at);
                if (stored == SQLITE_NULL) {
                    row[c] = {'n', {}};
                    continue;
                }
                const schema::ColumnType type = c == 0 ? schema::ColumnType::Integer : table.columns[c - 1].type;
                if (type == schema::ColumnType::Integer) {
                    scratch[c].clear();
                    // What an integer column really holds becomes a whole number: a real 3.7 gives
                    // 3, the text " 42 " gives 42, and a text that is no number gives 0.
                    appendNumber(scratch[c],
                                 stored == SQLITE_INTEGER ? sqlite3_column_int64(raw, at)
                                 : stored == SQLITE_FLOAT
                                     ? qint64(sqlite3_column_double(raw, at))
                                     : QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(raw, at)))
                                           .trimmed()
                                           .toLongLong());
                    // The row id has the kind 'r' to tell it from the 'i' of ordinary integers;
                    // nulls are 'n', moments 'd' and texts 't'.
                    row[c] = {c == 0 ? 'r' : 'i', scratch[c]};
                    continue;
                }
                // The text is fetched before its length: the fetch may convert the value, and the
                // length must be that of the converted bytes.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, at));
                const std::string_view bytes(text, size_t(sqlite3_column_bytes(raw, at)));
                // A text in a moment column that is no moment is kept as it stands, with the kind
                // 't', rather than lost or refused.
                if (type == schema::ColumnType::DateTime && momentText(bytes, scratch[c]))
                    row[c] = {'d', scratch[c]};
                else
                    row[c] = {'t', bytes};
            }
            // The views into SQLite's memory end with the next step, so the callback must use or
            // copy the bytes before it returns.
            each(row);
        }
        // The loop also ends on an error; without this check a table broken off in the middle
        // would pass for a shorter one.
        if (rc != SQLITE_DONE)
            stop(u"%1: %2"_s.arg(table.name, QString::fromUtf8(sqlite3_errmsg(db))));
    }

private:
    sqlite3* m_db;
};

// COPY's text form: a backslash before the special characters.
void unescapeCopy(std::string_view field, std::string& into)
{
    into.clear();
    // A backslash and the letter n become one line break, and two backslashes become one. A lone
    // backslash at the very end has nothing to escape and is kept.
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            c = field[++i];
            switch (c) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'v':
                c = '\v';
                break;
            default:
                // Any other character after a backslash stands for itself; this is how a doubled
                // backslash becomes a single one.
                break;
            }
        }
        into += c;
    }
}

// Tabs part the fields, line ends part the rows and a backslash opens an escape, so none of them
// may appear bare in a value. It also keeps a text apart from the null mark: a text of backslash
// and N goes out with two backslashes.
void appendCopyText(std::string& line, std::string_view bytes)
{
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// The result of a statement sent on the raw connection; anything left is read, so that the driver
// finds the connection idle.
void pgFinish(PGconn* connection, const QString& what)
{
    QString error;
    while (PGresult* result = PQgetResult(connection)) {
        // The first error is remembered and reported after the loop; stopping here would leave
        // results unread.
        if (PQresultStatus(result) != PGRES_COMMAND_OK && error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
    }
    if (!error.isEmpty())
        stop(u"%1: %2"_s.arg(what, error));
}

// Streams a table with COPY, a row at a time, so that the client does not hold the whole result.
// The connection must be idle at the start and is idle again after the read, since the driver
// shares it.
class PgRows final : public RowSource
{
public:
    explicit PgRows(PGconn* connection) : m_connection(connection) {}
    void read(const schema::TableDef& table, const std::function<void(Row&)>& each) override
    {
        // Moments are asked for in the 23 characters that momentText() accepts without a parse,
        // such as 2024-03-05T07:08:09.010. The quotes make to_char give the T as a plain letter.
        QStringList select{schema::kRowIdColumn.toString()};
        for (const schema::ColumnDef& column : table.columns)
            select << (column.type == schema::ColumnType::DateTime
                           ? u"to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')"_s.arg(column.name)
                           : column.name);
        const QByteArray sql = u"COPY (SELECT %1 FROM %2 ORDER BY %3) TO STDOUT"_s
                                   .arg(select.join(u", "_s), table.name, schema::kRowIdColumn)
                                   .toUtf8();
        // The connection speaks UTF-8 again once the copy is over, whatever ended it.
        if (PQsetClientEncoding(m_connection, "WIN1251") != 0)
            stop(u"%1: %2"_s.arg(table.name, pgError(m_connection)));
        const auto utf8Again = qScopeGuard([this] { PQsetClientEncoding(m_connection, "UTF8"); });
        PGresult* started = PQexec(m_connection, sql.constData());
        const bool copying = PQresultStatus(started) == PGRES_COPY_OUT;
        // The message belongs to the result, so it is copied before the result is cleared.
        const QString refused = QString::fromUtf8(PQresultErrorMessage(started)).trimmed();
        PQclear(started);
        if (!copying)
            stop(u"%1: %2"_s.arg(table.name, refused));
        const size_t width = table.columns.size() + 1;
        Row row(width);
        std::vector<std::string> scratch(width);
        std::string moment;
        std::string utf8;
        char* line = nullptr;
        int size = 0;
        try {
            // With 0 as the last argument the call waits for a whole row. It gives the size of the
            // row, -1 at the end of the copy and -2 on an error.
            while ((size = PQgetCopyData(m_connection, &line, 0)) > 0) {
                // Owned at once, so that the buffer is freed even when a check below or the
                // callback throws.
                const std::unique_ptr<char, void (*)(void*)> owned(line, PQfreemem);
                std::string_view text(line, size_t(size) - 1); // without the line's '\n'
                if (!m_text.toUtf8(text, utf8)) {
                    // The row id leads the line: the row can be found and mended by it.
                    const std::string_view id = text.substr(0, text.find('\t'));
                    stop(u"%1: a text of the row %2 = %3 holds the byte 0x98, which is no character of Windows-1251"_s
                             .arg(table.name, schema::kRowIdColumn.toString(),
                                  QString::fromLatin1(id.data(), qsizetype(id.size()))));
                }
                // Splitting at bare tabs is enough, because a tab inside a value arrives escaped.
                size_t from = 0;
                for (size_t c = 0; c < width; ++c) {
                    size_t to = text.find('\t', from);
                    if (to == std::string_view::npos)
                        to = text.size();
                    // The line may end only with the last field. With a width of 3, the line "7",
                    // tab, "A" reaches its end at c = 1 and is refused.
                    if (c + 1 < width && to == text.size())
                        stop(u"%1: a row of too few fields"_s.arg(table.name));
                    const std::string_view field = text.substr(from, to - from);
                    from = to + 1;
                    // Compared before unescaping: a text of backslash and N arrives with two
                    // backslashes, and would look like a null once unescaped.
                    if (field == "\\N") {
                        row[c] = {'n', {}};
                        continue;
                    }
                    const schema::ColumnType type = c == 0 ? schema::ColumnType::Integer : table.columns[c - 1].type;
                    std::string_view bytes = field;
                    // Most work is spared where no backslash occurs: the cell then views the line
                    // directly, with no copy.
                    if (field.find('\\') != std::string_view::npos) {
                        unescapeCopy(field, scratch[c]);
                        bytes = scratch[c];
                    }
                    if (type == schema::ColumnType::Integer)
                        row[c] = {c == 0 ? 'r' : 'i', bytes};
                    else if (type == schema::ColumnType::DateTime && momentText(bytes, moment))
                        row[c] = {'d', bytes};
                    else
                        row[c] = {'t', bytes};
                }
                // The cells view buffers that the next line overwrites, so they are good only
                // during this call.
                each(row);
            }
        } catch (...) {
            // The server is asked to stop sending, then what it sent meanwhile is read and dropped:
            // the connection must end the copy, and a large table is not read to its end for nothing.
            if (PGcancel* cancel = PQgetCancel(m_connection)) {
                // PQcancel wants room for an error text. Whether the cancel came in time does not
                // matter, since the loops below read to the end either way.
                char ignored[256];
                PQcancel(cancel, ignored, int(sizeof ignored));
                PQfreeCancel(cancel);
            }
            while ((size = PQgetCopyData(m_connection, &line, 0)) > 0)
                PQfreemem(line);
            // An error brought about by the cancel is dropped here, as the exception that led to
            // it is the one to report. The connection has to be idle before the scope guard above
            // sends its own command to change the encoding.
            while (PGresult* result = PQgetResult(m_connection))
                PQclear(result);
            throw;
        }
        if (size == -2)
            stop(u"%1: %2"_s.arg(table.name, pgError(m_connection)));
        // The end of the data is not yet success: the final status of the copy comes as a result
        // of its own.
        pgFinish(m_connection, table.name);
    }

private:
    PGconn* m_connection;
    const Win1251Text m_text;
};

// One prepared insert a row: SQLite runs it in the process, with no round trip to save.
class SqliteSink final : public RowSink
{
public:
    explicit SqliteSink(sqlite3* db) : m_db(db) {}
    ~SqliteSink() override { sqlite3_finalize(m_statement); }
    void begin(const schema::TableDef& table) override
    {
        m_table = table.name;
        const QStringList columns = columnNames(table);
        // Gives, for a row id and two columns, three names and "?, ?, ?", so that cell c belongs
        // to parameter c + 1.
        const QByteArray sql =
            u"INSERT INTO %1 (%2) VALUES (%3)"_s
                .arg(table.name, columns.join(u", "_s), QStringList(columns.size(), u"?"_s).join(u", "_s))
                .toUtf8();
        // Releases the statement of a table that was not ended; finalizing a null pointer does
        // nothing.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK)
            fail();
    }
    void write(const Row& row) override
    {
        for (size_t c = 0; c < row.size(); ++c) {
            // SQLite counts parameters from 1, cells count from 0.
            const int at = int(c) + 1;
            const Cell& cell = row[c];
            int rc = SQLITE_OK;
            if (cell.kind == 'n') {
                rc = sqlite3_bind_null(m_statement, at);
            } else if (cell.kind == 'r' || cell.kind == 'i') {
                qint64 value = 0;
                std::from_chars(cell.bytes.data(), cell.bytes.data() + cell.bytes.size(), value);
                rc = sqlite3_bind_int64(m_statement, at, value);
            } else {
                // SQLITE_STATIC makes no copy: the bytes must stay until the step below, which
                // they do, as the row outlives this call. Pointers left over from the previous row
                // are bound anew before the next step, so a row must have a cell for each column.
                rc = sqlite3_bind_text(m_statement, at, cell.bytes.data(), int(cell.bytes.size()), SQLITE_STATIC);
            }
            if (rc != SQLITE_OK)
                fail();
        }
        if (sqlite3_step(m_statement) != SQLITE_DONE)
            fail();
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the next
        // row depends on this.
        sqlite3_reset(m_statement);
    }
    void end() override
    {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }

private:
    [[noreturn]] void fail()
    {
        // The message is taken before the reset, which is another call on the same connection and
        // may change it.
        const QString error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_statement);
        stop(u"%1: %2"_s.arg(m_table, error));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    QString m_table;
};

// COPY FROM STDIN: the rows go to the server in large messages, with no statement a row.
class PgSink final : public RowSink
{
public:
    explicit PgSink(PGconn* connection) : m_connection(connection) {}
    ~PgSink() override
    {
        if (m_copying) {
            // A copy broken off (a failure, Ctrl+C): the server ends it with an error, and the
            // transaction around it is rolled back by its owner.
            PQputCopyEnd(m_connection, "broken off");
            while (PGresult* result = PQgetResult(m_connection))
                PQclear(result);
        }
    }
    void begin(const schema::TableDef& table) override
    {
        m_table = table.name;
        const QByteArray sql = u"COPY %1 (%2) FROM STDIN"_s.arg(table.name, columnNames(table).join(u", "_s)).toUtf8();
        PGresult* started = PQexec(m_connection, sql.constData());
        const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
        const QString refused = QString::fromUtf8(PQresultErrorMessage(started)).trimmed();
        PQclear(started);
        if (!copying)
            stop(u"%1: %2"_s.arg(table.name, refused));
        // Set only once the server has agreed to the copy; otherwise the destructor would end one
        // that did not begin.
        m_copying = true;
    }
    void write(const Row& row) override
    {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                m_buffer += '\t';
            // A null is written as backslash and N, an empty text as nothing between the tabs, so
            // the two stay apart.
            if (row[c].kind == 'n')
                m_buffer += "\\N";
            else
                appendCopyText(m_buffer, row[c].bytes);
        }
        m_buffer += '\n';
        // Looked at after a whole row, so a message holds complete rows and may exceed the 262144
        // bytes by part of the last one.
        if (m_buffer.size() >= kCopyMessage)
            send();
    }
    void end() override
    {
        // The rest is sent while m_copying is still set, so that a failure here lets the
        // destructor end the copy. After that the flag is cleared first, so that the end is not
        // sent twice.
        send();
        m_copying = false;
        if (PQputCopyEnd(m_connection, nullptr) != 1)
            stop(u"%1: %2"_s.arg(m_table, pgError(m_connection)));
        pgFinish(m_connection, m_table);
    }

private:
    static constexpr size_t kCopyMessage = 1 << 18;
    void send()
    {
        if (!m_buffer.empty() && PQputCopyData(m_connection, m_buffer.data(), int(m_buffer.size())) != 1)
            stop(u"%1: %2"_s.arg(m_table, pgError(m_connection)));
        m_buffer.clear();
    }
    PGconn* m_connection;
    std::string m_buffer;
    QString m_table;
    bool m_copying = false;
};

} // namespace

// The source borrows the connection of db, which must outlive it and must not be used for anything
// else during a read.
std::unique_ptr<RowSource> rowSource(VeltDatabase& db)
{
    if (db.backend() == InstallationSettings::Backend::PostgreSQL)
        return std::make_unique<PgRows>(pgHandle(db));
    return std::make_unique<SqliteRows>(sqliteHandle(db));
}

std::unique_ptr<RowSink> rowSink(VeltDatabase& db)
{
    if (db.backend() == InstallationSettings::Backend::PostgreSQL)
        return std::make_unique<PgSink>(pgHandle(db));
    return std::make_unique<SqliteSink>(sqliteHandle(db));
}

namespace {

// Batches of at most so many rows or bytes, and so many batches in flight.
constexpr size_t kBatchRows = 2048;
constexpr size_t kBatchBytes = 1 << 20;
// Bounds the memory: once the four batches are filled, the reader waits until the caller gives one
// back.
constexpr size_t kBatchesInFlight = 4;

// Thrown on the reader's thread once the writer has given up.
struct ReaderCancelled
{
};

} // namespace

// Makes a used batch ready for another table or the next part of the same one. Only the address of
// the table is kept, so the definition must outlive the batch's use.
void RowBatch::begin(const schema::TableDef& table)
{
    m_table = &table;
    m_width = table.columns.size() + 1;
    m_bytes.clear();
    m_cells.clear();
    m_last = false;
    m_sum = {};
}

void RowBatch::add(const Row& row)
{
    // Positions are stored instead of pointers, because m_bytes may move as it grows. In an empty
    // batch the cells "7" and "abc" become position 0 with size 1 and position 1 with size 3.
    for (const Cell& cell : row) {
        m_cells.push_back({cell.kind, m_bytes.size(), cell.bytes.size()});
        m_bytes.append(cell.bytes);
    }
}

bool RowBatch::full() const
{
    // m_cells counts cells, not rows: at a width of 11 the batch is full with 2048 * 11 = 22528 of
    // them. The reader asks after adding, so one long row may take the batch past the byte limit.
    return m_cells.size() >= kBatchRows * m_width || m_bytes.size() >= kBatchBytes;
}

// Marks the batch that ends a table and carries the table's sum. It may hold no rows, as with an
// empty table.
void RowBatch::finish(const TableSum& sum)
{
    m_last = true;
    m_sum = sum;
}

// The views are built only now, when m_bytes no longer grows. They hold until the batch is begun
// again, and the Row itself is reused from one call to the next.
void RowBatch::forEach(const std::function<void(const Row&)>& each) const
{
    Row row(m_width);
    for (size_t first = 0; first < m_cells.size(); first += m_width) {
        for (size_t c = 0; c < m_width; ++c) {
            const Stored& cell = m_cells[first + c];
            row[c] = {cell.kind, std::string_view(m_bytes.data() + cell.at, cell.size)};
        }
        each(row);
    }
}

TableReader::TableReader(RowSource& source, QList<const schema::TableDef*> tables,
                         std::function<void(const schema::TableDef&, Row&)> each)
    : m_source(source), m_tables(std::move(tables)), m_each(std::move(each))
{
    for (size_t i = 0; i < kBatchesInFlight; ++i) {
        m_batches.push_back(std::make_unique<RowBatch>());
        m_free.push_back(m_batches.back().get());
    }
    // Started last, when the pool is filled. From here on the source and its connection belong to
    // this thread until the destructor has joined it.
    m_thread = std::thread([this] { run(); });
}

TableReader::~TableReader()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, or a reader that has just tested the condition and is about to wait
        // could miss the wake-up and the join would hang. A reader in the middle of a batch stops
        // when it next asks for an empty one.
        m_cancelled = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TableReader::run()
{
    try {
        for (const schema::TableDef* table : m_tables) {
            RowHash hash;
            RowBatch* batch = emptyBatch();
            batch->begin(*table);
            qint64 seen = 0;
            m_source.read(*table, [&](Row& row) {
                // The callback may change the row, so it comes first: the hash and the batch must
                // both see the row as it will be written.
                m_each(*table, row);
                hash.add(row);
                batch->add(row);
                if (batch->full()) {
                    hand(batch);
                    batch = emptyBatch();
                    batch->begin(*table);
                }
                if (++seen % kRowsBetweenLooks == 0)
                    checkInterrupted();
            });
            // Every table read to its end gives exactly one last batch, even without rows, by
            // which the caller knows where the table stops.
            batch->finish(hash.result());
            hand(batch);
        }
    } catch (...) {
        const std::lock_guard lock(m_mutex);
        // An exception must not leave a thread's function, as that would end the program; it is
        // kept for next() to throw on the caller's thread.
        m_failure = std::current_exception();
    }
    {
        const std::lock_guard lock(m_mutex);
        // Set after the failure has been stored, so a caller woken by the end of the thread finds
        // the reason too.
        m_finished = true;
    }
    m_changed.notify_all();
}

RowBatch* TableReader::emptyBatch()
{
    std::unique_lock lock(m_mutex);
    // This wait holds back a reader that is faster than the writer; the destructor ends it through
    // m_cancelled.
    m_changed.wait(lock, [this] { return m_cancelled || !m_free.empty(); });
    if (m_cancelled)
        throw ReaderCancelled{};
    RowBatch* batch = m_free.front();
    m_free.pop_front();
    return batch;
}

void TableReader::hand(RowBatch* batch)
{
    {
        const std::lock_guard lock(m_mutex);
        m_ready.push_back(batch);
    }
    m_changed.notify_all();
}

// Waits for the next batch in reading order. The reference is good until release(), which must be
// called before the next next(): m_taken remembers a single batch, and one that is forgotten would
// not return to the pool.
const RowBatch& TableReader::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
    // A failure goes before batches still waiting: they are not handed out, since the transfer
    // cannot be completed any more.
    if (m_failure) {
        const std::exception_ptr failure = m_failure;
        lock.unlock();
        std::rethrow_exception(failure);
    }
    // Reached when the thread is done and its batches are used up, that is, when the caller asks
    // for more than the tables gave.
    if (m_ready.empty())
        stop(u"the reader ended before the last table"_s);
    m_taken = m_ready.front();
    m_ready.pop_front();
    return *m_taken;
}

void TableReader::release()
{
    {
        const std::lock_guard lock(m_mutex);
        // A second call finds m_taken null and puts nothing back, so a batch cannot be in the pool
        // twice.
        if (m_taken)
            m_free.push_back(m_taken);
        m_taken = nullptr;
    }
    m_changed.notify_all();
}

namespace {

// Two readers of a file beside the check of its structure: three threads, on a machine of two
// cores as well. A run is short enough that the batches in flight stay small.
constexpr size_t kFileReaders = 2;
constexpr quint64 kRunIds = 4096;
// One batch can be filled while the caller goes through the other.
constexpr size_t kBatchesAReader = 2;

// One reader's runs on their way to the caller, in the order it read them.
struct Lane
{
    std::mutex mutex;
    std::condition_variable changed;
    // Owns the batches, while free and ready only point to them. The mutex guards both queues, the
    // failure and the cancelled flag.
    std::vector<std::unique_ptr<RowBatch>> batches;
    std::deque<RowBatch*> free;
    std::deque<RowBatch*> ready;
    std::exception_ptr failure;
    bool cancelled = false;
};

} // namespace

FileRows::FileRows(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    for (size_t i = 0; i < kFileReaders; ++i) {
        sqlite3* db = nullptr;
        // A connection is used by one thread at a time: no lock around every call, of which a row
        // makes several a column.
        const bool opened =
            sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
            sqlite3_create_collation_v2(db, kWin1251CollationName, SQLITE_UTF8, nullptr, &win1251Collation, nullptr) ==
                SQLITE_OK;
        m_readers.push_back(db);
        if (!opened)
            stop(u"%1 cannot be opened: %2"_s.arg(file, QString::fromUtf8(sqlite3_errmsg(db))));
    }
}

FileRows::~FileRows()
{
    for (sqlite3* db : m_readers)
        sqlite3_close(db);
}

// Cuts the row ids into runs of 4096 that the readers take in turn, and calls back on the caller's
// own thread. The caller visits the lanes in the same turn, so the rows come in row id order
// although they are read side by side.
void FileRows::read(const schema::TableDef& table, const std::function<void(Row&)>& each)
{
    const Statement bounds = prepareOn(
        m_readers[0], table, u"SELECT MIN(%1), MAX(%1), COUNT(*) FROM %2"_s.arg(schema::kRowIdColumn, table.name));
    if (sqlite3_step(bounds.get()) != SQLITE_ROW)
        stop(u"%1: %2"_s.arg(table.name, QString::fromUtf8(sqlite3_errmsg(m_readers[0]))));
    // MIN is null when the table has no rows.
    if (sqlite3_column_type(bounds.get(), 0) == SQLITE_NULL)
        return;
    const qint64 low = sqlite3_column_int64(bounds.get(), 0);
    const qint64 high = sqlite3_column_int64(bounds.get(), 1);
    const auto rows = quint64(sqlite3_column_int64(bounds.get(), 2));
    // Unsigned, so that no row ids of a foreign file overflow the arithmetic.
    const quint64 span = quint64(high) - quint64(low);
    // With row ids from -5 to 4091 the span is 4096, which makes 2 runs: -5 to 4090, and 4091
    // alone.
    const quint64 runs = span / kRunIds + 1;
    // A few rows, or row ids so sparse that most runs would be empty, are read by one connection.
    if (runs < 2 * m_readers.size() || runs > rows / kRunIds * 4 + 16) {
        // With two readers this takes fewer than 4 runs. For sparse ids, 10000 rows allow 10000 /
        // 4096 * 4 + 16 = 24 runs, the division being a whole one; beyond that the queries for
        // empty runs would cost more than the second reader saves.
        SqliteRows(m_readers[0]).read(table, each);
        return;
    }
    // The row ids of a run, both ends included; the last run ends at the last row id.
    const auto first = [&](quint64 run) { return qint64(quint64(low) + run * kRunIds); };
    // The last run takes high itself, as a full run added near the upper limit of qint64 would
    // pass it.
    const auto last = [&](quint64 run) {
        return run + 1 == runs ? high : qint64(quint64(low) + (run + 1) * kRunIds - 1);
    };
    const QString select = u"SELECT %1 FROM %2 WHERE %3 >= ?1 AND %3 <= ?2 ORDER BY %3"_s.arg(
        columnNames(table).join(u", "_s), table.name, schema::kRowIdColumn);
    // Sized once and not changed: a Lane holds a mutex and cannot move, and the threads keep
    // references to it.
    std::vector<Lane> lanes(m_readers.size());
    std::vector<std::thread> readers;
    // Whatever ends the read, every reader stops and is waited for before the lanes go.
    const auto joined = qScopeGuard([&] {
        for (Lane& lane : lanes) {
            const std::lock_guard lock(lane.mutex);
            lane.cancelled = true;
        }
        for (Lane& lane : lanes)
            lane.changed.notify_all();
        for (std::thread& reader : readers)
            reader.join();
    });
    for (size_t w = 0; w < m_readers.size(); ++w) {
        Lane& lane = lanes[w];
        for (size_t i = 0; i < kBatchesAReader; ++i) {
            lane.batches.push_back(std::make_unique<RowBatch>());
            lane.free.push_back(lane.batches.back().get());
        }
        // w and db are copied because they change with the loop. The rest is captured by reference
        // and outlives the threads, which are joined before this function is left.
        readers.emplace_back([&, w, db = m_readers[w]] {
            Lane& mine = lanes[w];
            try {
                const Statement statement = prepareOn(db, table, select);
                // With two lanes, reader 0 takes the runs 0, 2, 4 and reader 1 the runs 1, 3, 5.
                for (quint64 run = w; run < runs; run += lanes.size()) {
                    RowBatch* batch = nullptr;
                    {
                        std::unique_lock lock(mine.mutex);
                        mine.changed.wait(lock, [&] { return mine.cancelled || !mine.free.empty(); });
                        if (mine.cancelled)
                            return;
                        batch = mine.free.front();
                        mine.free.pop_front();
                    }
                    // A run goes into one batch whatever its size, so full() is not asked. A run
                    // without rows gives an empty batch too: the caller waits for one batch a run
                    // and would otherwise lose the order.
                    batch->begin(table);
                    sqlite3_bind_int64(statement.get(), 1, first(run));
                    sqlite3_bind_int64(statement.get(), 2, last(run));
                    SqliteRows::readAll(db, table, statement.get(), [&](Row& row) { batch->add(row); });
                    // Needed before the bounds of the next run can be bound.
                    sqlite3_reset(statement.get());
                    {
                        const std::lock_guard lock(mine.mutex);
                        mine.ready.push_back(batch);
                    }
                    mine.changed.notify_all();
                }
            } catch (...) {
                {
                    const std::lock_guard lock(mine.mutex);
                    mine.failure = std::current_exception();
                }
                mine.changed.notify_all();
            }
        });
    }
    Row row;
    for (quint64 run = 0; run < runs; ++run) {
        Lane& lane = lanes[run % lanes.size()];
        RowBatch* batch = nullptr;
        {
            std::unique_lock lock(lane.mutex);
            // Unlike TableReader::next(), batches that are ready go first: the runs read before
            // the failure are still delivered, and the exception is thrown when their lane has run
            // dry.
            lane.changed.wait(lock, [&] { return lane.failure || !lane.ready.empty(); });
            if (lane.ready.empty())
                std::rethrow_exception(lane.failure);
            batch = lane.ready.front();
            lane.ready.pop_front();
        }
        batch->forEach([&](const Row& read) {
            // The batch gives its rows as const, and the callback may change its cells. The copy
            // is of views only, not of the bytes.
            row = read;
            each(row);
        });
        {
            const std::lock_guard lock(lane.mutex);
            // Given back only after the last of its rows, since the reader clears the bytes that
            // the views point to.
            lane.free.push_back(batch);
        }
        lane.changed.notify_all();
    }
}

} // namespace transfer
