/*
 * Turns a command line into one administrative action on a velt installation and gives back the
 * exit status. RunVeltAdmin parses the arguments, works out the program folder and velt.conf,
 * refuses options or arguments a command does not take, and hands over to one command function.
 * Commands that need the register get it through openRegister, which also insists on the schema
 * version this program knows; init and check open the database themselves, because they must cope
 * with a schema that is absent or of another version. Password commands share readNewPassword, so
 * the same rules on blanks and characters hold for users, the administrator, shares and the
 * database. Results go to standard output, while prompts, problems and refusals go to standard
 * error, so output can be piped.
 */
#include "admin/veltadmin.h"

#include "admin/import.h"
#include "admin/textindex.h"
#include "admin/transfer.h"
#include "db/components.h"
#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "search/textextract.h"
#include "util/__Str.h"
#include "util/__Types.h"
#include "util/installsettings.h"
#include "util/secrets.h"
#include "util/userrules.h"
#include "util/win1251.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Exit statuses. kUsage means the command line itself was refused, kFailure that a well-formed
// command could not be carried out; a script can tell the two apart. commandImport also compares
// the result of RunImport with kOk, so those functions have to keep to the same numbers.
constexpr int kOk = 0;
constexpr int kUsage = 1;
constexpr int kFailure = 2;
// The longest name add-user accepts, in characters: 48 pass, 49 are refused. Commands on existing
// users do not apply it, so a longer name already in the table can still be looked up.
constexpr int kUserNameSize = 48;

// Printed on standard output for --help and on standard error after a usage problem. A new command
// or option has to be described here by hand, since nothing derives this text from the option
// lists or the dispatch in RunVeltAdmin.
const char kUsageText[] =
    "usage: velt-admin COMMAND [--home DIR | --config FILE] [options]\n"
    "\n"
    "commands:\n"
    "  init [--backend sqlite|postgresql --host H --port P --dbname N --user U]\n"
    "        create velt.conf (with a fresh secret key) when it is missing, then create or check\n"
    "        the database\n"
    "  set-admin-password   the system administrator's (SYSDBA) password, stored as a hash\n"
    "  set-share-password   the initial password of the VELTREG shares\n"
    "  set-db-password      the password of the database user (PostgreSQL)\n"
    "  add-user NAME --level 0|1|2\n"
    "        a user: 0 full rights, 1 editing without administrator functions, 2 read only\n"
    "  set-password NAME    a new password for a user (one who forgot his)\n"
    "  set-level NAME 0|1|2 another access level for a user\n"
    "  remove-user NAME     a user who may no longer log in\n"
    "  list-users           the users with their access levels, one a line (a control character\n"
    "        of an old name shows as \\xNN)\n"
    "  check                are the settings and the database in order?\n"
    "  history NAME-OR-ID   what was done to a document, oldest first, one a line (UTC time, action,\n"
    "        user, computer, detail); the document named by its identifier (IDTHISFULL), its name\n"
    "        or its file's name, or by any name it had once (a deleted one too)\n"
    "  import FOLDER [--computer NAME] [--dry-run] [--no-index]\n"
    "        register a folder tree: its first three levels of folders become sections, groups and\n"
    "        subgroups (named after the folders), its files documents of this computer, copied into\n"
    "        the program folder's VELTREG; files above the third level go to a subgroup \"Разное\",\n"
    "        files deeper down to their third-level folder. A second run adds only what is missing.\n"
    "        NAME defaults to NameComp of VELT.INI. Hidden files and folders are left out;\n"
    "        --dry-run prints what would be created and changes nothing;\n"
    "        the texts of the files registered then go into the full-text index (not with\n"
    "        --no-index: velt-admin index reads them later)\n"
    "  migrate --to CONF [--replace]\n"
    "        copy the whole register into the database that another velt.conf names (SQLite or\n"
    "        PostgreSQL), in one transaction, and check the copy; the target must be empty unless\n"
    "        --replace. Presence rows stay behind\n"
    "  backup FILE [--with-files DIR]\n"
    "        a consistent copy of the register into a new SQLite file, while others work; with\n"
    "        --with-files also this computer's VELTREG into DIR, checked by size and SHA-256\n"
    "  restore FILE [--replace]\n"
    "        put a backup into this installation's database (empty unless --replace), checked\n"
    "  verify FILE          check a backup without changing it\n"
    "  index [--all] [--computer NAME]\n"
    "        read the texts of the documents' originals into the full-text index: those without an\n"
    "        entry yet (all with --all); this computer's from VELTREG, others' through the share\n"
    "        resolver. A file that cannot be read is named and skipped; Ctrl+C keeps what was read\n"
    "  search QUERY [--user NAME]\n"
    "        the documents whose texts hold every word of QUERY (\"a phrase\", prefix*), as NAME may\n"
    "        see them (default SYSDBA): IDTHISFULL, a tab, the name, one a line\n"
    "\n"
    "Passwords are read from the terminal without echo, twice, or as one line from standard input.\n"
    "User names are compared exactly, letter case included, as the login compares them.\n"
    "The program folder is $XDG_DATA_HOME/velt (~/.local/share/velt) unless --home DIR or VELT_HOME\n"
    "names another;\n"
    "velt.conf lies in it unless --config FILE names another.\n"
    "After -- every argument is a name, not an option: velt-admin add-user --level 2 -- -rf\n";

