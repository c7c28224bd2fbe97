/*
 * Fills the full-text index from the documents' original files and answers searches against it.
 * For indexing, each pending document goes through a reader that finds its computer's folder or
 * share, gets the text extracted and hands it back to a batch, which is written in one transaction
 * when it is big enough. An original that opens badly still yields a result to store, while one
 * out of reach yields none and is only reported. Interruption is looked at between documents, so
 * the batch gathered so far can still be written. Messages go to standard error and search hits to
 * standard output.
 */
#include "admin/textindex.h"

#include "admin/interruption.h"
#include "db/connection.h"
#include "db/errors.h"
#include "rules/filenames.h"
#include "search/fulltext.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/secrets.h"
#include "util/shareaccess.h"
#include "util/shareresolver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Texts are read outside a transaction and written a batch at a time, so that a slow original
// never holds the write lock that the windows of the office need.
constexpr int kBatchDocuments = 100;
// A second limit beside the document count, checked after a text is appended, so a batch may
// exceed it by its last text. With texts of 3, 3 and 3 Mi characters the sum reaches 9 Mi at the
// third, and the batch is written then.
constexpr qsizetype kBatchChars = 8 * 1024 * 1024;

void say(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The initial password from the settings serves only while the database has no row for it. A
// stored secret that cannot be decrypted gives an empty password, not the initial one.
QString sharePassword(VeltDatabase& db, const InstallationSettings& settings)
{
    QSqlQuery query(db.sql());
    db.prepare(query, u"SELECT VALUE0 FROM MYSYSINFO WHERE NAMEITEM0 = ?"_s);
    query.addBindValue(u"NETPSWVELT"_s);
    db.execute(query);
    if (!query.next())
        return settings.initialSharePassword;
    const QString stored = query.value(0).toString();
    if (LooksLikeEncryptedSecret(stored))
        return DecryptSecret(settings.secretKey, stored).value_or(QString());
    return stored;
}

// Where the originals of one computer are: a folder, or a share reached through libsmbclient.
struct Reach
{
    // When false, only `problem` has meaning. When true, a set `access` takes precedence and
    // `folder` is used only without it.
    bool ok = false;
    QString folder;
    std::shared_ptr<ShareAccess> access;
    QString problem;
};

class OriginalReader final
{
public:
    OriginalReader(const InstallationSettings& settings, QString programFolder, QString computer, QString password)
        : m_programFolder(std::move(programFolder)), m_computer(std::move(computer)), m_password(std::move(password))
    {
        QString error;
        m_resolver = makeShareResolver(settings, &error);
        // Kept rather than reported here: a missing resolver matters only once a document of
        // another computer comes up.
        m_resolverProblem = error;
    }

    // nullopt when the original could not be reached (the computer is away): it stays pending.
    std::optional<textextract::Result> read(const fulltext::Pending& document, QString* unreachable)
    {
        const QString name = document.nameFile.trimmed();
        // The name is joined to a folder or passed to the share as it is, so path parts in it are
        // refused before any computer is asked.
        if (!isBareFileName(name)) {
            textextract::Result r;
            r.error = u"the file name \"%1\" is not a bare file name"_s.arg(name);
            return r;
        }
        const QString computer = UpperCasedCyr(TrimmedBlanks(document.netCompReg));
        // The reference points into the hash and holds only until the next insertion, so it must
        // not outlive this call.
        const Reach& reach = reachOf(computer);
        if (!reach.ok) {
            *unreachable = reach.problem;
            return std::nullopt;
        }
        if (!reach.access)
            return textextract::extract(reach.folder + u'/' + name);
        // A share that is not on the file system: the tools read a local copy.
        ShareAccess::FileState state;
        std::unique_ptr<ShareAccess::Reader> reader = reach.access->openForReading(name, &state);
        if (!reader) {
            textextract::Result r;
            r.error = u"the original cannot be opened on \\\\%1\\VELTREG (code %2)"_s.arg(computer).arg(
                reach.access->lastError());
            return r;
        }
        // The original's suffix is kept because the extraction is given nothing but a path. The
        // file is removed when `copy` goes out of scope, which is after the extraction has
        // returned.
        QTemporaryFile copy(QDir::tempPath() + u"/velt-index-XXXXXX."_s + QFileInfo(name).suffix());
        if (!copy.open()) {
            *unreachable = u"no temporary file: %1"_s.arg(copy.errorString());
            return std::nullopt;
        }
        char buffer[65536];
        for (;;) {
            const qint64 n = reader->read(buffer, sizeof buffer);
            if (n < 0) {
                textextract::Result r;
                r.error = u"the original could not be read from \\\\%1\\VELTREG"_s.arg(computer);
                return r;
            }
            if (n == 0)
                break;
            if (copy.write(buffer, n) != n) {
                *unreachable = u"the temporary copy could not be written"_s;
                return std::nullopt;
            }
        }
        // The extraction opens the copy by name, so bytes still in this object's buffer would be
        // missing from what it reads.
        copy.flush();
        return textextract::extract(copy.fileName());
    }

private:
    // Each computer is resolved once a run and the answer is kept, failures too: a computer that
    // comes back midway stays unreached until the next run. The own computer is matched before the
    // share-name check, since its folder is local and needs no share.
    const Reach& reachOf(const QString& computer)
    {
        if (auto it = m_reach.constFind(computer); it != m_reach.cend())
            return *it;
        Reach reach;
        if (computer.isEmpty()) {
            reach.problem = u"the document names no registering computer"_s;
        } else if (computer == m_computer) {
            reach.ok = true;
            reach.folder = m_programFolder + u"VELTREG"_s;
        } else if (!isValidShareNamePart(computer)) {
            reach.problem = u"the computer name \"%1\" cannot name a share"_s.arg(computer);
        } else if (!m_resolver) {
            reach.problem = m_resolverProblem;
        } else {
            const ShareResolver::Resolution r = m_resolver->resolve(computer, u"VELTREG"_s, m_password);
            if (r.code != 0) {
                reach.problem = u"\\\\%1\\VELTREG cannot be reached (code %2)"_s.arg(computer).arg(r.code);
            } else {
                reach.ok = true;
                reach.folder = r.folder;
                reach.access = r.access;
            }
        }
        return *m_reach.insert(computer, reach);
    }

    QString m_programFolder;
    QString m_computer;
    QString m_password;
    std::unique_ptr<ShareResolver> m_resolver;
    QString m_resolverProblem;
    QHash<QString, Reach> m_reach;
};

struct Read
{
    fulltext::Pending document;
    textextract::Result text;
};

} // namespace

