/*
 * Reads and writes the settings file of an installation, a UTF-8 text of sections and key=value
 * lines that holds credentials. Loading looks at the file's type, permissions and size before it
 * parses, and the first fault ends it with two texts, a technical one and a Russian one for the
 * user. Unknown sections, unknown keys and repeated keys are faults, not ignored. Saving builds
 * the whole text from the settings, so comments in the old file do not survive, and puts it in
 * place through a temporary file. quoteIfNeeded and unquote are a pair: what one writes the other
 * must read back unchanged.
 */
#include "util/installsettings.h"

#include "util/__Str.h"
#include "util/__Types.h"
#include "util/secrets.h"
#include "util/shareresolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Set before the file is read, so it holds when there is no file or no folder_template line. A
// folder_template line with an empty value replaces it with nothing.
constexpr auto kDefaultFolderTemplate = "/srv/velt/{COMPUTER}/{SHARE}"_L1;
// The file holds a few dozen lines; anything larger is no settings file, and is not read into memory.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

struct KeyDef
{
    QLatin1StringView section;
    QLatin1StringView key;
};

// A new key needs an entry here, a branch in loadInstallationSettings and a line in
// saveInstallationSettings. With the entry alone it would be accepted and its value dropped.
// "user" stands in two sections, so its branches test the section too; the other names are told
// apart by the key alone.
constexpr KeyDef kKeys[] = {
    {"database"_L1, "backend"_L1},    {"database"_L1, "path"_L1},
    {"database"_L1, "host"_L1},       {"database"_L1, "port"_L1},
    {"database"_L1, "name"_L1},       {"database"_L1, "user"_L1},
    {"database"_L1, "password"_L1},   {"security"_L1, "admin_password_hash"_L1},
    {"security"_L1, "secret_key"_L1}, {"shares"_L1, "initial_password"_L1},
    {"shares"_L1, "resolver"_L1},     {"shares"_L1, "folder_template"_L1},
    {"shares"_L1, "user"_L1},
};

// [hosts] takes any computer name as its key.
constexpr auto kHostsSection = "hosts"_L1;

// Compares exactly; the caller has already put section and key in lower case, as they stand in the
// table.
bool knownKey(const QString& section, const QString& key)
{
    for (const KeyDef& def : kKeys) {
        if (def.section == section && def.key == key)
            return true;
    }
    return false;
}

// A section is known when at least one key in the table names it. [hosts] has no entry there and
// is tested by itself.
bool knownSection(const QString& section)
{
    if (section == kHostsSection)
        return true;
    for (const KeyDef& def : kKeys) {
        if (def.section == section)
            return true;
    }
    return false;
}

QString unquote(const QString& raw, bool* ok)
{
    *ok = true;
    // Without a leading quote the text is taken as it stands, backslashes included, so C:\dir
    // needs no escapes. Escapes count only between quotes.
    if (!raw.startsWith(u'"'))
        return raw;
    if (raw.size() < 2 || !raw.endsWith(u'"')) {
        *ok = false;
        return {};
    }
    QString out;
    const QStringView inner = QStringView(raw).sliced(1, raw.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        // A bare quote inside means the value ended earlier and something follows it, as in "a"b".
        if (c == u'"') {
            *ok = false;
            return {};
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        // Steps to the character after the backslash. If there is none, the backslash stood right
        // before the closing quote and escaped it, so the value has no end.
        if (++i == inner.size()) {
            *ok = false;
            return {};
        }
        switch (inner[i].unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u'"':
            out += u'"';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        // Other escapes are refused rather than passed through: "C:\dir" in quotes fails at \d.
        default:
            *ok = false;
            return {};
        }
    }
    return out;
}

QString quoteIfNeeded(const QString& value)
{
    // Quotes are needed where loading would otherwise change the value: a leading quote would be
    // read as the start of a quoted value, outer blanks would be trimmed, and a line break would
    // split the line. A quote or backslash further inside needs none: a"b is written as it is.
    bool needs = value.startsWith(u'"') || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    for (const QChar c : value)
        needs = needs || c.unicode() < 0x20;
    if (!needs)
        return value;
    QString out = u"\""_s;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u'\t':
            out += u"\\t"_s;
            break;
        default:
            out += c;
        }
    }
    return out + u'"';
}