// Writes one result line in the locale's encoding. The flush after each line keeps it in step with
// standard error when both go to the same place. fputs stops at the first NUL, so text from the
// database that may hold control characters should pass through VisibleControlCharacters first.
void out(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Tells a problem on standard error with the program's name in front, which keeps standard output
// free for results that another program may read.
void err(const QString& text)
{
    std::fputs("velt-admin: ", stderr);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Returns kUsage after printing the problem and the whole help, so that a command can refuse its
// arguments with a single return statement. Call it only for mistakes in the command line; other
// failures use err and kFailure, without the help text.
int usage(const QString& problem)
{
    err(problem);
    std::fputs(kUsageText, stderr);
    return kUsage;
}

// The command line taken apart. In values the keys are option names without their dashes; a flag
// is stored with the value "1", so its presence is tested with contains and not by its value. The
// first word that is not an option becomes the command, later ones go to positional in their
// order.
struct Options
{
    QString command;
    QStringList positional;
    QMap<QString, QString> values;
    bool help = false;
};

// Names parse knows as taking a value, for all commands together. Being listed here only makes an
// option readable; whether a given command accepts it is decided later by onlyOptions, so a new
// option must be entered in both places.
const QStringList kValueOptions = {u"home"_s,   u"config"_s, u"backend"_s,  u"host"_s, u"port"_s,       u"dbname"_s,
                                   u"user"_s,   u"level"_s,  u"computer"_s, u"to"_s,   u"with-files"_s};
// Options without a value.
const QStringList kFlagOptions = {u"dry-run"_s, u"replace"_s, u"all"_s, u"no-index"_s};

// Walks the arguments once and fills Options, or returns nullopt with *problem set at the first
// mistake. For "add-user --level 2 -- -rf" the command is add-user, values holds level = 2, and
// after "--" the word -rf becomes the positional name. It does not know which options belong to
// which command.
std::optional<Options> parse(const QStringList& arguments, QString* problem)
{
    Options options;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (optionsEnded) {
            if (options.command.isEmpty())
                options.command = arg;
            else
                options.positional.append(arg);
            continue;
        }
        // After "--" every argument is a name, also one that begins with a dash (a user "-rf").
        if (arg == "--"_L1) {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h"_L1 || arg == "--help"_L1) {
            options.help = true;
            continue;
        }
        if (arg.startsWith("--"_L1)) {
            QString name = arg.mid(2);
            QString value;
            const qsizetype eq = name.indexOf(u'=');
            // Flags are matched against the whole text after the dashes, before any split at "=".
            // So "--all=1" is not taken as the flag: it falls through, is split into all and 1,
            // and is refused as unknown because all is not a value option.
            if (kFlagOptions.contains(name)) {
                if (options.values.contains(name)) {
                    *problem = u"--%1 is given twice"_s.arg(name);
                    return std::nullopt;
                }
                options.values.insert(name, u"1"_s);
                continue;
            }
            // Only the first "=" separates name and value, so "--home=/srv/a=b" gives home the
            // value "/srv/a=b". This form also allows an empty value, which commands that need one
            // have to check for themselves.
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name.truncate(eq);
            } else if (kValueOptions.contains(name)) {
                if (i + 1 >= arguments.size()) {
                    *problem = u"--%1 needs a value"_s.arg(name);
                    return std::nullopt;
                }
                // Takes the following argument whatever it looks like and moves the loop past it.
                // In "--level -1" the value is "-1", which parseLevel then refuses; a "--" in this
                // position would likewise be a value and not end the options.
                value = arguments[++i];
            }
            // Catches unknown names in both spellings. An unlisted "--name value" reaches this
            // point without having consumed the next argument, since only listed names do that
            // above.
            if (!kValueOptions.contains(name)) {
                *problem = u"unknown option --%1"_s.arg(name);
                return std::nullopt;
            }
            // A repeated option is an error and not a silent override, so there is no question of
            // whether the first or the last --home counts.
            if (options.values.contains(name)) {
                *problem = u"--%1 is given twice"_s.arg(name);
                return std::nullopt;
            }
            options.values.insert(name, value);
            continue;
        }
        // A lone "-" is let through as an ordinary word; anything longer with a single dash is
        // refused, apart from -h, which was handled above.
        if (arg.startsWith(u'-') && arg.size() > 1) {
            *problem = u"unknown option %1"_s.arg(arg);
            return std::nullopt;
        }
        if (options.command.isEmpty())
            options.command = arg;
        else
            options.positional.append(arg);
    }
    return options;
}

// Where the installation lies. placeOf makes both paths absolute, so later code does not depend on
// the current directory.
struct Place
{
    QString home;
    QString config;
};

// The program folder comes from --home, else from VELT_HOME, else from the folder the caller
// passed; an empty value counts as not given at each step. With --home /srv/velt and no --config
// the settings file is /srv/velt/velt.conf. A relative --config is resolved against the current
// directory, not against the program folder.
Place placeOf(const Options& options, const QString& executableFolder)
{
    QString home = options.values.value(u"home"_s);
    if (home.isEmpty())
        home = qEnvironmentVariable("VELT_HOME");
    if (home.isEmpty())
        home = executableFolder;
    home = QDir(home).absolutePath();
    QString config = options.values.value(u"config"_s);
    config = config.isEmpty() ? QDir(home).filePath(u"velt.conf"_s) : QFileInfo(config).absoluteFilePath();
    return {home, config};
}

// One line from standard input, without its line end; nullopt at the end of input.
std::optional<QByteArray> readLine()
{
    // Reads byte by byte with read() and not through a buffered stream, so nothing beyond the line
    // end is consumed and a second call goes on exactly where this one stopped.
    QByteArray line;
    char c = 0;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A signal that interrupts the read is no end of input; the same byte is simply asked for
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Set before the line end is looked at, so an empty line gives an empty array while the
        // end of input gives nullopt. The callers rely on the difference: an empty password may be
        // allowed, a missing one is not.
        any = true;
        if (c == '\n')
            break;
        line.append(c);
    }
    if (!any)
        return std::nullopt;
    // Input with Windows line ends leaves a carriage return behind: "abc\r\n" becomes "abc". Only
    // one is removed.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The terminal's state before echo was switched off. It is global because a signal handler
// receives nothing but the signal number; readHidden fills it before it installs the handler, so
// the handler does not restore an unset state.
termios g_savedTerminal{};

// Ctrl-C at a password prompt must not leave the terminal without echo.
extern "C" void restoreTerminalAndExit(int)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    ::_exit(130);
}

// Prompts and reads one line with echo off, then puts the terminal and the previous SIGINT
// handling back. The prompt goes to standard error, so redirected standard output does not swallow
// it. When the terminal state cannot be read, the line is read without touching terminal or
// signals.
std::optional<QByteArray> readHidden(const char* prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool terminal = ::tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0;
    struct sigaction previous
    {
    };
    if (terminal) {
        struct sigaction restore
        {
        };
        // Installed before echo is switched off. In the reverse order a Ctrl-C between the two
        // steps would end the program with the terminal still silent.
        restore.sa_handler = restoreTerminalAndExit;
        sigemptyset(&restore.sa_mask);
        ::sigaction(SIGINT, &restore, &previous);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still shows the line end while ECHO is off, so the cursor moves to a new line
        // after the entry and the next prompt does not land on the same one.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    auto line = readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        ::sigaction(SIGINT, &previous, nullptr);
    }
    return line;
}

// The new password, already trimmed of blanks as every password of the system is.
std::optional<QString> readNewPassword(const QString& what, bool allowEmpty, QString* problem)
{
    std::optional<QByteArray> first;
    // A person types the password twice, because without echo a slip would go unnoticed. Piped
    // input is read once, as a single line, so a script passes the password one time only.
    if (::isatty(STDIN_FILENO)) {
        first = readHidden(u"New %1: "_s.arg(what).toLocal8Bit().constData());
        const auto second = first ? readHidden(u"Repeat the %1: "_s.arg(what).toLocal8Bit().constData()) : std::nullopt;
        // An input that ends at either prompt counts as no password at all, hence the reset; the
        // message for it is set further down. The two entries are compared as raw bytes, before
        // blanks are trimmed, so entries that differ only in a trailing blank are refused too.
        if (!second) {
            first.reset();
        } else if (*first != *second) {
            *problem = u"the two entries differ; nothing was changed"_s;
            return std::nullopt;
        }
    } else {
        first = readLine();
    }
    if (!first) {
        *problem = u"no %1 was given on standard input; nothing was changed"_s.arg(what);
        return std::nullopt;
    }
    // The bytes are read in the locale's encoding, and blanks are trimmed before the tests that
    // follow. A password made of blanks alone is therefore an empty one, and passes only where
    // allowEmpty is set.
    QString password = QString::fromLocal8Bit(*first);
    TrimBlanks(password);
    if (password.isEmpty() && !allowEmpty) {
        *problem = u"the %1 is empty; nothing was changed"_s.arg(what);
        return std::nullopt;
    }
    if (!win1251::canEncode(password)) {
        *problem = u"the %1 holds a character that Windows-1251 cannot hold; nothing was changed"_s.arg(what);
        return std::nullopt;
    }
    // Nobody could type it at the login box.
    if (HasControlCharacter(password)) {
        *problem = u"the %1 holds a control character (NUL, tab or another); nothing was changed"_s.arg(what);
        return std::nullopt;
    }
    return password;
}

