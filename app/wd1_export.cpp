#include "app/exportcsv.h"
#include "app/exportfile.h"
#include "app/exportformat.h"
#include "app/exportwriter.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "dialogs/DlgExp1.h"
#include "util/__Str.h"
#include "util/win1251.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

const QString kSaveCaption = u"Сохранить в файл"_s;
const QString kSaveFilter = u"Все файлы (*.*);;Текстовые файлы (*.TXT);;"_s + kCsvFileType;
const QString kProgressCaption = u"Экспорт списка документов в текстовый файл"_s;
const QString kWholeListRefusal = u"Сейчас открыт ВЕСЬ список документов: разделы, группы и подгруппы не показаны, "
                                  u"обойти их нельзя.\nЭкспортировать можно только показанный список (\"Текущая "
                                  u"ПодГруппа\") или вернуть список документов в нормальный режим."_s;

// Rows of the document list read at a time: the list is read in index order without moving its
// current row row by row, which would refresh the document panel for every document.
constexpr int kRowBatch = 1000;
constexpr qint64 kStepInterval = 50; // ms

QString fieldText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

int currentCode(TTable& table)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(u"CODE"_s).asInteger() : 0;
}

// The documents of a walk read in one pass in index order, a batch at a time, and handed out block
// by block: a subgroup's rows are those of its identifier range, as the document list restricted
// to it would show them. Identifiers compare as the engines order them (bytes of Windows-1251). A
// block out of the pass's order (an entry whose codes disagree with the walk's order, or one
// walked twice) is read by itself. A row holds the values of the fields read, the key first.
class DocumentStream final
{
public:
    void start(const TTable& doc, std::vector<int> read, QString high)
    {
        m_doc = &doc;
        m_read = std::move(read);
        m_high = std::move(high);
    }

    QList<ExportRowSlice> block(const QString& low, const QString& high)
    {
        const bool inOrder = (!m_servedUpTo || win1251::compare(low, *m_servedUpTo) > 0) &&
                             win1251::compare(low, high) <= 0 && win1251::compare(high, m_high) <= 0;
        if (!inOrder)
            return readAlone(low, high);
        if (!m_servedUpTo)
            m_low = low;
        m_servedUpTo = high;
        QList<ExportRowSlice> out;
        for (;;) {
            if (m_batch) {
                const qsizetype size = m_batch->size();
                // Rows before the block lie under no entry of the walk.
                while (m_next < size && win1251::compare(keyAt(*m_batch, m_next), low) < 0)
                    ++m_next;
                const qsizetype begin = m_next;
                while (m_next < size && win1251::compare(keyAt(*m_batch, m_next), high) <= 0)
                    ++m_next;
                if (m_next > begin)
                    out << ExportRowSlice{m_batch, begin, m_next};
                if (m_next < size)
                    return out;
            }
            if (m_end)
                return out;
            const bool after = m_batch && m_batch->size() > 0;
            auto batch = std::make_shared<const TColumns>(
                m_doc->fetchKeyRange(m_low, m_high, m_read, after ? m_batch->at(m_batch->size() - 1, 0) : QVariant(),
                                     after ? m_batch->ids.back() : 0, kBatch));
            m_end = batch->size() < kBatch;
            m_batch = std::move(batch);
            m_next = 0;
        }
    }

private:
    static constexpr int kBatch = 8192;

    // The key of a row, valid until the next one is asked for: keys are text, and a row of the
    // range has one.
    QStringView keyAt(const TColumns& rows, qsizetype row) { return rows.textAt(row, 0, m_key); }

    QList<ExportRowSlice> readAlone(const QString& low, const QString& high) const
    {
        QList<ExportRowSlice> out;
        QVariant fromKey;
        qint64 fromId = 0;
        for (;;) {
            auto rows = std::make_shared<const TColumns>(m_doc->fetchKeyRange(low, high, m_read, fromKey, fromId, kBatch));
            const qsizetype size = rows->size();
            if (size > 0) {
                fromKey = rows->at(size - 1, 0);
                fromId = rows->ids.back();
                out << ExportRowSlice{rows, 0, size};
            }
            if (size < kBatch)
                return out;
        }
    }

