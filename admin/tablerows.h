#pragma once

#include "admin/sha256.h"
#include "db/schema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class VeltDatabase;
struct sqlite3;

// The register's rows as velt-admin's transfers move them: read from either engine in one form,
// hashed the same way, written to either engine.
namespace transfer {

// A failure that ends the command; what was begun on the target is rolled back by its owner.
struct TransferStop
{
    QString message;
};

[[noreturn]] void stop(const QString& message);

// Ends the command with "interrupted" once Ctrl+C was pressed.
void checkInterrupted();

// Rows between two looks at Ctrl+C and the progress.
constexpr qint64 kRowsBetweenLooks = 4096;

// The rows of a table, read the same way whatever the engine, hashed the same way.
struct TableSum
{
    qint64 rows = 0;
    QByteArray sha256; // hex
    bool operator==(const TableSum&) const = default;
};

using Sums = std::map<QString, TableSum>;

// One stored value in the one form both engines are read into: its kind ('r' the row id, 'n' null,
// 'i' integer, 't' text, 'd' moment) and its UTF-8 text: integers in decimal, moments without a zone
// as yyyy-MM-ddTHH:mm:ss.zzz. An empty text is not a null; a moment that is no moment (text an older
// program wrote) stays the text it is. Values are seen, not kept: the bytes live until the next row.
struct Cell
{
    char kind = 'n';
    std::string_view bytes;
};
using Row = std::vector<Cell>;

class RowHash
{
public:
    void add(const Row& row)
    {
        ++m_rows;
        for (const Cell& cell : row)
            piece(cell.kind, cell.bytes);
    }
    TableSum result() { return {m_rows, m_hash.hexResult()}; }

private:
    // Each piece with its kind and length, so that no two rows hash alike by a shifted boundary.
    void piece(char kind, std::string_view bytes)
    {
        char head[32];
        head[0] = kind;
        char* end = std::to_chars(head + 1, head + sizeof head - 1, bytes.size()).ptr;
        *end++ = ':';
        m_hash.add(head, size_t(end - head));
        m_hash.add(bytes.data(), bytes.size());
    }
    Sha256 m_hash;
    qint64 m_rows = 0;
};

// The rows of a table in row-id order, streamed through the engine's own client from one statement
// (the snapshot's transaction holds for it), so that a register of any size takes little memory.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual void read(const schema::TableDef& table, const std::function<void(Row&)>& each) = 0;
};

std::unique_ptr<RowSource> rowSource(VeltDatabase& db);

// Rows written into a table of the target, row ids and all.
class RowSink
{
public:
    virtual ~RowSink() = default;
    virtual void begin(const schema::TableDef& table) = 0;
    virtual void write(const Row& row) = 0;
    virtual void end() = 0;
};

std::unique_ptr<RowSink> rowSink(VeltDatabase& db);

// Rows of one table handed from the reader's thread to the writer's, their bytes in one buffer.
class RowBatch final
{
public:
    void begin(const schema::TableDef& table);
    void add(const Row& row);
    bool full() const;
    const schema::TableDef& table() const { return *m_table; }
    qint64 rows() const { return m_width == 0 ? 0 : qint64(m_cells.size() / m_width); }
    // The table's last batch, with its rows' sum.
    bool last() const { return m_last; }
    void finish(const TableSum& sum);
    const TableSum& sum() const { return m_sum; }
    void forEach(const std::function<void(const Row&)>& each) const;

private:
    struct Stored
    {
        char kind;
        size_t at;
        size_t size;
    };
    const schema::TableDef* m_table = nullptr;
    size_t m_width = 0;
    std::string m_bytes;
    std::vector<Stored> m_cells;
    bool m_last = false;
    TableSum m_sum;
};

// Reads the tables one after another on a thread of its own, while the caller writes what it has
// read: the source's server, the parse and the checksums go on beside the target's writes. A few
// batches are in flight, so the memory stays small. The source's connection is the reader's until
// it is destroyed; its statements run in the caller's transaction, so the snapshot stays one. A
// failure on either side stops both and is told by next() or by the writer's own exception.
class TableReader final
{
public:
    // `each` sees every row before it is handed over, and may change it (the share password is
    // sealed anew there); the sums are of the rows as handed over.
    TableReader(RowSource& source, QList<const schema::TableDef*> tables,
                std::function<void(const schema::TableDef&, Row&)> each);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // The next batch, of the tables in their order; the reader's failure is thrown here.
    const RowBatch& next();
    // The batch next() gave is written: its buffer can take more rows.
    void release();

private:
    void run();
    RowBatch* emptyBatch();
    void hand(RowBatch* batch);

    RowSource& m_source;
    const QList<const schema::TableDef*> m_tables;
    const std::function<void(const schema::TableDef&, Row&)> m_each;
    std::vector<std::unique_ptr<RowBatch>> m_batches;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RowBatch*> m_free;
    std::deque<RowBatch*> m_ready;
    RowBatch* m_taken = nullptr;
    bool m_cancelled = false;
    bool m_finished = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// The rows of an SQLite file that nobody writes meanwhile, a backup, read by several connections at
// once, each a run of row ids in its turn, and seen in row-id order as one connection would see them.
class FileRows final : public RowSource
{
public:
    explicit FileRows(const QString& file);
    ~FileRows() override;
    FileRows(const FileRows&) = delete;
    FileRows& operator=(const FileRows&) = delete;
    void read(const schema::TableDef& table, const std::function<void(Row&)>& each) override;

private:
    std::vector<sqlite3*> m_readers;
};

// The connection under an SQLite database of velt.
sqlite3* sqliteHandle(VeltDatabase& db);

} // namespace transfer
