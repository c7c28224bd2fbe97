#pragma once

#include "app/exportformat.h"

#include <QString>
#include <QVariantList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

class ExportFile;
struct TColumns;

// Rows [begin, end) of a batch read from the document table.
struct ExportRowSlice
{
    std::shared_ptr<const TColumns> rows;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Where a document's values stand in a row read from the document table, and how each becomes the
// text of its cell: the writer thread turns the rows into lines.
struct ExportRowPlaces
{
    enum class Kind
    {
        Text,
        Integer, // decimal; null gives nothing
        Date     // ExportDateText
    };
    int code = 0;
    std::array<int, kExportColumns> columns{}; // read only for the checked columns
    std::array<Kind, kExportColumns> kinds{};
};

// The lines of an export built, encoded and written on a thread of its own, in the order they were
// handed over, while the window thread goes on reading rows. Only that thread touches the file
// between the writer's start and finish() or stop(); afterwards the file is the caller's again
// (commit, discard, error()). A failed write stops the writing: failed() turns true, whatever was
// handed over after it is dropped, and the file's error() tells why.
class ExportWriter final
{
public:
    ExportWriter(ExportFile& file, ExportLayout layout, bool csv, ExportRowPlaces places = {});
    ~ExportWriter(); // stop()
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    void writeLine(QString line);
    // The block the documents handed over next stand under (the spreadsheet rows carry it).
    void setTitle(const ExportBlockTitle& title);
    void writeDocument(ExportDocument document);
    // A document as the table read it, its values where the places say.
    void writeRow(QVariantList values);
    // Documents of a bulk read, their values where the places say among the fields read.
    void writeRows(ExportRowSlice rows);

    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    qint64 documentsWritten() const { return m_written.load(std::memory_order_relaxed); }
    // Waits until everything handed over is written; false when writing failed or was stopped.
    bool finish();
    // Drops what is not yet written and waits for the thread to end.
    void stop();

private:
    using Item = std::variant<QString, ExportDocument, QVariantList, ExportRowSlice,
                              std::shared_ptr<const ExportBlockTitle>>;
    using Batch = std::vector<Item>;

    template <class T> void hand(T&& value);
    void handOver();
    void run();
    bool write(const Item& item);
    bool writeDocumentLine(const ExportDocument& document);
    // The line of a row, its cells read where the places say from source (a TColumns row or a
    // QVariantList), written without a copy of the stored texts.
    template <class Source> bool writeRowLine(const Source& source);
    template <class Source> QStringView cellText(const Source& source, int place, ExportRowPlaces::Kind kind, int slot);

    ExportFile& m_file;
    const ExportLayout m_layout;
    const bool m_csv;
    const ExportRowPlaces m_places;
    // The writer thread's, reused row after row: the line, and the texts of the cells that are not
    // stored as text (numbers, dates), one slot for the row number and one for each column.
    QString m_line;
    std::array<QString, kExportColumns + 1> m_made;
    std::array<std::array<QChar, 12>, kExportColumns + 1> m_digits{};
    std::shared_ptr<const ExportBlockTitle> m_title; // the writer thread's current block

    Batch m_filling; // the window thread's batch not yet handed over
    qsizetype m_fillingLines = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    // Written batches, handed back so that the window thread frees the texts it allocated: freeing
    // them on the writer thread makes both threads contend for the allocator's one arena.
    std::vector<Batch> m_spent;
    bool m_ending = false;   // no more batches will come
    bool m_dropping = false; // what is queued is not to be written
    bool m_stopped = false;  // the window thread's own note of a stop()
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stopping{false}; // stop() asks the thread to leave what it holds
    std::atomic<qint64> m_written{0};
    std::thread m_thread;
};
