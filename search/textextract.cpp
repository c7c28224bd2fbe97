/*
 * Turns a file on disk into plain text of bounded length, or into a Result that says why it could
 * not. extract checks the file, has detectFormat choose a format from the first bytes and the
 * suffix, and hands over to one of three readers: fromPlainText decodes the bytes itself, fromZip
 * walks the XML parts of office documents, and fromTool runs a command-line program through
 * runTool. Each reader ends a successful run with keepWithin, which enforces the character limit
 * and marks a cut text. The caches of tool paths and environment are shared by the whole process,
 * each behind its own mutex.
 */
#include "search/textextract.h"

#include "util/win1251.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <memory>
#include <unistd.h>
#include <zip.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace textextract {

namespace {

// Leaves ok as a new Result has it; the readers set it themselves on success.
Result failure(Format format, const QString& error)
{
    Result r;
    r.format = format;
    r.error = error;
    return r;
}

// Counts UTF-16 units and does not split a surrogate pair: with a limit of 10 and a high surrogate
// at index 9, 9 units stay. truncated is raised here but not cleared, so a reader may set it
// beforehand.
void keepWithin(Result& r, qsizetype maxChars)
{
    if (r.text.size() > maxChars) {
        qsizetype cut = maxChars;
        if (cut > 0 && r.text.at(cut - 1).isHighSurrogate())
            --cut;
        r.text.truncate(cut);
        r.truncated = true;
    }
}

// Empty when the file cannot be opened, which leaves detectFormat with the suffix alone.
QByteArray head(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(bytes);
}

// A tool's standard output, read as it comes so that neither a huge output nor a hung tool holds
// the indexer: past maxBytes the rest is dropped, past the time limit the tool is killed.
struct ToolRun
{
    bool ok = false;
    QByteArray out;
    bool cut = false;
    QString error;
};

// A tool's place on PATH, looked up again only when PATH changed: the search stats every folder
// of it, which costs a short tool's run a tenth of its time.
QString toolPath(const QString& tool)
{
    static QMutex mutex;
    static QByteArray searched;
    static QHash<QString, QString> found;
    const QByteArray path = qgetenv("PATH");
    const QMutexLocker lock(&mutex);
    if (path != searched) {
        found.clear();
        searched = path;
    }
    if (const auto it = found.constFind(tool); it != found.cend())
        return *it;
    const QString program = QStandardPaths::findExecutable(tool);
    if (!program.isEmpty()) // a tool installed meanwhile is found on the next run
        found.insert(tool, program);
    return program;
}

// The tools' environment: the process's own, in the C locale so that their messages and decimal
// points do not follow the user's. Parsed again only when the process's environment changed
// (compared as it stands, entry by entry), since the parsing costs more than the comparison.
QProcessEnvironment toolEnvironment()
{
    static QMutex mutex;
    static QByteArrayList seen;
    static QProcessEnvironment environment;
    const QMutexLocker lock(&mutex);
    qsizetype n = 0;
    bool same = !seen.isEmpty();
    for (char** entry = environ; *entry && same; ++entry, ++n)
        same = n < seen.size() && seen.at(n) == QByteArrayView(*entry);
    // The count catches entries removed from the end: with 5 seen and 4 left the loop finds no
    // difference, but n is 4.
    if (same && n == seen.size())
        return environment;
    seen.clear();
    for (char** entry = environ; *entry; ++entry)
        seen << QByteArray(*entry);
    environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single LC_ settings that the user's environment may carry.
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    return environment;
}

// Reads standard output and standard error by turns until the tool ends, the time runs out or more
// than maxBytes have come. fromTool uses the output only when ok is set. The start has a time
// limit of its own, since the clock begins after it.
ToolRun runTool(const QString& tool, const QStringList& arguments, qint64 maxBytes, int timeoutMs)
{
    ToolRun run;
    const QString program = toolPath(tool);
    if (program.isEmpty()) {
        run.error = u"%1 is not installed"_s.arg(tool);
        return run;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that reads its standard input meets the end at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(toolEnvironment());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        run.error = u"%1 could not be started: %2"_s.arg(tool, process.errorString());
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray errors;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            process.kill();
            process.waitForFinished(2000);
            run.error = u"%1 took longer than %2 s"_s.arg(tool).arg(timeoutMs / 1000.0);
            return run;
        }
        // Waits at most 200 ms at a time, so that standard error is drained too while standard
        // output is silent; a full pipe would block the tool.
        process.waitForReadyRead(int(std::min<qint64>(left, 200)));
        run.out += process.readAllStandardOutput();
        errors += process.readAllStandardError().left(4096);
        if (run.out.size() > maxBytes) {
            run.out.truncate(maxBytes);
            run.cut = true;
            process.kill();
            process.waitForFinished(2000);
            // Enough text has come, so this is a success; the exit status is not looked at,
            // because the kill would make it look like a crash.
            run.ok = true;
            return run;
        }
    }
    // Takes what arrived between the last read and the tool's end, which is why the size is
    // checked once more.
    run.out += process.readAllStandardOutput();
    errors += process.readAllStandardError();
    if (run.out.size() > maxBytes) {
        run.out.truncate(maxBytes);
        run.cut = true;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.error = u"%1 failed (exit code %2): %3"_s.arg(tool)
                        .arg(process.exitCode())
                        .arg(QString::fromUtf8(errors).simplified().left(300));
        return run;
    }
    // xls2csv says a damaged file is not one on standard error and still exits with 0.
    if (run.out.trimmed().isEmpty() && !errors.trimmed().isEmpty()) {
        run.error = u"%1: %2"_s.arg(tool, QString::fromUtf8(errors).simplified().left(300));
        return run;
    }
    run.ok = true;
    return run;
}