    const TTable* m_doc = nullptr;
    std::vector<int> m_read;
    QString m_low, m_high;
    std::optional<QString> m_servedUpTo;     // the high end of the last block handed out in order
    std::shared_ptr<const TColumns> m_batch; // the batch read last
    qsizetype m_next = 0;                    // its first row not yet handed out
    bool m_end = false;
    QString m_key; // room for keyAt
};

// The grids, navigators and text lines of the walked tables do not follow each step of the walk,
// which would cost more than the export itself; they read their tables anew once it ends. The
// filters and the document panel still run at every step, through the tables' own handlers.
class QuietTables final
{
public:
    explicit QuietTables(std::initializer_list<TTable*> tables)
    {
        for (TTable* table : tables)
            m_tables.append({table, table->blockSignals(true)});
    }
    ~QuietTables()
    {
        for (const auto& [table, wasBlocked] : m_tables)
            table->blockSignals(wasBlocked);
        // The controls read through their own guards; should one still throw (a connection lost
        // in the middle of the export), the error that stopped the export is the one shown.
        try {
            for (const auto& [table, wasBlocked] : m_tables) {
                if (wasBlocked)
                    continue;
                emit table->dataChanged();
                emit table->currentChanged();
            }
        } catch (...) {
        }
    }
    QuietTables(const QuietTables&) = delete;
    QuietTables& operator=(const QuietTables&) = delete;

private:
    QList<std::pair<TTable*, bool>> m_tables;
};

} // namespace

struct TForm1::ExportRun
{
    ExportRun(const QString& path, ExportLayout layout, ExportScope scope, bool csv)
        : file(path, csv ? ExportFile::Encoding::Utf8 : ExportFile::Encoding::Windows1251), layout(std::move(layout)),
          scope(scope), csv(csv)
    {}

    ExportFile file;
    std::unique_ptr<ExportWriter> writer; // the file's only user from open to finish or stop
    ExportLayout layout;
    ExportScope scope;
    bool csv = false; // comma-separated values for spreadsheets in place of the fixed-width text
    std::unique_ptr<Progress> progress;
    int done = 0;    // entries of the walked level finished: subgroups, groups or sections
    qint64 rows = 0; // documents written
    qsizetype dashLength = 0;
    QString columnTitles, dashes;
    qint64 shownDone = -1;    // what the progress was last told
    QElapsedTimer sinceShown; // and when
    bool cancelled = false;
    bool closed = false; // the file was closed from outside (the shutdown)
    // A walk reads each block's documents by the range the document list would be restricted to,
    // a few columns at a time, without restricting the list at every step of the walk.
    bool blockRanges = false;
    DocumentStream documents;
    // The range of the group and of the subgroup list where the walk last entered it.
    QString groupsEntered, subgroupsEntered;
};

void TForm1::N43Click()
{
    runExport(ExportScope::Subgroup);
}

void TForm1::N44Click()
{
    runExport(ExportScope::Group);
}

void TForm1::N45Click()
{
    runExport(ExportScope::Section);
}

void TForm1::N47Click()
{
    runExport(ExportScope::Register);
}

void TForm1::connectExportDialog()
{
    TDlgSelForExp1* dialog = m_dialogs.DlgSelForExp1;
    if (!dialog)
        return;
    dialog->setPrompts({[this](QDialog& d) { return m_env.prompter.runModal(d); },
                        [this](const QString& text) { m_env.prompter.message(text); },
                        [this](const std::function<void()>& command) { Guarded(command); }});
}

