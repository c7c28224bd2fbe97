/*
 * Holds an INI file in memory as a list of lines in file order and answers reads and writes from
 * that list. load fills the list and notes for each line the section it stands in; readString and
 * writeString look for their line through findKey, which starts from findSection. A write changes
 * the list alone and save puts the whole list on disk, so changes not followed by a save are lost.
 * load has to come before the first write, since saving a list that was never filled replaces the
 * file's earlier content.
 */
#include "util/inifile.h"

#include "util/win1251.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString unquoted(QString value)
{
    value = value.trimmed();
    // A pair needs two characters, so a lone quote stays as it is. Blanks inside the quotes
    // survive, because the trimming is done before the quotes go.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::load()
{
    // Emptied before anything can fail, so after false no earlier content is left in the list.
    m_lines.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString section;
    const QList<QByteArray> rawLines = file.readAll().split('\n');
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        QByteArray bytes = rawLines[i];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        if (i == rawLines.size() - 1 && bytes.isEmpty())
            break; // the newline that ends the last line
        const QString raw = win1251::decode(bytes);
        // The line gets the section met so far; a header line then replaces that in its own entry
        // below.
        Line line{raw, section, QString(), bytes};
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            section = (close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1)).trimmed();
            line.section = section;
        } else if (!trimmed.startsWith(u';')) {
            // The first '=' divides, so a value may hold more of them. A line that begins with '='
            // gets no key and is kept as plain text.
            const qsizetype eq = raw.indexOf(u'=');
            if (eq > 0)
                line.key = raw.left(eq).trimmed();
        }
        m_lines.append(line);
    }
    return true;
}

bool IniFile::save() const
{
    QByteArray bytes;
    for (const Line& line : m_lines) {
        // A line as it was read goes back byte for byte (an unassigned byte such as 0x98 has no
        // character to come back from); written values were checked, so they encode.
        const std::optional<QByteArray> encoded = line.bytes ? line.bytes : win1251::encode(line.text);
        if (encoded) {
            bytes += *encoded;
        } else {
            QString safe = line.text;
            for (QChar& c : safe)
                if (win1251::byteOf(c) < 0)
                    c = u'?';
            bytes += win1251::encode(safe).value_or(QByteArray());
        }
        bytes += "\r\n";
    }
    // Unbuffered, so that a refused write is seen here: QSaveFile does not pass on the failure of
    // the flush of its own buffer at the commit, and would put a cut file in place of the old one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // A write may take only part of the bytes, and the loop goes on from there. Cancelling leaves
    // the old file in place.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            file.cancelWriting();
            return false;
        }
        done += qsizetype(n);
    }
    // A file system may hold back a write's failure until the data goes to disk.
    if (::fsync(file.handle()) != 0 && errno != EINVAL) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

qsizetype IniFile::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.key.isEmpty() && line.text.trimmed().startsWith(u'[') && sameName(line.section, section))
            return i;
    }
    return -1;
}

qsizetype IniFile::findKey(const QString& section, const QString& key) const
{
    const qsizetype start = findSection(section);
    if (start < 0)
        return -1;
    for (qsizetype i = start + 1; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        // The first block of that name counts: with [A], [B], [A] in the file, a key in the second
        // [A] is not found.
        if (!sameName(line.section, section))
            break;
        if (!line.key.isEmpty() && sameName(line.key, key))
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return defaultValue;
    const QString& text = m_lines[i].text;
    return unquoted(text.mid(text.indexOf(u'=') + 1));
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return defaultValue;
    bool ok = false;
    const int value = readString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    if (!win1251::canEncode(value) || !win1251::canEncode(key) || !win1251::canEncode(section))
        return false;
    const qsizetype existing = findKey(section, key);
    if (existing >= 0) {
        Line& line = m_lines[existing];
        // The key keeps its spelling but blanks around '=' go: "Name = 1" becomes "Name=2".
        // Without its bytes the line is encoded anew by save; with them the old line would be
        // written again.
        line.text = line.key + u'=' + value;
        line.bytes.reset();
        return true;
    }
    const qsizetype start = findSection(section);
    if (start < 0) {
        m_lines.append(Line{u'[' + section + u']', section, QString()});
        m_lines.append(Line{key + u'=' + value, section, key});
        return true;
    }
    qsizetype end = start + 1;
    while (end < m_lines.size() && sameName(m_lines[end].section, section) &&
           !m_lines[end].text.trimmed().startsWith(u'['))
        ++end;
    // Blank lines closing the section stay between it and the next one.
    qsizetype at = end;
    // With [A], x=1, a blank line and [B] at 0 to 3, end is 3 and at goes back to 2, so the new
    // key lands right after x=1. A comment line stops the walk back.
    while (at > start + 1 && m_lines[at - 1].key.isEmpty() && m_lines[at - 1].text.trimmed().isEmpty())
        --at;
    m_lines.insert(at, Line{key + u'=' + value, m_lines[start].section, key});
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}
