/*
 * Opens the real message boxes and progress dialogs of QtPrompter and checks what the user would
 * see: text format, cursor, parent window and width. A box blocks its caller in an event loop of
 * its own, so each test first starts a 10 ms timer, which ticks inside that loop, finds the box as
 * the active modal widget, records its state and closes it. The call then returns and the record,
 * shared between test and timer, is compared. The timer must be running before the box opens, or
 * nothing would close it.
 */
#include "app/prompter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// shown tells a box that was met from one that never came, which would leave the other fields at
// their defaults.
struct BoxSeen
{
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

// The parameter is an index into the open array of the test, one for each kind of box.
class QtPrompterBoxes : public ::testing::TestWithParam<int>
{
};

TEST_P(QtPrompterBoxes, ShowMarkupAsPlainText)
{
    // With Qt::AutoText this text would be taken for rich text: bold letters and an image instead
    // of the characters typed.
    const QString text = u"<b>Отчёт</b> <img src=x> & Co"_s;
    QtPrompter prompter;
    auto seen = std::make_shared<BoxSeen>();
    auto* poll = new QTimer;
    poll->setInterval(10);
    // With the timer as context the connection ends with it. Ticks before the box is up find no
    // QMessageBox and return; the first that finds one deletes the timer, so one timer serves one
    // box.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->shown = true;
        seen->format = box->textFormat();
        seen->text = box->text();
        box->done(QMessageBox::Ok);
        poll->deleteLater();
    });
    poll->start();

    const std::function<void()> open[] = {
        [&] { prompter.message(QString(), text); },
        [&] { prompter.errorBox(text); },
        [&] { prompter.confirm(text); },
        [&] { prompter.yesNoCancel(text); },
    };
    // Returns only after the timer has closed the box, so the record is complete from here on.
    open[GetParam()]();
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->format, Qt::PlainText);
    EXPECT_EQ(seen->text, text);
}

INSTANTIATE_TEST_SUITE_P(Kinds, QtPrompterBoxes, ::testing::Values(0, 1, 2, 3));

TEST(QtPrompterCursor, AQuestionInTheMiddleOfBusyWorkShowsTheNormalCursor)
{
    QtPrompter prompter;
    // Stays empty if no override cursor was set while the box was open, and then the comparison
    // with the arrow fails too.
    auto shapeOverBox = std::make_shared<std::optional<Qt::CursorShape>>();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shapeOverBox] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (const QCursor* cursor = QApplication::overrideCursor())
            *shapeOverBox = cursor->shape();
        box->done(QMessageBox::Ok);
        poll->deleteLater();
    });
    poll->start();
    {
        // Three states are followed: the arrow while the question is open, the wait cursor again
        // once it is answered, and no override cursor after the scope has ended. A cursor pushed
        // but not popped would show in the last.
        const BusyCursor busy(prompter);
        prompter.confirm(u"Что дальше ?"_s);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the work goes on busy";
    }
    EXPECT_EQ(*shapeOverBox, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

// Quick steps are not each painted, but the progress ends showing its last step, and a press of
// Cancel stops the work at the next step whether or not that one is shown.
TEST(QtPrompterProgress, ItEndsOnItsLastStepAndSeesCancelAtTheNext)
{
    QWidget window;
    QtPrompter prompter(&window);
    {
        const std::unique_ptr<Progress> progress = prompter.startProgress(u"Регистрация"_s, 1000, true);
        // The dialog is looked up among the window's children, which also requires that
        // startProgress hangs it under the prompter's window.
        auto* dialog = window.findChild<QProgressDialog*>();
        ASSERT_NE(dialog, nullptr);
        // Values 0 to 999 come far faster than they could be painted. Step 1000 equals the maximum
        // and must reach the dialog even so, value and label both.
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(progress->step(i, u"Регистрируется : f%1.txt"_s.arg(i)));
        EXPECT_TRUE(progress->step(1000, u"Готово"_s));
        EXPECT_EQ(dialog->value(), 1000);
        EXPECT_EQ(dialog->labelText(), u"Готово"_s);
    }
    {
        const std::unique_ptr<Progress> progress = prompter.startProgress(u"Регистрация"_s, 1000, true);
        auto* dialog = window.findChild<QProgressDialog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(progress->step(0, u"f0.txt"_s));
        ASSERT_TRUE(progress->step(1, u"f1.txt"_s));
        // Stands for the press of the button. No step lies between it and step 2, so that very
        // step has to answer false.
        dialog->cancel();
        EXPECT_FALSE(progress->step(2, u"f2.txt"_s));
    }
}

// A question during long work stands over its progress: the progress, still waiting for its delay,
// shows at once beneath the box instead of coming up over it later.
TEST(QtPrompterProgress, AQuestionDuringProgressStandsOverIt)
{
    QWidget window;
    QtPrompter prompter(&window);
    // Parent and visibility are noted while the box is open; after the call there is no box left
    // to ask.
    auto parentOfBox = std::make_shared<QWidget*>(nullptr);
    auto progressShown = std::make_shared<bool>(false);
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, parentOfBox, progressShown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *parentOfBox = box->parentWidget();
        *progressShown = box->parentWidget() && box->parentWidget()->isVisible();
        box->done(QMessageBox::Yes);
        poll->deleteLater();
    });
    poll->start();
    {
        const std::unique_ptr<Progress> progress = prompter.startProgress(u"Регистрация"_s, 3, true);
        progress->step(0, u"a.txt"_s);
        prompter.yesNoCancel(u"\"a.txt\". Регистрируем ?"_s);
        // The recorded parent is used through qobject_cast, so these checks stay inside the block,
        // while the progress still lives.
        ASSERT_NE(*parentOfBox, nullptr);
        EXPECT_NE(*parentOfBox, &window);
        EXPECT_NE(qobject_cast<QProgressDialog*>(*parentOfBox), nullptr);
        EXPECT_TRUE(*progressShown);
    }
    // Once the progress is closed, boxes belong to the window again.
    auto* after = new QTimer;
    // The first timer deleted itself with its box, so the next box needs one of its own.
    after->setInterval(10);
    QObject::connect(after, &QTimer::timeout, after, [after, parentOfBox] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *parentOfBox = box->parentWidget();
        box->done(QMessageBox::Ok);
        after->deleteLater();
    });
    after->start();
    prompter.message(u"Готово!"_s);
    EXPECT_EQ(*parentOfBox, &window);
}

} // namespace

