#include "util/soundplayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

using namespace Qt::StringLiterals;

QtSoundPlayer::QtSoundPlayer(std::function<bool()> deviceQuery) : m_deviceQuery(std::move(deviceQuery)) {}

bool QtSoundPlayer::hasOutputDevice()
{
    if (m_deviceQuery)
        return m_deviceQuery();
    // Without an application object there is no event loop to play in.
    return QCoreApplication::instance() != nullptr && !QMediaDevices::audioOutputs().isEmpty();
}

void QtSoundPlayer::playToEnd(const QString& path, std::chrono::milliseconds bound)
{
    if (!QCoreApplication::instance())
        return;
    // QSoundEffect with no working device reports that it plays for ever, so the bound is what
    // ends the wait in the worst case: the window never hangs on a sound.
    QSoundEffect effect;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool started = false;
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
        if (effect.isPlaying())
            started = true;
        else if (started)
            loop.quit();
    });
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect.status() == QSoundEffect::Error)
            loop.quit();
    });
    effect.setSource(QUrl::fromLocalFile(path));
    effect.play();
    if (effect.status() == QSoundEffect::Error)
        return;
    limit.start(bound);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    effect.stop();
}

std::optional<std::chrono::milliseconds> wavDuration(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    quint32 byteRate = 0;
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return std::nullopt;
        const QByteArray id = chunk.left(4);
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (id == "fmt ") {
            const QByteArray fmt = file.read(size);
            if (fmt.size() < 16 || quint32(fmt.size()) != size)
                return std::nullopt;
            byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
            if (size % 2)
                file.skip(1);
        } else if (id == "data") {
            if (byteRate == 0)
                return std::nullopt;
            // A header may claim more than the file holds; only what is there plays.
            const qint64 available = file.size() - file.pos();
            const qint64 bytes = std::min<qint64>(size, std::max<qint64>(available, 0));
            return std::chrono::milliseconds(bytes * 1000 / byteRate);
        } else {
            // An empty chunk is legal: skipping nothing is not a short file.
            const qint64 skip = qint64(size) + (size % 2);
            if (file.skip(skip) != skip)
                return std::nullopt;
        }
    }
}

QString findSoundFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return path;
    const QDir folder = info.dir();
    if (!folder.exists())
        return {};
    const QString wanted = info.fileName();
    if (wanted.isEmpty())
        return {};
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    return {};
}