int RunIndex(VeltDatabase& db, const InstallationSettings& settings, const IndexRequest& request)
{
    try {
        InterruptionWatch watch;
        fulltext::Index index(db);
        const QList<fulltext::Pending> documents = index.pending(request.everything);
        OriginalReader reader(settings, request.programFolder, request.computer, sharePassword(db, settings));
        int indexed = 0;
        int unreadable = 0;
        int unreachable = 0;
        QList<Read> batch;
        qsizetype batchChars = 0;
        // The batch is emptied only after the commit. An error while writing leaves RunIndex
        // through its handler, and batches committed earlier stay.
        auto flush = [&] {
            if (batch.isEmpty())
                return;
            VeltDatabase::WriteTransaction transaction(db);
            for (const Read& read : std::as_const(batch))
                index.store(read.document.docId, read.document.idThisFull, read.text);
            transaction.commit();
            batch.clear();
            batchChars = 0;
        };
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        say(u"%1 documents to index"_s.arg(documents.size()));
        int done = 0;
        for (const fulltext::Pending& document : documents) {
            if (InterruptionWatch::interrupted())
                break;
            QString problem;
            std::optional<textextract::Result> text = reader.read(document, &problem);
            ++done;
            if (!text) {
                ++unreachable;
                say(u"not reached: %1\t%2: %3"_s.arg(document.idThisFull, document.nameDoc, problem));
                // Nothing is stored for this document, so it does not count towards the batch.
                continue;
            }
            if (text->ok) {
                ++indexed;
            } else {
                ++unreadable;
                say(u"unreadable: %1\t%2: %3"_s.arg(document.idThisFull, document.nameDoc, text->error));
            }
            // The size is taken before the next line moves the text away. Unreadable documents
            // join the batch as well, with their error.
            batchChars += text->text.size();
            batch.append({document, std::move(*text)});
            if (batch.size() >= kBatchDocuments || batchChars >= kBatchChars)
                flush();
            if (sinceProgress.elapsed() >= 1000) {
                say(u"%1 of %2 documents"_s.arg(done).arg(documents.size()));
                sinceProgress.restart();
            }
        }
        // Writes the remainder, also after an interruption: of 250 short documents, all reached,
        // the loop writes two batches of 100 and this one the last 50.
        flush();
        say(u"indexed %1, unreadable %2, not reached %3"_s.arg(indexed).arg(unreadable).arg(unreachable));
        // An interruption gives 2 even if it came during the last document; unreadable or
        // unreached ones alone leave the result at 0.
        if (InterruptionWatch::interrupted()) {
            say(u"stopped: the texts read so far are kept; run velt-admin index again to go on"_s);
            return 2;
        }
        return 0;
    } catch (const EDatabaseError& e) {
        say(u"velt-admin: the index could not be written: %1"_s.arg(e.message()));
        return 2;
    }
}

// No match is not a failure: nothing is printed and the result is 0.
int RunSearch(VeltDatabase& db, const QString& query, const QString& userName)
{
    try {
        fulltext::Stemmer stemmer;
        fulltext::Index index(db);
        for (const fulltext::Hit& hit : index.search(fulltext::parseQuery(query, stemmer), userName)) {
            const QString line = hit.idThisFull + u'\t' + hit.nameDoc;
            std::fputs(line.toLocal8Bit().constData(), stdout);
            std::fputc('\n', stdout);
        }
        std::fflush(stdout);
        return 0;
    } catch (const EDatabaseError& e) {
        say(u"velt-admin: the search failed: %1"_s.arg(e.message()));
        return 2;
    }
}
