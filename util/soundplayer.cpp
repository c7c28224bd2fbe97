#include "util/soundplayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSemaphore>
#include <QSoundEffect>
#include <QThread>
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

namespace {

// One sound as it plays in the sound thread; made, used and deleted there.
struct SoundRun
{
    QSoundEffect effect;
    QTimer limit;
    bool started = false;
    bool done = false;
};

} // namespace

void QtSoundPlayer::playToEnd(const QString& path, std::chrono::milliseconds bound)
{
    if (!QCoreApplication::instance())
        return;
    // The sound plays in a thread of its own, with the event loop that Qt Multimedia needs; the
    // caller only waits. So no timer, event delivery or database poll of the window runs inside a
    // synchronous sound, as none did inside the system's sndPlaySound.
    QThread thread;
    thread.setObjectName(u"velt-sound"_s);
    QObject inThread;
    inThread.moveToThread(&thread);
    thread.start();
    QSemaphore ended;
    SoundRun* run = nullptr;
    QMetaObject::invokeMethod(
        &inThread,
        [&] {
            run = new SoundRun;
            SoundRun* r = run;
            const auto finish = [r, &ended] {
                if (r->done)
                    return;
                r->done = true;
                r->limit.stop();
                r->effect.stop();
                ended.release();
            };
            // QSoundEffect with no working device reports that it plays for ever, so the bound is
            // what ends the wait in the worst case: the window never hangs on a sound.
            r->limit.setSingleShot(true);
            QObject::connect(&r->limit, &QTimer::timeout, &r->limit, finish);
            QObject::connect(&r->effect, &QSoundEffect::playingChanged, &r->effect, [r, finish] {
                if (r->effect.isPlaying())
                    r->started = true;
                else if (r->started)
                    finish();
            });
            QObject::connect(&r->effect, &QSoundEffect::statusChanged, &r->effect, [r, finish] {
                if (r->effect.status() == QSoundEffect::Error)
                    finish();
            });
            r->effect.setSource(QUrl::fromLocalFile(path));
            r->effect.play();
            if (r->effect.status() == QSoundEffect::Error) {
                finish();
                return;
            }
            r->limit.start(bound);
        },
        Qt::QueuedConnection);
    ended.acquire();
    QMetaObject::invokeMethod(
        &inThread, [run] { delete run; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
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