// A file's permission bits as chmod takes them: 0644.
QString modeText(mode_t mode)
{
    // The file type bits are masked off first: 0100644 leaves 0644, which prints as 644 and is
    // padded to 0644.
    return QString::number(mode & 0777, 8).rightJustified(4, u'0');
}

QString absoluteIn(const QString& folder, const QString& path)
{
    // Relative paths count from the given folder and not from the current directory of the
    // process: data/velt.db in /opt/velt gives /opt/velt/data/velt.db.
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

} // namespace

SettingsLoad loadInstallationSettings(const QString& path, const QString& programFolder)
{
    // ok is set to true in two places, for a missing file and after the last check. On a failure
    // the settings may already hold values from the lines before the fault, so callers must look
    // at ok first.
    SettingsLoad result;
    InstallationSettings& s = result.settings;
    const QString defaultDatabase = absoluteIn(programFolder, u"velt.db"_s);
    s.sqlitePath = defaultDatabase;
    s.shareFolderTemplate = kDefaultFolderTemplate;

    const QByteArray nativePath = QFile::encodeName(path);
    struct stat st
    {
    };
    // stat follows symbolic links, so type, permissions and size are those of the target.
    if (::stat(nativePath.constData(), &st) != 0) {
        // No file is a valid state and gives the defaults set above. Other failures, such as a
        // folder that may not be searched, are errors; otherwise the program would quietly run on
        // defaults although settings exist.
        if (errno == ENOENT) {
            result.ok = true;
            return result;
        }
        result.error = u"%1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        result.message =
            u"Файл настроек установки %1 не читается (%2)."_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // Tested before the file is opened, because opening a named pipe for reading could wait for a
    // writer without end.
    if (!S_ISREG(st.st_mode)) {
        result.error = u"%1: not a regular file"_s.arg(path);
        result.message = u"Файл настроек установки %1 - не обычный файл."_s.arg(path);
        return result;
    }
    // One bit for group or others is enough to refuse: 0640 & 077 is 040. Modes 0600 and 0400
    // pass.
    if ((st.st_mode & 077) != 0) {
        result.error = u"%1: the file is open to group or others (mode %2); it holds credentials, "
                       "make it readable by its owner only (chmod 600)"_s.arg(path, modeText(st.st_mode));
        result.message =
            u"Файл настроек установки %1 доступен не только владельцу (права %2). В нём хранятся "
            "пароли: оставьте его доступным только владельцу (chmod 600)."_s.arg(path, modeText(st.st_mode));
        return result;
    }

    // Shared by the test on the reported size and the test on the bytes really read.
    const auto tooLarge = [&] {
        result.error = u"%1: the file is larger than 1 MB, which no settings file is"_s.arg(path);
        result.message = u"Файл настроек установки %1 больше 1 МБ: это не файл настроек."_s.arg(path);
        return result;
    };
    if (st.st_size > kMaxSettingsFileSize)
        return tooLarge();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = u"%1: %2"_s.arg(path, file.errorString());
        result.message = u"Файл настроек установки %1 не читается (%2)."_s.arg(path, file.errorString());
        return result;
    }
    // It may have grown since it was looked at.
    const QByteArray bytes = file.read(kMaxSettingsFileSize + 1);
    // One byte more than the limit was asked for, so a file of exactly 1 MB passes and a larger
    // one shows itself without being read to its end.
    if (bytes.size() > kMaxSettingsFileSize)
        return tooLarge();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts when its result is assigned to the QString, so the type must stay
    // spelled out: with auto, hasError below would be asked before anything was decoded.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        result.error = u"%1: the file is not UTF-8 text"_s.arg(path);
        result.message = u"Файл настроек установки %1 - не текст в кодировке UTF-8."_s.arg(path);
        return result;
    }

    // Fills both texts with the same line number and returns the result, so a fault in the loop is
    // one return statement.
    auto fail = [&](int line, const QString& what, const QString& russian) {
        result.error = u"%1:%2: %3"_s.arg(path, QString::number(line), what);
        result.message =
            u"В файле настроек установки %1, строка %2: %3. Проверьте файл командой velt-admin check."_s.arg(
                path, QString::number(line), russian);
        return result;
    };

    QString section;
    QStringList seen;
    QString backend = u"sqlite"_s;
    QString portText;
    QString secretKeyText;
    QString sqlitePathText;
    QString resolver = s.shareResolver;
    int lineNo = 0;
    int backendLine = 0;
    for (QString line : text.split(u'\n')) {
        ++lineNo;
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Comments take a whole line. A # after a value belongs to the value: "host = db # main"
        // gives "db # main".
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return fail(lineNo, u"malformed section header"_s, u"заголовок раздела без закрывающей скобки"_s);
            // The text starts with '[' and ends with ']', so it has at least two characters and
            // the length is not negative. "[]" gives an empty name, which the next test refuses.
            section = trimmed.sliced(1, trimmed.size() - 2).trimmed().toLower();
            if (!knownSection(section))
                return fail(lineNo, u"unknown section [%1]"_s.arg(section), u"неизвестный раздел [%1]"_s.arg(section));
            continue;
        }
        // The first '=' divides, so the '=' padding at the end of a base64 value stays in the
        // value. The line is trimmed, so a position above 0 also means the key is not empty.
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq <= 0)
            return fail(lineNo, u"expected key=value"_s, u"ожидалась запись вида ключ=значение"_s);
        if (section.isEmpty())
            return fail(lineNo, u"key outside of a section"_s, u"ключ вне раздела"_s);
        if (section == kHostsSection) {
            // The name is folded before the duplicate test and before it becomes the map key, so
            // two spellings that fold to the same name count as one computer given twice.
            const QString computer = UpperCasedCyr(TrimmedBlanks(trimmed.first(eq).trimmed()));
            const QString name = u"[hosts] %1"_s.arg(computer);
            if (!isValidShareNamePart(computer))
                return fail(lineNo, u"%1: not a computer name"_s.arg(name), u"%1 - не имя компьютера"_s.arg(name));
            if (s.shareHosts.contains(computer))
                return fail(lineNo, u"%1 is given twice"_s.arg(name), u"%1 задан дважды"_s.arg(name));
            bool quotedOk = true;
            const QString value = unquote(trimmed.sliced(eq + 1).trimmed(), &quotedOk);
            // Bad quoting and a bad address end in the same message. After bad quoting value is
            // empty, so the message shows an empty text.
            const std::optional<SmbEndpoint> endpoint = quotedOk ? parseSmbEndpoint(value) : std::nullopt;
            if (!endpoint)
                return fail(lineNo,
                            u"%1: \"%2\" is not a host or address with an optional port (192.168.1.12, "
                            "buh2.office.lan, 127.0.0.1:44139)"_s.arg(name, value),
                            u"%1: \"%2\" - не имя или адрес компьютера с необязательным портом (192.168.1.12, "
                            "buh2.office.lan, 127.0.0.1:44139)"_s.arg(name, value));
            s.shareHosts[computer] = *endpoint;
            continue;
        }
        const QString key = trimmed.first(eq).trimmed().toLower();
        // Serves as the label in messages and as the entry in seen. With the section in it,
        // [database] user and [shares] user do not count as duplicates.
        const QString name = u"[%1] %2"_s.arg(section, key);
        if (!knownKey(section, key))
            return fail(lineNo, u"unknown key %1"_s.arg(name), u"неизвестный ключ %1"_s.arg(name));
        if (seen.contains(name))
            return fail(lineNo, u"%1 is given twice"_s.arg(name), u"%1 задан дважды"_s.arg(name));
        seen.append(name);
        bool quotedOk = true;
        const QString value = unquote(trimmed.sliced(eq + 1).trimmed(), &quotedOk);
        if (!quotedOk)
            return fail(lineNo, u"%1: malformed quoted value"_s.arg(name),
                        u"%1: значение в кавычках записано неверно"_s.arg(name));

        if (key == "backend"_L1) {
            backend = value.toLower();
            backendLine = lineNo;
        } else if (key == "path"_L1) {
            sqlitePathText = value;
        } else if (key == "host"_L1) {
            s.pgHost = value;
        } else if (key == "port"_L1) {
            portText = value;
            bool ok = false;
            const int port = value.toInt(&ok);
            // An empty value fails too, since toInt does not accept it; 0 and 65536 are refused by
            // the range.
            if (!ok || port < 1 || port > 65535)
                return fail(lineNo, u"%1: \"%2\" is not a port number (1 to 65535)"_s.arg(name, value),
                            u"%1: \"%2\" - не номер порта (от 1 до 65535)"_s.arg(name, value));
            s.pgPort = port;
        } else if (key == "name"_L1) {
            s.pgDatabase = value;
        } else if (section == "database"_L1 && key == "user"_L1) {
            s.dbUser = value;
        } else if (key == "password"_L1) {
            s.dbPassword = value;
        } else if (key == "admin_password_hash"_L1) {
            // Empty is allowed here and for the secret key, because saving writes the line even
            // when nothing is set.
            if (!value.isEmpty() && !LooksLikePasswordHash(value))
                return fail(lineNo,
                            u"%1 is not an Argon2id password hash (set it with velt-admin "
                            "set-admin-password)"_s.arg(name),
                            u"%1 - не хеш пароля Argon2id (задайте пароль командой velt-admin "
                            "set-admin-password)"_s.arg(name));
            s.adminPasswordHash = value;
        } else if (key == "secret_key"_L1) {
            secretKeyText = value;
            if (!value.isEmpty()) {
                // Decoding stops at a character that is not base64 instead of skipping it, so a
                // damaged key is refused and not turned into a different one.
                const auto decoded =
                    QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded || decoded.decoded.size() != kSecretKeySize)
                    return fail(lineNo, u"%1 is not %2 bytes in base64"_s.arg(name).arg(kSecretKeySize),
                                u"%1 - не %2 байта в base64"_s.arg(name).arg(kSecretKeySize));
                s.secretKey = decoded.decoded;
            }
        } else if (key == "initial_password"_L1) {
            // Longer, no connection would take it and every copy would fail with a password error.
            if (value.size() > kMaxPasswordLength)
                return fail(
                    lineNo,
                    u"%1 is longer than %2 characters, which a connection cannot take"_s.arg(name).arg(
                        kMaxPasswordLength),
                    u"%1 длиннее %2 символов, такой пароль соединение не примет"_s.arg(name).arg(kMaxPasswordLength));
            s.initialSharePassword = value;
        } else if (key == "resolver"_L1) {
            resolver = value.toLower();
            if (resolver != "folder"_L1 && resolver != "smb"_L1)
                return fail(lineNo, u"%1: unknown share resolver \"%2\" (folder or smb)"_s.arg(name, value),
                            u"%1: неизвестный способ доступа к папкам \"%2\" (folder или smb)"_s.arg(name, value));
        } else if (key == "folder_template"_L1) {
            s.shareFolderTemplate = value;
        } else if (section == "shares"_L1 && key == "user"_L1) {
            s.shareUser = value;
        }
    }

    // Judged after the loop because the lines may come in any order: the PostgreSQL database name
    // may stand before or after the backend line.
    if (backend == "sqlite"_L1) {
        s.backend = InstallationSettings::Backend::SQLite;
    } else if (backend == "postgresql"_L1) {
        s.backend = InstallationSettings::Backend::PostgreSQL;
    } else {
        return fail(backendLine, u"[database] backend: unknown backend \"%1\" (sqlite or postgresql)"_s.arg(backend),
                    u"[database] backend: неизвестная база данных \"%1\" (sqlite или postgresql)"_s.arg(backend));
    }
    if (s.backend == InstallationSettings::Backend::PostgreSQL && s.pgDatabase.isEmpty()) {
        result.error = u"%1: [database] name is required for the postgresql backend"_s.arg(path);
        result.message =
            u"В файле настроек установки %1 не задано имя базы данных PostgreSQL ([database] name)."_s.arg(path);
        return result;
    }
    // An empty path, like a missing one, keeps velt.db in the program folder.
    if (!sqlitePathText.isEmpty())
        s.sqlitePath = absoluteIn(programFolder, sqlitePathText);
    s.shareResolver = resolver;
    result.ok = true;
    return result;
}

