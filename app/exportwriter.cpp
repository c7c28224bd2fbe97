/*
 * Builds and writes the lines of an export on a second thread. The window thread gathers items
 * into a batch and passes it through a bounded queue; the writer thread takes the batches in
 * order, turns each item into text for the file and hands the spent batch back for reuse. One
 * mutex guards the queue, the spent batches and the ending and dropping flags, and one condition
 * variable wakes either side. The failure, stop and count atomics can be read without the mutex.
 */
#include "app/exportwriter.h"

#include "app/exportcsv.h"
#include "app/exportfile.h"
#include "db/ttable.h"

#include <type_traits>

namespace {

// Lines handed over at a time (a slice of rows counts its rows), and batches waiting at most: the
// window thread waits rather than let a slow disk gather the whole register in memory.
constexpr size_t kBatchItems = 1024;
// A slice is one item however many rows it covers, so rows are counted apart from items: two
// slices of 2048 rows reach this limit with two items in the batch. Slices are not split, so a
// batch may exceed it.
constexpr qsizetype kBatchLines = 4096;
constexpr size_t kQueuedBatches = 8;

} // namespace

// The title starts as an empty object rather than a null pointer, because a CSV row dereferences
// it even when no title was handed over before it.
ExportWriter::ExportWriter(ExportFile& file, ExportLayout layout, bool csv, ExportRowPlaces places)
    : m_file(file), m_layout(std::move(layout)), m_csv(csv), m_places(places),
      m_title(std::make_shared<const ExportBlockTitle>())
{
    m_filling.reserve(kBatchItems);
    m_thread = std::thread([this] { run(); });
}

ExportWriter::~ExportWriter()
{
    stop();
}

void ExportWriter::writeLine(QString line)
{
    hand(std::move(line));
}

void ExportWriter::setTitle(const ExportBlockTitle& title)
{
    hand(std::make_shared<const ExportBlockTitle>(title));
}

void ExportWriter::writeDocument(ExportDocument document)
{
    hand(std::move(document));
}

void ExportWriter::writeRow(QVariantList values)
{
    hand(std::move(values));
}

void ExportWriter::writeRows(ExportRowSlice rows)
{
    if (rows.rows && rows.end > rows.begin)
        hand(std::move(rows));
}

template <class T> void ExportWriter::hand(T&& value)
{
    if constexpr (std::is_same_v<std::decay_t<T>, ExportRowSlice>)
        m_fillingLines += value.end - value.begin;
    else
        ++m_fillingLines;
    m_filling.emplace_back(std::forward<T>(value));
    if (m_filling.size() >= kBatchItems || m_fillingLines >= kBatchLines)
        handOver();
}

void ExportWriter::handOver()
{
    if (m_filling.empty())
        return;
    std::vector<Batch> spent;
    {
        std::unique_lock lock(m_mutex);
        // A full queue blocks the window thread here. Failure has to end the wait too, since the
        // writer thread returns after a failed write and would take no further batch.
        m_changed.wait(lock, [this] { return m_queue.size() < kQueuedBatches || m_dropping || failed(); });
        if (!m_dropping && !failed())
            m_queue.push_back(std::move(m_filling));
        // Only the swap happens under the lock; the texts in the spent batches are freed after it
        // is released, so the writer thread is not held up.
        spent.swap(m_spent);
    }
    m_changed.notify_all();
    // Covers both outcomes: a moved-from vector gets a definite empty state, and a batch refused
    // after a failure is dropped.
    m_filling.clear();
    m_fillingLines = 0;
    // A spent batch keeps its room for the next one.
    for (Batch& batch : spent) {
        batch.clear();
        if (m_filling.capacity() < kBatchItems)
            m_filling.swap(batch);
    }
    m_filling.reserve(kBatchItems);
}

bool ExportWriter::finish()
{
    // A stopped export stays unsuccessful, even though its thread has ended and no write may have
    // failed.
    if (m_stopped)
        return false;
    // On a repeated call the thread is already joined, and only the result is reported again.
    if (m_thread.joinable()) {
        handOver();
        {
            // Set under the mutex, so that the change cannot fall between the writer's check of
            // its condition and its going to sleep, which would lose the wake-up.
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    return !failed();
}

void ExportWriter::stop()
{
    // After finish() there is nothing left to end, so the destructor's call neither drops lines
    // nor marks the export as stopped.
    if (!m_thread.joinable())
        return;
    m_stopped = true;
    // Looked at between items without taking the mutex. A slice already begun is still written to
    // its last row, so the join below may wait for that.
    m_stopping.store(true, std::memory_order_relaxed);
    m_filling.clear();
    {
        const std::lock_guard lock(m_mutex);
        m_dropping = true;
        m_ending = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void ExportWriter::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ending; });
            // Ending alone lets the queue drain first, which is what finish() relies on; dropping
            // leaves at once.
            if (m_queue.empty() || m_dropping)
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A place in the queue is free now, which handOver() may be waiting for.
        m_changed.notify_all();
        bool written = true;
        for (const Item& item : batch) {
            if (m_stopping.load(std::memory_order_relaxed))
                break;
            if (!(written = write(item)))
                break;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_spent.push_back(std::move(batch));
            // Lines after a failed one would leave a gap in the file, so the queued batches go as
            // well. The flag changes under the mutex so that a waiting handOver() cannot miss it.
            if (!written) {
                m_failed.store(true, std::memory_order_relaxed);
                m_queue.clear();
            }
        }
        m_changed.notify_all();
        if (!written)
            return;
    }
}

