/*
 * Runs the program's start and close against prepared settings files and MYSYSINFO rows, then
 * checks what the form shows and what is written back. The local tests compare VELT.INI byte for
 * byte with stored samples or look for the lines that matter. The system tests read the shared
 * items back from the database and decrypt the share password to compare it. The settings file and
 * the rows have to be in place before the form starts, because the start reads them.
 */
#include "db/ttable.h"
#include "tests/app/harness.h"
#include "util/__Str.h"
#include "util/secrets.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

const QString kRefusal = u"В упор Вас не знаю. Да и знать, пожалуй, не желаю !"_s;
const QString kReally = u"Вы действительно желаете ЭТО сделать ?"_s;

// Reads the expected VELT.INI from the sample folder of that name, as raw bytes, so line ends and
// encoding count in the comparison. If it can't be opened, the test is marked failed and goes on
// with empty content.
QByteArray golden(const char* name)
{
    QFile file(QStringLiteral(VELT_TEST_DATA "/") + QString::fromLatin1(name) + u"/VELT.INI"_s);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class LocalSettings : public ScenarioTest
{
protected:
    // The shortest run that still writes the settings file: the login is refused by the user, the
    // refusal message follows and the form closes. No user row is needed.
    void cancelLogin()
    {
        createForm();
        prompter.expectLoginCancel();
        prompter.expectMessage(kRefusal);
        tick();
        ASSERT_TRUE(form().closed());
    }

    // Section 1 has no groups, and both documents lie in subgroup 2 of group 3 in section 2. A
    // start on the first rows therefore shows no document, which tells it apart from a restored
    // position.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addSection(2, u"Бухгалтерия"_s);
        addGroup(2, 3, u"Отчеты"_s);
        addGroup(2, 4, u"Счета"_s);
        addSubgroup(2, 3, 1, u"Квартальные"_s);
        addSubgroup(2, 3, 2, u"Годовые"_s);
        addDocument(2, 3, 2, 5, u"Отчет 2025"_s);
        addDocument(2, 3, 2, 6, u"Отчет 2026"_s);
        addUser(u"clerk"_s, u"pw"_s, 0);
    }
};

TEST_F(LocalSettings, MissingFileIsCreatedInTheFixedOrder)
{
    ASSERT_FALSE(iniExists());
    cancelLogin();
    EXPECT_EQ(readIni(), golden("fresh"));
}

TEST_F(LocalSettings, HandEditedFileIsNormalisedAndKeepsItsOwnLines)
{
    // namecomp in small letters with blanks, a drive typed as "y:", IAmAdmin=5, a comment.
    writeIni("[self]\r\nnamecomp=  \xE1\xF3\xF5 3 \r\nvdisk=y:\r\n[ADMIN]\r\nIAmAdmin=5\r\n; made by hand\r\n");
    createForm();
    prompter.expectLoginCancel();
    prompter.expectMessage(kRefusal);
    tick();
    // The three escaped bytes in the file are "бух" in Windows-1251. The name loses its outer
    // blanks and is put in capitals, while the drive below stays as typed.
    EXPECT_EQ(form().EditNameComp->text(), u"БУХ 3"_s);
    EXPECT_EQ(form().CBVDisk->currentText(), u"y:"_s);
    // The number is kept as read, not reduced to 0 or 1.
    EXPECT_EQ(state().IsComputerAdministrator, 5);
    EXPECT_EQ(readIni(), golden("hand_edited"));
}

TEST_F(LocalSettings, EmptyDriveIsWrittenAsZ)
{
    writeIni("[SELF]\r\nNameComp=PC\r\nVDisk=\r\n");
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& form = startAs(u"clerk"_s, u"pw"_s);
    // A drive of blanks counts as empty, so closing writes VDisk=Z.
    form.CBVDisk->setCurrentText(u"  "_s);
    ASSERT_TRUE(closeForm());
    EXPECT_TRUE(readIni().startsWith("[SELF]\r\nNameComp=PC\r\nVDisk=Z\r\n"));
}