void TForm1::runExport(ExportScope scope)
{
    PostPendingEdits();
    // The whole list closes the classifier lists: only the rows shown can be written.
    if (WholeListMode && scope != ExportScope::Subgroup) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(kWholeListRefusal);
        return;
    }
    TDlgSelForExp1* options = m_dialogs.DlgSelForExp1;
    if (!options)
        return;
    const std::optional<Prompter::SavedFile> saved =
        m_env.prompter.saveFileDialogTyped(kSaveCaption, m_exportFolder, kSaveFilter);
    if (!saved || saved->path.isEmpty())
        return;
    const QString& chosen = saved->path;
    const bool csv = saved->type == kCsvFileType;
    m_exportFolder = QFileInfo(chosen).absolutePath();
    options->Label1->setText(QDir::toNativeSeparators(chosen));
    options->setWidthLimited(!csv);
    if (!options->RunExportOptions())
        return;

    ExportLayout layout;
    for (int column = 0; column < kExportColumns; ++column)
        layout.columns.at(size_t(column)) = {options->columnCheck(column)->isChecked(),
                                             options->AcceptedWidths.at(size_t(column))};
    layout.separator = options->Edit1->text();
    layout.titles = options->CheckBox1->isChecked();
    layout.trim = options->CheckBox0->isChecked();

    CloseExportFile();
    ExportRun run(chosen, std::move(layout), scope, csv);
    if (!run.file.open()) {
        m_env.prompter.errorBox(run.file.error());
        return;
    }
    // The walk writes the rows the document list would show for each subgroup; the list itself
    // is restricted once, to the subgroup where the walk ends, and left on its last row.
    run.blockRanges = scope != ExportScope::Subgroup && DocumentFilterEnabled;
    run.writer = std::make_unique<ExportWriter>(run.file, run.layout, csv, exportRowPlaces(run.layout, run.blockRanges));
    // The same for every block.
    run.columnTitles = ExportColumnTitleLine(run.layout);
    run.dashes = ExportDashLine(run.columnTitles.size());
    if (csv)
        run.writer->writeLine(ExportCsvHeader(run.layout));
    m_exportRun = &run;
    const auto detach = qScopeGuard([this] { m_exportRun = nullptr; });
    {
        BusyCursor busy(m_env.prompter);
        int maximum = 0;
        switch (scope) {
        case ExportScope::Subgroup:
            maximum = TableDoc->active() ? int(std::min<qint64>(TableDoc->recordCount(), INT_MAX)) : 0;
            break;
        case ExportScope::Group:
            maximum = int(TableSGrp->recordCount());
            break;
        case ExportScope::Section:
            maximum = int(TableGrp->recordCount());
            break;
        case ExportScope::Register:
            maximum = int(TableTop->recordCount());
            break;
        }
        run.progress = m_env.prompter.startProgress(kProgressCaption, maximum, true);
        const QuietTables quiet{TableTop, TableGrp, TableSGrp, TableDoc};
        const bool filtered = DocumentFilterEnabled;
        if (run.blockRanges)
            DocumentFilterEnabled = false;
        if (run.blockRanges)
            startDocumentStream();
        const auto restoreFilter = qScopeGuard([this, filtered, &run] {
            DocumentFilterEnabled = filtered;
            if (!run.blockRanges || run.closed)
                return;
            try {
                ApplyDocumentFilter();
            } catch (...) {
                // The error that stopped the export is the one shown.
            }
        });

        switch (scope) {
        case ExportScope::Subgroup:
            writeExportBlock();
            break;
        case ExportScope::Group:
            walkExportSubgroups();
            break;
        case ExportScope::Section:
            walkExportGroups();
            break;
        case ExportScope::Register:
            TableTop->first();
            while (!TableTop->eof() && exportGoesOn()) {
                walkExportGroups();
                if (!exportGoesOn())
                    break;
                ++run.done;
                TableTop->next();
            }
            break;
        }
        // The document list ends on its last row, as the walk through each block leaves it; only
        // the last block's stand is seen, so only that one is made.
        if (!run.closed && run.blockRanges) {
            run.blockRanges = false;
            DocumentFilterEnabled = filtered;
            ApplyDocumentFilter();
        }
        if (!run.closed && TableDoc->active())
            TableDoc->last();
        if (!run.closed && !run.cancelled)
            run.writer->finish();
        run.progress.reset();
    }
    if (run.closed)
        return;
    if (run.cancelled) {
        run.writer->stop();
        run.file.discard();
        // Beside its name a cancelled file leaves no trace; in place the old contents are gone.
        if (run.file.inPlace())
            m_env.prompter.message(u"Экспорт прерван.\n"_s + run.file.cutShortText());
        return;
    }
    if (!run.writer->finish() || !run.file.commit()) {
        run.file.discard();
        m_env.prompter.errorBox(run.file.error());
        return;
    }
    m_env.prompter.message(u"Готово !!!"_s);
}

