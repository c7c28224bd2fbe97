#pragma once

// Scenarios of the classifier, the document list and the location panel: a small register and a
// start on a chosen position, with the moves a user makes in the grids.

#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/harness.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace velt_test {

class DocumentsScenario : public ScenarioTest
{
protected:
    // VELT.INI with this computer's name and the start position, then a login of an ordinary user.
    void startAt(int section, const QString& group, const QString& subgroup, const QString& document,
                 const QString& computer = QStringLiteral("BUH1"))
    {
        writeIni(QByteArray("[SELF]\r\nNameComp=") + computer.toLatin1() +
                 "\r\n[WORK]\r\nCodeTopStart=" + QByteArray::number(section) + "\r\nidGrpStart=" + group.toLatin1() +
                 "\r\nidSGrpStart=" + subgroup.toLatin1() + "\r\nidDocStart=" + document.toLatin1() + "\r\n");
        addUser(QStringLiteral("Петров"), QStringLiteral("pw"), 0);
        startAs(QStringLiteral("Петров"), QStringLiteral("pw"));
    }

    void setCentralComputer(const QString& name)
    {
        insertRow(QStringLiteral("MYSYSINFO"),
                  {{QStringLiteral("NAMEITEM0"), QStringLiteral("GLOBALCOMP")}, {QStringLiteral("VALUE0"), name}});
    }

    static int code(TTable* table)
    {
        return table->hasCurrentRow() ? table->fieldByName(QStringLiteral("CODE")).asInteger() : 0;
    }
    static QString text(TTable* table, const QString& field)
    {
        return table->hasCurrentRow() ? table->fieldByName(field).asString() : QString();
    }
    QString currentDocument() { return text(form().TableDoc, QStringLiteral("IDTHISFULL")); }

    // The user clicks a row of a grid.
    static void choose(DBGrid* grid, int row) { grid->tableModel()->setCurrentRow(row); }

    // The column values of a grid's rows, top to bottom.
    static QStringList columnOf(DBGrid* grid, const QString& field)
    {
        TTableModel* model = grid->tableModel();
        const int column = model->columnOf(field);
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, column).data().toString();
        return out;
    }

    void writeFile(const QString& path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
    }
};

} // namespace velt_test
