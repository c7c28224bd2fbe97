#include "app/prompter.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct BoxSeen
{
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

class QtPrompterBoxes : public ::testing::TestWithParam<int>
{
};

TEST_P(QtPrompterBoxes, ShowMarkupAsPlainText)
{
    const QString text = u"<b>Отчёт</b> <img src=x> & Co"_s;
    QtPrompter prompter;
    auto seen = std::make_shared<BoxSeen>();
    auto* poll = new QTimer;
    poll->setInterval(10);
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
    open[GetParam()]();
    ASSERT_TRUE(seen->shown);
    EXPECT_EQ(seen->format, Qt::PlainText);
    EXPECT_EQ(seen->text, text);
}

INSTANTIATE_TEST_SUITE_P(Kinds, QtPrompterBoxes, ::testing::Values(0, 1, 2, 3));

} // namespace