// The walk enters a list at its first row. A list that the walk's own move above it has just
// restricted to a new range stands there already, read anew: a first() would read the same rows a
// second time (a round trip per group on a server). The first entry of a walk, or a range that is
// the one the list was last entered in, is read again by first().
void TForm1::enterExportList(TTable& list, const QString& rangeLow, QString& entered)
{
    const bool justRestricted = !entered.isNull() && entered != rangeLow && list.atRangeStart();
    entered = rangeLow;
    if (!justRestricted)
        list.first();
}

void TForm1::walkExportGroups()
{
    enterExportList(*TableGrp, MakeGroupId(currentCode(*TableTop), 0), m_exportRun->groupsEntered);
    while (!TableGrp->eof() && exportGoesOn()) {
        walkExportSubgroups();
        if (!exportGoesOn())
            return;
        if (m_exportRun->scope == ExportScope::Section)
            ++m_exportRun->done;
        TableGrp->next();
    }
}

void TForm1::walkExportSubgroups()
{
    enterExportList(*TableSGrp, MakeSubgroupId(currentCode(*TableTop), currentCode(*TableGrp), 0),
                    m_exportRun->subgroupsEntered);
    while (!TableSGrp->eof() && exportGoesOn()) {
        writeExportBlock();
        if (!exportGoesOn())
            return;
        if (m_exportRun->scope == ExportScope::Group)
            ++m_exportRun->done;
        TableSGrp->next();
    }
}

bool TForm1::exportGoesOn() const
{
    return m_exportRun && !m_exportRun->cancelled && !m_exportRun->closed && !m_exportRun->writer->failed();
}

bool TForm1::exportStep()
{
    ExportRun& run = *m_exportRun;
    if (!run.progress)
        return exportGoesOn();
    // A single block counts its documents; a walk counts the entries of the level it walks.
    const qint64 done = run.scope == ExportScope::Subgroup ? run.rows : run.done;
    // Telling the dialog costs more than writing a small block: it hears of every advance, and
    // of the blocks between advances a few times a second.
    if (done == run.shownDone && run.sinceShown.isValid() && run.sinceShown.elapsed() < kStepInterval)
        return exportGoesOn();
    run.shownDone = done;
    run.sinceShown.start();
    const QString where = u"Раздел %1, группа %2, подгруппа %3. Записано документов: %4"_s.arg(
        fieldText(*TableTop, u"CODE"_s), fieldText(*TableGrp, u"CODE"_s), fieldText(*TableSGrp, u"CODE"_s),
        QString::number(run.rows));
    if (!run.progress->step(int(std::min<qint64>(done, INT_MAX)), where))
        run.cancelled = true;
    return exportGoesOn();
}

void TForm1::writeExportBlock()
{
    ExportRun& run = *m_exportRun;
    if (run.layout.titles && !run.csv)
        WriteExportHeader();
    WriteExportRows();
    if (run.layout.titles && !run.csv && exportGoesOn()) {
        run.writer->writeLine(ExportClosingLine(run.dashLength));
        run.writer->writeLine(QString());
    }
    exportStep();
}

ExportBlockTitle TForm1::exportBlockTitle()
{
    return {fieldText(*TableTop, u"CODE"_s), fieldText(*TableTop, u"NAME"_s),  fieldText(*TableGrp, u"CODE"_s),
            fieldText(*TableGrp, u"NAME"_s), fieldText(*TableSGrp, u"CODE"_s), fieldText(*TableSGrp, u"NAME"_s)};
}

void TForm1::WriteExportHeader()
{
    ExportRun& run = *m_exportRun;
    const ExportBlockTitle title = exportBlockTitle();
    for (const QString& line : ExportTitleLines(title))
        run.writer->writeLine(line);
    run.writer->writeLine(QString());
    run.writer->writeLine(run.columnTitles);
    run.writer->writeLine(run.dashes);
    run.dashLength = run.dashes.size();
}

