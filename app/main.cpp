#include "app/assembly.h"
#include "app/eventdeferral.h"
#include "app/firstrun.h"
#include "app/prompter.h"
#include "app/prompterreporter.h"
#include "app/services.h"
#include "app/sessionend.h"
#include "app/singleinstance.h"
#include "db/connection.h"
#include "db/schema.h"
#include "util/drivetable.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/programfolder.h"
#include "util/shareresolver.h"
#include "util/sound.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class SystemRandom final : public RandomSource
{
public:
    // bounded() leaves out its upper end, hence the 1: between(1, 6) asks for bounded(1, 7) and
    // gives 1 to 6. hi must stay below the largest int.
    int between(int lo, int hi) override { return QRandomGenerator::global()->bounded(lo, hi + 1); }
};

QString withSlash(QString folder)
{
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    // cleanPath() drops a closing slash except on a root folder, so "/srv/velt/" gets its slash
    // back and "/" does not become "//".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

struct ProgramOptions
{
    QCommandLineOption home{u"home"_s, u"Папка программы (VELT.INI, velt.conf, VELTREG, VELTWORK)."_s, u"DIR"_s};
    QCommandLineOption config{u"config"_s, u"Файл настроек установки (по умолчанию DIR/velt.conf)."_s, u"FILE"_s};
    QCommandLineOption screenshot{u"screenshot"_s, u"Снимок главного окна в PNG и выход."_s, u"FILE"_s};

    explicit ProgramOptions(QCommandLineParser& parser)
    {
        parser.setApplicationDescription(u"Реестр документов"_s);
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(home);
        parser.addOption(config);
        parser.addOption(screenshot);
    }
};

// --version and --help need no display: asked for them, the program answers without opening one
// (a window system that is not there would end it with an abort). Qt's own options (-platform and
// the like) are not known here; a command line holding them is left to the parse of the window.
bool answersWithoutDisplay(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const ProgramOptions options(parser);
    return parser.parse(arguments) && (parser.isSet(u"version"_s) || parser.isSet(u"help"_s));
}

void installQtTranslation(QTranslator& translator)
{
    if (translator.load(QLocale(QLocale::Russian, QLocale::Russia), u"qtbase"_s, u"_"_s,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

int main(int argc, char* argv[])
{
    // Without TZ the C library looks at /etc/localtime again on every local-time conversion, and
    // the register converts a date for every row it reads; naming the file reads it once.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QApplication::setApplicationName(u"velt"_s);
    QApplication::setApplicationVersion(QStringLiteral(VELT_VERSION));
    if (answersWithoutDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        QTranslator qtTranslator;
        installQtTranslation(qtTranslator);
        QCommandLineParser parser;
        const ProgramOptions options(parser);
        parser.process(app); // prints the answer and ends the program
        return 0;
    }

    QApplication app(argc, argv);
    QTranslator qtTranslator;
    installQtTranslation(qtTranslator);

    QCommandLineParser parser;
    const ProgramOptions options(parser);
    parser.process(app);

    QtPrompter prompter;
    prompter.setTitle(u"Документы ..."_s);

    const QString executable = QFileInfo(QApplication::applicationFilePath()).fileName();
    SingleInstanceGuard guard(executable);
    const SingleInstanceGuard::Result instance = guard.acquire();
    if (instance != SingleInstanceGuard::Result::Acquired) {
        // Off screen, or run by a script for a picture, nobody could ever press OK in the box.
        if (parser.isSet(options.screenshot) || QGuiApplication::platformName() == "offscreen"_L1)
            std::fprintf(stderr, "velt: %s\n", qUtf8Printable(SingleInstanceGuard::messageFor(instance, executable)));
        else
            prompter.message(SingleInstanceGuard::messageFor(instance, executable));
        return 1;
    }

    const QString home = chooseProgramFolder(parser.value(options.home));
    AppState state;
    state.ProgramFolder = withSlash(home);

    const QString configPath =
        parser.isSet(options.config) ? parser.value(options.config) : state.ProgramFolder + u"velt.conf"_s;
    const SettingsLoad load = loadInstallationSettings(configPath, state.ProgramFolder);
    if (!load.ok) {
        prompter.errorBox(load.message);
        return 2;
    }
    const InstallationSettings& settings = load.settings;

    PrompterPlatformReporter reporter(prompter);
    QString resolverError;
    std::unique_ptr<ShareResolver> resolver = makeShareResolver(settings, &resolverError);
    std::unique_ptr<DriveTable> drives;
    if (resolver)
        drives = std::make_unique<DriveTable>(std::move(resolver));
    else
        std::fprintf(stderr, "velt: %s\n", qUtf8Printable(resolverError));
    PlatformServices services;
    services.reporter = &reporter;
    services.drives = drives.get();
    // Installed, the sounds lie in share/velt; in a build tree, beside the executables.
    const QString dataFolder = installedDataFolder(QApplication::applicationDirPath());
    SetSoundFallbackFolder(QFileInfo(dataFolder).isDir() ? dataFolder : QApplication::applicationDirPath());
    const PlatformInstallation platform(services);

    VeltDatabase database(settings);
    QString error;
    if (!openForProgram(database, &error)) {
        prompter.errorBox(error);
        return 2;
    }

    SystemClock clock;
    SystemRandom random;
    std::unique_ptr<TForm1> form = createWindows(state, settings, database, {prompter, clock, random, QSize()});
    prompter.setParent(form.get());

    if (parser.isSet(options.screenshot)) {
        // Used by scripts only: the main window as it stands before the login, saved as PNG.
        form->Timer1->stop();
        form->resize(1024, 768);
        form->show();
        QApplication::processEvents();
        const bool saved = form->grab().save(parser.value(options.screenshot), "PNG");
        return saved ? 0 : 2;
    }

    if (const std::optional<QString> nobody = NobodyCanLogInMessage(database, settings, state.ProgramFolder)) {
        prompter.errorBox(*nobody);
        return 3;
    }

    if (QScreen* screen = form->screen())
        form->setGeometry(TForm1::initialGeometry(screen->availableGeometry()));
    form->showMaximized();
    const SessionEndWatch sessionEnd([&form] { return form->close(); },
                                     [&form] { return form->eventDeferral().raised(); });
    return QApplication::exec();
}