// A user's new password, asked for and hashed; nullopt (with the reason told) when none was
// given or it could not be hashed.
std::optional<QString> newPasswordHashOf(const QString& name)
{
    // The password is hashed as typed, letter case included, unlike the system administrator's,
    // which commandSetAdminPassword upper-cases first. All problems are reported here, so callers
    // only have to return kFailure on nullopt.
    QString problem;
    const std::optional<QString> password = readNewPassword(u"password of %1"_s.arg(name), false, &problem);
    if (!password) {
        err(problem);
        return std::nullopt;
    }
    const QString hash = HashPassword(*password);
    // HashPassword tells its failure by an empty string. It must not get into the PSW field, so it
    // is turned into nullopt here.
    if (hash.isEmpty()) {
        err(u"the password could not be hashed (out of memory); nothing was changed"_s);
        return std::nullopt;
    }
    return hash;
}

// Loads velt.conf for commands that need one to be there already. On failure the reason has been
// printed and *settings is left untouched, so a caller only returns kFailure.
bool loadExisting(const Place& place, InstallationSettings* settings)
{
    if (!QFileInfo::exists(place.config)) {
        err(u"%1 does not exist: run velt-admin init first"_s.arg(place.config));
        return false;
    }
    const SettingsLoad load = loadInstallationSettings(place.config, place.home);
    if (!load.ok) {
        err(load.error);
        return false;
    }
    *settings = load.settings;
    return true;
}

// Writes the settings to velt.conf and prints the reason when that fails. The path change below is
// made on a copy; the caller's settings keep the path they had and can still be used to open the
// database.
bool save(const Place& place, const InstallationSettings& settings)
{
    // A database inside the program folder is written relative to it, so the folder can move.
    InstallationSettings written = settings;
    // With the program folder /srv/velt, the database /srv/velt/data/register.db is written as
    // data/register.db. For /var/db/register.db the relative form is ../../var/db/register.db,
    // which begins with ".." and is therefore not used; the path stays as it was.
    const QString relative = QDir(place.home).relativeFilePath(settings.sqlitePath);
    if (!settings.sqlitePath.isEmpty() && !relative.startsWith(u".."_s) && !QDir::isAbsolutePath(relative))
        written.sqlitePath = relative;
    QString error;
    if (!saveInstallationSettings(place.config, written, &error)) {
        err(error);
        return false;
    }
    return true;
}

// Names the database for messages, without its password. The values are passed to one arg() call
// on purpose: chained calls would treat a "%1" inside a path or a name as a placeholder and fill
// it with the next value.
QString describeDatabase(const InstallationSettings& s)
{
    if (s.backend == InstallationSettings::Backend::SQLite)
        return u"SQLite %1"_s.arg(s.sqlitePath);
    return u"PostgreSQL %1 on %2:%3 as %4"_s.arg(s.pgDatabase, s.pgHost.isEmpty() ? u"(local socket)"_s : s.pgHost,
                                                 QString::number(s.pgPort),
                                                 s.dbUser.isEmpty() ? u"(default user)"_s : s.dbUser);
}

// Opens db and explains a failure. The settings are used for the messages only, so s must be the
// same settings db was constructed from, or the message would name another database.
bool openDatabase(VeltDatabase& db, const InstallationSettings& s)
{
    QString error;
    if (db.open(&error))
        return true;
    err(u"cannot open the database (%1): %2"_s.arg(describeDatabase(s), error));
    if (s.backend == InstallationSettings::Backend::PostgreSQL)
        err(u"the PostgreSQL database must exist, created by the database administrator with ENCODING "
            "'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' (see README); its password is set with velt-admin "
            "set-db-password"_s);
    return false;
}

// The schema version, or nullopt with *problem set when the database holds no velt schema.
std::optional<int> schemaVersion(VeltDatabase& db, QString* problem)
{
    // A query that fails and a version table without a row are reported alike as a missing schema.
    // The version is returned as found and not judged: requireSchema demands equality, while
    // commandCheck reports the difference and goes on.
    QSqlQuery query(db.sql());
    if (!query.exec(u"SELECT VERSION FROM %1"_s.arg(schema::kVersionTable)) || !query.next()) {
        *problem = u"the database holds no velt schema: run velt-admin init"_s;
        return std::nullopt;
    }
    return query.value(0).toInt();
}

// Probes each expected table and returns the names of those that cannot be queried. The event
// table is expected in SQLite only, so its absence from a PostgreSQL database is not reported.
QStringList missingTables(VeltDatabase& db)
{
    QStringList names;
    for (const schema::TableDef& table : schema::tables())
        names.append(table.name);
    if (db.backend() == InstallationSettings::Backend::SQLite)
        names.append(schema::kEventTable.toString());
    QStringList missing;
    for (const QString& name : std::as_const(names)) {
        QSqlQuery query(db.sql());
        // The condition is false for all rows, so nothing is read however large the table is; the
        // statement fails only if the table cannot be used.
        if (!query.exec(u"SELECT 1 FROM %1 WHERE 1 = 0"_s.arg(name)))
            missing.append(name);
    }
    return missing;
}

// Gate for commands that work on the data: any version other than this program's own is refused,
// older or newer, before a table is touched. Upgrading is left to init.
bool requireSchema(VeltDatabase& db)
{
    QString problem;
    const auto version = schemaVersion(db, &problem);
    if (!version) {
        err(problem);
        return false;
    }
    if (*version != schema::kVersion) {
        err(u"the database holds schema version %1; this velt-admin knows version %2"_s.arg(*version).arg(
            schema::kVersion));
        return false;
    }
    return true;
}

// This installation's settings and its database, open and of this program's schema.
struct OpenRegister
{
    // db is built from load.settings, so load has to stay declared before db: members are
    // initialised in the order of their declaration, not in that of this list.
    explicit OpenRegister(SettingsLoad loaded) : load(std::move(loaded)), db(load.settings) {}
    SettingsLoad load;
    VeltDatabase db;
};

