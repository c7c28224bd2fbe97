// Operations on originals: the working copy written back ("КОПИЯ -> ОРИГИНАЛ"), the move into the
// common folder and another file for a document.

#include "app/originalrules.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "tests/app/files_fixture.h"
#include "util/__Files.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Runs the menu commands N19 (working copy over the original), N36 (move into the common folder)
// and N29 (another file for the document) through the form, and compares files, database row and
// prompts afterwards. A test adds its rows, starts the form on a named computer with editing on,
// lays out files, queues the expected boxes with their answers and only then triggers the command.
// The resolver records which network folders were asked for, and the letter check shows that a
// connection was given back. Many tests therefore also prove how far a command got before it
// stopped.
const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;
const QString kPrivate = u"Это приватизировано - у Вас нет допуска !"_s;
const QString kEditFirst = u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s;
// The file size limit of the tests that cut a write-back short: above what the database file grows to.
constexpr rlim_t kFileLimit = 2 * 1024 * 1024;

// Shared ground for the tests of all three commands. Rows go in before startEditingOn, files
// usually after it, and column reads a field of LISTDOC by the document's CODE, so a check does
// not depend on which row the form has selected.
class Originals : public FileCommandsScenario
{
protected:
    void startEditingOn(const QString& computer, const QByteArray& ini = {})
    {
        // N4 switches editing on, without which the three commands answer only with kEditFirst.
        // The record is cleared last, so that later counts of boxes start from the test's own
        // command and not from the start of the form.
        startOn(computer, ini);
        triggerAction(u"N4"_s);
        prompter.clearRecord();
    }
    // Marks the document as held by the named user, directly in the table. The tests call it
    // before the form starts. Петров is the user the form runs as, so his name means an own lock
    // and another name a foreign one.
    void setHolder(int code, const QString& holder)
    {
        checkDatabase().exec(u"UPDATE LISTDOC SET NAMEUSEREDIT = '%1' WHERE CODE = %2"_s.arg(holder).arg(code));
    }
    QVariant column(int code, const QString& name) { return valueOf(u"LISTDOC"_s, u"CODE"_s, code, name); }
};

TEST_F(Originals, WriteBackReplacesTheOwnOriginalAfterTwoQuestions)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "old original");
    put(workFolder() + u"plan.doc"_s, "edited copy");

    // Three runs: no at the first question, yes then no, and yes twice. In the first run the
    // second question is not queued, because a no must end the command at once. The content check
    // after the second run covers both refusals, since either one would have left "edited copy"
    // behind.
    prompter.expectConfirm(kFirstQuestion, false);
    triggerAction(u"N19"_s);
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, false);
    triggerAction(u"N19"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "old original");

    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    triggerAction(u"N19"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "edited copy");
    EXPECT_EQ(contentOf(workFolder() + u"plan.doc"_s), "edited copy") << "the copy stays";
    // The old original is kept in the hidden folder of versions.
    EXPECT_EQ(filesIn(registrationFolder()), (QStringList{kVersionsFolder, u"plan.doc"_s}));
    // The registering computer is this one, so the route is Own and the folder is reached without
    // asking the resolver for a network path.
    EXPECT_TRUE(m_resolver->resolved.isEmpty());
    // The busy state must be balanced after all three runs, including the two that were broken off
    // by an answer.
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(Originals, WriteBackOverAVanishedOriginalCreatesItWithoutAsking)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    // Only the working copy is laid out. With no original there is nothing to destroy, so both
    // questions are skipped and the list of boxes stays empty.
    put(workFolder() + u"plan.doc"_s, "edited copy");
    triggerAction(u"N19"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "edited copy");
    EXPECT_TRUE(prompter.boxes().isEmpty());
}

