#include "util/smbshareresolver.h"

#include "util/__Str.h"
#include "util/shareaccess.h"

#include <QCryptographicHash>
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

// The hidden names that a write of a file "plan.doc" uses beside it (".velt-lock~plan.doc", ...).
const QString kClaimTag = u".velt-lock~"_s;
const QString kNewTag = u".velt-new~"_s;
const QString kOldTag = u".velt-old~"_s;
// The old copy of a write that is to keep it under a name of its own (a version).
const QString kKeptTag = u".velt-kept~"_s;

bool isHelperName(const QString& name)
{
    return name.startsWith(kClaimTag) || name.startsWith(kNewTag) || name.startsWith(kOldTag) ||
           name.startsWith(kKeptTag);
}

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
        if (url.isEmpty())
            return std::nullopt;
        if (!settleLeftovers(name))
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
        if (!settleLeftovers(name))
            return nullptr;
        SMBCFILE* file = smbc_getFunctionOpen(c())(c(), url.constData(), O_RDONLY, 0);
        if (!file)
            return failed<std::unique_ptr<Reader>>(nullptr);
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

    bool writeFile(const QString& name, const Source& source, const FileState& attributes, bool failIfExists,
                   const QString& keepOldAs, bool* keptOld) override
    {
        if (keptOld)
            *keptOld = false;
        const QByteArray target = urlOf(name);
        if (target.isEmpty())
            return false;
        const QByteArray keep = keepOldAs.isEmpty() ? QByteArray() : urlOf(keepOldAs);
        if (!keepOldAs.isEmpty() && keep.isEmpty())
            return false;
        const Helpers helpers = helpersOf(name);
        if (helpers.claim.isEmpty()) {
            m_error = kErrorInvalidParameter;
            return false;
        }
        SMBCFILE* claim = takeClaim(helpers);
        if (!claim)
            return false;
        bool clean = true; // nothing of this write is left beside the target
        const bool ok = writeClaimed(target, helpers, source, attributes, failIfExists, keep, keptOld, &clean);
        // A claim left behind costs nothing but a look at the next access; a server that stopped
        // answering would make its removal wait once more.
        if (!ok && m_error == kErrorNotConnected)
            clean = false;
        const SystemErrorCode error = m_error;
        releaseClaim(claim, helpers, clean);
        m_error = error;
        return ok;
    }

    bool makeFolder(const QString& name) override
    {
        const QByteArray url = urlOf(name);
        if (url.isEmpty())
            return false;
        struct stat st;
        if (smbc_getFunctionMkdir(c())(c(), url.constData(), 0700) == 0 ||
            (errno == EEXIST && smbc_getFunctionStat(c())(c(), url.constData(), &st) == 0 && S_ISDIR(st.st_mode))) {
            succeeded();
            return true;
        }
        return failed(false);
    }

    bool removeFile(const QString& name) override
    {
        const QByteArray url = urlOf(name);
        if (url.isEmpty())
            return false;
        if (!settleLeftovers(name))
            return false;
        struct stat st;
        if (smbc_getFunctionStat(c())(c(), url.constData(), &st) != 0)
            return failed(false);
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
            if (entry->smbc_type != SMBC_FILE)
                continue;
            const QString entryName =
                QString::fromUtf8(static_cast<const char*>(entry->name)); // a char[1] that runs on
            // The names a write uses beside a file are not files of anybody's.
            if (!isHelperName(entryName))
                names << entryName;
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

    // The hidden names beside a file that a write of it uses, in the file's folder: the claim that
    // the one writer of the file holds open while he writes, the new copy, and the old one set
    // aside (under another name when it is to be kept). They are made from the file's name, so the
    // next access of the file finds them without reading the folder; a name too long to carry the
    // file's name carries a digest of it.
    struct Helpers
    {
        QString file;
        QString claim;
        QString newCopy;
        QString oldCopy;
        QString keptCopy;
    };

    static Helpers helpersOf(const QString& name)
    {
        const qsizetype slash = name.lastIndexOf(u'/');
        QString leaf = name.mid(slash + 1);
        if (leaf.isEmpty())
            return {};
        // A level of a path holds at most 255 bytes on the server's disk.
        if (leaf.toUtf8().size() + kClaimTag.size() > 255)
            leaf = QString::fromLatin1(
                QCryptographicHash::hash(leaf.toCaseFolded().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        const QString folder = name.left(slash + 1);
        return {name, folder + kClaimTag + leaf, folder + kNewTag + leaf, folder + kOldTag + leaf,
                folder + kKeptTag + leaf};
    }

    SMBCFILE* createClaim(const QByteArray& url)
    {
        return smbc_getFunctionOpen(c())(c(), url.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    }

    // Deleted, or not there at all.
    bool removeIfThere(const QByteArray& url)
    {
        return smbc_getFunctionUnlink(c())(c(), url.constData()) == 0 || errno == ENOENT;
    }

    // Renamed onto a name that is not there. libsmbclient replaces an existing name by deleting it
    // first, so every rename here is onto a name that the claim keeps free.
    bool renameTo(const QByteArray& from, const QByteArray& to)
    {
        return smbc_getFunctionRename(c())(c(), from.constData(), c(), to.constData()) == 0;
    }

    // Takes the claim of a file's name. A claim that a writer holds open cannot be deleted; one
    // that is left by a write cut off (its server session went with the connection) can, and what
    // that write left is settled before this one begins. nullptr while another writer holds it.
    SMBCFILE* takeClaim(const Helpers& helpers)
    {
        const QByteArray url = urlOf(helpers.claim);
        if (SMBCFILE* claim = createClaim(url))
            return claim;
        if (errno != EEXIST || smbc_getFunctionUnlink(c())(c(), url.constData()) != 0)
            return failed<SMBCFILE*>(nullptr);
        SMBCFILE* claim = createClaim(url);
        if (!claim) {
            // Another writer took it first.
            if (errno == EEXIST)
                errno = EBUSY;
            return failed<SMBCFILE*>(nullptr);
        }
        if (!settle(helpers)) {
            const SystemErrorCode error = m_error;
            releaseClaim(claim, helpers, false);
            m_error = error;
            return nullptr;
        }
        return claim;
    }

    // The claim goes last, and only when nothing of the write is left beside the file: a claim left
    // behind tells the next access that there is something to settle.
    void releaseClaim(SMBCFILE* claim, const Helpers& helpers, bool clean)
    {
        smbc_getFunctionClose(c())(c(), claim);
        if (clean)
            smbc_getFunctionUnlink(c())(c(), urlOf(helpers.claim).constData());
    }

    // Under the claim, puts right what a write cut off left: with the file missing its old copy
    // goes back in place, else the old copy goes; a new copy, whole or not, goes.
    bool settle(const Helpers& helpers)
    {
        const QByteArray file = urlOf(helpers.file);
        const QByteArray oldCopy = urlOf(helpers.oldCopy);
        const QByteArray keptCopy = urlOf(helpers.keptCopy);
        const QByteArray newCopy = urlOf(helpers.newCopy);
        struct stat st;
        bool ok = removeIfThere(newCopy);
        if (smbc_getFunctionStat(c())(c(), file.constData(), &st) == 0) {
            // A write that was to keep the old copy, cut after the new one took its place but before
            // the old one went under the name it is kept by: undone, as its writer was told, rather
            // than losing the old copy.
            if (smbc_getFunctionStat(c())(c(), keptCopy.constData(), &st) == 0)
                ok = ok && renameTo(file, newCopy) && renameTo(keptCopy, file) && removeIfThere(newCopy);
            else if (errno != ENOENT)
                ok = false;
            ok = ok && removeIfThere(oldCopy);
        } else if (errno == ENOENT) {
            ok = ok && (renameTo(oldCopy, file) || (errno == ENOENT && (renameTo(keptCopy, file) || errno == ENOENT)));
        } else {
            ok = false;
        }
        return ok ? true : failed(false);
    }

    // Every look at a file first settles a write of it that was cut off. While the file's claim is
    // not there, which is always but after such a cut, that costs one question to the server. False
    // (and m_error) when the server did not answer in time: the look fails at once rather than
    // waiting a second time. A connection found dropped is made anew by the look's own question.
    bool settleLeftovers(const QString& name)
    {
        const Helpers helpers = helpersOf(name);
        if (helpers.claim.isEmpty())
            return true;
        const QByteArray url = urlOf(helpers.claim);
        struct stat st;
        if (smbc_getFunctionStat(c())(c(), url.constData(), &st) != 0)
            return errno != ETIMEDOUT || failed(false);
        // Held open by a writer at work, or taken by another look meanwhile.
        if (smbc_getFunctionUnlink(c())(c(), url.constData()) != 0)
            return true;
        if (SMBCFILE* claim = createClaim(url))
            releaseClaim(claim, helpers, settle(helpers));
        return true;
    }

    static bool connectionLost(int error) { return windowsCodeOfSmbErrno(error, SmbStage::File) == kErrorNotConnected; }

    // The file is never missing: the new copy is written under its own name, the old one renamed
    // aside, the new one renamed into place, the old one deleted last. A failure on the way takes
    // the old one back; a cut that leaves no way to do so leaves the claim, and the next access
    // takes it back. clean tells whether nothing is left beside the file.
    bool writeClaimed(const QByteArray& target, const Helpers& helpers, const Source& source,
                      const FileState& attributes, bool failIfExists, const QByteArray& keep, bool* kept, bool* clean)
    {
        struct stat st;
        bool replacing = false;
        if (smbc_getFunctionStat(c())(c(), target.constData(), &st) == 0) {
            // Neither a folder nor a read-only file is replaced, and nothing at all with failIfExists.
            if (failIfExists || S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
                m_error = failIfExists ? kErrorFileExists : kErrorAccessDenied;
                return false;
            }
            replacing = true;
        } else if (errno != ENOENT) {
            return failed(false);
        }

        const QByteArray newCopy = urlOf(helpers.newCopy);
        // The old copy to be kept is set aside under a name of its own, so that the settling of a cut
        // write knows not to drop it.
        const QByteArray oldCopy = urlOf(keep.isEmpty() ? helpers.oldCopy : helpers.keptCopy);
        SMBCFILE* out = smbc_getFunctionOpen(c())(c(), newCopy.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool ok = out && writeAll(out, source);
        if (out) {
            const int error = errno;
            if (smbc_getFunctionClose(c())(c(), out) != 0)
                ok = false;
            else if (!ok)
                errno = error;
        }
        if (ok) {
            // CopyFileA keeps the time of last writing.
            timeval times[2] = {{attributes.modified.tv_sec, attributes.modified.tv_nsec / 1000},
                                {attributes.modified.tv_sec, attributes.modified.tv_nsec / 1000}};
            smbc_getFunctionUtimes(c())(c(), newCopy.constData(), times);
        }
        // Nor is a file that another program made while the copy was written: all that is left open
        // to it is the one question before the rename, which libsmbclient cannot make refuse an
        // existing name.
        if (ok && failIfExists) {
            if (smbc_getFunctionStat(c())(c(), target.constData(), &st) == 0) {
                errno = EEXIST;
                ok = false;
            } else if (errno != ENOENT) {
                ok = false;
            }
        }
        ok = ok && (!replacing || renameTo(target, oldCopy)) && renameTo(newCopy, target);
        if (!ok) {
            const int error = errno;
            // After the server stopped answering every further question would wait as long again:
            // what the write left is settled at the next access.
            *clean = !connectionLost(error) && settle(helpers);
            m_error = error == EEXIST ? kErrorFileExists : windowsCodeOfSmbErrno(error, SmbStage::File);
            return false;
        }
        if (replacing && !keep.isEmpty()) {
            // The old copy lives on under the name it is kept by: a rename on the server, no copy.
            if (!renameTo(oldCopy, keep)) {
                const int cause = errno;
                const SystemErrorCode error = windowsCodeOfSmbErrno(cause, SmbStage::File);
                // The settling puts the old one back in place, now or at the next access.
                *clean = !connectionLost(cause) && settle(helpers);
                m_error = error;
                return false;
            }
            if (kept)
                *kept = true;
            *clean = true;
        } else {
            *clean = !replacing || removeIfThere(oldCopy);
        }
        if (attributes.readOnly)
            smbc_getFunctionChmod(c())(c(), target.constData(), 0444);
        succeeded();
        return true;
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

void SmbShareResolver::setWriteObserver(std::function<void(qint64)> observer)
{
    m_writeObserver = std::move(observer);
    for (auto& [key, session] : m_sessions)
        session->writeObserver = m_writeObserver;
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