bool saveInstallationSettings(const QString& path, const InstallationSettings& s, QString* error)
{
    auto failWith = [&](const QString& what) {
        if (error != nullptr)
            *error = u"%1: %2"_s.arg(path, what);
        return false;
    };
    // The same tests that loading makes on these two values, done before anything touches the
    // disk, so the old file stays when one of them fails.
    if (!s.secretKey.isEmpty() && s.secretKey.size() != kSecretKeySize)
        return failWith(u"[security] secret_key must be %1 bytes"_s.arg(kSecretKeySize));
    if (!s.adminPasswordHash.isEmpty() && !LooksLikePasswordHash(s.adminPasswordHash))
        return failWith(u"[security] admin_password_hash is not an Argon2id password hash"_s);

    const bool postgres = s.backend == InstallationSettings::Backend::PostgreSQL;
    QString text;
    // Writes the key even when the value is empty.
    auto put = [&](QLatin1StringView key, const QString& value) { text += key + u'=' + quoteIfNeeded(value) + u'\n'; };
    text +=
        u"# Settings of this velt installation. They hold credentials: keep the file readable by its owner only.\n"_s;
    text += u"[database]\n"_s;
    put("backend"_L1, postgres ? u"postgresql"_s : u"sqlite"_s);
    put("path"_L1, s.sqlitePath);
    put("host"_L1, s.pgHost);
    put("port"_L1, QString::number(s.pgPort));
    put("name"_L1, s.pgDatabase);
    put("user"_L1, s.dbUser);
    put("password"_L1, s.dbPassword);
    text += u"\n[security]\n"_s;
    put("admin_password_hash"_L1, s.adminPasswordHash);
    put("secret_key"_L1, QString::fromLatin1(s.secretKey.toBase64()));
    text += u"\n[shares]\n"_s;
    put("initial_password"_L1, s.initialSharePassword);
    put("resolver"_L1, s.shareResolver);
    put("folder_template"_L1, s.shareFolderTemplate);
    put("user"_L1, s.shareUser);
    if (!s.shareHosts.empty()) {
        text += u"\n[hosts]\n"_s;
        for (const auto& [computer, endpoint] : s.shareHosts) {
            // An IPv6 address has colons of its own, so it goes in brackets to keep the port
            // apart: ::1 with port 445 becomes [::1]:445. A port of 0 is left out.
            QString address = endpoint.host.contains(u':') ? u'[' + endpoint.host + u']' : endpoint.host;
            if (endpoint.port > 0)
                address += u':' + QString::number(endpoint.port);
            text += computer + u" = "_s + address + u'\n';
        }
    }
    const QByteArray bytes = text.toUtf8();

    const QFileInfo info(path);
    // The temporary file lies in the folder of the target because rename cannot cross file
    // systems. mkstemp needs the six X at the very end and overwrites them in tmpl, so tmpl holds
    // the real name from then on.
    QByteArray tmpl = QFile::encodeName(info.absoluteDir().filePath(u".%1.XXXXXX"_s.arg(info.fileName())));
    // mkstemp creates the file with mode 0600, so the credentials are never open to others.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return failWith(QString::fromLocal8Bit(std::strerror(errno)));
    // Takes the error code as an argument because close and unlink may change errno. It closes fd,
    // so it must not be used once fd has been closed below.
    auto cleanup = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.constData());
        return failWith(QString::fromLocal8Bit(std::strerror(err)));
    };
    // Sets the mode exactly, whatever the process's umask took away when the file was created.
    if (::fchmod(fd, 0600) != 0)
        return cleanup(errno);
    qsizetype written = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. A call
    // interrupted by a signal wrote nothing and is repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return cleanup(errno);
        }
        written += n;
    }
    // The content must reach the disk before the rename; otherwise a power failure could leave the
    // new name on an empty or partial file.
    if (::fsync(fd) != 0)
        return cleanup(errno);
    if (::close(fd) != 0) {
        // Saved before unlink can change errno. The descriptor is not closed again, since its
        // number may already belong to another file.
        const int err = errno;
        ::unlink(tmpl.constData());
        return failWith(QString::fromLocal8Bit(std::strerror(err)));
    }
    // Replaces the old file in one step: a reader finds the old settings or the new ones, not a
    // mixture. Up to here a failure leaves the old file as it was.
    if (::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return failWith(QString::fromLocal8Bit(std::strerror(err)));
    }
    // Syncing the folder makes the rename itself last through a power failure. A failure here does
    // not change the result, because the new file is already in place.
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
