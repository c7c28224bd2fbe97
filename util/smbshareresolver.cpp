/*
 * Reaches shares over SMB through libsmbclient instead of the local file system. resolve turns the
 * computer into an endpoint, keeps one logged-in Session per host and port, and tests the share's
 * root before it hands out an SmbShareAccess. That object builds a URL from each name, fetches the
 * library function from the session's context and calls it with that same context; on failure
 * errno becomes the Windows code for lastError. Readers and access objects share ownership of the
 * Session, so removing it from m_sessions does not close it under them.
 */
#include "util/smbshareresolver.h"

#include "util/__Str.h"
#include "util/shareaccess.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libsmbclient.h>
#include <pwd.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Large pieces: libsmbclient keeps several requests of one piece in flight.
constexpr qint64 kPieceSize = 4 * 1024 * 1024;

QString systemUserName()
{
    // getpwuid gives null when the user has no account entry; the environment is the fallback
    // then.
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Copies text into a buffer of libsmbclient; false (and an empty buffer) when it does not fit.
bool fill(char* buffer, int size, const std::string& text)
{
    if (size <= 0)
        return false;
    // The terminating NUL needs room too: a text of 8 bytes fits a buffer of 9, not one of 8.
    if (text.size() + 1 > size_t(size)) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

QString endpointKey(const SmbEndpoint& endpoint)
{
    // Host names ignore case, so "SRV" and "srv" with port 0 share the key "srv#0" and thereby one
    // session.
    return endpoint.host.toLower() + u'#' + QString::number(endpoint.port);
}

// libsmbclient's own cache of servers, with a count of what it adds.
smbc_add_cached_srv_fn g_addCachedServer = nullptr;

} // namespace

// One libsmbclient context: the sessions with one server, logged in with one password.
class SmbShareResolver::Session final
{
public:
    Session(SmbEndpoint endpoint, const QString& user, const QString& password, std::chrono::milliseconds timeout,
            int* opened)
        : m_endpoint(std::move(endpoint)), m_password(password.toStdString()), m_opened(opened)
    {
        // Splits at the first backslash: OFFICE\anna gives workgroup OFFICE and user anna. Without
        // a backslash the workgroup stays empty.
        const qsizetype slash = user.indexOf(u'\\');
        if (slash >= 0) {
            m_workgroup = user.left(slash).toStdString();
            m_user = user.mid(slash + 1).toStdString();
        } else {
            m_user = user.toStdString();
        }
        // A constructor failure shows only as a null context(), which resolve must test before any
        // other use of the session.
        m_context = smbc_new_context();
        if (!m_context)
            return;
        smbc_setDebug(m_context, 0);
        // The static callbacks find their Session through this pointer, so the object must stay at
        // its address; copying is deleted.
        smbc_setOptionUserData(m_context, this);
        smbc_setFunctionAuthDataWithContext(m_context, &Session::authenticate);
        // A refused login must stay refused, not become a guest session.
        smbc_setOptionNoAutoAnonymousLogin(m_context, true);
        smbc_setOptionUseKerberos(m_context, false);
        smbc_setOptionFallbackAfterKerberos(m_context, true);
        smbc_setOptionUseCCache(m_context, false);
        smbc_setTimeout(m_context, int(timeout.count()));
        // The library's own function has to be read before the next call replaces it, because
        // addCachedServer passes its work on to it. Reading it afterwards would make
        // addCachedServer call itself.
        if (!g_addCachedServer)
            g_addCachedServer = smbc_getFunctionAddCachedServer(m_context);
        smbc_setFunctionAddCachedServer(m_context, &Session::addCachedServer);
        // The options and callbacks above are set before this call, which makes the context ready
        // for use. A context that fails here is freed at once, and the null pointer keeps the
        // destructor from freeing it again.
        if (!smbc_init_context(m_context)) {
            smbc_free_context(m_context, 1);
            m_context = nullptr;
        }
    }

    ~Session()
    {
        // authenticate reads m_password for this context, so the context is freed before the
        // password is wiped. sodium_memzero is used because a plain memset just before destruction
        // may be optimised away.
        if (m_context)
            smbc_free_context(m_context, 1);
        sodium_memzero(m_password.data(), m_password.size());
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SMBCCTX* context() const { return m_context; }
    const SmbEndpoint& endpoint() const { return m_endpoint; }
    bool hasPassword(const QString& password) const
    {
        const std::string given = password.toStdString();
        // sodium_memcmp needs equal lengths and takes the same time wherever the bytes differ. Two
        // empty passwords match without calling it.
        return given.size() == m_password.size() &&
               (given.empty() || sodium_memcmp(given.data(), m_password.data(), given.size()) == 0);
    }
    // The steady clock keeps the idle time right when the system time is changed.
    void touch() { m_lastUse = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point lastUse() const { return m_lastUse; }

    // Receives the total bytes written so far after each piece of writeAll. resolve sets it anew
    // each time, so a reused session gets the current observer.
    std::function<void(qint64)> writeObserver;

private:
    // Called by libsmbclient when it needs a login; the answer goes into the library's buffers,
    // which fill never overruns.
    static void authenticate(SMBCCTX* context, const char* server, const char* /*share*/, char* workgroup,
                             int workgroupSize, char* user, int userSize, char* password, int passwordSize)
    {
        auto* self = static_cast<Session*>(smbc_getOptionUserData(context));
        // The share password goes to the server the installation names, never to one that a
        // referral of that server points to.
        QString asked = server ? QString::fromUtf8(server) : QString();
        // An IPv6 address may arrive in brackets: "[::1]" is compared as "::1".
        if (asked.startsWith(u'[') && asked.endsWith(u']'))
            asked = asked.sliced(1, asked.size() - 2);
        if (!self || asked.compare(self->m_endpoint.host, Qt::CaseInsensitive) != 0) {
            fill(password, passwordSize, std::string());
            return;
        }
        // Without a workgroup in the user name, what the library put into the buffer stays.
        if (!self->m_workgroup.empty())
            fill(workgroup, workgroupSize, self->m_workgroup);
        fill(user, userSize, self->m_user);
        fill(password, passwordSize, self->m_password);
    }

    static int addCachedServer(SMBCCTX* context, SMBCSRV* server, const char* name, const char* share,
                               const char* workgroup, const char* user)
    {
        // Counts a connection each time the library caches a new server, then lets the library's
        // own function do the caching.
        if (auto* self = static_cast<Session*>(smbc_getOptionUserData(context)); self && self->m_opened)
            ++*self->m_opened;
        return g_addCachedServer(context, server, name, share, workgroup, user);
    }

    SmbEndpoint m_endpoint;
    std::string m_workgroup;
    std::string m_user;
    std::string m_password;
    int* m_opened;
    SMBCCTX* m_context = nullptr;
    std::chrono::steady_clock::time_point m_lastUse = std::chrono::steady_clock::now();
};

namespace {

using Session = SmbShareResolver::Session;

// An open file of the share. It holds the session as well, because the file handle is usable only
// while the context that opened it exists.
class SmbReader final : public ShareAccess::Reader
{
public:
    SmbReader(std::shared_ptr<Session> session, SMBCFILE* file) : m_session(std::move(session)), m_file(file) {}
    // Members are destroyed after this body, so the session is still alive when the file is
    // closed.
    ~SmbReader() override { smbc_getFunctionClose(m_session->context())(m_session->context(), m_file); }
    SmbReader(const SmbReader&) = delete;
    SmbReader& operator=(const SmbReader&) = delete;

    qint64 read(char* buffer, qint64 size) override
    {
        SMBCCTX* c = m_session->context();
        for (;;) {
            const ssize_t n = smbc_getFunctionRead(c)(c, m_file, buffer, size_t(size));
            // A call interrupted by a signal is repeated; other failures reach the caller as -1
            // with errno set.
            if (n < 0 && errno == EINTR)
                continue;
            m_session->touch();
            return n;
        }
    }
    bool rewind() override
    {
        SMBCCTX* c = m_session->context();
        // lseek returns the new position, so 0 is success and -1 failure.
        return smbc_getFunctionLseek(c)(c, m_file, 0, SEEK_SET) == 0;
    }

private:
    std::shared_ptr<Session> m_session;
    SMBCFILE* m_file;
};

// The files of one share. Several of these may use the same session, but each keeps its own last
// error.
class SmbShareAccess final : public ShareAccess
{
public:
    SmbShareAccess(std::shared_ptr<Session> session, QString share)
        : m_session(std::move(session)), m_share(std::move(share))
    {
    }

    std::optional<FileState> stat(const QString& name) override
    {
        const QByteArray url = urlOf(name);
        // urlOf has already set the error here; failed would overwrite it with the code of an
        // unrelated errno.
        if (url.isEmpty())
            return std::nullopt;
        struct stat st;
        if (smbc_getFunctionStat(c())(c(), url.constData(), &st) != 0)
            return failed<std::optional<FileState>>(std::nullopt);
        succeeded();
        return stateOf(st);
    }

    std::unique_ptr<Reader> openForReading(const QString& name, FileState* state) override
    {
        const QByteArray url = urlOf(name);
        if (url.isEmpty())
            return nullptr;
        SMBCFILE* file = smbc_getFunctionOpen(c())(c(), url.constData(), O_RDONLY, 0);
        if (!file)
            return failed<std::unique_ptr<Reader>>(nullptr);
        // The reader owns the file from here on, so the early returns below close it. failed reads
        // errno before the reader is destroyed, and closing cannot disturb the code.
        auto reader = std::make_unique<SmbReader>(m_session, file);
        struct stat st;
        if (smbc_getFunctionFstat(c())(c(), file, &st) != 0)
            return failed<std::unique_ptr<Reader>>(nullptr);
        if (!S_ISREG(st.st_mode)) {
            m_error = kErrorAccessDenied;
            return nullptr;
        }
        if (state)
            *state = stateOf(st);
        succeeded();
        return reader;
    }

    // Works in the order check, temporary file, time, rename, read-only. Until the rename the
    // target's content is untouched, and a failure up to that point removes the temporary file.
    bool writeFile(const QString& name, const Source& source, const FileState& attributes, bool failIfExists) override
    {
        const QByteArray target = urlOf(name);
        if (target.isEmpty())
            return false;
        struct stat st;
        // The owner's write bit stands for the DOS read-only attribute. When stat fails, only
        // ENOENT lets the write go on: with any other error it is unknown whether the name is
        // taken.
        if (smbc_getFunctionStat(c())(c(), target.constData(), &st) == 0) {
            // Neither a folder nor a read-only file is replaced, and nothing at all with failIfExists.
            if (failIfExists || S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
                m_error = failIfExists ? kErrorFileExists : kErrorAccessDenied;
                return false;
            }
        } else if (errno != ENOENT) {
            return failed(false);
        }

        // The temporary file lies in the target's folder, so that placing it is a plain rename:
        // for "docs/a.txt" the folder is "docs/", for "a.txt" it is the root.
        const qsizetype slash = name.lastIndexOf(u'/');
        const QString folder = slash >= 0 ? name.left(slash + 1) : QString();
        QByteArray temp;
        SMBCFILE* out = nullptr;
        // O_EXCL refuses a name already in use, and only that case (EEXIST) is worth another
        // random name. Other errors, such as a denied folder, end the loop at once.
        for (int attempt = 0; attempt < 8 && !out; ++attempt) {
            const QString tempName =
                u".velt-copy-%1"_s.arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
            temp = urlOf(folder + tempName);
            out = smbc_getFunctionOpen(c())(c(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (!out && errno != EEXIST)
                break;
        }
        if (!out)
            return failed(false);

        bool ok = writeAll(out, source);
        // Closing can be the first call to report that data did not reach the server, so a file
        // counts as whole only when this succeeds too.
        const int closeError = smbc_getFunctionClose(c())(c(), out) == 0 ? 0 : errno;
        if (ok && closeError != 0) {
            errno = closeError;
            ok = false;
        }
        if (ok) {
            // CopyFileA keeps the time of last writing.
            timeval times[2] = {{attributes.modified.tv_sec, attributes.modified.tv_nsec / 1000},
                                {attributes.modified.tv_sec, attributes.modified.tv_nsec / 1000}};
            // Set before the rename, so that the file appears under its final name with its time
            // in place. The nanoseconds were divided to microseconds: 1500000 becomes 1500. A
            // failure here does not fail the write.
            smbc_getFunctionUtimes(c())(c(), temp.constData(), times);
            ok = place(temp, target, failIfExists);
        }
        if (!ok) {
            // The unlink may change errno, and the caller should learn why the write failed, not
            // how the cleanup went.
            const int error = errno;
            smbc_getFunctionUnlink(c())(c(), temp.constData());
            errno = error;
            return failed(false);
        }
        // The file is already in place, so a failure to set the attribute does not undo the write.
        // Mode 0444 lacks the owner's write bit, which stateOf reads back as readOnly.
        if (attributes.readOnly)
            smbc_getFunctionChmod(c())(c(), target.constData(), 0444);
        succeeded();
        return true;
    }

    bool removeFile(const QString& name) override
    {
        const QByteArray url = urlOf(name);
        if (url.isEmpty())
            return false;
        struct stat st;
        if (smbc_getFunctionStat(c())(c(), url.constData(), &st) != 0)
            return failed(false);
        // Refused here with a definite code instead of leaving the decision to the unlink.
        if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
            m_error = kErrorAccessDenied;
            return false;
        }
        if (smbc_getFunctionUnlink(c())(c(), url.constData()) != 0)
            return failed(false);
        succeeded();
        return true;
    }

    std::optional<QStringList> fileNames(const QString& folder) override
    {
        QString path = folder;
        // Callers pass folders with a closing "/", which is removed for the URL: "docs/" becomes
        // "docs", and "" stays the root.
        while (path.endsWith(u'/'))
            path.chop(1);
        const QByteArray url = urlOf(path);
        if (url.isEmpty())
            return std::nullopt;
        SMBCFILE* dir = smbc_getFunctionOpendir(c())(c(), url.constData());
        if (!dir)
            return failed<std::optional<QStringList>>(std::nullopt);
        QStringList names;
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(c())(c(), dir)) {
            // Folders, including "." and "..", have another type and are left out.
            if (entry->smbc_type == SMBC_FILE)
                names << QString::fromUtf8(static_cast<const char*>(entry->name)); // a char[1] that runs on
        }
        smbc_getFunctionClosedir(c())(c(), dir);
        succeeded();
        return names;
    }

    SystemErrorCode lastError() const override { return m_error; }

private:
    SMBCCTX* c() const { return m_session->context(); }

    // The common start of the operations by name: it restarts the session's idle time and builds
    // the URL. An empty result means the name is unusable and the error is already set.
    QByteArray urlOf(const QString& name)
    {
        m_session->touch();
        const QString url = smbUrl(m_session->endpoint(), m_share, name);
        if (url.isEmpty())
            m_error = kErrorInvalidParameter;
        return url.toUtf8();
    }

    // Call it directly after the failing library call, since it reads errno. The callers name T
    // where nullopt or nullptr alone would not give the return type.
    template <typename T> T failed(T value)
    {
        m_error = windowsCodeOfSmbErrno(errno, SmbStage::File);
        return value;
    }
    void succeeded() { m_error = kErrorSuccess; }

    static FileState stateOf(const struct stat& st)
    {
        FileState state;
        state.isFolder = S_ISDIR(st.st_mode);
        state.readOnly = (st.st_mode & S_IWUSR) == 0;
        state.size = st.st_size;
        state.modified = st.st_mtim;
        return state;
    }

    // Copies until the source returns 0; an empty source therefore leaves an empty file and
    // succeeds.
    bool writeAll(SMBCFILE* out, const Source& source)
    {
        std::unique_ptr<char[]> buffer(new char[kPieceSize]);
        qint64 written = 0;
        for (;;) {
            const qint64 n = source(buffer.get(), kPieceSize);
            if (n == 0)
                return true;
            if (n < 0) {
                // A source reports failure only by a negative count, so errno is set here for
                // failed to translate.
                errno = EIO;
                return false;
            }
            // A write may take less than it was offered: if 1 MiB of a 4 MiB piece is taken, the
            // next call offers the remaining 3 MiB.
            for (qint64 done = 0; done < n;) {
                const ssize_t w = smbc_getFunctionWrite(c())(c(), out, buffer.get() + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                done += w;
            }
            // Counted by whole pieces: a 5 MiB file whose source fills each piece reports 4194304,
            // then 5242880.
            written += n;
            m_session->touch();
            if (m_session->writeObserver)
                m_session->writeObserver(written);
        }
    }

    // The whole temporary takes the name. With failIfExists the name is first taken by an empty
    // file created exclusively, which fails when the name exists, so a file that appeared meanwhile
    // is never replaced. libsmbclient's rename replaces an existing name by deleting it first.
    bool place(const QByteArray& temp, const QByteArray& target, bool failIfExists)
    {
        if (failIfExists) {
            SMBCFILE* claim =
                smbc_getFunctionOpen(c())(c(), target.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (!claim)
                return false;
            // The claim has done its work once the name exists; its handle is closed before the
            // rename replaces that empty file.
            smbc_getFunctionClose(c())(c(), claim);
        }
        if (smbc_getFunctionRename(c())(c(), temp.constData(), c(), target.constData()) == 0)
            return true;
        if (failIfExists) {
            // The empty file created above is removed, so that a failed copy does not leave the
            // name taken. errno keeps the rename's reason for writeFile.
            const int error = errno;
            smbc_getFunctionUnlink(c())(c(), target.constData());
            errno = error;
        }
        return false;
    }

    std::shared_ptr<Session> m_session;
    QString m_share;
    SystemErrorCode m_error = kErrorSuccess;
};

} // namespace

SmbShareResolver::SmbShareResolver(QString user, std::map<QString, SmbEndpoint> hosts)
    : m_user(user.isEmpty() ? systemUserName() : std::move(user)), m_hosts(std::move(hosts))
{
}

SmbShareResolver::~SmbShareResolver() = default;

SmbEndpoint SmbShareResolver::endpointOf(const QString& computer) const
{
    // The keys of m_hosts must be in the trimmed, upper-cased form, or they are not found. A
    // computer without an entry is contacted under its own name, with port 0 for no configured
    // port.
    const auto it = m_hosts.find(UpperCasedCyr(TrimmedBlanks(computer)));
    if (it != m_hosts.end())
        return it->second;
    return SmbEndpoint{computer, 0};
}

// Ends sessions that nobody uses. A count of 1 means that m_sessions alone holds the session, so
// erasing it destroys it and closes its connections; open readers and access objects raise the
// count.
void SmbShareResolver::closeIdleSessions(const QString& except)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // A session that a connected letter still uses stays.
        if (it->first != except && it->second.use_count() == 1 && now - it->second->lastUse() > m_idleLimit)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

ShareResolver::Resolution SmbShareResolver::resolve(const QString& computer, const QString& share,
                                                    const QString& password)
{
    if (!isValidShareNamePart(computer) || !isValidShareNamePart(share))
        return {kErrorBadNetName, {}, {}};
    const SmbEndpoint endpoint = endpointOf(computer);
    const QString root = smbUrl(endpoint, share, QString());
    if (root.isEmpty())
        return {kErrorBadNetName, {}, {}};
    // The key is spared from the cleanup, so the session about to be used is not closed and opened
    // again merely because it was idle.
    const QString key = endpointKey(endpoint);
    closeIdleSessions(key);

    // A reference into m_sessions, with an empty pointer for a new key. Each erase(key) below ends
    // its validity, so those branches return without using it again.
    std::shared_ptr<Session>& session = m_sessions[key];
    // A session logged in with another password must not let this one in unchecked.
    if (session && !session->hasPassword(password))
        session.reset();
    if (!session)
        session = std::make_shared<Session>(endpoint, m_user, password, m_timeout, &m_sessionsOpened);
    // The entry is removed, so the next attempt starts with a new session instead of finding this
    // unusable one.
    if (!session->context()) {
        m_sessions.erase(key);
        return {kErrorNotEnoughMemory, {}, {}};
    }
    session->writeObserver = m_writeObserver;
    session->touch();

    SMBCCTX* c = session->context();
    struct stat st;
    // Making a context contacts no server; this first request does, and so it is the real test of
    // host, login and share. errno is translated before the erase, which may close connections and
    // change it.
    if (smbc_getFunctionStat(c)(c, root.toUtf8().constData(), &st) != 0) {
        const SystemErrorCode code = windowsCodeOfSmbErrno(errno, SmbStage::Connect);
        m_sessions.erase(key);
        return {code, {}, {}};
    }
    if (!S_ISDIR(st.st_mode)) {
        m_sessions.erase(key);
        return {kErrorBadNetName, {}, {}};
    }
    // The folder stays empty: callers reach the files through the access object, which keeps the
    // session alive.
    return {kErrorSuccess, {}, std::make_shared<SmbShareAccess>(session, share)};
}
