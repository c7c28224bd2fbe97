// The SMB addresses built from names that come from velt.conf and the database: an accepted
// server is one host and port, and no share or file name can add a user, a password, options,
// another server or another level to the address. Every errno maps to a code the system words.

#include "tests/fuzz/fuzz_support.h"
#include "util/smburl.h"

#include <QStringList>
#include <QUrl>

namespace {

bool knownConnectCode(SystemErrorCode code)
{
    for (const SystemErrorCode known : {kErrorSuccess, kErrorNotEnoughMemory, kErrorNotSupported, kErrorUnexpNetErr,
                                        kErrorBadNetName, kErrorInvalidPassword, kErrorNotConnected})
        if (code == known)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const QStringList parts = text.split(u'\n');
    const QString server = parts.value(0);
    const QString share = parts.value(1, QStringLiteral("VELTREG"));
    const QString path = parts.value(2, QStringLiteral("report.doc"));

    if (const std::optional<SmbEndpoint> endpoint = parseSmbEndpoint(server)) {
        FUZZ_CHECK(!endpoint->host.isEmpty());
        FUZZ_CHECK(endpoint->port >= 0 && endpoint->port <= 65535);
        for (const QChar c : QStringLiteral("@/?#%;\\ \t"))
            FUZZ_CHECK(!endpoint->host.contains(c));

        const QString url = smbUrl(*endpoint, share, path);
        if (!url.isEmpty()) {
            // smb://AUTHORITY/LEVEL/LEVEL...: one authority without a user, then only the levels.
            FUZZ_CHECK(url.startsWith(QStringLiteral("smb://")));
            FUZZ_CHECK(!url.contains(u'?') && !url.contains(u'#') && !url.contains(u'\\') && !url.contains(u' '));
            const QString rest = url.mid(6);
            const qsizetype slash = rest.indexOf(u'/');
            FUZZ_CHECK(slash > 0);
            const QString authority = rest.left(slash);
            FUZZ_CHECK(!authority.contains(u'@'));
            const QString port = endpoint->port > 0 ? u':' + QString::number(endpoint->port) : QString();
            FUZZ_CHECK(authority.endsWith(port));
            const QString host = authority.chopped(port.size());
            FUZZ_CHECK(host == u'[' + endpoint->host + u']' ||
                       QUrl::fromPercentEncoding(host.toLatin1()) == endpoint->host);
            QStringList levels = rest.mid(slash + 1).split(u'/');
            if (path.isEmpty() && !levels.isEmpty() && levels.last().isEmpty())
                levels.removeLast();
            QStringList expected{share};
            if (!path.isEmpty())
                expected += path.split(u'/');
            FUZZ_CHECK(levels.size() == expected.size());
            for (qsizetype i = 0; i < levels.size(); ++i)
                FUZZ_CHECK(QUrl::fromPercentEncoding(levels.at(i).toLatin1()) == expected.at(i));
        }
    }

    const int error = size > 0 ? int(data[0]) : 0;
    FUZZ_CHECK(knownConnectCode(windowsCodeOfSmbErrno(error, SmbStage::Connect)));
    FUZZ_CHECK(windowsCodeOfSmbErrno(0, SmbStage::File) == kErrorSuccess);
    return 0;
}