// With maxChars 1000 the tool may write 4004 bytes. Even in three-byte characters that is 1334
// whole ones, so a character split at the cut lies past the limit and keepWithin removes it.
Result fromTool(Format format, const QString& tool, const QStringList& arguments, const Limits& limits)
{
    // UTF-8 takes up to four bytes a character; a character more than the limit tells truncation.
    const ToolRun run = runTool(tool, arguments, qint64(limits.maxChars + 1) * 4, limits.timeoutMs);
    if (!run.ok)
        return failure(format, run.error);
    Result r;
    r.ok = true;
    r.format = format;
    r.text = QString::fromUtf8(run.out);
    r.truncated = run.cut;
    keepWithin(r, limits.maxChars);
    return r;
}

struct ZipCloser
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser
{
    // A member has to be closed before its archive; readMember holds it in a local, so it is
    // closed on every return.
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Returns nullopt with error filled on a failure, and an empty array for an empty member. Reading
// goes in blocks of 64 KiB, so the result may exceed maxBytes by less than one block.
std::optional<QByteArray> readMember(zip_t* archive, zip_uint64_t index, qint64 maxBytes, QString* error)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        *error = QString::fromUtf8(zip_strerror(archive));
        return std::nullopt;
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            *error = QString::fromUtf8(zip_file_strerror(file.get()));
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, qsizetype(n));
        if (data.size() >= maxBytes)
            break; // the text found so far still counts; the index keeps at most a bounded amount anyway
    }
    return data;
}

// A name's position is the member's index in the archive, which fromZip passes to readMember, so
// the list must not be sorted or thinned out.
QStringList memberNames(zip_t* archive)
{
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
    return names;
}

// How the text of one XML part is laid out: which elements hold the text (none: every element),
// which end a line, and which stand for a tab or spaces.
struct XmlShape
{
    QSet<QString> textElements;
    QSet<QString> lineElements;
    QSet<QString> tabElements;
    QString spaceElement;       // OpenDocument's text:s, with its count in c
    QSet<QString> skipElements; // subtrees without readable text
    // A sheet's cell of type "s" holds the number of its text in the shared strings, not a value.
    bool skipSharedStringCells = false;
};