// nullptr when the settings or the database cannot be had, with why said on standard error.
std::unique_ptr<OpenRegister> openRegister(const Place& place)
{
    SettingsLoad load = loadInstallationSettings(place.config, place.home);
    if (!load.ok) {
        err(load.error);
        return nullptr;
    }
    // The loaded settings are moved into the new object, so from here on only opened->load may be
    // used. The object lives on the heap and is handed out by pointer, which keeps the settings
    // and the database together and in place for as long as the command runs.
    auto opened = std::make_unique<OpenRegister>(std::move(load));
    if (!openDatabase(opened->db, opened->load.settings) || !requireSchema(opened->db))
        return nullptr;
    return opened;
}

// Refuses options that were parsed but mean nothing to this command, so a misplaced --replace is
// not silently ignored. --home and --config are accepted everywhere. The map is sorted by name, so
// for "check --replace --all" the one reported is --all.
bool onlyOptions(const Options& options, const QStringList& allowed, QString* problem)
{
    for (auto it = options.values.cbegin(); it != options.values.cend(); ++it) {
        if (it.key() != "home"_L1 && it.key() != "config"_L1 && !allowed.contains(it.key())) {
            *problem = u"%1 takes no --%2"_s.arg(options.command, it.key());
            return false;
        }
    }
    return true;
}

// Creates velt.conf or checks an existing one against the options given, then creates or checks
// the schema. It can be run again: an existing file is not rewritten unless its secret key is
// missing. The options are checked before anything is created, except for the need of --dbname,
// which depends on the final backend.
int commandInit(const Options& options, const Place& place)
{
    const QMap<QString, QString>& v = options.values;
    std::optional<InstallationSettings::Backend> backend;
    if (v.contains(u"backend"_s)) {
        const QString name = v.value(u"backend"_s).toLower();
        if (name == "sqlite"_L1)
            backend = InstallationSettings::Backend::SQLite;
        else if (name == "postgresql"_L1)
            backend = InstallationSettings::Backend::PostgreSQL;
        else
            return usage(u"unknown backend \"%1\" (sqlite or postgresql)"_s.arg(v.value(u"backend"_s)));
    }
    std::optional<int> port;
    if (v.contains(u"port"_s)) {
        bool ok = false;
        const int p = v.value(u"port"_s).toInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return usage(u"--port: \"%1\" is not a port number"_s.arg(v.value(u"port"_s)));
        port = p;
    }

    // The folder has to be there before velt.conf can be saved in it. mkpath also succeeds when
    // the folder exists already.
    if (!QDir().mkpath(place.home)) {
        err(u"cannot create the program folder %1"_s.arg(place.home));
        return kFailure;
    }

    InstallationSettings settings;
    if (!QFileInfo::exists(place.config)) {
        // There is no file yet, so this load only supplies the starting values, and its ok flag is
        // not asked for. The options then overwrite the connection; backend and port keep their
        // starting values when not given.
        settings = loadInstallationSettings(place.config, place.home).settings;
        if (backend)
            settings.backend = *backend;
        settings.pgHost = v.value(u"host"_s);
        if (port)
            settings.pgPort = *port;
        settings.pgDatabase = v.value(u"dbname"_s);
        settings.dbUser = v.value(u"user"_s);
        if (settings.backend == InstallationSettings::Backend::PostgreSQL && settings.pgDatabase.isEmpty())
            return usage(u"the postgresql backend needs --dbname"_s);
        // A fresh key is made only where none exists, here and for a file without one further
        // down. An existing key is kept, as a new one could not read what was encrypted with the
        // old.
        settings.secretKey = NewSecretKey();
        if (!save(place, settings))
            return kFailure;
        out(u"created %1"_s.arg(place.config));
    } else {
        if (!loadExisting(place, &settings))
            return kFailure;
        // Options for an existing velt.conf are compared, not applied: init does not redirect an
        // installation to another database. Only options actually given are compared, so a plain
        // "init" accepts whatever connection the file holds.
        QStringList differ;
        if (backend && *backend != settings.backend)
            differ.append(u"--backend"_s);
        if (v.contains(u"host"_s) && v.value(u"host"_s) != settings.pgHost)
            differ.append(u"--host"_s);
        if (port && *port != settings.pgPort)
            differ.append(u"--port"_s);
        if (v.contains(u"dbname"_s) && v.value(u"dbname"_s) != settings.pgDatabase)
            differ.append(u"--dbname"_s);
        if (v.contains(u"user"_s) && v.value(u"user"_s) != settings.dbUser)
            differ.append(u"--user"_s);
        if (!differ.isEmpty()) {
            err(u"%1 exists already and its connection differs from %2; edit [database] in it or remove it"_s.arg(
                place.config, differ.join(u", "_s)));
            return kFailure;
        }
        if (settings.secretKey.isEmpty()) {
            settings.secretKey = NewSecretKey();
            if (!save(place, settings))
                return kFailure;
            out(u"added a secret key to %1"_s.arg(place.config));
        }
    }

    // The database is opened only after velt.conf has been saved. If that fails, for instance
    // because PostgreSQL wants a password, the file is already there for set-db-password, and a
    // second init goes on from it.
    VeltDatabase db(settings);
    if (!openDatabase(db, settings))
        return kFailure;
    QString error;
    if (!createOrCheckSchema(db, &error)) {
        err(u"%1: %2"_s.arg(describeDatabase(settings), error));
        return kFailure;
    }
    out(u"database ready: %1, schema version %2"_s.arg(describeDatabase(settings), QString::number(schema::kVersion)));
    if (settings.adminPasswordHash.isEmpty())
        out(u"the system administrator's password is not set yet: velt-admin set-admin-password"_s);
    return kOk;
}

// Reads a new password, lets store put it into the settings (false: it has said why), saves.
int setPassword(const Place& place, const QString& what, bool allowEmpty,
                const std::function<bool(InstallationSettings&, const QString&)>& store, const QString& done)
{
    // The settings are loaded before the password is asked for, so a missing velt.conf is reported
    // before anybody types. Nothing is written until store has accepted the password; when it
    // refuses, velt.conf stays as it was.
    InstallationSettings settings;
    if (!loadExisting(place, &settings))
        return kFailure;
    QString problem;
    const auto password = readNewPassword(what, allowEmpty, &problem);
    if (!password) {
        err(problem);
        return kFailure;
    }
    if (!store(settings, *password) || !save(place, settings))
        return kFailure;
    out(done.arg(place.config));
    return kOk;
}

// Stores only the hash of the upper-cased password, so "Secret" and "SECRET" give the same login.
// Whatever checks an entry against this hash must upper-case it in the same way first. An empty
// password is not allowed.
int commandSetAdminPassword(const Place& place)
{
    return setPassword(
        place, u"password of the system administrator"_s, false,
        [](InstallationSettings& settings, const QString& password) {
            // The system administrator's password does not depend on letter case.
            settings.adminPasswordHash = HashPassword(UpperCasedCyr(password));
            if (settings.adminPasswordHash.isEmpty()) {
                err(u"the password could not be hashed (out of memory)"_s);
                return false;
            }
            return true;
        },
        u"the system administrator's password is set in %1"_s);
}

