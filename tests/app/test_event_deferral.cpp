/*
 * Checks that EventDeferral runs its handler at once when nothing holds it, and otherwise keeps
 * each waiting name once, in order of arrival, until the last Hold is gone. The kept names are
 * then handled through a posted event, so a test must call sendPostedEvents before it sees them.
 * The last test puts a real message box, shown through DeferringPrompter, in place of a hand-made
 * Hold.
 */
#include "app/eventdeferral.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(EventDeferral, HandledAtOnceWhenNothingModalRuns)
{
    EventDeferral deferral;
    QStringList handled;
    deferral.setHandler([&](const QString& name) { handled.append(name); });
    deferral.deliver(u"insert_chat"_s);
    EXPECT_EQ(handled, QStringList{u"insert_chat"_s});
    EXPECT_TRUE(deferral.waiting().isEmpty());
}

TEST(EventDeferral, WaitsWhileRaisedOncePerNameAndRunsFromTheEventLoopAfterTheLastDrop)
{
    EventDeferral deferral;
    QStringList handled;
    deferral.setHandler([&](const QString& name) { handled.append(name); });
    {
        const EventDeferral::Hold outer(deferral);
        deferral.deliver(u"insert_chat"_s);
        {
            const EventDeferral::Hold inner(deferral);
            deferral.deliver(u"insert_mail"_s);
            deferral.deliver(u"insert_chat"_s);
        }
        // Gives anything posted when the inner hold ended its chance to run; one hold is still in
        // place.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(handled.isEmpty()) << "the outer box still runs";
    }
    EXPECT_TRUE(handled.isEmpty()) << "not inside the command that showed the box";
    QCoreApplication::sendPostedEvents();
    // The name insert_chat arrived twice but is handled once, at the place of its first arrival.
    EXPECT_EQ(handled, (QStringList{u"insert_chat"_s, u"insert_mail"_s}));
}

TEST(EventDeferral, AHandlersOwnBoxHoldsBackWhatArrivesMeanwhile)
{
    EventDeferral deferral;
    QStringList handled;
    int depth = 0;
    int deepest = 0;
    deferral.setHandler([&](const QString& name) {
        handled.append(name);
        deepest = std::max(deepest, ++depth);
        // Just the first call raises a hold; a delivery handled inside it would nest and take
        // depth to 2.
        if (handled.size() == 1) {
            const EventDeferral::Hold box(deferral);
            deferral.deliver(u"insert_mail"_s);
        }
        --depth;
    });
    deferral.deliver(u"insert_chat"_s);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handled, (QStringList{u"insert_chat"_s, u"insert_mail"_s}));
    EXPECT_EQ(deepest, 1) << "the second is handled after the first has returned";
}

TEST(EventDeferral, ARealBoxRunsItsEventLoopWithoutHandlingWhatArrives)
{
    EventDeferral deferral;
    QStringList handled;
    deferral.setHandler([&](const QString& name) { handled.append(name); });
    QtPrompter boxes;
    DeferringPrompter prompter(boxes, deferral);
    bool deliveredInside = false;
    QStringList handledInside;
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The first tick that finds the box delivers and a later one looks at the result, so the
        // box's loop has run in between and a handling that came too early would show.
        if (!deliveredInside) {
            // As the event alerter would, from the box's own event loop.
            deferral.deliver(u"insert_chat"_s);
            deliveredInside = true;
            return;
        }
        handledInside = handled;
        // Closing the box ends its event loop and lets message return; without this the test would
        // hang.
        box->done(QMessageBox::Ok);
        poll->deleteLater();
    });
    poll->start();
    prompter.message(u"Ждём"_s);
    ASSERT_TRUE(deliveredInside);
    EXPECT_TRUE(handledInside.isEmpty());
    EXPECT_TRUE(handled.isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handled, QStringList{u"insert_chat"_s});
}

} // namespace