TEST_F(Originals, WriteBackRefusalsLeaveTheOriginalAlone)
{
    addFileDocument(1, u"held.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"secret.doc"_s, u"BUH1"_s, 7);
    addFileDocument(3, u"nocopy.doc"_s, u"BUH1"_s);
    addFileDocument(4, u"nowhere.doc"_s, QString());
    setHolder(1, u"Сидоров"_s);
    startEditingOn(u"BUH1"_s);
    // The copy of nocopy.doc is left out on purpose: its refusal is about the missing copy. The
    // other three have both files in place, so their refusals can come only from what the row
    // says.
    for (const QString& name : {u"held.doc"_s, u"secret.doc"_s, u"nowhere.doc"_s}) {
        put(registrationFolder() + name, "original");
        put(workFolder() + name, "copy");
    }
    struct Case
    {
        int code;
        bool error;
        QString text;
    };
    const Case cases[] = {
        {1, false, u"Эта операция Вам не доступна. Документ монопольно захвачен !"_s},
        {2, false, kPrivate},
        {3, true, u"Файл : \"%1\"  в Вашей папке НЕ найден !"_s.arg(workFolder() + u"nocopy.doc"_s)},
        {4, true, u"Местоположение НЕИЗВЕСТНО"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        select(c.code);
        // The kind of box is part of the check: a held or private document is answered with a
        // message, a missing copy or an unknown location with an error.
        c.error ? prompter.expectError(c.text) : prompter.expectMessage(c.text);
        triggerAction(u"N19"_s);
        // Checked inside the loop, so that a box that never appeared is reported under the code of
        // its own case and does not spill into the next one.
        prompter.verifyAllAnswered();
    }
    for (const QString& name : {u"held.doc"_s, u"secret.doc"_s, u"nowhere.doc"_s})
        EXPECT_EQ(contentOf(registrationFolder() + name), "original") << name.toStdString();
    EXPECT_TRUE(noLetterConnected());

    // N5 switches editing off again. Document 3, which a moment ago gave the error about the
    // missing copy, now gives kEditFirst, so the editing check comes before the look at the files.
    triggerAction(u"N5"_s);
    select(3);
    prompter.expectMessage(kEditFirst);
    triggerAction(u"N19"_s);
}

TEST_F(Originals, TheLockHolderWritesBackAndTheLockStays)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    setHolder(1, u"Петров"_s);
    startEditingOn(u"BUH1"_s);
    // No original is laid out, so the write-back runs without questions and the test is about the
    // lock alone: the holder is let through, and NAMEUSEREDIT keeps his name afterwards.
    put(workFolder() + u"plan.doc"_s, "edited copy");
    triggerAction(u"N19"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "edited copy");
    EXPECT_EQ(column(1, u"NAMEUSEREDIT"_s).toString(), u"Петров"_s);
}

// The common folder is open to every computer; another computer's own folder only to the
// administrator's computer.
class WriteBackElsewhere : public Originals, public ::testing::WithParamInterface<bool>
{
};

// Runs once for each value of the flag. Document 1 lies on the central computer and must be
// written back in both runs; document 2 lies on a third computer and separates the two roles.
TEST_P(WriteBackElsewhere, TheCentralComputerIsOpenToEverybodyAnotherOnlyToTheAdministratorsComputer)
{
    const bool administrator = GetParam();
    addFileDocument(1, u"common.doc"_s, u"GLAV"_s);
    addFileDocument(2, u"far.doc"_s, u"BUH2"_s);
    startEditingOn(u"BUH1"_s, administrator ? "[ADMIN]\r\nIAmAdmin=1\r\n" : "");
    // Makes sure the ini text really produced the role. Otherwise the administrator run would fail
    // later with a misleading message about prompts.
    ASSERT_EQ(state().IsComputerAdministrator > 0, administrator);
    put(folderOf(u"GLAV"_s) + u"common.doc"_s, "common original");
    put(folderOf(u"BUH2"_s) + u"far.doc"_s, "far original");
    put(workFolder() + u"common.doc"_s, "my copy");
    put(workFolder() + u"far.doc"_s, "my far copy");

    select(1);
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    triggerAction(u"N19"_s);
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"common.doc"_s), "my copy");
    // Exactly one network folder was asked for, the common one, and the next check shows that its
    // letter was released after the copy.
    EXPECT_EQ(m_resolver->resolved, QStringList{u"GLAV/VELTREG"_s});
    EXPECT_TRUE(noLetterConnected());

    select(2);
    // Both records are emptied between the documents, so the list of folders and the last box
    // below belong to document 2 alone.
    m_resolver->resolved.clear();
    prompter.clearRecord();
    if (administrator) {
        prompter.expectConfirm(kFirstQuestion, true);
        prompter.expectConfirm(kLastQuestion, true);
    } else {
        prompter.expectError(u"В ЧУЖУЮ (не общую) папку Вам переносить НЕЛЬЗЯ !"_s);
    }
    triggerAction(u"N19"_s);
    EXPECT_EQ(contentOf(folderOf(u"BUH2"_s) + u"far.doc"_s), administrator ? "my far copy" : "far original");
    // For an ordinary computer the list stays empty: the refusal comes before the network folder
    // is asked for, not after a connection has been made.
    EXPECT_EQ(m_resolver->resolved, administrator ? QStringList{u"BUH2/VELTREG"_s} : QStringList{});
    if (!administrator) {
        EXPECT_EQ(prompter.boxes().last().sound, u"badusr.wav"_s);
    }
    EXPECT_TRUE(noLetterConnected());
}