// An empty share password is allowed here. The length is checked inside store, after trimming, so
// blanks around the password do not count towards the limit.
int commandSetSharePassword(const Place& place)
{
    return setPassword(
        place, u"share password"_s, true,
        [](InstallationSettings& settings, const QString& password) {
            if (password.size() > kMaxPasswordLength) {
                err(u"the share password is longer than %1 characters, which a connection cannot take"_s.arg(
                    kMaxPasswordLength));
                return false;
            }
            settings.initialSharePassword = password;
            return true;
        },
        u"the initial share password is set in %1; a database that already holds the item NETPSWVELT "
        "keeps its password (the system administrator changes it in the program)"_s);
}

// Changes only velt.conf; the password of the PostgreSQL user itself is not altered and has to
// match. An empty one is accepted, for a connection that needs none.
int commandSetDbPassword(const Place& place)
{
    return setPassword(
        place, u"database password"_s, true,
        [](InstallationSettings& settings, const QString& password) {
            settings.dbPassword = password;
            return true;
        },
        u"the database password is set in %1"_s);
}

// The problem of a name given for a new user, empty when it will do.
QString newUserNameProblem(const QString& name)
{
    // The checks run from the plain to the special and the first that fails is reported. The name
    // is expected to be trimmed already, so that a name of blanks only is found empty here.
    if (name.isEmpty())
        return u"the user name is empty"_s;
    if (name.size() > kUserNameSize)
        return u"the user name is longer than %1 characters"_s.arg(kUserNameSize);
    if (!win1251::canEncode(name))
        return u"the user name holds a character that Windows-1251 cannot hold"_s;
    switch (CheckUserName(name)) {
    case UserNameProblem::ControlCharacter:
        return u"the user name holds a control character (tab, line end or another)"_s;
    case UserNameProblem::SystemAdministrator:
        return u"the name %1 belongs to the system administrator, whose login it would shadow"_s.arg(name);
    case UserNameProblem::None:
        break;
    }
    return QString();
}

// Accepts the whole numbers 0, 1 and 2 only. toInt gives 0 for text that is no number, and 0 is
// the level with full rights, so ok must be tested before the value is believed.
std::optional<int> parseLevel(const QString& text)
{
    bool ok = false;
    const int level = text.toInt(&ok);
    if (!ok || level < 0 || level > 2)
        return std::nullopt;
    return level;
}

const QString kLevelProblem = u"the level must be 0 (full rights), 1 (editing) or 2 (read only)"_s;

// Opens LISTUSER and runs work on it; database errors and refusals end it with kFailure.
int withUsers(const Place& place, const QString& failure, const std::function<int(VeltDatabase&, TTable&)>& work)
{
    // Frame for the commands that change an existing user. The table is opened on the name index,
    // which findKey needs to search by name. failure is the beginning of the message for a
    // database error, and the code that work returns becomes the exit status.
    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    VeltDatabase& db = opened->db;
    try {
        TTable users(db, components::TableListUser());
        users.setTableName(u"LISTUSER"_s);
        users.setIndexName(u"LISTUSER_NAME"_s);
        users.open();
        const int code = work(db, users);
        users.close();
        return code;
    } catch (const EDatabaseError& e) {
        err(u"%1: %2"_s.arg(failure, e.message()));
    } catch (const EMyInvalid& e) {
        err(u"%1: %2"_s.arg(failure, e.message()));
    }
    return kFailure;
}

// Finds the user named exactly so; otherwise says so.
bool findUser(TTable& users, const QString& name)
{
    // On success the table stands on the record found, and the callers depend on that: their
    // edit() or deleteRecord() acts on the current record without naming the user again.
    if (users.findKey(name))
        return true;
    err(u"there is no user named \"%1\" (names are compared exactly, letter case included); nothing was "
        "changed"_s.arg(VisibleControlCharacters(name)));
    return false;
}

int commandSetUserPassword(const Options& options, const Place& place)
{
    if (options.positional.size() != 1)
        return usage(u"set-password needs one NAME"_s);
    const QString name = TrimmedBlanks(options.positional.first());
    // The user is looked up before the password is asked for, so nobody types one for a name that
    // does not exist. The record is put into edit mode only after the new hash is at hand, so an
    // aborted entry leaves it untouched.
    return withUsers(place, u"the password of \"%1\" was not changed"_s.arg(name), [&](VeltDatabase&, TTable& users) {
        if (!findUser(users, name))
            return kFailure;
        const std::optional<QString> hash = newPasswordHashOf(name);
        if (!hash)
            return kFailure;
        users.edit();
        users.fieldByName(u"PSW"_s).setAsString(*hash);
        // Each change to a user made here, the adding included, also stamps DATEIN with the
        // current local time.
        users.fieldByName(u"DATEIN"_s).setAsDateTime(QDateTime::currentDateTime());
        users.post();
        out(u"the password of \"%1\" is changed"_s.arg(name));
        return kOk;
    });
}

int commandSetLevel(const Options& options, const Place& place)
{
    if (options.positional.size() != 2)
        return usage(u"set-level needs NAME and a level 0, 1 or 2"_s);
    const QString name = TrimmedBlanks(options.positional.first());
    // The level is checked before the database is opened, so a wrong one is a usage error with
    // status 1 and not a failure with status 2.
    const auto level = parseLevel(options.positional.at(1));
    if (!level)
        return usage(kLevelProblem);
    return withUsers(place, u"the level of \"%1\" was not changed"_s.arg(name), [&](VeltDatabase&, TTable& users) {
        if (!findUser(users, name))
            return kFailure;
        users.edit();
        users.fieldByName(u"MODEACCESS"_s).setAsInteger(*level);
        users.fieldByName(u"DATEIN"_s).setAsDateTime(QDateTime::currentDateTime());
        users.post();
        out(u"user \"%1\" has access level %2"_s.arg(name, QString::number(*level)));
        return kOk;
    });
}

int commandRemoveUser(const Options& options, const Place& place)
{
    if (options.positional.size() != 1)
        return usage(u"remove-user needs one NAME"_s);
    const QString name = TrimmedBlanks(options.positional.first());
    return withUsers(place, u"the user \"%1\" was not removed"_s.arg(name), [&](VeltDatabase& db, TTable& users) {
        if (!findUser(users, name))
            return kFailure;
        // Deletes the record findUser has placed the table on; nothing may move the table between
        // the two calls.
        users.deleteRecord();
        out(u"removed user \"%1\""_s.arg(name));
        // Memberships are kept by the private groups dialog, not here; a new user of the same name
        // would inherit them, so the administrator is told.
        QSqlQuery query(db.sql());
        query.prepare(u"SELECT CODEGRP FROM UGRPPRIVATE WHERE NAME = ? ORDER BY CODEGRP"_s);
        query.addBindValue(name);
        QStringList groups;
        // The user is already removed at this point, so this query only decides whether advice is
        // given. It does not affect the exit status, and without groups nothing more is printed.
        if (query.exec())
            while (query.next())
                groups.append(query.value(0).toString());
        if (!groups.isEmpty())
            out(u"\"%1\" is still a member of the private group(s) %2; remove the memberships in the program "
                "(Группы Пользователей) unless a new user of that name is to have them"_s.arg(name,
                                                                                              groups.join(u", "_s)));
        return kOk;
    });
}

