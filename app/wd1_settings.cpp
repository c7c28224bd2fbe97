#include "app/prompter.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "util/__Str.h"
#include "util/__Types.h"
#include "util/inifile.h"
#include "util/installsettings.h"
#include "util/secrets.h"

#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// The first three are section names of the ini file.
const QString kSelf = u"SELF"_s;
const QString kWork = u"WORK"_s;
const QString kAdmin = u"ADMIN"_s;
// These three are the NAMEITEM0 keys of MYSYSINFO rows; the value of each lies in VALUE0. A
// changed key would no longer find the existing row, and ReadSystemSettings would go on to add
// another.
const QString kGlobalComp = u"GLOBALCOMP"_s;
const QString kAdminNow = u"ADMINNOW"_s;
const QString kNetPassword = u"NETPSWVELT"_s;
const QString kCareful = u"Будьте ВНИМАТЕЛЬНЫ !"_s;
const QString kReallyDoIt = u"Вы действительно желаете ЭТО сделать ?"_s;
const QString kNotAdministrator = u"Ну-ну, не так быстро! Вы же не Администратор !"_s;

// A closed table or an empty list gives an empty string, so the caller can save a position without
// checking the table first.
QString fieldText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

// Leaves the table open on the index by which findKey looks up an item's name; the caller closes
// it. The table is closed before its name and index are set, so a call is good whether it was open
// or not.
void openSystemTable(TTable& table)
{
    table.close();
    table.setTableName(u"MYSYSINFO"_s);
    table.setIndexName(u"MYSYSINFO_NAMEITEM0"_s);
    table.open();
}

} // namespace

void TForm1::ReadLocalSettings()
{
    // Defaults come first, so nothing from an earlier read remains in the boxes or in m_state.
    EditNameComp->clear();
    CBVDisk->setCurrentText(u"Z"_s);
    m_state.CodeTopStart = 0;
    m_state.idGrpStart.clear();
    m_state.idSGrpStart.clear();
    m_state.idDocStart.clear();
    m_state.IsComputerAdministrator = 0;

    IniFile ini(m_state.ProgramFolder + u"VELT.INI"_s);
    ini.load(); // an unreadable file reads as a missing one
    EditNameComp->setText(UpperCasedCyr(TrimmedBlanks(ini.readString(kSelf, u"NameComp"_s, QString()))));
    CBVDisk->setCurrentText(ini.readString(kSelf, u"VDisk"_s, u"Z"_s));
    m_state.CodeTopStart = ini.readInteger(kWork, u"CodeTopStart"_s, 0);
    m_state.idGrpStart = ini.readString(kWork, u"idGrpStart"_s, QString());
    m_state.idSGrpStart = ini.readString(kWork, u"idSGrpStart"_s, QString());
    m_state.idDocStart = ini.readString(kWork, u"idDocStart"_s, QString());
    m_state.IsComputerAdministrator = ini.readInteger(kAdmin, u"IAmAdmin"_s, 0);
}

void TForm1::WriteLocalSettings()
{
    const QString top = fieldText(*TableTop, u"CODE"_s);
    // An empty text means no current row, and the field is not read then: 0 is saved, the same
    // value ReadLocalSettings takes as its default.
    m_state.CodeTopStart = top.isEmpty() ? 0 : TableTop->fieldByName(u"CODE"_s).asInteger();
    m_state.idGrpStart = fieldText(*TableGrp, u"IDTHIS"_s);
    m_state.idSGrpStart = fieldText(*TableSGrp, u"IDTHIS"_s);
    m_state.idDocStart = fieldText(*TableDoc, u"IDTHISFULL"_s);

    IniFile ini(m_state.ProgramFolder + u"VELT.INI"_s);
    // The existing content is loaded before the writes, so that saving starts from it and not from
    // an empty file.
    ini.load();
    ini.writeString(kSelf, u"NameComp"_s, UpperCasedCyr(TrimmedBlanks(EditNameComp->text())));
    const QString disk = UpperCasedCyr(TrimmedBlanks(CBVDisk->currentText()));
    // Only the first character is kept: "z:" is saved as "Z". A blank box falls back to "Z", the
    // default used on reading.
    ini.writeString(kSelf, u"VDisk"_s, disk.isEmpty() ? u"Z"_s : disk.left(1));
    ini.writeInteger(kWork, u"CodeTopStart"_s, m_state.CodeTopStart);
    ini.writeString(kWork, u"idGrpStart"_s, m_state.idGrpStart);
    ini.writeString(kWork, u"idSGrpStart"_s, m_state.idSGrpStart);
    ini.writeString(kWork, u"idDocStart"_s, m_state.idDocStart);
    ini.writeInteger(kAdmin, u"IAmAdmin"_s, m_state.IsComputerAdministrator);
    ini.save(); // errors of the file system are not reported
}

// An empty result means that there is nothing to store; callers test for it before they touch the
// row.
QString TForm1::storedSharePassword(const QString& plain) const
{
    // Kept in the database encrypted with the installation's key; without a key nothing is
    // stored rather than the password in the clear.
    if (m_settings.secretKey.size() != kSecretKeySize)
        return QString();
    return EncryptSecret(m_settings.secretKey, plain);
}