TEST_F(LocalSettings, StartPositionIsRestoredAndWrittenBack)
{
    addRegister();
    // Each id is the path of codes from the section down, four digits each and five for the
    // document: section 2, group 3, subgroup 2, document 6 give 0002:0003:0002:00006:. Document 6
    // is the second in its subgroup, so landing on the first row would be noticed.
    writeIni("[SELF]\r\nNameComp=buh1\r\n[WORK]\r\nCodeTopStart=2\r\nidGrpStart=0002:0003:\r\n"
             "idSGrpStart=0002:0003:0002:\r\nidDocStart=0002:0003:0002:00006:\r\n");
    TForm1& form = startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(form.TableTop->fieldByName(u"CODE"_s).asInteger(), 2);
    EXPECT_EQ(form.TableGrp->fieldByName(u"IDTHIS"_s).asString(), u"0002:0003:"_s);
    EXPECT_EQ(form.TableSGrp->fieldByName(u"IDTHIS"_s).asString(), u"0002:0003:0002:"_s);
    EXPECT_EQ(form.TableDoc->fieldByName(u"IDTHISFULL"_s).asString(), u"0002:0003:0002:00006:"_s);
    // The lists hold only the children of the current rows.
    EXPECT_EQ(form.TableGrp->recordCount(), 2);
    EXPECT_EQ(form.TableDoc->recordCount(), 2);
    ASSERT_TRUE(closeForm());
    EXPECT_EQ(readIni(), golden("restored_position"));
}

TEST_F(LocalSettings, StartPositionNamingMissingRowsFallsBackToTheFirstRows)
{
    addRegister();
    // Section 2 exists but group 9 does not. The start falls back to the section's first group, 3,
    // and its first subgroup, 1. That subgroup has no documents, so there is no current document
    // and closing writes an empty idDocStart.
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=2\r\nidGrpStart=0002:0009:\r\n"
             "idSGrpStart=0002:0009:0001:\r\nidDocStart=0002:0009:0001:00001:\r\n");
    TForm1& form = startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(form.TableTop->fieldByName(u"CODE"_s).asInteger(), 2);
    EXPECT_EQ(form.TableGrp->fieldByName(u"IDTHIS"_s).asString(), u"0002:0003:"_s);
    EXPECT_EQ(form.TableSGrp->fieldByName(u"IDTHIS"_s).asString(), u"0002:0003:0001:"_s);
    EXPECT_FALSE(form.TableDoc->hasCurrentRow());
    ASSERT_TRUE(closeForm());
    EXPECT_TRUE(readIni().contains("[WORK]\r\nCodeTopStart=2\r\nidGrpStart=0002:0003:\r\n"
                                   "idSGrpStart=0002:0003:0001:\r\nidDocStart=\r\n"));
}

TEST_F(LocalSettings, NoSettingsFileStartsOnTheFirstRows)
{
    addRegister();
    TForm1& form = startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(form.TableTop->fieldByName(u"CODE"_s).asInteger(), 1);
    EXPECT_EQ(form.TableGrp->recordCount(), 0) << "section 1 has no groups";
    EXPECT_FALSE(form.TableDoc->hasCurrentRow());
}

class SystemSettings : public ScenarioTest
{
protected:
    QString stored(const QString& item)
    {
        return valueOf(u"MYSYSINFO"_s, u"NAMEITEM0"_s, item, u"VALUE0"_s).toString();
    }
    // Writes a settings file with this computer's name and administrator number. Call it before
    // startAs.
    void computer(const char* name, int iAmAdmin)
    {
        writeIni(QByteArray("[SELF]\r\nNameComp=") + name + "\r\n[ADMIN]\r\nIAmAdmin=" + QByteArray::number(iAmAdmin) +
                 "\r\n");
    }
};

// The same lookup on the fixture that takes the database backend as its test parameter.
class SystemSettingsOnBoth : public ScenarioTestOnBoth
{
protected:
    QString stored(const QString& item)
    {
        return valueOf(u"MYSYSINFO"_s, u"NAMEITEM0"_s, item, u"VALUE0"_s).toString();
    }
};

