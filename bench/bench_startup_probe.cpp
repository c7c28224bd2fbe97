// Loaded with LD_PRELOAD into a Qt program that the start-up benchmark starts (the real velt, or
// the one-dialog baseline). It watches the program's own events and acts the user's part:
//   - the first dialog with two line edits, painted: "dialog <ns>" and "dialogrss <KiB>" (the
//     peak memory so far); then it types the user name, Tab, the password, and just before Enter
//     notes "accept <ns>";
//   - after that, the first paint of the item view named by VELT_BENCH_PROBE_GRID with rows in
//     it: "grid <ns>" and "rss <KiB>" (the peak resident memory, VmHWM), then it closes that
//     window as a user would, so the program runs its own shutdown and ends; with
//     VELT_BENCH_PROBE_SMAPS set, /proc/self/smaps of that moment is copied to the file it names;
//   - "app <ns>" when the application object is made, "window <ns>" at the first paint of a
//     window that is not a dialog (the main window, shown before the login);
//   - a message box painted before that: "box <text>" (the run is not a clean login).
// Times are CLOCK_MONOTONIC in nanoseconds, the clock the parent takes just before it starts the
// process. Lines go to the descriptor named by VELT_BENCH_PROBE_FD.
//   VELT_BENCH_PROBE_USER, VELT_BENCH_PROBE_PASSWORD: what is typed.

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The peak resident memory of this program's own address space. getrusage's ru_maxrss is no good
// here: Linux carries it across exec, so a process started by a large parent starts with the
// parent's figure.
long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

class Probe final : public QObject
{
public:
    Probe(int fd, QString user, QString password, QString grid)
        : m_fd(fd), m_user(std::move(user)), m_password(std::move(password)), m_grid(std::move(grid))
    {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (m_phase) {
        case Phase::WaitDialog:
            if (!m_windowNoted && widget->isWindow() && !qobject_cast<QDialog*>(widget)) {
                m_windowNoted = true;
                send("window " + QByteArray::number(nowNs()) + '\n');
            }
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                reportBox(*box);
            else if (auto* dialog = qobject_cast<QDialog*>(widget);
                     dialog && dialog->findChildren<QLineEdit*>().size() >= 2)
                dialogPainted(dialog);
            break;
        case Phase::WaitGrid:
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                reportBox(*box);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
                       view && view->viewport() == widget && view->objectName() == m_grid && view->model() &&
                       view->model()->rowCount() > 0 && view->window()->isVisible()) {
                gridPainted(view);
            }
            break;
        case Phase::Typing:
        case Phase::Done:
            break;
        }
        return false;
    }

    void send(const QByteArray& line)
    {
        if (m_fd < 0)
            return;
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
            if (n <= 0)
                return;
            data += n;
            left -= n;
        }
    }

private:
    enum class Phase
    {
        WaitDialog,
        Typing,
        WaitGrid,
        Done
    };

    void reportBox(const QMessageBox& box)
    {
        QString text = box.text();
        text.replace(u'\n', u' ');
        send("box " + text.toUtf8() + '\n');
    }

    // The paint runs inside the repaint; the queued call comes once it and the flush are done.
    void dialogPainted(QDialog* dialog)
    {
        m_phase = Phase::Typing;
        QPointer<QDialog> guarded(dialog);
        QMetaObject::invokeMethod(
            this,
            [this, guarded] {
                const long long at = nowNs();
                send("dialog " + QByteArray::number(at) + '\n');
                send("dialogrss " + QByteArray::number(static_cast<qlonglong>(peakRssKiB())) + '\n');
                if (guarded)
                    login(*guarded);
            },
            Qt::QueuedConnection);
    }

    static void key(QWidget* target, int code, const QString& text = QString())
    {
        if (!target)
            return;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (text.size() == 1 && text.at(0).isUpper())
            modifiers = Qt::ShiftModifier;
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(target, &release);
    }

    static void type(QWidget* target, const QString& text)
    {
        for (const QChar c : text) {
            const int code = c.isLetter() && c.unicode() < 128 ? c.toUpper().unicode() : c.unicode();
            key(target, code, QString(c));
        }
    }

    void login(QDialog& dialog)
    {
        type(dialog.focusWidget(), m_user);
        key(dialog.focusWidget(), Qt::Key_Tab);
        type(dialog.focusWidget(), m_password);
        m_phase = Phase::WaitGrid;
        send("accept " + QByteArray::number(nowNs()) + '\n');
        // Enter in the password box: the dialog's default button accepts it.
        key(dialog.focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
    }

    void gridPainted(QAbstractItemView* view)
    {
        m_phase = Phase::Done;
        QPointer<QWidget> window(view->window());
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                const long long at = nowNs();
                send("grid " + QByteArray::number(at) + '\n');
                send("rss " + QByteArray::number(static_cast<qlonglong>(peakRssKiB())) + '\n');
                if (const QString copy = qEnvironmentVariable("VELT_BENCH_PROBE_SMAPS"); !copy.isEmpty()) {
                    QFile smaps(QStringLiteral("/proc/self/smaps"));
                    QFile out(copy);
                    if (smaps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                        out.write(smaps.readAll());
                }
                if (window)
                    window->close();
            },
            Qt::QueuedConnection);
    }

    int m_fd;
    QString m_user;
    QString m_password;
    QString m_grid;
    Phase m_phase = Phase::WaitDialog;
    bool m_windowNoted = false;
};

void installProbe()
{
    const char* fdText = std::getenv("VELT_BENCH_PROBE_FD");
    if (!fdText || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const int fd = std::atoi(fdText);
    // Whatever the program starts must not hold the parent's pipe open.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto* probe =
        new Probe(fd, qEnvironmentVariable("VELT_BENCH_PROBE_USER"), qEnvironmentVariable("VELT_BENCH_PROBE_PASSWORD"),
                  qEnvironmentVariable("VELT_BENCH_PROBE_GRID", QStringLiteral("DBGrid4")));
    probe->send("app " + QByteArray::number(nowNs()) + '\n');
    probe->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
