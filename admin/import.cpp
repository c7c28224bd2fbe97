#include "admin/import.h"

#include "admin/interruption.h"
#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/schema.h"
#include "rules/codes.h"
#include "rules/documentpost.h"
#include "rules/filenames.h"
#include "rules/registrationstaging.h"
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/inifile.h"
#include "util/userrules.h"
#include "util/win1251.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 2;
constexpr int kClassifierNameSize = 96; // NAME of LISTTOPIC, LISTGROUP and LISTSUBGROUP
constexpr int kComputerNameSize = 32;   // NETCOMPREG
// Rows written in one transaction: few enough that the programs working on the register wait for
// the write lock no longer than a moment, many enough that a large tree is not slowed by commits.
constexpr int kBatchRows = 2000;
constexpr qint64 kBatchMilliseconds = 1000;
// Files copied ahead of their rows at a time, all put on disk with one flush: a flush before every
// transaction waited as often for the disk, and for all else written to it meanwhile.
constexpr int kAheadFiles = 10000;
constexpr qint64 kAheadMilliseconds = 10000;

// Files that lie directly in the tree, or in a first- or second-level folder, go to this entry.
const QString kMiscellaneous = u"Разное"_s;
// The documents of the import are registered in the name of the system administrator, whose tool
// velt-admin is.
const QString kImportCreator = u"SYSDBA"_s;

void out(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void err(const QString& text)
{
    std::fputs("velt-admin: ", stderr);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A failure that ends the import, worded for the terminal.
struct ImportStop
{
    QString message;
};

// Ctrl+C (or a polite kill) during the run: the import stops at the next file, or inside a long
// copy, keeps what it has registered and takes away the copies that got no row.
bool interrupted()
{
    return InterruptionWatch::interrupted();
}

const QString kInterrupted = u"interrupted"_s;

struct Win1251Less
{
    bool operator()(const QString& a, const QString& b) const { return win1251::compare(a, b) < 0; }
};

struct SourceFile
{
    QString path;
    QString name;
    bool inRegistrationFolder = false; // recorded without a copy
    int order = -1;                    // the place of the file in the run
};

struct SubgroupNode
{
    std::map<QString, SourceFile, Win1251Less> files; // by file name
};

struct GroupNode
{
    std::map<QString, SubgroupNode, Win1251Less> subgroups;
};

struct SectionNode
{
    std::map<QString, GroupNode, Win1251Less> groups;
};

struct Tree
{
    std::map<QString, SectionNode, Win1251Less> sections;
    int files = 0;
    int skipped = 0;
    // The registration folder as the file system knows it (device and inode), found once so that a
    // folder of the tree is compared with it by one stat.
    std::optional<std::pair<dev_t, ino_t>> registration;
};

QString shown(const QString& path)
{
    return VisibleControlCharacters(QDir::toNativeSeparators(path));
}

void skip(Tree& tree, const QString& path, const QString& reason)
{
    ++tree.skipped;
    err(u"skipped %1: %2"_s.arg(shown(path), reason));
}

QString fileNameProblem(FileNameFault fault)
{
    switch (fault) {
    case FileNameFault::None:
        break;
    case FileNameFault::NotBare:
        return u"the name is no bare file name"_s;
    case FileNameFault::ControlCharacter:
        return u"the name holds a control character"_s;
    case FileNameFault::Unencodable:
        return u"the name holds a character that Windows-1251 cannot hold"_s;
    case FileNameFault::Blanks:
        return u"the name begins or ends with a blank"_s;
    case FileNameFault::TooLong:
        return u"the name is longer than %1 characters"_s.arg(kMaxFileNameLength);
    }
    return QString();
}

QString folderNameProblem(const QString& name)
{
    if (!win1251::canEncode(name))
        return u"the folder name holds a character that Windows-1251 cannot hold"_s;
    if (HasControlCharacter(name))
        return u"the folder name holds a control character"_s;
    if (TrimmedBlanks(name) != name || name.isEmpty())
        return u"the folder name begins or ends with a blank"_s;
    if (name.size() > kClassifierNameSize)
        return u"the folder name is longer than %1 characters"_s.arg(kClassifierNameSize);
    return QString();
}

// levels: the names of the section, group and subgroup folders above, as far as they go.
void walk(Tree& tree, const QString& folder, const QStringList& levels)
{
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name | QDir::DirsLast);
    if (!dir.isReadable()) {
        skip(tree, folder, u"the folder cannot be read"_s);
        return;
    }
    // A file of the tree that lies in the registration folder itself is recorded without a copy.
    struct stat folderStat;
    const bool isRegistration = tree.registration && ::stat(QFile::encodeName(folder).constData(), &folderStat) == 0 &&
                                std::pair(folderStat.st_dev, folderStat.st_ino) == *tree.registration;
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        const QString name = entry.fileName();
        if (entry.isSymLink()) {
            skip(tree, path, u"a symbolic link (its target is imported where it lies, if inside the tree)"_s);
            continue;
        }
        if (entry.isDir()) {
            if (levels.size() >= 3) {
                walk(tree, path, levels);
                continue;
            }
            if (const QString problem = folderNameProblem(name); !problem.isEmpty()) {
                skip(tree, path, problem + u", so nothing in it is imported"_s);
                continue;
            }
            walk(tree, path, levels + QStringList{name});
            continue;
        }
        if (!entry.isFile()) {
            skip(tree, path, u"not a regular file"_s);
            continue;
        }
        if (const FileNameFault fault = fileNameFault(name); fault != FileNameFault::None) {
            skip(tree, path, fileNameProblem(fault));
            continue;
        }
        QStringList place = levels;
        while (place.size() < 3)
            place.append(kMiscellaneous);
        SubgroupNode& subgroup = tree.sections[place[0]].groups[place[1]].subgroups[place[2]];
        if (const auto it = subgroup.files.find(name); it != subgroup.files.end()) {
            skip(tree, path,
                 u"%1 goes to the same subgroup under the same name, and a subgroup holds a file name once"_s.arg(
                     shown(it->second.path)));
            continue;
        }
        subgroup.files.emplace(name, SourceFile{path, name, isRegistration});
        ++tree.files;
    }
}

bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(kChunk);
        if (x != fb.read(kChunk))
            return false;
    }
    return fb.atEnd();
}

QString storedDateTime(const QDateTime& moment)
{
    return moment.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

// An existing classifier entry: its code, and the private group its children inherit.
struct Entry
{
    int code = 0;
    int codeGrpPrivate = 0;
};

// The entries of one level under one parent, by name (the first by code where names repeat), as
// read under the write lock numbered `generation`.
struct Level
{
    std::map<QString, Entry, Win1251Less> byName;
    int highest = 0;
    int generation = 0;
};

class Importer final
{
public:
    Importer(VeltDatabase& db, const ImportRequest& request) : m_db(db), m_request(request) {}

    int run();

private:
    // The statement of slot, prepared at its first use and kept for the run.
    QSqlQuery& prepared(std::optional<QSqlQuery>& slot, const QString& statement);
    Level readLevel(std::optional<QSqlQuery>& slot, const QString& statement, const QVariantList& binds);
    Level readSections();
    Level readGroups(int section);
    Level readSubgroups(int section, int group);
    // The names of this computer's documents that rows written since the last look added, so that
    // what another import registered meanwhile is known.
    void readRegisteredHere();
    std::optional<Entry> section(const QString& name);
    std::optional<Entry> group(int section, const Entry& sectionEntry, Level& groups, const QString& name);
    std::optional<Entry> subgroup(int section, int group, const Entry& groupEntry, Level& subgroups,
                                  const QString& name);
    void importSubgroup(int section, int group, const Entry& subgroupEntry, const SubgroupNode& node);
    // The documents the subgroup holds now: their file names and the highest code.
    void readDocuments(int section, int group, int subgroup);
    void registerFile(const SubgroupClassification& subgroup, const SourceFile& file);
    void insertDocument(int code, const SourceFile& file, const SubgroupClassification& subgroup);

    // Copies the files from order `from` on (as many as kAheadFiles or kAheadMilliseconds allow) into
    // the registration folder and puts them on disk, before any of their rows is written.
    void copyAhead(int from);
    // A copy made ahead whose row is not written is taken away again, unless a document of this
    // computer names it: another import running at the same time took it up.
    void discardCopy(const SourceFile& file);
    void begin();
    // Commits when the batch is full or old; true when it did (the reads that decided are then
    // out of date).
    bool commitIfDue();
    void commit();
    void progress(const QString& current, bool force = false);
    // After an interruption: what is registered so far is committed, and the run stops.
    void stopIfInterrupted();

    VeltDatabase& m_db;
    const ImportRequest& m_request;
    QString m_registrationFolder;
    // The copies wait there for their rows; those whose rows the open transaction holds take their
    // names when it is committed.
    std::optional<RegistrationStaging> m_staging;
    std::vector<const SourceFile*> m_toName;
    // The moment of the run at the local time's offset, so that the search key of every row is
    // written without asking the time zone again; and DATEREG of every row as stored.
    QDateTime m_now;
    QString m_dateReg;
    Tree m_tree;
    std::unique_ptr<VeltDatabase::WriteTransaction> m_transaction;
    int m_batchRows = 0;
    // The files in the order of the run, and what became of the copy made ahead of each.
    enum class Ahead : unsigned char
    {
        NotYet,
        Copied,
        NotCopied,
        Done
    };
    std::vector<SourceFile*> m_order;
    std::vector<Ahead> m_ahead;
    QElapsedTimer m_batchAge;
    QElapsedTimer m_sinceProgress;
    bool m_terminal = false;
    bool m_progressShown = false;
    int m_copyPercent = -1; // of the large file being copied, -1 when none

    Level m_sections;
    QSet<QString> m_registeredHere; // NAMEFILE of this computer's documents: the copies in VELTREG
    qint64 m_seenRowId = -1;        // the last row of LISTDOC read into m_registeredHere
    // Counts the write locks taken. Another import may write between two of them, so what was read
    // under an earlier one is looked up again before an entry is created.
    int m_generation = 0;
    QSet<QString> m_subgroupFiles;
    int m_subgroupHighest = 0;
    // Prepared once, used for every subgroup and document.
    std::optional<QSqlQuery> m_readSections, m_readGroups, m_readSubgroups;
    std::optional<QSqlQuery> m_insertSection, m_insertGroup, m_insertSubgroup;
    std::optional<QSqlQuery> m_readDocuments;
    std::optional<QSqlQuery> m_readNewRows;
    std::optional<QSqlQuery> m_insertDocument;
    std::optional<QSqlQuery> m_insertHistory;

    int m_done = 0; // files looked at
    int m_registered = 0;
    int m_present = 0;
    int m_newSections = 0;
    int m_newGroups = 0;
    int m_newSubgroups = 0;
};

QSqlQuery& Importer::prepared(std::optional<QSqlQuery>& slot, const QString& statement)
{
    if (!slot) {
        slot.emplace(m_db.sql());
        m_db.prepare(*slot, statement);
    }
    return *slot;
}

Level Importer::readLevel(std::optional<QSqlQuery>& slot, const QString& statement, const QVariantList& binds)
{
    Level level;
    QSqlQuery& query = prepared(slot, statement);
    for (const QVariant& value : binds)
        query.addBindValue(value);
    m_db.execute(query);
    while (query.next()) {
        const int code = query.value(0).toInt();
        const QString name = query.value(1).toString();
        level.byName.try_emplace(name, Entry{code, query.value(2).toInt()});
        level.highest = std::max(level.highest, code);
    }
    level.generation = m_generation;
    return level;
}

Level Importer::readSections()
{
    return readLevel(m_readSections, u"SELECT CODE, NAME, CODEGRPPRIVATE FROM LISTTOPIC ORDER BY CODE"_s, {});
}

Level Importer::readGroups(int section)
{
    return readLevel(m_readGroups,
                     u"SELECT CODE, NAME, CODEGRPPRIVATE FROM LISTGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER BY "
                     u"IDTHIS"_s,
                     {MakeGroupId(section, 0), MakeGroupId(section, kMaxClassifierCode)});
}

Level Importer::readSubgroups(int section, int group)
{
    return readLevel(m_readSubgroups,
                     u"SELECT CODE, NAME, CODEGRPPRIVATE FROM LISTSUBGROUP WHERE IDTHIS >= ? AND IDTHIS <= ? ORDER "
                     u"BY IDTHIS"_s,
                     {MakeSubgroupId(section, group, 0), MakeSubgroupId(section, group, kMaxClassifierCode)});
}

void Importer::readRegisteredHere()
{
    const QString id = schema::kRowIdColumn.toString();
    if (m_seenRowId < 0) {
        // The highest row first: a row written between the two reads is read again later, which does
        // no harm.
        QSqlQuery highest(m_db.sql());
        m_db.execute(highest, u"SELECT MAX(%1) FROM LISTDOC"_s.arg(id));
        m_seenRowId = highest.next() ? highest.value(0).toLongLong() : 0;
        QSqlQuery query(m_db.sql());
        m_db.prepare(query, u"SELECT NAMEFILE FROM LISTDOC WHERE NETCOMPREG = ?"_s);
        query.addBindValue(m_request.computer);
        m_db.execute(query);
        while (query.next())
            m_registeredHere.insert(TrimmedBlanks(query.value(0).toString()));
        return;
    }
    QSqlQuery& query = prepared(m_readNewRows, u"SELECT %1, NAMEFILE, NETCOMPREG FROM LISTDOC WHERE %1 > ?"_s.arg(id));
    query.addBindValue(m_seenRowId);
    m_db.execute(query);
    while (query.next()) {
        m_seenRowId = std::max(m_seenRowId, query.value(0).toLongLong());
        if (TrimmedBlanks(query.value(2).toString()) == m_request.computer)
            m_registeredHere.insert(TrimmedBlanks(query.value(1).toString()));
    }
}

void Importer::begin()
{
    if (m_request.dryRun || m_transaction)
        return;
    m_transaction = std::make_unique<VeltDatabase::WriteTransaction>(m_db);
    ++m_generation;
    m_batchRows = 0;
    m_batchAge.start();
    readRegisteredHere();
}

void Importer::commit()
{
    if (!m_transaction)
        return;
    // The copies went on disk before the rows that name them were written (copyAhead), and take
    // their names only now: a crash leaves staged copies, which the next start names or removes,
    // never a named copy without its row.
    m_transaction->commit();
    m_transaction.reset();
    for (const SourceFile* file : m_toName)
        if (!m_staging->name(file->name, false))
            err(u"%1 is registered, but a file of its name came into the registration folder meanwhile; the "
                u"document names that file"_s.arg(shown(file->path)));
    m_toName.clear();
}

bool Importer::commitIfDue()
{
    if (!m_transaction || (m_batchRows < kBatchRows && m_batchAge.elapsed() < kBatchMilliseconds))
        return false;
    commit();
    begin();
    return true;
}

void Importer::stopIfInterrupted()
{
    if (!interrupted())
        return;
    commit();
    throw ImportStop{kInterrupted};
}

void Importer::progress(const QString& current, bool force)
{
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < (m_terminal ? 100 : 2000))
        return;
    m_sinceProgress.start();
    QString line;
    if (current.isEmpty())
        line = u"%1 of %2 files done"_s.arg(m_done).arg(m_tree.files);
    else if (m_copyPercent >= 0)
        line = u"%1 of %2 files: %3% of %4"_s.arg(m_done).arg(m_tree.files).arg(m_copyPercent).arg(shown(current));
    else
        line = u"%1 of %2 files: %3"_s.arg(m_done).arg(m_tree.files).arg(shown(current));
    if (m_terminal) {
        // One line rewritten in place; cut to a usual terminal's width.
        QString text = line.left(100);
        std::fputs("\r\033[K", stderr);
        std::fputs(text.toLocal8Bit().constData(), stderr);
        m_progressShown = true;
    } else {
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

std::optional<Entry> Importer::section(const QString& name)
{
    auto it = m_sections.byName.find(name);
    if (it == m_sections.byName.end() && m_sections.generation != m_generation) {
        m_sections = readSections();
        it = m_sections.byName.find(name);
    }
    if (it != m_sections.byName.end())
        return it->second;
    const int code = m_sections.highest + 1;
    if (code > kMaxClassifierCode) {
        skip(m_tree, name,
             u"no section code is left (%1 is the highest), so nothing in the folder is imported"_s.arg(
                 kMaxClassifierCode));
        return std::nullopt;
    }
    const Entry entry{code, 0};
    if (!m_request.dryRun) {
        QSqlQuery& query = prepared(m_insertSection, u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (?, ?)"_s);
        query.addBindValue(code);
        query.addBindValue(name);
        m_db.execute(query);
    }
    m_sections.byName.emplace(name, entry);
    m_sections.highest = code;
    ++m_newSections;
    out(u"%1section %2 \"%3\""_s.arg(m_request.dryRun ? u"would create "_s : u"created "_s).arg(code).arg(name));
    return entry;
}

std::optional<Entry> Importer::group(int section, const Entry& sectionEntry, Level& groups, const QString& name)
{
    auto it = groups.byName.find(name);
    if (it == groups.byName.end() && groups.generation != m_generation) {
        groups = readGroups(section);
        it = groups.byName.find(name);
    }
    if (it != groups.byName.end())
        return it->second;
    const int code = groups.highest + 1;
    if (code > kMaxClassifierCode) {
        skip(m_tree, name, u"no group code is left in section %1, so nothing in the folder is imported"_s.arg(section));
        return std::nullopt;
    }
    // A new group belongs to the private group of its section, as one made in the program does.
    const Entry entry{code, sectionEntry.codeGrpPrivate};
    if (!m_request.dryRun) {
        QSqlQuery& query =
            prepared(m_insertGroup,
                     u"INSERT INTO LISTGROUP (CODE, NAME, CODEGRPPRIVATE, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?, ?)"_s);
        query.addBindValue(code);
        query.addBindValue(name);
        query.addBindValue(entry.codeGrpPrivate);
        query.addBindValue(section);
        query.addBindValue(MakeGroupId(section, code));
        m_db.execute(query);
    }
    groups.byName.emplace(name, entry);
    groups.highest = code;
    ++m_newGroups;
    out(u"%1group %2/%3 \"%4\""_s.arg(m_request.dryRun ? u"would create "_s : u"created "_s)
            .arg(section)
            .arg(code)
            .arg(name));
    return entry;
}

std::optional<Entry> Importer::subgroup(int section, int group, const Entry& groupEntry, Level& subgroups,
                                        const QString& name)
{
    auto it = subgroups.byName.find(name);
    if (it == subgroups.byName.end() && subgroups.generation != m_generation) {
        subgroups = readSubgroups(section, group);
        it = subgroups.byName.find(name);
    }
    if (it != subgroups.byName.end())
        return it->second;
    const int code = subgroups.highest + 1;
    if (code > kMaxClassifierCode) {
        skip(
            m_tree, name,
            u"no subgroup code is left in group %1/%2, so nothing in the folder is imported"_s.arg(section).arg(group));
        return std::nullopt;
    }
    const Entry entry{code, groupEntry.codeGrpPrivate};
    if (!m_request.dryRun) {
        QSqlQuery& query =
            prepared(m_insertSubgroup, u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODEGRPPRIVATE, CODETOPIC, "
                                       u"CODEGROUP, IDGROUP, IDTHIS) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
        query.addBindValue(code);
        query.addBindValue(name);
        query.addBindValue(entry.codeGrpPrivate);
        query.addBindValue(section);
        query.addBindValue(group);
        query.addBindValue(MakeGroupId(section, group));
        query.addBindValue(MakeSubgroupId(section, group, code));
        m_db.execute(query);
    }
    subgroups.byName.emplace(name, entry);
    subgroups.highest = code;
    ++m_newSubgroups;
    out(u"%1subgroup %2/%3/%4 \"%5\""_s.arg(m_request.dryRun ? u"would create "_s : u"created "_s)
            .arg(section)
            .arg(group)
            .arg(code)
            .arg(name));
    return entry;
}

void Importer::readDocuments(int section, int group, int subgroup)
{
    m_subgroupFiles.clear();
    m_subgroupHighest = 0;
    QSqlQuery& query =
        prepared(m_readDocuments, u"SELECT CODE, NAMEFILE FROM LISTDOC WHERE IDTHISFULL >= ? AND IDTHISFULL <= ?"_s);
    query.addBindValue(MakeDocumentId(section, group, subgroup, 0));
    query.addBindValue(MakeDocumentId(section, group, subgroup, kMaxDocumentCode));
    m_db.execute(query);
    while (query.next()) {
        m_subgroupHighest = std::max(m_subgroupHighest, query.value(0).toInt());
        m_subgroupFiles.insert(TrimmedBlanks(query.value(1).toString()));
    }
}

void Importer::importSubgroup(int section, int group, const Entry& subgroupEntry, const SubgroupNode& node)
{
    // What every document of the subgroup takes from it, made once for all of them.
    SubgroupClassification classification;
    classification.codeTopic = section;
    classification.codeGroup = group;
    classification.code = subgroupEntry.code;
    classification.idGroup = MakeGroupId(section, group);
    classification.idThis = MakeSubgroupId(section, group, subgroupEntry.code);
    classification.codeGrpPrivate = subgroupEntry.codeGrpPrivate;
    readDocuments(section, group, subgroupEntry.code);
    for (const auto& [name, file] : node.files) {
        stopIfInterrupted();
        if (!m_request.dryRun && m_ahead[size_t(file.order)] == Ahead::NotYet) {
            // Copying holds no write lock: the rows are written after it.
            commit();
            copyAhead(file.order);
            begin();
            readDocuments(section, group, subgroupEntry.code);
        } else if (!m_request.dryRun && commitIfDue()) {
            readDocuments(section, group, subgroupEntry.code);
        }
        progress(file.path);
        registerFile(classification, file);
        ++m_done;
    }
}

void Importer::copyAhead(int from)
{
    QElapsedTimer age;
    age.start();
    bool copied = false;
    for (size_t i = size_t(from);
         i < m_order.size() && i - size_t(from) < size_t(kAheadFiles) && age.elapsed() < kAheadMilliseconds; ++i) {
        if (m_ahead[i] != Ahead::NotYet)
            continue;
        if (interrupted())
            break;
        const SourceFile& file = *m_order[i];
        // A name registered on this computer is its document's original there (a second run, or an
        // import running at the same time), a name taken in the registration folder or by a copy of
        // this run: the row decides about it without a copy.
        const QString staged = file.inRegistrationFolder || m_registeredHere.contains(file.name) ||
                                       m_staging->holds(file.name) ||
                                       !RegistrationNameAvailable(m_registrationFolder, file.name, false)
                                   ? QString()
                                   : m_staging->stagedPath(file.name);
        if (staged.isEmpty()) {
            m_ahead[i] = Ahead::NotCopied;
        } else {
            // A large file tells how far its copy has come, and an interruption stops it.
            const auto follow = [this, &file](qint64 done, qint64 total) {
                m_copyPercent = total > 0 ? int(done * 100 / total) : 0;
                progress(file.path);
                return !interrupted();
            };
            const CopyResult result = CopyFileChecked(file.path, staged, true, CopySync::Later, follow);
            m_copyPercent = -1;
            if (result != CopyResult::Done)
                m_staging->discard(file.name);
            if (result == CopyResult::Cancelled)
                break;
            m_ahead[i] = result == CopyResult::Done ? Ahead::Copied : Ahead::NotCopied;
            copied = copied || result == CopyResult::Done;
        }
        progress(file.path);
    }
    // The copies made so far got no row: they are taken away at the end of the run.
    if (interrupted())
        throw ImportStop{kInterrupted};
    if (copied && !SyncFileSystemOf(m_registrationFolder))
        throw ImportStop{u"the copies in %1 could not be written to disk"_s.arg(shown(m_registrationFolder))};
}

void Importer::discardCopy(const SourceFile& file)
{
    if (file.order < 0 || m_ahead[size_t(file.order)] != Ahead::Copied)
        return;
    m_ahead[size_t(file.order)] = Ahead::Done;
    m_staging->discard(file.name);
}

void Importer::registerFile(const SubgroupClassification& subgroup, const SourceFile& file)
{
    // A document is the same when its subgroup and file name are: the second run leaves it be.
    if (m_subgroupFiles.contains(file.name)) {
        discardCopy(file);
        ++m_present;
        return;
    }
    const qint64 code = qint64(m_subgroupHighest) + 1;
    if (code > kMaxDocumentCode) {
        discardCopy(file);
        skip(m_tree, file.path, u"the subgroup holds a document with the last number %1"_s.arg(kMaxDocumentCode));
        return;
    }
    const QString target = m_registrationFolder + file.name;
    const bool copied = !m_request.dryRun && m_ahead[size_t(file.order)] == Ahead::Copied;
    if (copied && m_registeredHere.contains(file.name)) {
        // Another import running at the same time registered a document of this name meanwhile.
        discardCopy(file);
        skip(m_tree, file.path,
             u"the registration folder holds a file of this name for another document of %1"_s.arg(m_request.computer));
        return;
    }
    if (!file.inRegistrationFolder && !copied) {
        if (m_registeredHere.contains(file.name)) {
            // The registration folder is one folder for every document of this computer: a file of
            // that name there is another document's original.
            skip(m_tree, file.path,
                 u"the registration folder holds a file of this name for another document of %1"_s.arg(
                     m_request.computer));
            return;
        }
        if (!QFileInfo::exists(target) && !m_staging->holds(file.name)) {
            if (!m_request.dryRun) {
                skip(m_tree, file.path,
                     u"it could not be copied into the registration folder %1"_s.arg(shown(m_registrationFolder)));
                return;
            }
        } else if (!sameContent(file.path, target)) {
            // Unless it is this very file, copied by a run that stopped before its row was written.
            skip(
                m_tree, file.path,
                u"a different file of this name lies in the registration folder %1"_s.arg(shown(m_registrationFolder)));
            return;
        }
    }
    if (!m_request.dryRun)
        m_ahead[size_t(file.order)] = Ahead::Done;
    insertDocument(int(code), file, subgroup);
    if (copied)
        m_toName.push_back(&file);
    m_subgroupFiles.insert(file.name);
    m_registeredHere.insert(file.name);
    m_subgroupHighest = int(code);
    ++m_registered;
}

void Importer::insertDocument(int code, const SourceFile& file, const SubgroupClassification& subgroup)
{
    DocumentPostFields row;
    row.code = code;
    row.nameFile = file.name;
    row.netCompReg = m_request.computer;
    // The search key is made as for an ordinary user's post, so that the whole list finds the
    // imported documents by their names.
    const PostContext context{false, kImportCreator, m_now};
    const DocumentPostFields posted = applyDocumentPostRule(row, subgroup, context);
    if (m_request.dryRun) {
        out(u"would register %1 as document %2/%3/%4/%5 \"%6\""_s.arg(
            shown(file.path), QString::number(subgroup.codeTopic), QString::number(subgroup.codeGroup),
            QString::number(subgroup.code), QString::number(code), posted.nameDoc));
        return;
    }
    // Named placeholders: Qt binds a position by first spelling out its name, which costs more than
    // the insert itself when done for fifteen columns of a hundred thousand rows.
    static const QString kCode = u":code"_s, kNameDoc = u":namedoc"_s, kDateReg = u":datereg"_s,
                         kCreator = u":creator"_s, kNameFile = u":namefile"_s, kNetCompReg = u":netcompreg"_s,
                         kCodeGrpPrivate = u":codegrpprivate"_s, kNameDocFind = u":namedocfind"_s,
                         kCodeTopic = u":codetopic"_s, kCodeGroup = u":codegroup"_s, kCodeSubgroup = u":codesubgroup"_s,
                         kIdThisFull = u":idthisfull"_s, kIdSubgroup = u":idsubgroup"_s, kIdGroup = u":idgroup"_s,
                         kNameUserEdit = u":nameuseredit"_s;
    QSqlQuery& query =
        prepared(m_insertDocument,
                 u"INSERT INTO LISTDOC (CODE, NAMEDOC, DATEREG, CREATOR, NAMEFILE, NETCOMPREG, CODEGRPPRIVATE, "
                 u"NAMEDOCFIND, CODETOPIC, CODEGROUP, CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP, NAMEUSEREDIT) "
                 u"VALUES (:code, :namedoc, :datereg, :creator, :namefile, :netcompreg, :codegrpprivate, "
                 u":namedocfind, :codetopic, :codegroup, :codesubgroup, :idthisfull, :idsubgroup, :idgroup, "
                 u":nameuseredit)"_s);
    query.bindValue(kCode, posted.code);
    query.bindValue(kNameDoc, posted.nameDoc);
    query.bindValue(kDateReg, m_dateReg);
    query.bindValue(kCreator, kImportCreator);
    query.bindValue(kNameFile, posted.nameFile);
    query.bindValue(kNetCompReg, posted.netCompReg);
    query.bindValue(kCodeGrpPrivate, posted.codeGrpPrivate);
    query.bindValue(kNameDocFind, posted.nameDocFind);
    query.bindValue(kCodeTopic, posted.codeTopic);
    query.bindValue(kCodeGroup, posted.codeGroup);
    query.bindValue(kCodeSubgroup, posted.codeSubgroup);
    query.bindValue(kIdThisFull, posted.idThisFull);
    query.bindValue(kIdSubgroup, posted.idSubgroup);
    query.bindValue(kIdGroup, posted.idGroup);
    query.bindValue(kNameUserEdit, posted.nameUserEdit);
    m_db.execute(query);
    // The document's history begins with its registration, in the same transaction as its row.
    QSqlQuery& history = prepared(m_insertHistory, historyOfKeyStatement(m_db));
    history.addBindValue(int(DocumentAction::Registered));
    history.addBindValue(kImportCreator);
    history.addBindValue(m_request.computer);
    history.addBindValue(u"velt-admin import"_s);
    history.addBindValue(posted.idThisFull);
    m_db.execute(history);
    ++m_batchRows;
}

int Importer::run()
{
    const QFileInfo root(m_request.folder);
    if (!root.isDir()) {
        err(u"%1 is no folder"_s.arg(shown(m_request.folder)));
        return kFailure;
    }
    m_terminal = ::isatty(STDERR_FILENO) != 0;
    const QDateTime now = QDateTime::currentDateTime();
    m_now = now.toOffsetFromUtc(now.offsetFromUtc());
    m_dateReg = storedDateTime(QDateTime(now.date(), QTime(0, 0)));
    m_registrationFolder = m_request.programFolder + u"VELTREG/"_s;
    m_staging.emplace(m_registrationFolder);
    if (!m_request.dryRun && !QDir().mkpath(m_registrationFolder)) {
        err(u"cannot create the registration folder %1"_s.arg(shown(m_registrationFolder)));
        return kFailure;
    }

    if (struct stat st; ::stat(QFile::encodeName(m_registrationFolder).constData(), &st) == 0)
        m_tree.registration = std::pair(st.st_dev, st.st_ino);
    walk(m_tree, root.absoluteFilePath(), {});
    for (auto& [sectionName, sectionNode] : m_tree.sections)
        for (auto& [groupName, groupNode] : sectionNode.groups)
            for (auto& [subgroupName, subgroupNode] : groupNode.subgroups)
                for (auto& [name, file] : subgroupNode.files) {
                    file.order = int(m_order.size());
                    m_order.push_back(&file);
                }
    m_ahead.assign(m_order.size(), Ahead::NotYet);
    err(u"%1 files to import from %2"_s.arg(m_tree.files).arg(shown(root.absoluteFilePath())));

    QString failure;
    const InterruptionWatch watch;
    try {
        readRegisteredHere();
        // The copies of a registration that was killed: named when their rows were committed.
        if (!m_request.dryRun)
            RecoverRegistrationStaging(m_registrationFolder, [this] { return std::optional(m_registeredHere); });
        begin();
        m_sections = readSections();
        for (const auto& [sectionName, sectionNode] : m_tree.sections) {
            const std::optional<Entry> sectionEntry = section(sectionName);
            if (!sectionEntry)
                continue;
            const int t = sectionEntry->code;
            Level groups = readGroups(t);
            for (const auto& [groupName, groupNode] : sectionNode.groups) {
                const std::optional<Entry> groupEntry = group(t, *sectionEntry, groups, groupName);
                if (!groupEntry)
                    continue;
                const int g = groupEntry->code;
                Level subgroups = readSubgroups(t, g);
                for (const auto& [subgroupName, subgroupNode] : groupNode.subgroups) {
                    const std::optional<Entry> subgroupEntry = subgroup(t, g, *groupEntry, subgroups, subgroupName);
                    if (!subgroupEntry)
                        continue;
                    importSubgroup(t, g, *subgroupEntry, subgroupNode);
                }
            }
        }
        commit();
    } catch (const EDatabaseError& e) {
        failure = e.message();
    } catch (const EMyInvalid& e) {
        failure = e.message();
    } catch (const ImportStop& e) {
        failure = e.message;
    }
    m_transaction.reset();
    // Copies made ahead for files whose rows were not reached or not committed (a folder without a
    // code left, or a stop) are taken away; a run that is killed leaves them staged, to the next start.
    for (SourceFile* file : m_order)
        discardCopy(*file);
    m_staging.reset();
    progress(QString(), true);
    if (m_terminal && m_progressShown)
        std::fputc('\n', stderr);

    const QString verb = m_request.dryRun ? u"would be "_s : QString();
    out(u"sections %1created: %2, groups: %3, subgroups: %4"_s.arg(verb)
            .arg(m_newSections)
            .arg(m_newGroups)
            .arg(m_newSubgroups));
    out(u"documents %1registered: %2, already registered: %3, skipped: %4"_s.arg(verb)
            .arg(m_registered)
            .arg(m_present)
            .arg(m_tree.skipped));
    if (!failure.isEmpty()) {
        err(u"the import stopped: %1"_s.arg(failure));
        err(u"what was registered before stays; run the import again to add the rest"_s);
        return kFailure;
    }
    return kOk;
}

} // namespace

QString ImportComputerName(const QString& given, const QString& programFolder, QString* problem)
{
    QString name = given;
    if (name.isEmpty()) {
        IniFile ini(programFolder + u"VELT.INI"_s);
        ini.load();
        name = ini.readString(u"SELF"_s, u"NameComp"_s, QString());
    }
    name = UpperCasedCyr(TrimmedBlanks(name));
    if (name.isEmpty())
        *problem = u"this computer's name is not known: give --computer NAME (or set it in the program's "
                   u"settings, which keep it in VELT.INI)"_s;
    else if (!isBareFileName(name) || HasControlCharacter(name))
        *problem =
            u"the computer name \"%1\" holds a separator or a control character"_s.arg(VisibleControlCharacters(name));
    else if (!win1251::canEncode(name))
        *problem = u"the computer name holds a character that Windows-1251 cannot hold"_s;
    else if (name.size() > kComputerNameSize)
        *problem = u"the computer name is longer than %1 characters"_s.arg(kComputerNameSize);
    else
        return name;
    return QString();
}

int RunImport(VeltDatabase& db, const ImportRequest& request)
{
    Importer importer(db, request);
    return importer.run();
}