INSTANTIATE_TEST_SUITE_P(Computers, WriteBackElsewhere, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in the test output in place of
                             // indexes.
                             return std::string(info.param ? "Administrator" : "Ordinary");
                         });

TEST_F(Originals, WriteBackElsewhereNeedsTheCentralComputersName)
{
    addFileDocument(1, u"far.doc"_s, u"BUH2"_s);
    startEditingOn(u"BUH1"_s);
    // The field is emptied after the start, so the form runs with an own name but no central one.
    // For a document of BUH2 it then cannot be told whether the folder is the common one, and the
    // command stops before resolving anything.
    form().EditNameGlobalCOMP->clear();
    put(workFolder() + u"far.doc"_s, "copy");
    prompter.expectError(u"Не задано имя ЦЕНТРАЛЬНОГО Компьютера !"_s);
    triggerAction(u"N19"_s);
    EXPECT_TRUE(m_resolver->resolved.isEmpty());
}

// The disk fills up in the middle of writing the new original.
TEST_F(Originals, WriteBackFailingOnAFullDiskLeavesTheOriginalWhole)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s);
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "old original");
    // Far larger than the limit, which leaves room for the database's own writes (the version's row).
    put(workFolder() + u"plan.doc"_s, QByteArray(8 * kFileLimit, 'n'));

    // Both questions are answered with yes, so the command really reaches the copying; the third
    // box is the failure under test.
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    prompter.expectError(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(workFolder() + u"plan.doc"_s));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error instead, and that is how a full disk looks to the program.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down. An ordinary process may raise it again up to the unchanged
    // hard limit, which the restoring call after the command relies on; the limit holds for the
    // whole process and would otherwise hit the tests that follow.
    small.rlim_cur = kFileLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    form().N19Click();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The former handler returns only after the limit has been lifted, so no write in between can
    // end the process.
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "old original");
    // The listing shows folders too, so this rules out both a half-written file and a leftover
    // folder of versions: a failure the program lives to see is cleaned up completely.
    EXPECT_EQ(filesIn(folderOf(u"GLAV"_s)), QStringList{u"plan.doc"_s}) << "nothing is left beside it";
    EXPECT_TRUE(noLetterConnected());
}

// The program dies in the middle of writing the new original (the file size limit's signal ends it).
TEST_F(Originals, WriteBackKilledHalfWayLeavesTheOriginalWholeAndNothingBesideIt)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s);
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "old original");
    put(workFolder() + u"plan.doc"_s, QByteArray(8 * kFileLimit, 'n'));

    // The command runs in a child process, because the signal is meant to end it. The child works
    // on its own copy of the memory, so the answers queued there leave none waiting in the parent,
    // while the files it touches are the same ones the parent inspects afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prompter.expectConfirm(kFirstQuestion, true);
        prompter.expectConfirm(kLastQuestion, true);
        // Sets the default action explicitly, since an ignored signal would be inherited through
        // fork and the write would then merely fail, as in the test before.
        std::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limit are both 2 MiB, against a copy of 16 MiB. The child never needs the
        // old limit back.
        const rlimit small{kFileLimit, kFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Not expected to return. If it does, _exit ends the child without running destructors or
        // exit handlers that belong to the parent's fixture, and the status then shows a normal
        // exit.
        form().N19Click();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Without this check a child that finished or failed in some other way could pass the checks
    // on the folder without having been cut off in the middle of the copy.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write-back was not killed";
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "old original");
    // The folder of versions, made before the copy, holds no version of a write that never ended.
    EXPECT_EQ(filesIn(folderOf(u"GLAV"_s)), (QStringList{kVersionsFolder, u"plan.doc"_s}))
        << "nothing is left beside it";
    // An ended process cannot tidy up, so unlike after a failed write the folder of versions
    // remains, but it must be empty.
    EXPECT_TRUE(filesIn(folderOf(u"GLAV"_s) + kVersionsFolder).isEmpty());
}

