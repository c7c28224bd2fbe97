#include "app/exportcsv.h"
#include "app/exportfile.h"
#include "app/exportformat.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "dialogs/DlgExp1.h"
#include "util/__Str.h"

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
    ExportLayout layout;
    ExportScope scope;
    bool csv = false; // comma-separated values for spreadsheets in place of the fixed-width text
    std::unique_ptr<Progress> progress;
    int done = 0;    // entries of the walked level finished: subgroups, groups or sections
    qint64 rows = 0; // documents written
    qsizetype dashLength = 0;
    qint64 shownDone = -1;    // what the progress was last told
    QElapsedTimer sinceShown; // and when
    bool cancelled = false;
    bool closed = false; // the file was closed from outside (the shutdown)
    // A walk reads each block's documents by the range the document list would be restricted to,
    // a few columns at a time, without restricting the list at every step of the walk.
    bool blockRanges = false;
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
    if (csv)
        run.file.writeLine(ExportCsvHeader(run.layout));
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
        // The walk writes the rows the document list would show for each subgroup; the list itself
        // is restricted once, to the subgroup where the walk ends, and left on its last row.
        run.blockRanges = scope != ExportScope::Subgroup && DocumentFilterEnabled;
        const bool filtered = DocumentFilterEnabled;
        if (run.blockRanges)
            DocumentFilterEnabled = false;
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
        run.progress.reset();
    }
    if (run.closed)
        return;
    if (run.cancelled) {
        run.file.discard();
        return;
    }
    if (!run.file.commit()) {
        run.file.discard();
        m_env.prompter.errorBox(run.file.error());
        return;
    }
    m_env.prompter.message(u"Готово !!!"_s);
}

void TForm1::walkExportGroups()
{
    TableGrp->first();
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
    TableSGrp->first();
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
    return m_exportRun && !m_exportRun->cancelled && !m_exportRun->closed && !m_exportRun->file.failed();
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
        run.file.writeLine(ExportClosingLine(run.dashLength));
        run.file.writeLine(QString());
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
        run.file.writeLine(line);
    run.file.writeLine(QString());
    const QString columns = ExportColumnTitleLine(run.layout);
    run.file.writeLine(columns);
    const QString dashes = ExportDashLine(columns.size());
    run.file.writeLine(dashes);
    run.dashLength = dashes.size();
}

void TForm1::WriteExportRows()
{
    ExportRun& run = *m_exportRun;
    TTable& doc = *TableDoc;
    if (!doc.active())
        return;
    const std::array<TField*, kExportColumns> fields{&doc.fieldByName(u"NAMEDOC"_s), &doc.fieldByName(u"NAMEFILE"_s),
                                                     &doc.fieldByName(u"NETCOMPREG"_s), &doc.fieldByName(u"CREATOR"_s),
                                                     &doc.fieldByName(u"DATEREG"_s)};
    const TField& code = doc.fieldByName(u"CODE"_s);
    const int dateColumn = int(ExportColumn::RegistrationDate);
    const ExportBlockTitle title = run.csv ? exportBlockTitle() : ExportBlockTitle();
    // In a walk: the range by which the document list is restricted to the current subgroup.
    QVariant low, high;
    std::vector<int> read{code.index()};
    if (run.blockRanges) {
        const int top = currentCode(*TableTop), group = currentCode(*TableGrp), subgroup = currentCode(*TableSGrp);
        low = MakeDocumentId(top, group, subgroup, 0);
        high = MakeDocumentId(top, group, subgroup, 99999);
        for (int column = 0; column < kExportColumns; ++column)
            if (run.layout.columns.at(size_t(column)).checked)
                read.push_back(fields.at(size_t(column))->index());
    }
    ExportDocument document;
    std::optional<TRow> last;
    for (;;) {
        const TRow* after = last ? &*last : nullptr;
        const QList<TRow> rows = run.blockRanges ? doc.fetchKeyRange(low, high, read, after, kRowBatch)
                                                 : doc.fetchAfter(after, kRowBatch);
        for (const TRow& row : rows) {
            document.code = code.textOf(row.values.at(code.index()));
            for (int column = 0; column < kExportColumns; ++column) {
                if (!run.layout.columns.at(size_t(column)).checked)
                    continue;
                const TField& field = *fields.at(size_t(column));
                const QVariant& value = row.values.at(field.index());
                document.values.at(size_t(column)) =
                    column == dateColumn ? ExportDateText(value.toDateTime()) : field.textOf(value);
            }
            if (!run.file.writeLine(run.csv ? ExportCsvRow(run.layout, title, document)
                                            : ExportDocumentLine(run.layout, document)))
                return;
            ++run.rows;
        }
        if (rows.size() < kRowBatch)
            break;
        last = rows.back();
        if (!exportStep())
            return;
    }
}

void TForm1::CloseExportFile()
{
    if (!m_exportRun || m_exportRun->closed)
        return;
    m_exportRun->file.discard();
    m_exportRun->closed = true;
}