// Appends to out, so the limit covers the parts of a document together. Two depth counters steer
// it: inText, above zero inside a text element, and skipping, above zero inside a skipped subtree.
// Elements are matched by local name, so the prefix does not matter.
bool appendXmlText(const QByteArray& xml, const XmlShape& shape, QString& out, qsizetype maxChars, QString* error)
{
    QXmlStreamReader reader(xml);
    int inText = 0;
    int skipping = 0;
    // Goes on until the limit is exceeded, not just reached, so that keepWithin can tell a cut
    // text from one that just fits.
    while (!reader.atEnd() && out.size() <= maxChars) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            if (skipping || shape.skipElements.contains(name) ||
                (shape.skipSharedStringCells && name == u"c"_s && reader.attributes().value(u"t"_s) == u"s"_s)) {
                // Counts the nesting within the subtree: for a skipped element with one child it
                // goes 1, 2, 1, 0, and then text is taken again.
                ++skipping;
                break;
            }
            if (shape.textElements.contains(name))
                ++inText;
            else if (shape.tabElements.contains(name))
                out += u'\t';
            else if (!shape.spaceElement.isEmpty() && name == shape.spaceElement) {
                // Without the attribute toInt gives 0, which becomes one space; the upper bound
                // keeps a huge count from swelling the text.
                const int count =
                    reader.attributes().value(u"urn:oasis:names:tc:opendocument:xmlns:text:1.0"_s, u"c"_s).toInt();
                out += QString(std::clamp(count, 1, 64), u' ');
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            // A skipped start tag did not raise inText, so its end tag must not lower it.
            if (skipping) {
                --skipping;
                break;
            }
            const QString name = reader.name().toString();
            if (shape.textElements.contains(name))
                --inText;
            // Written at the end tag; the reader reports an empty element as a start and an end,
            // so a bare br also breaks the line.
            if (shape.lineElements.contains(name))
                out += u'\n';
            else if (shape.textElements.contains(name) && shape.lineElements.isEmpty())
                out += u' ';
            break;
        }
        case QXmlStreamReader::Characters:
            if (!skipping && (inText > 0 || shape.textElements.isEmpty()))
                out += reader.text();
            break;
        default:
            break;
        }
    }
    // After a stop at the limit the rest of the XML is unread and its state does not matter.
    if (reader.hasError() && out.size() <= maxChars) {
        *error = u"damaged XML: %1"_s.arg(reader.errorString());
        return false;
    }
    return true;
}

// Takes word/header1.xml, say, but not word/comments.xml or what lies under word/_rels.
bool wordPart(const QString& name)
{
    return name == u"word/document.xml"_s || name == u"word/footnotes.xml"_s || name == u"word/endnotes.xml"_s ||
           ((name.startsWith(u"word/header"_s) || name.startsWith(u"word/footer"_s)) && name.endsWith(u".xml"_s));
}