TEST_P(SystemSettingsOnBoth, FirstStartCreatesTheThreeItemsWithTheShareSecretEncrypted)
{
    writeIni("[SELF]\r\nNameComp=buh1\r\n");
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& form = startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(rowsOf(u"MYSYSINFO"_s).size(), 3);
    EXPECT_EQ(stored(u"GLOBALCOMP"_s), u"BUH1"_s);
    // Blank because this settings file doesn't name the computer as the administrator's; compare
    // the test with IAmAdmin=1 below.
    EXPECT_EQ(stored(u"ADMINNOW"_s), QString());
    const QString secret = stored(u"NETPSWVELT"_s);
    EXPECT_FALSE(secret.contains(kInitialSharePassword));
    // The stored text is checked by decrypting it with the installation's key. DecryptSecret
    // returns an optional, so a result without a value fails the comparison too.
    EXPECT_EQ(DecryptSecret(settings().secretKey, secret), std::optional<QString>(kInitialSharePassword));
    EXPECT_EQ(state().SharePassword, kInitialSharePassword);
    EXPECT_EQ(form.EditNameGlobalCOMP->text(), u"BUH1"_s);
    EXPECT_EQ(form.EditNameAdmin->text(), QString());
    EXPECT_FALSE(form.TableSys->active());
}

// Runs each TEST_P of the fixture once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, SystemSettingsOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

TEST_F(SystemSettings, AdministratorsComputerIsRecordedAndABlankCentralComputerIsFilled)
{
    computer("boss", 1);
    // A value of three blanks is treated like a missing one and gets this computer's name.
    // ADMINNOW is replaced although it is filled, because IAmAdmin is 1.
    insertRow(u"MYSYSINFO"_s, {{u"NAMEITEM0"_s, u"GLOBALCOMP"_s}, {u"VALUE0"_s, u"   "_s}});
    insertRow(u"MYSYSINFO"_s, {{u"NAMEITEM0"_s, u"ADMINNOW"_s}, {u"VALUE0"_s, u"OLDBOSS"_s}});
    addUser(u"chief"_s, u"c"_s, 0);
    TForm1& form = startAs(u"chief"_s, u"c"_s);
    EXPECT_EQ(stored(u"GLOBALCOMP"_s), u"BOSS"_s);
    EXPECT_EQ(stored(u"ADMINNOW"_s), u"BOSS"_s);
    EXPECT_EQ(form.EditNameAdmin->text(), u"BOSS"_s);
}

TEST_F(SystemSettings, SharePasswordStoredInTheClearIsUsedAndEncrypted)
{
    computer("buh1", 0);
    // A share password in plain text: the start takes it as it is for the session and writes it
    // back encrypted, so the row changes while the password stays the same.
    insertRow(u"MYSYSINFO"_s, {{u"NAMEITEM0"_s, u"NETPSWVELT"_s}, {u"VALUE0"_s, u"OldShare"_s}});
    addUser(u"clerk"_s, u"pw"_s, 0);
    startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(state().SharePassword, u"OldShare"_s);
    const QString secret = stored(u"NETPSWVELT"_s);
    EXPECT_TRUE(LooksLikeEncryptedSecret(secret));
    EXPECT_EQ(DecryptSecret(settings().secretKey, secret), std::optional<QString>(u"OldShare"_s));
}

TEST_F(SystemSettings, OnlyTheAdministratorsComputerChangesTheCentralComputer)
{
    computer("buh1", 0);
    addUser(u"clerk"_s, u"pw"_s, 0);
    TForm1& form = startAs(u"clerk"_s, u"pw"_s);
    // The refusal is the one box expected: neither the confirmation nor the name input is reached.
    prompter.expectMessage(u"Ну-ну, не так быстро! Вы же не Администратор !"_s);
    form.SpeedButton1->click();
    EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    EXPECT_EQ(stored(u"GLOBALCOMP"_s), u"BUH1"_s);
}