// The two commands that change the row, on both engines.
class OriginalsOnBoth : public Originals, public ::testing::WithParamInterface<Backend>
{
protected:
    // Hands the parameter to the scenario, so that each test of this class runs once on SQLite and
    // once on PostgreSQL.
    Backend backend() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Backends, OriginalsOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

TEST_P(OriginalsOnBoth, MoveToTheCommonFolderCopiesRepointsTheRowAndRemovesTheOwnFile)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s, "VDisk=X\r\n");
    put(registrationFolder() + u"plan.doc"_s, "original");
    ASSERT_EQ(form().documentLocation(), DocumentLocation::Own);

    // A no must leave everything as it was: the file stays and not even the network folder is
    // asked for. The list of folders further down therefore has one entry, although the command
    // ran twice.
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, false);
    triggerAction(u"N36"_s);
    EXPECT_TRUE(QFileInfo::exists(registrationFolder() + u"plan.doc"_s));
    EXPECT_TRUE(m_resolver->resolved.isEmpty());

    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    triggerAction(u"N36"_s);
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "original");
    EXPECT_FALSE(QFileInfo::exists(registrationFolder() + u"plan.doc"_s));
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"GLAV"_s);
    EXPECT_EQ(m_resolver->resolved, QStringList{u"GLAV/VELTREG"_s});
    EXPECT_TRUE(noLetterConnected());
    // The location was Own before the command. The row is not selected again in between, so the
    // form itself has to work out the place anew after repointing it.
    EXPECT_EQ(form().documentLocation(), DocumentLocation::Common);
    EXPECT_EQ(prompter.busyDepth(), 0);
}

TEST_F(Originals, MoveToTheCommonFolderRefusals)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    addFileDocument(2, u"far.doc"_s, u"BUH2"_s);
    addFileDocument(3, u"secret.doc"_s, u"GLAV"_s, 7);
    startEditingOn(u"GLAV"_s);
    put(registrationFolder() + u"plan.doc"_s, "original");
    put(registrationFolder() + u"secret.doc"_s, "original");
    put(folderOf(u"BUH2"_s) + u"far.doc"_s, "far");

    struct Case
    {
        int code;
        bool error;
        QString text;
    };
    // This computer is the central one, so the rule about the central computer would fit all three
    // rows. The different answers show the order of the checks: access first (row 3), then the
    // file in the own folder (row 2), and only then the computer names (row 1).
    const Case cases[] = {
        {1, true, u"Бестлочь! Ваш Компьютер и есть ЦЕНТРАЛЬНЫЙ !  А Ваша папка и есть ОБЩАЯ !"_s},
        // Not in this computer's folder, whatever NETCOMPREG says.
        {2, true, u"Файл : \"%1\"  в Вашей папке НЕ найден !"_s.arg(registrationFolder() + u"far.doc"_s)},
        {3, false, kPrivate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        select(c.code);
        c.error ? prompter.expectError(c.text) : prompter.expectMessage(c.text);
        triggerAction(u"N36"_s);
        prompter.verifyAllAnswered();
    }
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"GLAV"_s);
    EXPECT_TRUE(QFileInfo::exists(registrationFolder() + u"plan.doc"_s));
    EXPECT_TRUE(m_resolver->resolved.isEmpty());

    triggerAction(u"N5"_s);
    select(1);
    prompter.expectMessage(kEditFirst);
    triggerAction(u"N36"_s);
}

TEST_F(Originals, MoveWhenTheCommonFolderHoldsTheNameDoesNothingAndShowsNothing)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "mine");
    // The common folder already has a different file of that name. It must not be overwritten, so
    // the move ends after the yes with the row and both files unchanged.
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "somebody else's");
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    triggerAction(u"N36"_s);
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "somebody else's");
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "mine");
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // The one box is the question itself; no error follows it.
    EXPECT_EQ(prompter.boxes().size(), 1);
    EXPECT_TRUE(noLetterConnected());
}

TEST_F(Originals, AMovedFileThatCannotLeaveTheOwnFolderIsReportedWithTheRowRepointed)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "original");
    // The file stays readable, so the copy succeeds and only the removal is refused. On Linux
    // deleting depends on the rights of the folder and not of the file, so the refusal comes from
    // the program respecting the read-only mark.
    ASSERT_EQ(::chmod(QFile::encodeName(registrationFolder() + u"plan.doc"_s).constData(), 0444), 0);
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    prompter.expectError(u"Документ скопирован в ОБЩУЮ папку, но удалить его из Вашей - не получилось !"_s);
    triggerAction(u"N36"_s);
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "original");
    EXPECT_TRUE(QFileInfo::exists(registrationFolder() + u"plan.doc"_s));
    // The row is not turned back: the common folder holds a complete copy by now, and the file
    // left in the own folder is only a surplus.
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"GLAV"_s);
}