// The members settle the format, not the suffix: a file named .odt that holds word/document.xml is
// read as Docx. expected serves for the errors raised before that.
Result fromZip(const QString& path, Format expected, const Limits& limits)
{
    int code = 0;
    Zip archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        // No archive exists to ask for the error, so one is built from the code. Its message is
        // copied before zip_error_fini releases it.
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString message = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return failure(expected, u"not a readable zip file: %1"_s.arg(message));
    }
    const QStringList names = memberNames(archive.get());
    Format format = expected;
    if (names.contains(u"word/document.xml"_s))
        format = Format::Docx;
    else if (names.contains(u"xl/workbook.xml"_s))
        format = Format::Xlsx;
    else if (names.contains(u"ppt/presentation.xml"_s))
        format = Format::Pptx;
    else if (names.contains(u"content.xml"_s))
        format = Format::OpenDocument;
    else
        return failure(expected, u"a zip file without an Office Open XML or OpenDocument body"_s);

    XmlShape shape;
    std::function<bool(const QString&)> wanted;
    switch (format) {
    case Format::Docx:
        shape.textElements = {u"t"_s};
        shape.lineElements = {u"p"_s, u"br"_s, u"cr"_s};
        shape.tabElements = {u"tab"_s};
        wanted = wordPart;
        break;
    case Format::Xlsx:
        // Shared strings hold the sheets' texts; cells' own values (numbers, inline strings) are in
        // the sheets.
        shape.textElements = {u"t"_s, u"v"_s};
        shape.lineElements = {u"si"_s, u"row"_s};
        // rPh holds phonetic readings in t elements of its own, which would otherwise get into the
        // text.
        shape.skipElements = {u"rPh"_s, u"f"_s};
        shape.skipSharedStringCells = true;
        wanted = [](const QString& n) {
            return n == u"xl/sharedStrings.xml"_s || (n.startsWith(u"xl/worksheets/sheet"_s) && n.endsWith(u".xml"_s));
        };
        break;
    case Format::Pptx:
        shape.textElements = {u"t"_s};
        shape.lineElements = {u"p"_s};
        wanted = [](const QString& n) { return n.startsWith(u"ppt/slides/slide"_s) && n.endsWith(u".xml"_s); };
        break;
    default:
        shape.textElements = {u"p"_s, u"h"_s, u"span"_s, u"a"_s};
        shape.lineElements = {u"p"_s, u"h"_s, u"line-break"_s};
        shape.tabElements = {u"tab"_s};
        shape.spaceElement = u"s"_s;
        // tracked-changes keeps deleted text, which is no longer part of the document.
        shape.skipElements = {u"annotation"_s, u"tracked-changes"_s};
        wanted = [](const QString& n) { return n == u"content.xml"_s; };
        break;
    }

    Result r;
    r.format = format;
    // Parts come in the archive's own order. One that is wanted but cannot be read fails the whole
    // document, and none is opened once the limit is passed.
    for (int i = 0; i < names.size() && r.text.size() <= limits.maxChars; ++i) {
        if (!wanted(names.at(i)))
            continue;
        QString error;
        const std::optional<QByteArray> xml =
            readMember(archive.get(), zip_uint64_t(i), limits.maxZipEntryBytes, &error);
        if (!xml)
            return failure(format, u"%1 cannot be read: %2"_s.arg(names.at(i), error));
        if (!appendXmlText(*xml, shape, r.text, limits.maxChars, &error))
            return failure(format, u"%1: %2"_s.arg(names.at(i), error));
    }
    r.ok = true;
    keepWithin(r, limits.maxChars);
    return r;
}

Result fromPlainText(const QString& path, const Limits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(Format::PlainText, file.errorString());
    // Four bytes a character at most, so this always holds the characters kept.
    const QByteArray bytes = file.read(qint64(limits.maxChars + 1) * 4);
    if (file.error() != QFileDevice::NoError)
        return failure(Format::PlainText, file.errorString());
    Result r;
    r.ok = true;
    r.format = Format::PlainText;
    r.text = decodePlainText(bytes);
    // Set before keepWithin, which may still raise the flag for a file that was read to its end.
    r.truncated = !file.atEnd();
    keepWithin(r, limits.maxChars);
    return r;
}

} // namespace

// Tries a UTF-16 mark, then UTF-8, and falls back to Windows-1251. "Да" in Windows-1251 is C4 E0;
// E0 cannot follow C4 in UTF-8, so the check fails and the fallback reads it.
QString decodePlainText(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Default);
        text = decoder(QByteArrayView(bytes).sliced(2));
    } else {
        QByteArrayView body(bytes);
        if (body.startsWith("\xEF\xBB\xBF"))
            body = body.sliced(3);
        auto utf8 = [](QByteArrayView b, QString* out) {
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            *out = decoder(b);
            return !decoder.hasError();
        };
        // If the last byte is the first half of a two-byte letter, the check fails here and passes
        // with drop 1.
        bool clean = utf8(body, &text);
        // A read cut in the middle of the last character does not make a UTF-8 file Windows-1251.
        for (qsizetype drop = 1; !clean && drop <= 3 && drop < body.size(); ++drop)
            clean = utf8(body.first(body.size() - drop), &text);
        if (!clean)
            text = win1251::decode(body);
    }
    // A space rather than nothing keeps the words on either side apart.
    text.replace(QChar(u'\0'), QChar(u' '));
    return text;
}

