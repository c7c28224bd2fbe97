#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A Windows initialisation file (VELT.INI): "[SECTION]" lines and "key=value" lines, in
// Windows-1251 with CR LF. Hand-written because no library keeps this format byte for byte:
// QSettings rewrites the whole file in its own order and encoding.
//
// Sections and keys are found without regard to case and keep the spelling they already
// have in the file. Lines the program does not know (comments, other sections) survive a
// rewrite untouched. A new key goes to the end of its section, a new section to the end of
// the file.
class IniFile final
{
public:
    explicit IniFile(QString path);

    // A missing file reads as empty and is not an error. False only when the file exists
    // but cannot be read.
    bool load();
    // Writes the whole file anew. False when it cannot be written.
    bool save() const;

    // Surrounding blanks are removed, as are one pair of enclosing quotes.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // A value that is not a whole number gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;

    // False, and nothing changed, when the value holds a character Windows-1251 has not.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);

    const QString& path() const { return m_path; }

private:
    struct Line
    {
        QString text;
        QString section; // the section the line belongs to ("" before the first)
        QString key;     // "" for lines that hold no key
        std::optional<QByteArray> bytes = std::nullopt; // as read from the file; none once changed
    };

    qsizetype findKey(const QString& section, const QString& key) const;
    qsizetype findSection(const QString& section) const;

    QString m_path;
    QList<Line> m_lines;
};
