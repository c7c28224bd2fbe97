#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// The text file of an export: Windows-1251 (or UTF-8 for spreadsheets), lines ending with CR LF. It is written beside
// the chosen name and takes that name only on commit, so a cancelled or failed export leaves the name as it was (no
// file, or the file that was there before). A folder that refuses the file beside it while the file of that name can
// be written (a shared folder open for writing to its files only) gets the file written in place: the old contents
// are gone from the start, and a failure leaves what was written.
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
    // The file is written in place under its name, not beside it (known once open() succeeded).
    bool inPlace() const { return m_inPlace; }
    // What a file written in place and not finished holds, for the one who stopped it.
    QString cutShortText() const;
    // False once writing has failed (the file system, or a character that Windows-1251 cannot
    // hold); every later write is refused too.
    bool writeLine(QStringView line);
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Puts the written file under the chosen name; false (with error()) when that fails.
    bool commit();
    // Drops what was written; the chosen name is not touched, unless the file is written in place,
    // which then keeps what was written so far.
    void discard();

private:
    bool flush();
    void fail(const QString& reason);

    QString m_path;
    Encoding m_encoding;
    QSaveFile m_file;
    QByteArray m_buffer;
    QString m_error;
    bool m_inPlace = false;
};
