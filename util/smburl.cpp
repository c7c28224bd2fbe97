#include "util/smburl.h"

#include <QUrl>
#include <arpa/inet.h>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

bool isHostNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    if (u == u'-' || u == u'.' || u == u'_')
        return true;
    // NetBIOS names may be written in letters of the office's language (БУХ2); they are
    // percent-encoded in the address.
    return u >= 0x80 && c.isLetterOrNumber();
}

bool isUsableHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 255)
        return false;
    // A colon is not a name character, so its presence alone sends the text to the IPv6 check.
    if (host.contains(u':')) {
        // Only the characters of an address, so that the C text inet_pton reads is all of it.
        for (const QChar c : host)
            if (!(c.isDigit() && c.unicode() < 0x80) && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F') &&
                c != u':' && c != u'.')
                return false;
        in6_addr address;
        return inet_pton(AF_INET6, host.toLatin1().constData(), &address) == 1;
    }
    for (const QChar c : host)
        if (!isHostNameChar(c))
            return false;
    return host != "."_L1 && host != ".."_L1;
}

// A slash is not tested here: smbUrl splits the path at slashes and tests the share for one
// itself. "." and ".." must be refused because percent-encoding leaves dots as they are.
bool isUsableLevel(const QString& level)
{
    return !level.isEmpty() && level != "."_L1 && level != ".."_L1 && !level.contains(QChar(u'\0')) &&
           !level.contains(u'\\');
}

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

std::optional<SmbEndpoint> parseSmbEndpoint(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QString host;
    QString portText;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        // For "[fe80::1]:445" close is 8, so the host is the 7 characters "fe80::1" and rest is
        // ":445".
        host = t.sliced(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return std::nullopt;
        }
        if (!host.contains(u':'))
            return std::nullopt;
    } else if (t.count(u':') == 1) {
        // One colon can only separate a port, since even the shortest IPv6 address, "::", has two.
        const qsizetype colon = t.indexOf(u':');
        host = t.left(colon);
        portText = t.mid(colon + 1);
        if (portText.isEmpty())
            return std::nullopt;
    } else {
        host = t; // no colon, or an IPv6 address without a port
    }
    if (!isUsableHost(host))
        return std::nullopt;
    SmbEndpoint endpoint{host, 0};
    if (!portText.isEmpty()) {
        // toInt alone would also take a sign or surrounding blanks, as in "+445".
        for (const QChar c : portText)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        bool ok = false;
        const int port = portText.toInt(&ok);
        // A written port 0 is refused, because 0 in the endpoint stands for no port given; a
        // number too large for int clears ok.
        if (!ok || port < 1 || port > 65535)
            return std::nullopt;
        endpoint.port = port;
    }
    return endpoint;
}

QString smbUrl(const SmbEndpoint& endpoint, const QString& share, const QString& path)
{
    // The endpoint is a plain struct that a caller can fill without parsing, so it is checked
    // again.
    if (!isUsableHost(endpoint.host) || endpoint.port < 0 || endpoint.port > 65535)
        return {};
    if (!isUsableLevel(share) || share.contains(u'/'))
        return {};
    QString url = u"smb://"_s;
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    url += endpoint.host.contains(u':') ? u'[' + endpoint.host + u']' : encoded(endpoint.host);
    if (endpoint.port > 0)
        url += u':' + QString::number(endpoint.port);
    url += u'/' + encoded(share) + u'/';
    if (path.isEmpty())
        return url;
    // A leading, trailing or doubled slash gives an empty level and so no address at all: "a//b"
    // splits into "a", "" and "b". The path "a b/c#1" ends up as "a%20b/c%231".
    const QStringList levels = path.split(u'/');
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (!isUsableLevel(levels.at(i)))
            return {};
        if (i > 0)
            url += u'/';
        url += encoded(levels.at(i));
    }
    return url;
}

SystemErrorCode windowsCodeOfSmbErrno(int error, SmbStage stage)
{
    switch (error) {
    case 0:
        return kErrorSuccess;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // Where both names have the same value, a second case label would not compile.
    case EOPNOTSUPP:
#endif
    case ENOSYS:
        return kErrorNotSupported;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
    case ETIMEDOUT:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EPIPE:
        return kErrorNotConnected;
    default:
        break;
    }
    // Each branch here returns, so the file meanings below never apply to connecting: ENOENT is a
    // bad net name here and a missing file there.
    if (stage == SmbStage::Connect) {
        switch (error) {
        case EACCES:
        case EPERM:
            return kErrorInvalidPassword;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
        case EINVAL: // libsmbclient's answer for a name that does not resolve
            return kErrorBadNetName;
        default:
            return kErrorUnexpNetErr;
        }
    }
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
        return kErrorAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return kErrorFileNotFound;
    case EINVAL:
    case ENAMETOOLONG:
        return kErrorInvalidParameter;
    default:
        return kErrorUnexpNetErr;
    }
}