TEST_F(SystemSettings, CentralComputerIsChangedInCapitalsAndAnEmptyNameBecomesThisComputer)
{
    computer("boss", 1);
    addUser(u"chief"_s, u"c"_s, 0);
    TForm1& form = startAs(u"chief"_s, u"c"_s);
    // The boxes are checked by index below, so those of the start have to be cleared first.
    prompter.clearRecord();
    prompter.expectConfirm(kReally, true);
    // Outer blanks are cut and the rest is put in capitals, so "  центр2 " is stored as "ЦЕНТР2".
    prompter.expectInput(u"Введите Имя Центрального Компьютера"_s, u"  центр2 "_s);
    form.SpeedButton1->click();
    EXPECT_EQ(prompter.boxes().at(0).sound, u"Yes.wav"_s);
    EXPECT_EQ(prompter.boxes().at(1).sound, u"ooo.wav"_s);
    EXPECT_EQ(prompter.lastInputCaption(), u"Будьте ВНИМАТЕЛЬНЫ !"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"BOSS"_s);
    EXPECT_FALSE(prompter.lastInputMasked());
    EXPECT_EQ(stored(u"GLOBALCOMP"_s), u"ЦЕНТР2"_s);
    EXPECT_EQ(form.EditNameGlobalCOMP->text(), u"ЦЕНТР2"_s);

    prompter.expectConfirm(kReally, true);
    // Nothing is left of this input after trimming, so the name of this computer, BOSS, is stored.
    prompter.expectInput(u"Введите Имя Центрального Компьютера"_s, u"   "_s);
    form.SpeedButton1->click();
    EXPECT_EQ(stored(u"GLOBALCOMP"_s), u"BOSS"_s);

    // Answering no ends the action before the input, so no input is queued.
    prompter.expectConfirm(kReally, false);
    form.SpeedButton1->click();
    EXPECT_EQ(stored(u"GLOBALCOMP"_s), u"BOSS"_s);
}

TEST_F(SystemSettings, SharePasswordNeedsTheSystemAdministratorAndIsStoredEncryptedAndTrimmed)
{
    computer("boss", 1);
    addUser(u"chief"_s, u"c"_s, 0);
    {
        // Being on the administrator's computer isn't enough here: chief is refused even with
        // IAmAdmin=1, and the change goes through after a login as SYSDBA.
        TForm1& form = startAs(u"chief"_s, u"c"_s);
        prompter.expectMessage(u"Ну-ну, не так быстро! Вы же не Сист.Администратор сейчас !"_s);
        form.SpeedButton12->click();
        EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
        closeForm();
    }
    TForm1& form = startAs(u"SYSDBA"_s, kAdminPassword);
    prompter.expectConfirm(kReally, true);
    // The outer blanks are cut, but those inside the password stay.
    prompter.expectInput(u"Введите Пароль доступа ко всем регистрационным папкам"_s, u"  New Share 7 "_s);
    form.SpeedButton12->click();
    EXPECT_TRUE(prompter.lastInputMasked());
    EXPECT_EQ(prompter.lastInputInitial(), QString()) << "the old password is never shown";
    EXPECT_EQ(state().SharePassword, u"New Share 7"_s);
    const QString secret = stored(u"NETPSWVELT"_s);
    EXPECT_FALSE(secret.contains(u"New Share"_s));
    EXPECT_EQ(DecryptSecret(settings().secretKey, secret), std::optional<QString>(u"New Share 7"_s));

    // Too long for a connection: refused whole, the stored one stays.
    prompter.expectConfirm(kReally, true);
    // One character over the limit of 64. The letter takes two bytes in UTF-8, but the limit in
    // the message is in characters.
    prompter.expectInput(u"Введите Пароль доступа ко всем регистрационным папкам"_s, QString(65, u'ж'));
    prompter.expectError(u"Пароль не сохранен: он длиннее 64 символов."_s);
    form.SpeedButton12->click();
    EXPECT_EQ(state().SharePassword, u"New Share 7"_s);
    EXPECT_EQ(DecryptSecret(settings().secretKey, stored(u"NETPSWVELT"_s)), std::optional<QString>(u"New Share 7"_s));
}

} // namespace