// An error on the way out still gives the letter back; the copy made for a row that could not be
// saved is taken back, so the move can be tried again.
TEST_F(Originals, AMoveWhoseRowCannotBeSavedTakesTheCopyBackAndFreesTheLetter)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "original");
    // Throws at the moment the changed row is about to be saved, which is after the file has been
    // copied and before the own one is removed.
    form().TableDoc->beforePost = [](TTable&) { throw EMyInvalid(u"Запись не годится"_s); };
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    prompter.expectError(u"Запись не годится"_s);
    triggerAction(u"N36"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "original");
    EXPECT_TRUE(filesIn(folderOf(u"GLAV"_s)).isEmpty());
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // Proves that the move got as far as the network folder, so the empty folder above means a
    // copy taken back and not one never made.
    EXPECT_EQ(m_resolver->resolved, QStringList{u"GLAV/VELTREG"_s});
    EXPECT_TRUE(noLetterConnected());
    EXPECT_EQ(prompter.busyDepth(), 0);
    // Drops the edit that the failed post left open, so that it does not reach the end of the
    // test.
    form().TableDoc->cancel();
}

TEST_P(OriginalsOnBoth, AnotherFileFromOutsideIsCopiedInAndTheOldOriginalGoes)
{
    addFileDocument(1, u"old.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"old.doc"_s, "old");
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(u"Новый план.doc"_s), "new");
    // A working copy already lies under the new name while the row still names old.doc, so the
    // panel must say Absent now and Present once the row has changed.
    put(workFolder() + u"Новый план.doc"_s, "a copy fetched before");
    // The files were laid out after the form had started, so the panel is brought up to date by
    // hand before its first state is checked.
    form().DisplayDocumentLocation();
    ASSERT_EQ(form().copyPresence(), CopyPresence::Absent);
    // The clock is set to 09:30, but DATEREG is expected at 00:00 of 15 January 2027: the command
    // stores the day without the time.
    clock.set(QDateTime(QDate(2027, 1, 15), QTime(9, 30, 0)));

    prompter.expectOpenFile(elsewhere.filePath(u"Новый план.doc"_s));
    triggerAction(u"N29"_s);
    EXPECT_EQ(filesIn(registrationFolder()), (QStringList{kVersionsFolder, u"Новый план.doc"_s}));
    EXPECT_EQ(contentOf(registrationFolder() + u"Новый план.doc"_s), "new");
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(u"Новый план.doc"_s))) << "the chosen file stays";
    EXPECT_EQ(column(1, u"NAMEFILE"_s).toString(), u"Новый план.doc"_s);
    // Only the file changes; the document keeps its title, even though the new file has another
    // name.
    EXPECT_EQ(column(1, u"NAMEDOC"_s).toString(), u"Документ 1"_s);
    EXPECT_EQ(column(1, u"CREATOR"_s).toString(), u"Петров"_s);
    EXPECT_EQ(form().TableDoc->fieldByName(u"DATEREG"_s).asDateTime(), QDateTime(QDate(2027, 1, 15), QTime(0, 0)));
    EXPECT_EQ(column(1, u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // The only box is the file dialog. The chosen name is not taken in the folder, so no question
    // about overwriting comes up.
    EXPECT_EQ(prompter.boxes().size(), 1);
    EXPECT_EQ(prompter.boxes().first().caption, u"Регистрация файла в системе"_s);
    EXPECT_EQ(form().copyPresence(), CopyPresence::Present) << "the panel follows the new file name";
}

TEST_F(Originals, AnotherFileAlreadyInTheRegistrationFolderIsNotCopied)
{
    addFileDocument(1, u"old.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"old.doc"_s, "old");
    put(registrationFolder() + u"other.doc"_s, "other");
    // The folder spelled another way is still the registration folder.
    prompter.expectOpenFile(programFolder() + u"./VELTREG/other.doc"_s);
    triggerAction(u"N29"_s);
    // The chosen file stays in its place and only old.doc has gone from the listing. No question
    // was queued either: a file already in the folder is not treated as one that would overwrite
    // itself.
    EXPECT_EQ(filesIn(registrationFolder()), (QStringList{kVersionsFolder, u"other.doc"_s}));
    EXPECT_EQ(column(1, u"NAMEFILE"_s).toString(), u"other.doc"_s);
}

TEST_F(Originals, AnotherFileOfTheSameNameReplacesTheOriginalOnlyAfterTheQuestion)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "old");
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(u"plan.doc"_s), "new");
    const QString question = u"Такой файл уже зарегистрирован в Вашей регистрационной папке. Перезаписать его ?"_s;

    prompter.expectOpenFile(elsewhere.filePath(u"plan.doc"_s));
    prompter.expectConfirm(question, false);
    triggerAction(u"N29"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "old");

    prompter.expectOpenFile(elsewhere.filePath(u"plan.doc"_s));
    prompter.expectConfirm(question, true);
    triggerAction(u"N29"_s);
    // Old and new original share one name here. Removing the old one by name, as is done when the
    // names differ, would delete the file just copied in, hence the check of the content and not
    // only of the row.
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "new") << "replaced, not deleted afterwards";
    EXPECT_EQ(column(1, u"NAMEFILE"_s).toString(), u"plan.doc"_s);
}