// There is no default label, so a compiler can warn of a Format value without a name.
QString formatName(Format format)
{
    switch (format) {
    case Format::PlainText:
        return u"text"_s;
    case Format::Docx:
        return u"docx"_s;
    case Format::Xlsx:
        return u"xlsx"_s;
    case Format::Pptx:
        return u"pptx"_s;
    case Format::OpenDocument:
        return u"OpenDocument"_s;
    case Format::Pdf:
        return u"PDF"_s;
    case Format::Rtf:
        return u"RTF"_s;
    case Format::Doc:
        return u"Word 97-2003"_s;
    case Format::Xls:
        return u"Excel 97-2003"_s;
    case Format::Unknown:
        break;
    }
    return u"unknown"_s;
}

// The first bytes outrank the suffix: a PDF named .txt is still Pdf. The suffix decides where
// formats share a signature or have none.
Format detectFormat(const QString& path)
{
    const QByteArray start = head(path, 8);
    if (start.startsWith("%PDF"))
        return Format::Pdf;
    if (start.startsWith("{\\rtf"))
        return Format::Rtf;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (start.startsWith("PK\x03\x04")) {
        if (suffix == u"xlsx"_s || suffix == u"xlsm"_s)
            return Format::Xlsx;
        if (suffix == u"pptx"_s)
            return Format::Pptx;
        if (suffix.startsWith(u"od"_s) || suffix.startsWith(u"ot"_s))
            return Format::OpenDocument;
        return Format::Docx; // the members decide in the end
    }
    // Word and Excel files of this kind begin alike, so the suffix tells them apart; one that is
    // neither xls nor xlt counts as Word.
    if (start.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return suffix == u"xls"_s || suffix == u"xlt"_s ? Format::Xls : Format::Doc;
    static const QSet<QString> textSuffixes{u"txt"_s, u"text"_s, u"csv"_s, u"log"_s, u"md"_s, u"ini"_s};
    if (textSuffixes.contains(suffix))
        return Format::PlainText;
    return Format::Unknown;
}

Result extract(const QString& path, const Limits& limits)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failure(Format::Unknown, u"the file does not exist"_s);
    if (!info.isFile())
        return failure(Format::Unknown, u"not a regular file"_s);
    if (!info.isReadable())
        return failure(Format::Unknown, u"the file cannot be read (permission)"_s);
    const Format format = detectFormat(path);
    // A name that begins with "-" must not read as an option of the tool.
    const QString argument = info.absoluteFilePath();
    switch (format) {
    case Format::PlainText:
        return fromPlainText(path, limits);
    case Format::Docx:
    case Format::Xlsx:
    case Format::Pptx:
    case Format::OpenDocument:
        return fromZip(path, format, limits);
    case Format::Pdf:
        // The final "-" sends the text to standard output, where runTool reads it; -nopgbrk leaves
        // out the form feeds between pages.
        return fromTool(format, u"pdftotext"_s, {u"-q"_s, u"-enc"_s, u"UTF-8"_s, u"-nopgbrk"_s, argument, u"-"_s},
                        limits);
    case Format::Rtf:
    case Format::Doc:
        // catdoc reads both formats; -w turns off its line wrapping, so that a paragraph is not
        // broken up.
        return fromTool(format, u"catdoc"_s, {u"-d"_s, u"utf-8"_s, u"-w"_s, argument}, limits);
    case Format::Xls:
        // -q 0 leaves the cells unquoted, so no added quote marks get into the text.
        return fromTool(format, u"xls2csv"_s, {u"-d"_s, u"utf-8"_s, u"-q"_s, u"0"_s, argument}, limits);
    case Format::Unknown:
        break;
    }
    return failure(Format::Unknown, u"not a format whose text velt reads"_s);
}

// Searches PATH afresh, past toolPath's cache. The list has to match the tool names in extract.
QStringList missingTools()
{
    QStringList missing;
    for (const QString& tool : {u"pdftotext"_s, u"catdoc"_s, u"xls2csv"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    return missing;
}

} // namespace textextract