int commandAddUser(const Options& options, const Place& place)
{
    if (options.positional.size() != 1)
        return usage(u"add-user needs one NAME"_s);
    const QString name = TrimmedBlanks(options.positional.first());
    // Name and level are checked completely before the database is opened or a password asked for.
    // Order matters for the message only: with both wrong, the name is reported.
    if (const QString problem = newUserNameProblem(name); !problem.isEmpty())
        return usage(problem);
    if (!options.values.contains(u"level"_s))
        return usage(u"add-user needs --level 0, 1 or 2"_s);
    const auto parsedLevel = parseLevel(options.values.value(u"level"_s));
    if (!parsedLevel)
        return usage(u"--level must be 0 (full rights), 1 (editing) or 2 (read only)"_s);
    const int level = *parsedLevel;

    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    VeltDatabase& db = opened->db;

    try {
        TTable users(db, components::TableListUser());
        users.setTableName(u"LISTUSER"_s);
        users.setIndexName(u"LISTUSER_NAME"_s);
        users.open();
        // This early look spares the administrator typing a password for a name that is taken. It
        // cannot rule out a name added between here and post(), which is why the exception below
        // is handled as well.
        if (users.findKey(name)) {
            err(u"a user named \"%1\" exists already; nothing was changed"_s.arg(name));
            return kFailure;
        }
        const std::optional<QString> hash = newPasswordHashOf(name);
        if (!hash)
            return kFailure;
        // append() starts a new record that reaches the table only with post(). The hash is
        // computed before, so a failed password entry leaves no half-filled record behind.
        users.append();
        users.fieldByName(u"NAME"_s).setAsString(name);
        users.fieldByName(u"PSW"_s).setAsString(*hash);
        users.fieldByName(u"MODEACCESS"_s).setAsInteger(level);
        users.fieldByName(u"DATEIN"_s).setAsDateTime(QDateTime::currentDateTime());
        users.post();
        users.close();
    } catch (const EDatabaseError& e) {
        // Another velt-admin may have added the same name meanwhile: the unique index refuses it.
        err(u"the user \"%1\" was not added: %2"_s.arg(name, e.message()));
        return kFailure;
    } catch (const EMyInvalid& e) {
        err(u"the user \"%1\" was not added: %2"_s.arg(name, e.message()));
        return kFailure;
    }
    out(u"added user \"%1\" with access level %2"_s.arg(name, QString::number(level)));
    return kOk;
}

int commandListUsers(const Place& place)
{
    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    VeltDatabase& db = opened->db;
    try {
        TTable users(db, components::TableListUser());
        users.setTableName(u"LISTUSER"_s);
        users.setIndexName(u"LISTUSER_NAME"_s);
        users.setReadOnly(true);
        users.open();
        // Runs in the order of the name index. Name and level are separated by a tab, and control
        // characters in a name are made visible, so a tab or line end in an old name cannot break
        // the one-line-per-user form.
        for (users.first(); !users.eof(); users.next())
            out(u"%1\t%2"_s.arg(VisibleControlCharacters(users.fieldByName(u"NAME"_s).asString()),
                                QString::number(users.fieldByName(u"MODEACCESS"_s).asInteger())));
        users.close();
    } catch (const EDatabaseError& e) {
        err(u"the users could not be read: %1"_s.arg(e.message()));
        return kFailure;
    }
    return kOk;
}

int commandHistory(const Options& options, const Place& place)
{
    // Expects that the caller has checked for exactly one positional argument, as RunVeltAdmin
    // does; first() on an empty list is not allowed.
    const QString wanted = options.positional.first().trimmed();
    if (wanted.isEmpty())
        return usage(u"history needs a document's name or identifier"_s);
    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    VeltDatabase& db = opened->db;
    try {
        // Several documents may share a name or a file name, so this is a list. With more than one
        // match each history gets a heading line, and with a single match the output consists of
        // history lines only.
        QList<qint64> documents;
        QSqlQuery query(db.sql());
        query.setForwardOnly(true);
        db.prepare(query, u"SELECT VELT_ID FROM LISTDOC WHERE IDTHISFULL = ? OR NAMEDOC = ? OR NAMEFILE = ? "
                          "ORDER BY VELT_ID"_s);
        // The same text is bound three times, once for each placeholder: identifier, document name
        // and file name.
        query.addBindValue(wanted);
        query.addBindValue(wanted);
        query.addBindValue(wanted);
        db.execute(query);
        while (query.next())
            documents << query.value(0).toLongLong();
        query.finish();
        // A document of the register has its own history only; one deleted, all its id's.
        const bool registered = !documents.isEmpty();
        // Only when no present document matches is the name looked for in the history, which finds
        // earlier names and deleted documents. A name now in use therefore leads to its present
        // holder and not to a document that had it once.
        if (documents.isEmpty())
            documents = documentsNamed(db, wanted);
        if (documents.isEmpty()) {
            err(u"no document is named \"%1\""_s.arg(VisibleControlCharacters(wanted)));
            return kFailure;
        }
        for (const qint64 document : std::as_const(documents)) {
            if (documents.size() > 1)
                out(u"document %1:"_s.arg(document));
            // Reads the history in pages of 1000, with the id of the last printed row as the start
            // of the next page. For 2500 rows the pages hold 1000, 1000 and 500, and the short one
            // ends the loop; for exactly 1000 a second, empty page does. This needs rows in rising
            // id order, all above after.
            for (qint64 after = registered ? historyOwnFrom(db, document) : 0;;) {
                const QList<HistoryRow> rows = documentHistory(db, document, after, 1000);
                for (const HistoryRow& row : rows) {
                    out(u"%1\t%2\t%3\t%4\t%5"_s.arg(row.when.toString(u"yyyy-MM-dd HH:mm:ss"_s),
                                                    documentActionText(row.action),
                                                    VisibleControlCharacters(row.user),
                                                    VisibleControlCharacters(row.computer),
                                                    VisibleControlCharacters(row.detail)));
                    after = row.id;
                }
                if (rows.size() < 1000)
                    break;
            }
        }
    } catch (const EDatabaseError& e) {
        err(u"the history could not be read: %1"_s.arg(e.message()));
        return kFailure;
    }
    return kOk;
}

