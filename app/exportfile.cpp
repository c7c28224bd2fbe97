#include "app/exportfile.h"

#include "util/win1251.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kFlushSize = 256 * 1024;

// The open file is the one under the name itself, not one beside it.
bool isFileAt(int fd, const QString& path)
{
    struct stat open = {}, named = {};
    return fd >= 0 && ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

ExportFile::ExportFile(const QString& path, Encoding encoding) : m_path(path), m_encoding(encoding), m_file(path) {}

ExportFile::~ExportFile()
{
    discard();
}

QString ExportFile::cutShortText() const
{
    return u"Файл «%1» записан не полностью: в его папке нельзя создать временный файл, поэтому он записывался на "
           u"месте; прежнего содержимого в нём уже нет."_s.arg(QDir::toNativeSeparators(m_path));
}

void ExportFile::fail(const QString& reason)
{
    if (!m_error.isEmpty())
        return;
    m_error = m_inPlace ? cutShortText() + u'\n' + reason
                        : u"Файл «%1» не записан.\n%2"_s.arg(QDir::toNativeSeparators(m_path), reason);
}

bool ExportFile::open()
{
    m_error.clear();
    m_buffer.clear();
    m_inPlace = false;
    m_file.setDirectWriteFallback(true);
    // Unbuffered: every write reaches the system and its failure is seen; QSaveFile does not pass on
    // the failure of the flush of its own buffer at the commit, and would put an empty file in place.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(u"Ошибка ввода-вывода: "_s + m_file.errorString());
        return false;
    }
    m_inPlace = isFileAt(m_file.handle(), m_path);
    if (m_encoding == Encoding::Utf8)
        m_buffer.append("\xEF\xBB\xBF", 3);
    return true;
}

bool ExportFile::writeLine(QStringView line)
{
    if (failed() || !m_file.isOpen())
        return false;
    if (m_encoding == Encoding::Utf8) {
        m_buffer.append(line.toUtf8());
        m_buffer.append("\r\n", 2);
        return m_buffer.size() < kFlushSize || flush();
    }
    // Encoded straight into the buffer: a million lines appended byte by byte cost more than the
    // rest of the export's formatting.
    const qsizetype at = m_buffer.size();
    const qsizetype needed = at + line.size() + 2;
    if (m_buffer.capacity() < needed)
        m_buffer.reserve(std::max(needed, 2 * m_buffer.capacity()));
    m_buffer.resize(needed);
    char* out = m_buffer.data() + at;
    const qsizetype bad = win1251::encodeInto(line, out);
    if (bad >= 0) {
        m_buffer.resize(at);
        const QChar first = line.at(bad);
        const char32_t code = first.isHighSurrogate() && bad + 1 < line.size()
                                  ? QChar::surrogateToUcs4(first, line.at(bad + 1))
                                  : char32_t(first.unicode());
        fail(u"Знак «%1» (U+%2) нельзя записать в кодировке Windows-1251. Строка:\n%3"_s.arg(
            QString::fromUcs4(&code, 1), QString::number(code, 16).toUpper().rightJustified(4, u'0'), line.toString()));
        return false;
    }
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    return m_buffer.size() < kFlushSize || flush();
}

bool ExportFile::flush()
{
    // A short write (the disk filled up in the middle) is followed by one that says why.
    for (qsizetype done = 0; done < m_buffer.size();) {
        const qint64 n = m_file.write(m_buffer.constData() + done, m_buffer.size() - done);
        if (n <= 0) {
            fail(u"Ошибка ввода-вывода: "_s + m_file.errorString());
            return false;
        }
        done += qsizetype(n);
    }
    m_buffer.clear();
    return true;
}

bool ExportFile::commit()
{
    if (failed() || !m_file.isOpen())
        return false;
    if (!flush())
        return false;
    // A file system may hold back a write's failure until the data goes to disk (a full disk on a
    // server); QSaveFile syncs but does not look at the answer.
    if (::fsync(m_file.handle()) != 0) {
        const int error = errno;
        if (error != EINVAL && error != EROFS) { // a file that cannot be synced, such as a pipe
            fail(u"Ошибка ввода-вывода: "_s + qt_error_string(error));
            return false;
        }
    }
    if (!m_file.commit()) {
        fail(u"Ошибка ввода-вывода: "_s + m_file.errorString());
        return false;
    }
    // In place, the commit closes the file itself, and does not pass on the failure of that close.
    if (m_file.error() != QFileDevice::NoError) {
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
