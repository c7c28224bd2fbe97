#pragma once

// Scenarios of deleting documents and classifier entries: this computer BUH1 with its program
// folder, and the program folder of BUH2 whose registration folder is reached as \\BUH2\VELTREG
// through the folder-template share resolver.

#include "app/deleterules.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QFile>
#include <QTemporaryDir>

namespace velt_test {

class DeleteScenario : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        setUpBackend(backend());
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_computers.isValid());
        ASSERT_TRUE(QDir().mkpath(otherFolder()));
        useShareFolders(m_computers.path() + QStringLiteral("/{COMPUTER}/{SHARE}"));
    }

    virtual Backend backend() const { return Backend::SQLite; }

    // BUH2's registration folder, as its own program sees it.
    QString otherFolder() const { return m_computers.path() + QStringLiteral("/BUH2/VELTREG/"); }
    QString ownFolder() { return programFolder() + QStringLiteral("VELTREG/"); }

    // A document with its original: in this computer's registration folder for BUH1, in BUH2's
    // for BUH2, nowhere for any other computer.
    void addDocumentWithFile(int section, int group, int subgroup, int code,
                             const QString& computer = QStringLiteral("BUH1"))
    {
        const QString file = QStringLiteral("d%1-%2-%3-%4.txt").arg(section).arg(group).arg(subgroup).arg(code);
        addDocument(section, group, subgroup, code, QStringLiteral("Документ %1").arg(code), file, computer);
        if (computer == QStringLiteral("BUH1"))
            writeFile(ownFolder() + file);
        else if (computer == QStringLiteral("BUH2"))
            writeFile(otherFolder() + file);
    }
    QString fileOf(int section, int group, int subgroup, int code) const
    {
        return QStringLiteral("d%1-%2-%3-%4.txt").arg(section).arg(group).arg(subgroup).arg(code);
    }
    static void makeReadOnly(const QString& path)
    {
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser)) << path.toStdString();
    }
    static void makeWritable(const QString& path)
    {
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser))
            << path.toStdString();
    }

    // VELT.INI of BUH1 (the administrator's computer or not) on the given position, a login of an
    // ordinary user with full access, and editing switched on.
    void start(bool administrator, int section, const QString& group, const QString& subgroup,
               const QString& document = QString(), const QString& computer = QStringLiteral("BUH1"))
    {
        QByteArray ini = "[SELF]\r\nNameComp=" + computer.toUtf8() +
                         "\r\n[WORK]\r\nCodeTopStart=" + QByteArray::number(section) +
                         "\r\nidGrpStart=" + group.toLatin1() + "\r\nidSGrpStart=" + subgroup.toLatin1() +
                         "\r\nidDocStart=" + document.toLatin1() + "\r\n";
        if (administrator)
            ini += "[ADMIN]\r\nIAmAdmin=1\r\n";
        writeIni(ini);
        addUser(QStringLiteral("Петров"), QStringLiteral("pw"), 0);
        startAs(QStringLiteral("Петров"), QStringLiteral("pw"));
        triggerAction(QStringLiteral("N4"));
        ASSERT_TRUE(form().editingMode());
        prompter.clearRecord();
    }

    // The navigator's delete button; the grid's own question comes first (expectDeleteRecord).
    void pressDelete(DBNavigator* navigator) { navigator->click(DBNavigator::Delete); }

    void expectQuestions(ClassifierLevel level)
    {
        const DeleteQuestions& q = deleteQuestions(level);
        for (const QString* text : {&q.first, &q.second, &q.third})
            prompter.expectConfirm(*text, true);
    }

    // Entries and documents whose parent is gone.
    QStringList orphans()
    {
        QSet<int> sections;
        QSet<QString> groups, subgroups;
        for (const QVariantMap& row : rowsOf(QStringLiteral("LISTTOPIC")))
            sections << row.value(QStringLiteral("CODE")).toInt();
        for (const QVariantMap& row : rowsOf(QStringLiteral("LISTGROUP")))
            groups << row.value(QStringLiteral("IDTHIS")).toString();
        for (const QVariantMap& row : rowsOf(QStringLiteral("LISTSUBGROUP")))
            subgroups << row.value(QStringLiteral("IDTHIS")).toString();
        QStringList out;
        for (const QVariantMap& row : rowsOf(QStringLiteral("LISTGROUP")))
            if (!sections.contains(row.value(QStringLiteral("CODETOPIC")).toInt()))
                out << QStringLiteral("group ") + row.value(QStringLiteral("IDTHIS")).toString();
        for (const QVariantMap& row : rowsOf(QStringLiteral("LISTSUBGROUP")))
            if (!groups.contains(row.value(QStringLiteral("IDGROUP")).toString()))
                out << QStringLiteral("subgroup ") + row.value(QStringLiteral("IDTHIS")).toString();
        for (const QVariantMap& row : rowsOf(QStringLiteral("LISTDOC")))
            if (!subgroups.contains(row.value(QStringLiteral("IDSUBGROUP")).toString()))
                out << QStringLiteral("document ") + row.value(QStringLiteral("IDTHISFULL")).toString();
        return out;
    }

    QStringList idsOf(const QString& table, const QString& column)
    {
        QStringList out;
        for (const QVariantMap& row : rowsOf(table))
            out << row.value(column).toString();
        out.sort();
        return out;
    }
    QStringList documents() { return idsOf(QStringLiteral("LISTDOC"), QStringLiteral("IDTHISFULL")); }
    QStringList subgroups() { return idsOf(QStringLiteral("LISTSUBGROUP"), QStringLiteral("IDTHIS")); }
    QStringList groups() { return idsOf(QStringLiteral("LISTGROUP"), QStringLiteral("IDTHIS")); }

    void expectSwitchesOn()
    {
        EXPECT_TRUE(form().ConfirmGroupDelete);
        EXPECT_TRUE(form().ConfirmSubgroupDelete);
        EXPECT_TRUE(form().ConfirmDocumentDelete);
    }

    QTemporaryDir m_computers;
};

} // namespace velt_test
