// The real progress dialog over a long run of quick steps, as a large drop or a cascade of 10,000
// documents drives it: each step does a little work (a spin of --work microseconds) and tells the
// dialog its count and a text. Beside it, in the same round, the same steps without a dialog. The
// dialog comes up as it does for the user, once the run has lasted its delay; from then on every
// step it shows is painted and runs the event loop.
//
//   velt_bench_progress [--steps N] [--work MICROSECONDS] [--repeat N]
// Default: 20,000 steps of 50 microseconds, 5 rounds, off screen unless QT_QPA_PLATFORM says otherwise.

#include "app/prompter.h"
#include "bench/benchrow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

using bench::median;

namespace {

void spin(qint64 nanoseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() < nanoseconds) {
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int steps = 20000;
    int workUs = 50;
    int repeat = 5;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == u"--steps"_s)
            steps = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == u"--work"_s)
            workUs = std::max(0, args.at(i + 1).toInt());
        else if (args.at(i) == u"--repeat"_s)
            repeat = std::max(1, args.at(i + 1).toInt());
    }
    QMainWindow window;
    window.resize(1024, 768);
    window.show();
    QApplication::processEvents();
    QtPrompter prompter(&window);

    std::vector<double> withDialog, without;
    for (int round = 1; round <= repeat; ++round) {
        QElapsedTimer timer;
        timer.start();
        {
            const std::unique_ptr<Progress> progress =
                prompter.startProgress(u"Регистрация файлов в системе"_s, steps, true);
            for (int i = 0; i < steps; ++i) {
                if (!progress->step(i, u"Регистрируется : Скан %1.pdf"_s.arg(i)))
                    break;
                spin(qint64(workUs) * 1000);
            }
            progress->step(steps, QString());
        }
        const double dialogMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        for (int i = 0; i < steps; ++i) {
            const QString text = u"Регистрируется : Скан %1.pdf"_s.arg(i);
            spin(qint64(workUs) * 1000);
        }
        const double plainMs = timer.nsecsElapsed() / 1e6;
        withDialog.push_back(dialogMs);
        without.push_back(plainMs);
        std::printf("round %d: with the progress %.0f ms, the steps alone %.0f ms\n", round, dialogMs, plainMs);
    }
    const double a = median(withDialog), b = median(without);
    std::printf("median: with the progress %.0f ms, the steps alone %.0f ms, ratio %.2f (%d steps of %d us)\n", a, b,
                a / b, steps, workUs);
    return 0;
}
