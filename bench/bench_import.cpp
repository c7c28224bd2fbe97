// velt-admin import of a large folder tree on SQLite, beside what the same work costs at its
// simplest: `cp -r` of the tree plus the same LISTDOC rows written through SQLite's C interface
// (prepared once, 2,000 rows a transaction, as the import commits), into a database of the same
// schema. The goal is within 2x.
//
//   velt_bench_import [--files N] [--keep]
// N files (default 100,000) of 1 KiB in 10 sections x 10 groups x 10 subgroups.

#include "db/connection.h"
#include "db/schema.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/secrets.h"
#include "util/win1251.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSections = 10;
constexpr int kGroups = 10;
constexpr int kSubgroups = 10;

QString path(int t, int g, int s)
{
    return u"Раздел %1/Группа %2/Подгруппа %3"_s.arg(t).arg(g).arg(s);
}

void makeTree(const QString& root, int files)
{
    const QByteArray content(1024, 'x');
    const int perSubgroup = std::max(1, files / (kSections * kGroups * kSubgroups));
    int made = 0;
    for (int t = 1; t <= kSections && made < files; ++t)
        for (int g = 1; g <= kGroups && made < files; ++g)
            for (int s = 1; s <= kSubgroups && made < files; ++s) {
                const QString folder = root + u'/' + path(t, g, s);
                QDir().mkpath(folder);
                for (int f = 1; f <= perSubgroup && made < files; ++f, ++made) {
                    QFile file(folder + u"/документ %1-%2-%3-%4.doc"_s.arg(t).arg(g).arg(s).arg(f));
                    if (file.open(QIODevice::WriteOnly))
                        file.write(content);
                }
            }
}

bool installation(const QString& home)
{
    InstallationSettings settings;
    settings.backend = InstallationSettings::Backend::SQLite;
    settings.sqlitePath = home + u"/velt.db"_s;
    settings.secretKey = NewSecretKey();
    QString error;
    if (!QDir().mkpath(home) || !saveInstallationSettings(home + u"/velt.conf"_s, settings, &error))
        return false;
    VeltDatabase db(settings);
    return db.open(&error) && createOrCheckSchema(db, &error);
}

int win1251Compare(void*, int la, const void* a, int lb, const void* b)
{
    return win1251::compare(QString::fromUtf8(static_cast<const char*>(a), la),
                            QString::fromUtf8(static_cast<const char*>(b), lb));
}

// The rows the import writes, through the C interface, in name order within each subgroup.
bool insertRows(const QString& database, const QString& tree)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(database.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_create_collation(db, "WIN1251", SQLITE_UTF8, nullptr, &win1251Compare);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    const char* sql = "INSERT INTO LISTDOC (CODE, NAMEDOC, DATEREG, CREATOR, NAMEFILE, NETCOMPREG, CODEGRPPRIVATE, "
                      "NAMEDOCFIND, CODETOPIC, CODEGROUP, CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP, NAMEUSEREDIT) "
                      "VALUES (?, ?, ?, 'SYSDBA', ?, 'BENCH', 0, ?, ?, ?, ?, ?, ?, ?, '')";
    if (sqlite3_prepare_v2(db, sql, -1, &insert, nullptr) != SQLITE_OK)
        return false;
    const QByteArray date =
        QDateTime(QDate::currentDate(), QTime(0, 0)).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s).toUtf8();
    int batch = 0;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int t = 1; t <= kSections; ++t)
        for (int g = 1; g <= kGroups; ++g)
            for (int s = 1; s <= kSubgroups; ++s) {
                QStringList names = QDir(tree + u'/' + path(t, g, s)).entryList(QDir::Files);
                std::sort(names.begin(), names.end(),
                          [](const QString& a, const QString& b) { return win1251::compare(a, b) < 0; });
                int code = 0;
                for (const QString& name : std::as_const(names)) {
                    ++code;
                    const QByteArray file = name.toUtf8();
                    const QByteArray doc = name.left(name.lastIndexOf(u'.')).toUtf8();
                    const QByteArray key = (UpperCasedCyr(name.left(44)) + u">01.01.2026 00:00:00>SYSDBA"_s).toUtf8();
                    const QByteArray id = MakeDocumentId(t, g, s, code).toUtf8();
                    const QByteArray idSubgroup = MakeSubgroupId(t, g, s).toUtf8();
                    const QByteArray idGroup = MakeGroupId(t, g).toUtf8();
                    sqlite3_bind_int(insert, 1, code);
                    sqlite3_bind_text(insert, 2, doc.constData(), int(doc.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 3, date.constData(), int(date.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 4, file.constData(), int(file.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 5, key.constData(), int(key.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int(insert, 6, t);
                    sqlite3_bind_int(insert, 7, g);
                    sqlite3_bind_int(insert, 8, s);
                    sqlite3_bind_text(insert, 9, id.constData(), int(id.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 10, idSubgroup.constData(), int(idSubgroup.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 11, idGroup.constData(), int(idGroup.size()), SQLITE_TRANSIENT);
                    if (sqlite3_step(insert) != SQLITE_DONE) {
                        std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
                        return false;
                    }
                    sqlite3_reset(insert);
                    if (++batch == 2000) {
                        sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                        batch = 0;
                    }
                }
            }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return true;
}

qint64 rows(const QString& database)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    sqlite3_create_collation(db, "WIN1251", SQLITE_UTF8, nullptr, &win1251Compare);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM LISTDOC", -1, &count, nullptr);
    const qint64 n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int files = 100000;
    bool keep = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--files"_s && i + 1 < args.size())
            files = args[++i].toInt();
        else if (args[i] == u"--keep"_s)
            keep = true;
    }
    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    const QString tree = dir.path() + u"/tree"_s;
    std::printf("making %d files in %s ...\n", files, qPrintable(dir.path()));
    makeTree(tree, files);
    const QString admin = QDir(app.applicationDirPath()).filePath(u"velt-admin"_s);

    const QString home = dir.path() + u"/home"_s;
    if (!installation(home)) {
        std::fprintf(stderr, "cannot make the installation\n");
        return 1;
    }
    QElapsedTimer timer;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    timer.start();
    process.start(admin, {u"import"_s, tree, u"--home"_s, home, u"--computer"_s, u"BENCH"_s});
    process.waitForFinished(-1);
    const qint64 importMs = timer.elapsed();
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "velt-admin import failed (%d)\n", process.exitCode());
        return 1;
    }
    const qint64 imported = rows(home + u"/velt.db"_s);

    const QString baseHome = dir.path() + u"/base"_s;
    if (!installation(baseHome))
        return 1;
    timer.start();
    QProcess copy;
    copy.start(u"cp"_s, {u"-r"_s, tree, baseHome + u"/VELTREG"_s});
    copy.waitForFinished(-1);
    const qint64 copyMs = timer.elapsed();
    if (!insertRows(baseHome + u"/velt.db"_s, tree))
        return 1;
    const qint64 baseMs = timer.elapsed();

    std::printf("files: %d, rows written: import %lld, baseline %lld\n", files, imported,
                rows(baseHome + u"/velt.db"_s));
    std::printf("velt-admin import:              %8.2f s\n", importMs / 1000.0);
    std::printf("cp -r + sqlite3 C inserts:      %8.2f s (cp -r %.2f s, inserts %.2f s)\n", baseMs / 1000.0,
                copyMs / 1000.0, (baseMs - copyMs) / 1000.0);
    std::printf("ratio:                          %8.2f (goal: within 2)\n", double(importMs) / double(baseMs));
    return 0;
}