TEST_F(Originals, AnotherFileIsRefusedWhenTheRegisterCouldNotHoldItOrItIsNotThere)
{
    addFileDocument(1, u"old.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"far.doc"_s, u"BUH2"_s);
    addFileDocument(3, u"secret.doc"_s, u"BUH1"_s, 7);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"old.doc"_s, "old");
    QTemporaryDir elsewhere;
    const QString emoji = u"план 😀.doc"_s;
    const QString blank = u"план.doc "_s;
    const QString newline = u"две\nстроки.doc"_s;
    // These three files really exist, so their refusals can come only from the name; the missing
    // file is a case of its own below.
    put(elsewhere.filePath(emoji), "x");
    put(elsewhere.filePath(blank), "x");
    put(elsewhere.filePath(newline), "x");

    select(1);
    prompter.expectOpenFile(elsewhere.filePath(u"нет такого.doc"_s));
    prompter.expectError(u"Файл : \"%1\"  НЕ найден !!!"_s.arg(elsewhere.filePath(u"нет такого.doc"_s)));
    triggerAction(u"N29"_s);
    EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    for (const QString& name : {emoji, blank, newline}) {
        prompter.expectOpenFile(elsewhere.filePath(name));
        // The expected text comes from the rule itself. This test shows only that the command asks
        // the rule and displays its answer; the wording is checked in the tests of the rules.
        prompter.expectError(*chosenFileNameRefusal(name));
        triggerAction(u"N29"_s);
    }
    // Stands for a dialog closed without a choice, after which the command ends with no further
    // box.
    prompter.expectOpenFile(std::nullopt);
    triggerAction(u"N29"_s);

    // No file dialog is queued for documents 2 and 3: a document on another computer and a private
    // one are refused before the user is asked to pick anything.
    select(2);
    prompter.expectMessage(u"Это НЕ на Вашем Компьютере. Поэтому делайте ЭТО вручную, если желаете !"_s);
    triggerAction(u"N29"_s);
    select(3);
    prompter.expectMessage(kPrivate);
    triggerAction(u"N29"_s);

    // After all the refusals the folder holds just the old file, without even a folder of
    // versions.
    EXPECT_EQ(filesIn(registrationFolder()), QStringList{u"old.doc"_s});
    EXPECT_EQ(column(1, u"NAMEFILE"_s).toString(), u"old.doc"_s);

    // The private document 3 is still selected, yet the answer is kEditFirst, so the editing check
    // comes before the one for access.
    triggerAction(u"N5"_s);
    prompter.expectMessage(kEditFirst);
    triggerAction(u"N29"_s);
}

// The row names the new file before the old original is removed: a post that fails leaves the
// document with the file it had.
TEST_F(Originals, AnotherFileWhosePostFailsKeepsTheOldOriginal)
{
    addFileDocument(1, u"old.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"old.doc"_s, "old");
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(u"new.doc"_s), "new");
    // Fails the post for every row of the table from here on, so the command breaks off before the
    // old original would be removed.
    form().TableDoc->beforePost = [](TTable&) { throw EMyInvalid(u"Запись не годится"_s); };

    prompter.expectOpenFile(elsewhere.filePath(u"new.doc"_s));
    prompter.expectError(u"Запись не годится"_s);
    triggerAction(u"N29"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"old.doc"_s), "old");
    EXPECT_EQ(column(1, u"NAMEFILE"_s).toString(), u"old.doc"_s);
    // Closes the edit left open by the failed post.
    form().TableDoc->cancel();
}

} // namespace
} // namespace velt_test