int commandImport(const Options& options, const Place& place)
{
    if (options.positional.size() != 1)
        return usage(u"import needs one FOLDER"_s);
    QString problem;
    // An empty result means that no usable computer name was found, and problem then holds the
    // reason. The slash is added because absolutePath() gives the folder without one, and the
    // import takes the program folder with it.
    const QString computer = ImportComputerName(options.values.value(u"computer"_s), place.home + u'/', &problem);
    if (computer.isEmpty())
        return usage(problem);
    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    const SettingsLoad& load = opened->load;
    VeltDatabase& db = opened->db;
    ImportRequest request;
    request.programFolder = place.home + u'/';
    request.folder = options.positional.first();
    request.computer = computer;
    request.dryRun = options.values.contains(u"dry-run"_s);
    const int result = RunImport(db, request);
    // Indexing follows only a complete import. After a failure, a dry run or with --no-index the
    // import's own result is the exit status; otherwise that of the indexing is, so status 2 can
    // also mean that the documents were registered but indexing failed.
    if (result != kOk || request.dryRun || options.values.contains(u"no-index"_s))
        return result;
    // What was registered is found by its text at once.
    IndexRequest index;
    index.programFolder = request.programFolder;
    index.computer = computer;
    return RunIndex(db, load.settings, index);
}

// Same preparation as the indexing at the end of commandImport, but on its own and with --all,
// which sets everything. It is the way to catch up after an import with --no-index.
int commandIndex(const Options& options, const Place& place)
{
    QString problem;
    const QString computer = ImportComputerName(options.values.value(u"computer"_s), place.home + u'/', &problem);
    if (computer.isEmpty())
        return usage(problem);
    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    const SettingsLoad& load = opened->load;
    VeltDatabase& db = opened->db;
    IndexRequest request;
    request.programFolder = place.home + u'/';
    request.computer = computer;
    request.everything = options.values.contains(u"all"_s);
    return RunIndex(db, load.settings, request);
}

int commandSearch(const Options& options, const Place& place)
{
    if (options.positional.size() != 1)
        return usage(u"search needs one QUERY (quote it)"_s);
    const std::unique_ptr<OpenRegister> opened = openRegister(place);
    if (!opened)
        return kFailure;
    VeltDatabase& db = opened->db;
    // SYSDBA stands in only when --user is absent. The user decides which documents the search may
    // show, so a name given here narrows the result to that user's view.
    const QString user = options.values.value(u"user"_s, u"SYSDBA"_s);
    return RunSearch(db, options.positional.first(), user);
}

int commandCheck(const Place& place)
{
    // Problems are collected and not returned at the first one, so a single run shows all that is
    // wrong. Facts are printed as they are found, the problems together at the end. Only a missing
    // or unreadable velt.conf ends the check at once, as nothing else can be tested without it.
    QStringList problems;
    if (!QFileInfo::exists(place.config)) {
        err(u"%1 does not exist: the program would run on the embedded database without an administrator "
            "password or a secret key; run velt-admin init"_s.arg(place.config));
        return kFailure;
    }
    const SettingsLoad load = loadInstallationSettings(place.config, place.home);
    if (!load.ok) {
        err(load.error);
        return kFailure;
    }
    const InstallationSettings& s = load.settings;
    out(u"settings: %1"_s.arg(place.config));
    out(u"database: %1"_s.arg(describeDatabase(s)));
    // For secrets only their presence is printed, not their value, so the output can be passed on.
    out(u"system administrator's password: %1"_s.arg(s.adminPasswordHash.isEmpty() ? u"not set"_s : u"set"_s));
    out(u"secret key: %1"_s.arg(s.secretKey.isEmpty() ? u"missing"_s : u"present"_s));
    out(u"initial share password: %1"_s.arg(s.initialSharePassword.isEmpty() ? u"empty"_s : u"set"_s));
    if (s.shareResolver == "smb"_L1)
        out(u"share resolver: smb, user %1, %2 computers in [hosts]"_s.arg(
            s.shareUser.isEmpty() ? u"of the system"_s : s.shareUser, QString::number(s.shareHosts.size())));
    else
        out(u"share resolver: %1 %2"_s.arg(s.shareResolver, s.shareFolderTemplate));
    if (s.adminPasswordHash.isEmpty())
        problems.append(u"the system administrator's password is not set (velt-admin set-admin-password)"_s);
    if (s.secretKey.isEmpty())
        problems.append(u"velt.conf holds no secret key, so the share password cannot be kept in the database "
                        "(velt-admin init adds one)"_s);

    if (s.backend == InstallationSettings::Backend::SQLite) {
        // The file holds the password hashes; -wal and -shm take its mode when SQLite makes them.
        for (const QString& file : {s.sqlitePath, s.sqlitePath + u"-wal"_s, s.sqlitePath + u"-shm"_s}) {
            struct stat info
            {
            };
            // 077 masks the permission bits of group and others: mode 0644 leaves 044 and is
            // reported, 0600 leaves 0 and is fine. A file that does not exist makes stat fail and
            // is skipped, which is usual for -wal and -shm when nobody has the database open.
            if (::stat(QFile::encodeName(file).constData(), &info) == 0 && (info.st_mode & 077) != 0)
                problems.append(u"%1 is open to other users of this computer although it holds the password "
                                "hashes: chmod 600 %1"_s.arg(file));
        }
    }

    VeltDatabase db(s);
    // Opening a SQLite file that is not there would create it, and a check changes nothing.
    if (s.backend == InstallationSettings::Backend::SQLite && !QFileInfo::exists(s.sqlitePath)) {
        problems.append(u"the database %1 does not exist (velt-admin init creates it)"_s.arg(s.sqlitePath));
    } else if (!openDatabase(db, s)) {
        problems.append(u"the database cannot be opened"_s);
    } else {
        QString problem;
        const auto version = schemaVersion(db, &problem);
        if (!version) {
            problems.append(problem);
        } else {
            out(u"schema version: %1"_s.arg(*version));
            // A version that differs is a problem, but the check goes on to the tables. Only an
            // older one comes with the advice to run init, which can upgrade it; for a newer one
            // the two numbers are merely stated.
            if (*version != schema::kVersion)
                problems.append(
                    *version < schema::kVersion
                        ? u"schema version %1 is older than %2: velt-admin init upgrades it, keeping the data"_s
                              .arg(*version)
                              .arg(schema::kVersion)
                        : u"schema version %1 differs from %2"_s.arg(*version).arg(schema::kVersion));
            const QStringList missing = missingTables(db);
            if (!missing.isEmpty())
                problems.append(u"tables missing: %1"_s.arg(missing.join(u", "_s)));
            // The query names DOCTEXT and its STATE column, which a schema of another version need
            // not have, so it runs only on a matching version. The result columns are all
            // documents, index entries and entries with a STATE other than 0; the message puts the
            // entries first, as in "90 of 100 documents, 3 of them unreadable".
            if (*version == schema::kVersion) {
                QSqlQuery counts(db.sql());
                if (counts.exec(u"SELECT (SELECT COUNT(*) FROM LISTDOC), (SELECT COUNT(*) FROM DOCTEXT), "
                                "(SELECT COUNT(*) FROM DOCTEXT WHERE STATE <> 0)"_s) &&
                    counts.next())
                    out(u"full-text index: %1 of %2 documents, %3 of them unreadable (velt-admin index reads the "
                        "rest)"_s.arg(counts.value(1).toString(), counts.value(0).toString(),
                                      counts.value(2).toString()));
            }
        }
    }
    // Not a fault of the installation: the formats of a missing tool are only not read.
    const QStringList tools = textextract::missingTools();
    out(tools.isEmpty() ? u"text extraction tools: pdftotext, catdoc, xls2csv found"_s
                        : u"text extraction tools missing: %1 (Debian packages poppler-utils, catdoc); their "
                          "formats are not read into the full-text index"_s.arg(tools.join(u", "_s)));
    for (const QString& problem : std::as_const(problems))
        err(problem);
    // Missing extraction tools were printed above but not added to problems, so they do not turn
    // the exit status into a failure.
    if (!problems.isEmpty())
        return kFailure;
    out(u"all in order"_s);
    return kOk;
}

