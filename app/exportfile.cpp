/*
 * Collects encoded lines in a buffer, passes them to a QSaveFile in large pieces and gives the
 * file its name on commit. The order is open, writeLine as often as needed, then commit; leaving
 * out the commit discards the export on destruction. The first error is kept and blocks further
 * writes and the commit, so a partial file cannot take the name.
 */
#include "app/exportfile.h"

#include "util/win1251.h"

#include <QDir>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFlushSize = 256 * 1024;

} // namespace

ExportFile::ExportFile(const QString& path, Encoding encoding) : m_path(path), m_encoding(encoding), m_file(path) {}

ExportFile::~ExportFile()
{
    discard();
}

void ExportFile::fail(const QString& reason)
{
    if (m_error.isEmpty())
        m_error = u"Файл «%1» не записан.\n%2"_s.arg(QDir::toNativeSeparators(m_path), reason);
}

bool ExportFile::open()
{
    m_error.clear();
    m_buffer.clear();
    if (!m_file.open(QIODevice::WriteOnly)) {
        fail(u"Ошибка ввода-вывода: "_s + m_file.errorString());
        return false;
    }
    // The mark goes in ahead of the first line, so even an export without lines carries it.
    if (m_encoding == Encoding::Utf8)
        m_buffer.append("\xEF\xBB\xBF", 3);
    return true;
}

bool ExportFile::writeLine(const QString& line)
{
    if (failed() || !m_file.isOpen())
        return false;
    if (m_encoding == Encoding::Utf8) {
        m_buffer.append(line.toUtf8());
        m_buffer.append("\r\n", 2);
        return m_buffer.size() < kFlushSize || flush();
    }
    // The whole line is checked before the buffer is touched, so a refused line leaves no
    // fragment.
    const qsizetype bad = win1251::firstUnencodable(line);
    if (bad >= 0) {
        const QChar first = line.at(bad);
        // A character outside the basic plane takes two QChars: D83D DE00 is reported as U+1F600.
        const char32_t code = first.isHighSurrogate() && bad + 1 < line.size()
                                  ? QChar::surrogateToUcs4(first, line.at(bad + 1))
                                  : char32_t(first.unicode());
        fail(u"Знак «%1» (U+%2) нельзя записать в кодировке Windows-1251. Строка:\n%3"_s.arg(
            QString::fromUcs4(&code, 1), QString::number(code, 16).toUpper().rightJustified(4, u'0'), line));
        return false;
    }
    // Written straight into the buffer: a million lines appended byte by byte cost more than the
    // rest of the export's formatting.
    const qsizetype at = m_buffer.size();
    const qsizetype needed = at + line.size() + 2;
    // Capacity at least doubles when it runs out, which keeps the number of copies small.
    if (m_buffer.capacity() < needed)
        m_buffer.reserve(std::max(needed, 2 * m_buffer.capacity()));
    m_buffer.resize(needed);
    // Taken after the resize, which may move the buffer.
    char* out = m_buffer.data() + at;
    for (QChar c : line)
        *out++ = char(win1251::byteOf(c));
    out[0] = '\r';
    out[1] = '\n';
    return m_buffer.size() < kFlushSize || flush();
}

bool ExportFile::flush()
{
    if (m_buffer.isEmpty())
        return true;
    // A short write counts as a failure as well.
    if (m_file.write(m_buffer) != m_buffer.size()) {
        fail(u"Ошибка ввода-вывода: "_s + m_file.errorString());
        return false;
    }
    m_buffer.clear();
    return true;
}

bool ExportFile::commit()
{
    if (failed() || !m_file.isOpen())
        return false;
    // The rest of the buffer must reach the file before it is renamed.
    if (!flush())
        return false;
    if (!m_file.commit()) {
        fail(u"Ошибка ввода-вывода: "_s + m_file.errorString());
        return false;
    }
    return true;
}

void ExportFile::discard()
{
    m_buffer.clear();
    if (m_file.isOpen())
        m_file.cancelWriting();
    if (m_file.isOpen())
        m_file.commit(); // after cancelWriting this removes the file written beside the name
}