// Where the writer finds each value in the rows WriteExportRows hands it: in a whole row, at the
// field's place; in a row of the walk's stream, among the fields read (the key, the code, then the
// checked columns, as startDocumentStream reads them).
ExportRowPlaces TForm1::exportRowPlaces(const ExportLayout& layout, bool streamed)
{
    ExportRowPlaces places;
    TTable& doc = *TableDoc;
    if (!doc.active())
        return places;
    const std::array<const char16_t*, kExportColumns> names{u"NAMEDOC", u"NAMEFILE", u"NETCOMPREG", u"CREATOR",
                                                            u"DATEREG"};
    places.code = streamed ? 1 : doc.fieldByName(u"CODE"_s).index();
    for (int column = 0, read = 2; column < kExportColumns; ++column) {
        const TField& field = doc.fieldByName(QString::fromUtf16(names.at(size_t(column))));
        const bool checked = layout.columns.at(size_t(column)).checked;
        places.columns.at(size_t(column)) = !streamed ? field.index() : checked ? read++ : -1;
        places.kinds.at(size_t(column)) = column == int(ExportColumn::RegistrationDate) ? ExportRowPlaces::Kind::Date
                                          : field.dataType() == schema::ColumnType::Integer
                                              ? ExportRowPlaces::Kind::Integer
                                              : ExportRowPlaces::Kind::Text;
    }
    return places;
}

void TForm1::WriteExportRows()
{
    ExportRun& run = *m_exportRun;
    TTable& doc = *TableDoc;
    if (!doc.active())
        return;
    if (run.csv)
        run.writer->setTitle(exportBlockTitle());
    // The rows go to the writer whole; it makes their cells on its own thread.
    const auto write = [&](TRow& row) {
        run.writer->writeRow(std::move(row.values));
        ++run.rows;
        return !run.writer->failed();
    };
    if (run.blockRanges) {
        // The range by which the document list would be restricted to the current subgroup.
        const int top = currentCode(*TableTop), group = currentCode(*TableGrp), subgroup = currentCode(*TableSGrp);
        const QList<ExportRowSlice> slices =
            run.documents.block(MakeDocumentId(top, group, subgroup, 0), MakeDocumentId(top, group, subgroup, 99999));
        qint64 inBlock = 0;
        for (const ExportRowSlice& slice : slices) {
            // Handed over kRowBatch rows at most at a time: the progress (and its Cancel) follows a
            // very large subgroup too.
            for (qsizetype begin = slice.begin; begin < slice.end;) {
                const qsizetype end = std::min<qsizetype>(slice.end, begin + (kRowBatch - inBlock % kRowBatch));
                run.writer->writeRows({slice.rows, begin, end});
                run.rows += end - begin;
                inBlock += end - begin;
                begin = end;
                if (run.writer->failed())
                    return;
                if (inBlock % kRowBatch == 0 && !exportStep())
                    return;
            }
        }
        return;
    }
    std::optional<TRow> last;
    for (;;) {
        QList<TRow> rows = doc.fetchAfter(last ? &*last : nullptr, kRowBatch);
        const qsizetype count = rows.size();
        if (count == kRowBatch)
            last = rows.back();
        for (TRow& row : rows)
            if (!write(row))
                return;
        if (count < kRowBatch)
            break;
        if (!exportStep())
            return;
    }
}

// The pass over the documents of the walk: the key, the code and the columns written (in the
// order WriteExportRows finds them), up to the highest identifier the walk's scope can hold.
void TForm1::startDocumentStream()
{
    ExportRun& run = *m_exportRun;
    TTable& doc = *TableDoc;
    if (!doc.active())
        return;
    const std::array<const char16_t*, kExportColumns> names{u"NAMEDOC", u"NAMEFILE", u"NETCOMPREG", u"CREATOR",
                                                            u"DATEREG"};
    std::vector<int> read{doc.keyField(), doc.fieldByName(u"CODE"_s).index()};
    for (int column = 0; column < kExportColumns; ++column)
        if (run.layout.columns.at(size_t(column)).checked)
            read.push_back(doc.fieldByName(QString::fromUtf16(names.at(size_t(column)))).index());
    const int top = run.scope == ExportScope::Register ? 9999 : currentCode(*TableTop);
    const int group = run.scope == ExportScope::Group ? currentCode(*TableGrp) : 9999;
    run.documents.start(doc, std::move(read), MakeDocumentId(top, group, 9999, 99999));
}

void TForm1::CloseExportFile()
{
    if (!m_exportRun || m_exportRun->closed)
        return;
    m_exportRun->writer->stop();
    m_exportRun->file.discard();
    m_exportRun->closed = true;
}