namespace {

// A row of a bulk read and a whole row as the table component gives it, read alike by the writer.
struct SliceRow
{
    const TColumns& rows;
    qsizetype row;
    TColumns::Kind kind(int place) const { return rows.kindAt(row, place); }
    QStringView text(int place, QString& room) const { return rows.textAt(row, place, room); }
    int integer(int place) const { return rows.integerAt(row, place); }
    QVariant value(int place) const { return rows.at(row, place); }
};

struct VariantRow
{
    const QVariantList& values;
    TColumns::Kind kind(int place) const
    {
        const QVariant& v = values.at(place);
        if (v.isNull())
            return TColumns::Kind::Null;
        switch (v.metaType().id()) {
        case QMetaType::Int:
            return TColumns::Kind::Integer;
        case QMetaType::QString:
            return TColumns::Kind::Text;
        default:
            return TColumns::Kind::Other;
        }
    }
    // Reads the stored string in place, without a copy. The cast holds only where kind() answered
    // Text, which cellText checks first.
    QStringView text(int place, QString&) const { return *static_cast<const QString*>(values.at(place).constData()); }
    int integer(int place) const { return values.at(place).toInt(); }
    const QVariant& value(int place) const { return values.at(place); }
};

// Decimal digits of n written at the end of digits, as QString::number writes them.
QStringView decimal(int n, std::array<QChar, 12>& digits)
{
    // Filled from the end: for -305 the digits 5, 0, 3 and then the sign bring the position from
    // 12 to 8, leaving a view of 4 characters. The longest int, -2147483648, takes 11 of the 12
    // places.
    qsizetype at = qsizetype(digits.size());
    // Through a wider type, so that the lowest int negates.
    qint64 v = n < 0 ? -qint64(n) : qint64(n);
    do {
        digits[size_t(--at)] = QChar(char16_t(u'0' + v % 10));
        v /= 10;
    } while (v > 0);
    if (n < 0)
        digits[size_t(--at)] = QChar(u'-');
    return QStringView(digits.data() + at, qsizetype(digits.size()) - at);
}

} // namespace

// The text of the cell at `place` as its kind wants it: a stored text as it is, a number in
// decimal, a date in the file's one form; null gives nothing. What has to be made is kept in the
// slot's own room until the next row.
template <class Source>
QStringView ExportWriter::cellText(const Source& source, int place, ExportRowPlaces::Kind kind, int slot)
{
    const TColumns::Kind stored = source.kind(place);
    // Each cell of a line has its own slot, because the views of all cells must stay valid
    // together until the line is built.
    QString& made = m_made.at(size_t(slot));
    switch (kind) {
    case ExportRowPlaces::Kind::Text:
        if (stored == TColumns::Kind::Text)
            return source.text(place, made);
        if (stored == TColumns::Kind::Null)
            return {};
        made = source.value(place).toString();
        return made;
    case ExportRowPlaces::Kind::Integer:
        if (stored == TColumns::Kind::Null)
            return {};
        return decimal(stored == TColumns::Kind::Integer ? source.integer(place) : source.value(place).toInt(),
                       m_digits.at(size_t(slot)));
    case ExportRowPlaces::Kind::Date:
        if (stored == TColumns::Kind::Null)
            return {};
        made = ExportDateText(source.value(place).toDateTime());
        return made;
    }
    return {};
}

template <class Source> bool ExportWriter::writeRowLine(const Source& source)
{
    // The row number uses the slot after those of the columns, index 5 of 0 to 5.
    const QStringView code = cellText(source, m_places.code, ExportRowPlaces::Kind::Integer, kExportColumns);
    std::array<QStringView, kExportColumns> values;
    // An unchecked column keeps an empty view, and its place is not read.
    for (int column = 0; column < kExportColumns; ++column)
        if (m_layout.columns.at(size_t(column)).checked)
            values.at(size_t(column)) =
                cellText(source, m_places.columns.at(size_t(column)), m_places.kinds.at(size_t(column)), column);
    if (m_csv) {
        ExportDocument document;
        document.code = code.toString();
        for (int column = 0; column < kExportColumns; ++column)
            document.values.at(size_t(column)) = values.at(size_t(column)).toString();
        return writeDocumentLine(document);
    }
    m_line.resize(0);
    AppendExportDocumentLine(m_line, m_layout, code, values);
    const bool written = m_file.writeLine(m_line);
    if (written)
        m_written.fetch_add(1, std::memory_order_relaxed);
    return written;
}

bool ExportWriter::writeDocumentLine(const ExportDocument& document)
{
    const bool written =
        m_file.writeLine(m_csv ? ExportCsvRow(m_layout, *m_title, document) : ExportDocumentLine(m_layout, document));
    // Only documents that were written count; titles and plain lines do not pass here.
    if (written)
        m_written.fetch_add(1, std::memory_order_relaxed);
    return written;
}

bool ExportWriter::write(const Item& item)
{
    if (const auto* slice = std::get_if<ExportRowSlice>(&item)) {
        const TColumns& rows = *slice->rows;
        for (qsizetype row = slice->begin; row < slice->end; ++row)
            if (!writeRowLine(SliceRow{rows, row}))
                return false;
        return true;
    }
    if (const auto* values = std::get_if<QVariantList>(&item))
        return writeRowLine(VariantRow{*values});
    if (const auto* document = std::get_if<ExportDocument>(&item))
        return writeDocumentLine(*document);
    // Writes nothing itself. Since it travels in the same queue as the documents, those handed
    // over earlier still get the former block.
    if (const auto* title = std::get_if<std::shared_ptr<const ExportBlockTitle>>(&item)) {
        m_title = *title;
        return true;
    }
    return m_file.writeLine(std::get<QString>(item));
}
