// The velt.conf reader: whatever it accepts, the writer writes back so that it reads the same
// settings again; what it refuses, it refuses with a message naming the file.

#include "tests/fuzz/fuzz_support.h"
#include "util/installsettings.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

bool sameSettings(const InstallationSettings& a, const InstallationSettings& b)
{
    return a.backend == b.backend && a.sqlitePath == b.sqlitePath && a.pgHost == b.pgHost && a.pgPort == b.pgPort &&
           a.pgDatabase == b.pgDatabase && a.dbUser == b.dbUser && a.dbPassword == b.dbPassword &&
           a.adminPasswordHash == b.adminPasswordHash && a.initialSharePassword == b.initialSharePassword &&
           a.secretKey == b.secretKey && a.shareResolver == b.shareResolver &&
           a.shareFolderTemplate == b.shareFolderTemplate;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + QStringLiteral("velt.conf");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    const SettingsLoad first = loadInstallationSettings(path, folder);
    if (!first.ok) {
        FUZZ_CHECK(!first.error.isEmpty());
        FUZZ_CHECK(first.error.contains(path));
        return 0;
    }
    QString error;
    if (!saveInstallationSettings(path, first.settings, &error)) {
        // The writer refuses only what it checks and says why.
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const SettingsLoad second = loadInstallationSettings(path, folder);
    FUZZ_CHECK(second.ok);
    FUZZ_CHECK(sameSettings(first.settings, second.settings));
    return 0;
}
