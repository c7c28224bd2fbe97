/*
 * Makes small documents in several formats for search tests. The docx, xlsx and odt writers build
 * their XML by hand, pass the text through one escaping routine and hand the parts to a shared zip
 * writer. PDF is drawn with a painter, while the RTF builder returns bytes that the caller must
 * still store with the plain byte writer. The file writers replace what was at the path and return
 * false on failure, so a test can assert on them.
 */
#pragma once

// Small originals of each format, written by the tests themselves: zip packages through libzip,
// PDF through QPdfWriter, RTF and plain text as bytes. The old binary formats come from
// tests/data/search (its README says how they were made).

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <zip.h>

namespace velt_test {

// True only if the file opened and took every byte; a short write counts as a failure. An earlier
// file of that name is truncated.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline bool writeZip(const QString& path, const QList<std::pair<QString, QByteArray>>& members)
{
    // ZIP_EXCL makes zip_open fail on an existing file, so a package left from an earlier call has
    // to go first.
    QFile::remove(path);
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive)
        return false;
    // libzip reads the buffers when it closes the archive.
    static QList<QByteArray> keep;
    // The list may move its QByteArray objects as it grows, but their heap data stays put, so
    // pointers given to libzip earlier remain valid until zip_close.
    for (const auto& [name, bytes] : members) {
        keep << bytes;
        zip_source_t* source = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        // The archive owns a source only once zip_file_add succeeds; on failure it is still ours
        // to free.
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The entities toHtmlEscaped makes for <, >, & and the double quote are also predefined in XML.
inline QByteArray xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

inline bool writeDocx(const QString& path, const QStringList& paragraphs)
{
    QByteArray body;
    for (const QString& p : paragraphs) {
        // A paragraph split over two runs, as Word writes one with a change of font.
        const qsizetype half = p.size() / 2;
        // The 23 characters of "Договор поставки бумаги" split at 11 into "Договор пос" and "тавки
        // бумаги", so a reader that puts a gap between runs loses the middle word.
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + xmlEscaped(p.left(half)) + "</w:t></w:r><w:r><w:t>" +
                xmlEscaped(p.mid(half)) + "</w:t></w:r></w:p>";
    }
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "</w:body></w:document>";
    return writeZip(path, {{QStringLiteral("[Content_Types].xml"),
                            "<?xml version=\"1.0\"?><Types "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
                           {QStringLiteral("word/document.xml"), document}});
}

// Cell A1 holds index 0 of the shared strings, so the list needs at least one; further strings
// stand in the table without a cell. B1 carries a formula beside its stored result.
inline bool writeXlsx(const QString& path, const QStringList& sharedStrings, double number)
{
    QByteArray strings;
    for (const QString& s : sharedStrings)
        strings += "<si><t>" + xmlEscaped(s) + "</t></si>";
    const QByteArray shared = "<?xml version=\"1.0\"?><sst "
                              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                              strings + "</sst>";
    const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row "
                             "r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>SUM(C1)</f><v>" +
                             QByteArray::number(number) + "</v></c></row></sheetData></worksheet>";
    return writeZip(path, {{QStringLiteral("[Content_Types].xml"), "<Types/>"},
                           {QStringLiteral("xl/workbook.xml"), "<workbook/>"},
                           {QStringLiteral("xl/sharedStrings.xml"), shared},
                           {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}});
}

// Escaping comes before the blanks become text:s elements; the other way round the markup itself
// would be escaped.
inline bool writeOdt(const QString& path, const QStringList& paragraphs)
{
    QByteArray body;
    for (const QString& p : paragraphs)
        body += "<text:p>" + xmlEscaped(p).replace(" ", "<text:s/>") + "</text:p>";
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
        body + "</office:text></office:body></office:document-content>";
    return writeZip(path, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                           {QStringLiteral("content.xml"), content}});
}

inline bool writePdf(const QString& path, const QStringList& lines)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one unit is one point, so the baselines lie at 40, 60, 80 and so on.
    // There is no page break, so keep the list short.
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // Qt needs a running QGuiApplication for fonts.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    painter.setFont(font);
    int y = 40;
    for (const QString& line : lines) {
        painter.drawText(40, y, line);
        y += 20;
    }
    return painter.end();
}

// RTF as Word writes Cyrillic: the code page's bytes as \'xx, other characters as \uN.
inline QByteArray rtfOf(const QStringList& paragraphs)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Times New Roman;}}\\f0 ";
    for (const QString& p : paragraphs) {
        for (QChar c : p) {
            if (c.unicode() < 0x80)
                out += char(c.unicode());
            else if (c.unicode() >= 0x410 && c.unicode() <= 0x44F)
                out += "\\'" + QByteArray::number(c.unicode() - 0x410 + 0xC0, 16);
            else
                out += "\\u" + QByteArray::number(c.unicode()) + "?";
        }
        // The blank ends the control word and is not part of the text.
        out += "\\par ";
    }
    return out + "}";
}

} // namespace velt_test