int commandMigrate(const Options& options, const Place& place)
{
    // Covers both a missing --to and an empty one given as "--to=".
    const QString to = options.values.value(u"to"_s);
    if (to.isEmpty())
        return usage(u"migrate needs --to CONF, the velt.conf of the target database"_s);
    InstallationSettings source;
    if (!loadExisting(place, &source))
        return kFailure;
    const QString targetConfig = QFileInfo(to).absoluteFilePath();
    if (!QFileInfo::exists(targetConfig)) {
        err(u"%1 does not exist"_s.arg(targetConfig));
        return kFailure;
    }
    // The folder of the target's velt.conf is passed as its program folder, in place of this
    // installation's. A database path written relative to that file thus belongs to the target and
    // not to the source.
    const SettingsLoad target = loadInstallationSettings(targetConfig, QFileInfo(targetConfig).absolutePath());
    if (!target.ok) {
        err(target.error);
        return kFailure;
    }
    return RunMigrate(source, target.settings, options.values.contains(u"replace"_s));
}

int commandBackupFile(const Options& options, const Place& place)
{
    // Serves backup, restore and verify, which all take exactly one FILE; the caller has checked
    // that. verify comes first because it needs no settings and so also works on a computer
    // without velt.conf.
    const QString file = options.positional.first();
    if (options.command == "verify"_L1)
        return RunVerify(file);
    InstallationSettings settings;
    if (!loadExisting(place, &settings))
        return kFailure;
    if (options.command == "restore"_L1)
        return RunRestore(settings, file, options.values.contains(u"replace"_s));
    const QString files = options.values.value(u"with-files"_s);
    // An empty folder must be refused here: below, an empty string tells RunBackup that no files
    // are wanted, so "--with-files=" would otherwise make a backup without them and report
    // success.
    if (options.values.contains(u"with-files"_s) && files.isEmpty())
        return usage(u"--with-files needs a folder"_s);
    return RunBackup(settings, file, QDir(place.home).filePath(u"VELTREG"_s),
                     files.isEmpty() ? QString() : QFileInfo(files).absoluteFilePath());
}

} // namespace

// The entry point: parses, checks and dispatches, and returns the exit status of the command. The
// second argument is the program folder used when neither --home nor VELT_HOME names one.
int RunVeltAdmin(const QStringList& arguments, const QString& executableFolder)
{
    QString problem;
    const auto options = parse(arguments, &problem);
    if (!options)
        return usage(problem);
    // Help is answered before a command is asked for, so "velt-admin --help" works alone. After a
    // command it shows the same text and the command is not run.
    if (options->help) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (options->command.isEmpty())
        return usage(u"no command given"_s);
    const Place place = placeOf(*options, executableFolder);
    const QString& command = options->command;

    // The commands that take positional arguments; for the others a stray word is refused below. A
    // new command with arguments must be added here, or it is turned away before its branch is
    // reached. How many arguments are right is checked further on.
    const QStringList userCommands{u"add-user"_s, u"set-password"_s, u"set-level"_s, u"remove-user"_s,
                                   u"import"_s,   u"backup"_s,       u"restore"_s,   u"verify"_s,
                                   u"history"_s,     u"search"_s};
    if (!userCommands.contains(command) && !options->positional.isEmpty())
        return usage(u"%1 takes no argument \"%2\""_s.arg(command, options->positional.first()));

    if (command == "init"_L1) {
        if (!onlyOptions(*options, {u"backend"_s, u"host"_s, u"port"_s, u"dbname"_s, u"user"_s}, &problem))
            return usage(problem);
        return commandInit(*options, place);
    }
    if (command == "add-user"_L1) {
        if (!onlyOptions(*options, {u"level"_s}, &problem))
            return usage(problem);
        return commandAddUser(*options, place);
    }
    if (command == "import"_L1) {
        if (!onlyOptions(*options, {u"computer"_s, u"dry-run"_s, u"no-index"_s}, &problem))
            return usage(problem);
        return commandImport(*options, place);
    }
    if (command == "index"_L1) {
        if (!onlyOptions(*options, {u"all"_s, u"computer"_s}, &problem))
            return usage(problem);
        return commandIndex(*options, place);
    }
    if (command == "search"_L1) {
        if (!onlyOptions(*options, {u"user"_s}, &problem))
            return usage(problem);
        return commandSearch(*options, place);
    }
    if (command == "migrate"_L1) {
        if (!onlyOptions(*options, {u"to"_s, u"replace"_s}, &problem))
            return usage(problem);
        return commandMigrate(*options, place);
    }
    if (command == "backup"_L1 || command == "restore"_L1 || command == "verify"_L1) {
        // The three commands share a branch but not their options: --with-files belongs to backup,
        // --replace to restore, and verify takes none of its own.
        const QStringList allowed = command == "backup"_L1    ? QStringList{u"with-files"_s}
                                    : command == "restore"_L1 ? QStringList{u"replace"_s}
                                                              : QStringList{};
        if (!onlyOptions(*options, allowed, &problem))
            return usage(problem);
        if (options->positional.size() != 1)
            return usage(u"%1 needs one FILE"_s.arg(command));
        return commandBackupFile(*options, place);
    }
    // From here on no command has options besides --home and --config, so one check serves them
    // all. A command with options of its own needs its branch above this line.
    if (!onlyOptions(*options, {}, &problem))
        return usage(problem);
    if (command == "history"_L1) {
        if (options->positional.size() != 1)
            return usage(u"history needs one NAME-OR-ID"_s);
        return commandHistory(*options, place);
    }
    if (command == "set-password"_L1)
        return commandSetUserPassword(*options, place);
    if (command == "set-level"_L1)
        return commandSetLevel(*options, place);
    if (command == "remove-user"_L1)
        return commandRemoveUser(*options, place);
    if (command == "set-admin-password"_L1)
        return commandSetAdminPassword(place);
    if (command == "set-share-password"_L1)
        return commandSetSharePassword(place);
    if (command == "set-db-password"_L1)
        return commandSetDbPassword(place);
    if (command == "check"_L1)
        return commandCheck(place);
    if (command == "list-users"_L1)
        return commandListUsers(place);
    // Reached only by an unknown command without arguments and without options of its own; with
    // either, one of the checks above has already refused it under the name given.
    return usage(u"unknown command \"%1\""_s.arg(command));
}
