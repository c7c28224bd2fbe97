#pragma once

#include <QString>
#include <QStringList>

// The text of a document's original, for the full-text index. Each format goes through a kept
// library or a Debian tool run without a shell: plain text (UTF-8 or Windows-1251, detected),
// Office Open XML and OpenDocument (libzip and QXmlStreamReader), PDF (pdftotext), RTF and the
// old binary Word (catdoc), old binary Excel (xls2csv).
namespace textextract {

enum class Format
{
    Unknown,
    PlainText,
    Docx,
    Xlsx,
    Pptx,
    OpenDocument,
    Pdf,
    Rtf,
    Doc,
    Xls
};

struct Limits
{
    qsizetype maxChars = 1024 * 1024;             // text kept per document
    int timeoutMs = 20000;                        // a tool that runs longer is stopped
    qint64 maxZipEntryBytes = 64ll * 1024 * 1024; // XML read from one zip member
};

struct Result
{
    bool ok = false;
    Format format = Format::Unknown;
    QString text; // at most Limits::maxChars characters
    bool truncated = false;
    QString error; // why nothing was read (English, for logs and velt-admin)
};

// By the file's name first, then by its first bytes (a .doc that is really RTF, a zip without a suffix).
Format detectFormat(const QString& path);
QString formatName(Format format);

// Never throws; a file that cannot be read comes back with ok false and error set.
Result extract(const QString& path, const Limits& limits = {});

// Plain text bytes: UTF-8 (with or without a byte order mark) when they decode cleanly, UTF-16 with
// its mark, Windows-1251 otherwise.
QString decodePlainText(const QByteArray& bytes);

// The Debian tools the extractors run, and whether each is found on PATH.
QStringList missingTools();

} // namespace textextract