void TForm1::ReadSystemSettings()
{
    EditNameAdmin->clear();
    EditNameComp->setText(UpperCasedCyr(TrimmedBlanks(EditNameComp->text())));
    openSystemTable(*TableSys);
    TField& value = TableSys->fieldByName(u"VALUE0"_s);

    if (!TableSys->findKey(kGlobalComp)) {
        TableSys->append();
        TableSys->fieldByName(u"NAMEITEM0"_s).setAsString(kGlobalComp);
        TableSys->fieldByName(u"VALUE0"_s).setAsString(EditNameComp->text());
        TableSys->post();
    } else if (TrimmedBlanks(value.asString()).isEmpty()) {
        TableSys->edit();
        TableSys->fieldByName(u"VALUE0"_s).setAsString(EditNameComp->text());
        TableSys->post();
    }
    if (TableSys->findKey(kGlobalComp))
        EditNameGlobalCOMP->setText(TableSys->fieldByName(u"VALUE0"_s).asString());

    if (!TableSys->findKey(kAdminNow)) {
        TableSys->append();
        TableSys->fieldByName(u"NAMEITEM0"_s).setAsString(kAdminNow);
        TableSys->fieldByName(u"VALUE0"_s).setAsString(QString());
        TableSys->post();
    }
    if (TableSys->findKey(kAdminNow)) {
        if (m_state.IsComputerAdministrator > 0) {
            TableSys->edit();
            TableSys->fieldByName(u"VALUE0"_s).setAsString(EditNameComp->text());
            TableSys->post();
        }
        EditNameAdmin->setText(TableSys->fieldByName(u"VALUE0"_s).asString());
    }

    if (!TableSys->findKey(kNetPassword)) {
        // Without the installation's key the item waits for a start that can store it; an empty
        // item would replace the initial password for good.
        const QString initial = storedSharePassword(m_settings.initialSharePassword);
        if (!initial.isEmpty()) {
            TableSys->append();
            TableSys->fieldByName(u"NAMEITEM0"_s).setAsString(kNetPassword);
            TableSys->fieldByName(u"VALUE0"_s).setAsString(initial);
            TableSys->post();
        }
    }
    if (TableSys->findKey(kNetPassword)) {
        const QString stored = TableSys->fieldByName(u"VALUE0"_s).asString();
        if (LooksLikeEncryptedSecret(stored)) {
            // A value that this installation's key does not open leaves the password as it was.
            if (const std::optional<QString> plain = DecryptSecret(m_settings.secretKey, stored))
                m_state.SharePassword = *plain;
        } else {
            m_state.SharePassword = stored;
            const QString encrypted = storedSharePassword(stored);
            if (!stored.isEmpty() && !encrypted.isEmpty()) {
                TableSys->edit();
                TableSys->fieldByName(u"VALUE0"_s).setAsString(encrypted);
                TableSys->post();
            }
        }
    }
    TableSys->close();
    showVersionsKept();
}

void TForm1::SpeedButton1Click()
{
    if (m_state.IsComputerAdministrator <= 0) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(kNotAdministrator);
        return;
    }
    PlayEventSound(u"Yes.wav"_s);
    // Read first, so that the input box proposes the name now in the table and the GLOBALCOMP row
    // exists for the edit below.
    ReadSystemSettings();
    if (m_env.prompter.confirm(kReallyDoIt)) {
        PlayEventSound(u"ooo.wav"_s);
        const std::optional<QString> typed = m_env.prompter.inputBox(kCareful, u"Введите Имя Центрального Компьютера"_s,
                                                                     EditNameGlobalCOMP->text(), false);
        if (typed) {
            // Blanks alone become an empty name; the closing ReadSystemSettings finds the row
            // blank and puts this computer's name in it.
            const QString name = UpperCasedCyr(TrimmedBlanks(*typed));
            openSystemTable(*TableSys);
            if (TableSys->findKey(kGlobalComp)) {
                TableSys->edit();
                TableSys->fieldByName(u"VALUE0"_s).setAsString(name);
                TableSys->post();
            }
            TableSys->close();
            EditNameGlobalCOMP->setText(name);
        }
    }
    // Runs after a refusal or a cancelled input as well.
    ReadSystemSettings();
}

void TForm1::SpeedButton12Click()
{
    if (m_state.IsComputerAdministrator <= 0) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(kNotAdministrator);
        return;
    }
    // Both flags must be above zero here, while the central computer's name needs only the first.
    if (m_state.IsSystemAdministrator <= 0) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"Ну-ну, не так быстро! Вы же не Сист.Администратор сейчас !"_s);
        return;
    }
    PlayEventSound(u"Yes.wav"_s);
    ReadSystemSettings();
    if (m_env.prompter.confirm(kReallyDoIt)) {
        PlayEventSound(u"ooo.wav"_s);
        const std::optional<QString> typed = m_env.prompter.inputBox(
            kCareful, u"Введите Пароль доступа ко всем регистрационным папкам"_s, QString(), true);
        if (typed) {
            // Trimmed like the names, but the letter case is kept.
            const QString password = TrimmedBlanks(*typed);
            // A longer password could not be handed to a connection, and its encrypted form would
            // no longer fit the column whole.
            const QString stored = password.size() > kMaxPasswordLength ? QString() : storedSharePassword(password);
            // The length is tested again because an empty stored value has two causes, and each
            // needs its own message. A password of exactly kMaxPasswordLength characters passes.
            if (password.size() > kMaxPasswordLength) {
                m_env.prompter.errorBox(u"Пароль не сохранен: он длиннее %1 символов."_s.arg(kMaxPasswordLength));
            } else if (stored.isEmpty()) {
                m_env.prompter.errorBox(u"Пароль не сохранен: в настройках установки (velt.conf) нет ключа "
                                        "шифрования. Задайте его командой velt-admin init."_s);
            } else {
                openSystemTable(*TableSys);
                if (TableSys->findKey(kNetPassword)) {
                    TableSys->edit();
                    TableSys->fieldByName(u"VALUE0"_s).setAsString(stored);
                    TableSys->post();
                }
                TableSys->close();
                // m_state keeps the plain text, while the row holds the encrypted form.
                m_state.SharePassword = password;
            }
        }
    }
    ReadSystemSettings();
}
