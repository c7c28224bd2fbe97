// What the user is told when a statement fails: in Russian, with the database named, what to do,
// and the driver's own text kept under it. Only a real loss of the connection counts as one.
#include "db/components.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db_fixture.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

using ErrorWording = velt_test::DbTest;

// A second row with code 1 provokes an error on a healthy connection. The message must carry the
// place, the advice and the driver's text.
TEST_P(ErrorWording, AnOrdinaryErrorIsWordedWithThePlaceAndTheDriversTextAndIsNoLostConnection)
{
    exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Приказы')"_s);
    TTable top(db(), components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.append();
    top.fieldByName(u"CODE"_s).setAsInteger(1);
    try {
        top.post();
        FAIL() << "a second section with code 1 was posted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(u"Ошибка базы данных (%1): команда не выполнена."_s.arg(db().placeText())))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"velt-admin check"_s));
        EXPECT_TRUE(e.message().contains(u"\n\nСообщение драйвера: "_s));
    }
    // The database answered, if only to refuse the row, so the connection must not be reported as
    // lost.
    EXPECT_FALSE(db().connectionLost());
    EXPECT_TRUE(db().checkAlive());
    // Cancelling drops the refused row, which leaves just the one inserted at the start.
    top.cancel();
    EXPECT_EQ(top.recordCount(), 1);
}

TEST_P(ErrorWording, ThePlaceNamesTheFileOrTheServer)
{
    const QString place = db().placeText();
    if (isSqlite())
        EXPECT_EQ(place, u"файл "_s + m_settings.sqlitePath);
    else
        EXPECT_EQ(place,
                  u"сервер %1:%2, база %3"_s.arg(m_settings.pgHost).arg(m_settings.pgPort).arg(m_settings.pgDatabase));
}

// Each backend fails in its own way. The attempt uses a separate VeltDatabase with altered
// settings, so the fixture's own connection is not involved.
TEST_P(ErrorWording, ADatabaseThatCannotBeReachedIsWordedWithThePlaceAndWhatToDo)
{
    if (isSqlite()) {
        InstallationSettings folder = m_settings;
        // SQLite cannot open a folder as a database, so open() fails although the path exists.
        folder.sqlitePath = QFileInfo(m_settings.sqlitePath).absolutePath(); // a folder, not a file
        VeltDatabase db(folder);
        QString error;
        EXPECT_FALSE(db.open(&error));
        EXPECT_TRUE(error.contains(folder.sqlitePath)) << error.toStdString();
        EXPECT_TRUE(error.contains(u"velt-admin"_s)) << error.toStdString();
        return;
    }
    InstallationSettings away = m_settings;
    // The altered port must reappear in the message: the expected text has it as the literal ":1"
    // after the host.
    away.pgPort = 1; // nothing listens there
    VeltDatabase db(away);
    QString error;
    EXPECT_FALSE(db.open(&error));
    EXPECT_TRUE(
        error.startsWith(u"Нет связи с базой данных (сервер %1:1, база %2)"_s.arg(away.pgHost, away.pgDatabase)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(u"velt-admin check"_s));
    EXPECT_TRUE(error.contains(u"Сообщение драйвера: "_s));
}

// Runs every test above once per backend; backendName supplies the last part of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ErrorWording,
                         ::testing::Values(InstallationSettings::Backend::SQLite,
                                           InstallationSettings::Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