namespace {

// Both widths are taken from the open box, since it may stand on a screen other than the primary
// one.
struct WidthSeen
{
    bool shown = false;
    int width = 0;
    int screenWidth = 0;
    QString text;
};

// A box naming a long file or folder stays within the screen: its text is wrapped, inside a long
// name too, where no blank gives a place to break.
class QtPrompterLongNames : public ::testing::TestWithParam<int>
{
};

TEST_P(QtPrompterLongNames, TheBoxIsNoWiderThanTheScreen)
{
    // The name holds 300 letters in a row without a blank, while the second text is 200 short
    // words of 1200 characters together, which ordinary wrapping can break.
    const QString name = u"/srv/velt/BUH1/VELTREG/"_s + QString(300, u'д') + u".doc"_s;
    const QStringList texts{u"Файл : \"%1\" НЕ зарегистрирован : его имя длиннее 255 знаков !"_s.arg(name),
                            (u"слово "_s).repeated(200)};
    QtPrompter prompter;
    for (const QString& text : texts) {
        // A fresh record for each text, so that the box of the first cannot answer for the second.
        auto seen = std::make_shared<WidthSeen>();
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen->shown = true;
            // The frame counts as part of the width, and panels of the desktop do not count as
            // part of the screen.
            seen->width = box->frameGeometry().width();
            seen->screenWidth = box->screen()->availableGeometry().width();
            seen->text = box->text();
            box->done(QMessageBox::Ok);
            poll->deleteLater();
        });
        poll->start();
        const std::function<void()> open[] = {
            [&] { prompter.message(QString(), text); },
            [&] { prompter.errorBox(text); },
            [&] { prompter.confirm(text); },
            [&] { prompter.yesNoCancel(text); },
        };
        open[GetParam()]();
        ASSERT_TRUE(seen->shown);
        EXPECT_LE(seen->width, seen->screenWidth) << text.left(40).toStdString();
        // U+200B is the zero-width space. With those taken out the text must equal the one given,
        // so a name shortened or broken by real line breaks would fail.
        EXPECT_EQ(seen->text.remove(QChar(0x200B)), text) << "only places to break are added";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QtPrompterLongNames, ::testing::Values(0, 1, 2, 3));

} // namespace
