#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// The text file of an export: Windows-1251 (or UTF-8 for spreadsheets), lines ending with CR LF. It is written beside
// the chosen name and takes that name only on commit, so a cancelled or failed export leaves the name as it was (no
// file, or the file that was there before).
class ExportFile final
{
public:
    enum class Encoding
    {
        Windows1251,
        // With a byte order mark, by which spreadsheets tell UTF-8 from the computer's own code page.
        Utf8
    };
    explicit ExportFile(const QString& path, Encoding encoding = Encoding::Windows1251);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // False when the file cannot be created; error() says why.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    // False once writing has failed (the file system, or a character that Windows-1251 cannot
    // hold); every later write is refused too.
    bool writeLine(const QString& line);
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Puts the written file under the chosen name; false (with error()) when that fails.
    bool commit();
    // Drops what was written; the chosen name is not touched.
    void discard();

private:
    bool flush();
    void fail(const QString& reason);

    QString m_path;
    Encoding m_encoding;
    QSaveFile m_file;
    QByteArray m_buffer;
    QString m_error;
};
