#include "app/prompter.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Net.h"
#include "util/platform.h"
#include "util/platformreporter.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QTimer>

using namespace Qt::StringLiterals;

bool TForm1::FormCloseQuery()
{
    Timer1->stop();
    // A name still in a grid's cell editor belongs to the row's pending edit.
    for (DBGrid* grid : findChildren<DBGrid*>())
        grid->closeCellEditor(true);
    PostPendingEdits();
    stopDependability();
    setAcceptFiles(false);
    WriteLocalSettings();
    if (m_state.IsSystemAdministrator <= 0 && IBEventAlerter1->registered()) {
        IBEventAlerter1->unregisterEvents();
        if (IBEventAlerter1->registered()) {
            platformReporter().defaultBeep();
            m_env.prompter.errorBox(
                u"ВНИМАНИЕ! Неудачный отказ от регистрации компонента IBEventAlerter на сервере InterBase (Velt)"_s);
        }
    }
    if (m_presenceWritten) {
        // An error here (a lost connection) is shown, but must not keep the window from closing.
        Guarded([this] {
            TableUserNow->close();
            TableUserNow->open();
            if (TableUserNow->findKey(m_state.CurrentUserName))
                TableUserNow->deleteRecord();
        });
        TableUserNow->close();
        m_presenceWritten = false;
    }
    for (TTable* table : {TableDoc, TableSGrp, TableGrp, TableTop})
        table->close();
    closeRemainingTables();
    m_database.close();
    CloseExportFile();
    DisconnectNetworkDrive(CBVDisk->currentText());
    PlayEventSound(u"GoodBy.wav"_s);
    return true;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    m_closing = true;
    bool mayClose = false;
    // A pending row that cannot be saved keeps the window open, the greeting stopped.
    Guarded([this, &mayClose] { mayClose = FormCloseQuery(); });
    m_closing = false;
    if (!mayClose) {
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept();
}

void TForm1::closeRemainingTables()
{
    for (TTable* table : {TableChat, TableMail, TableUserNow, TableListUser, TableSys})
        table->close();
}
