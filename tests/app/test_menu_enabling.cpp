// A disabled menu disables every item under it, shortcuts and context-menu twins included, and
// gives each item back its own state when it is enabled again.

#include "tests/app/harness.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class MenuEnabling : public ScenarioTest
{
protected:
    TForm1& startShown()
    {
        writeIni("[SELF]\r\nNameComp=BUH1\r\n");
        addUser(u"user"_s, u"pw"_s, 0);
        TForm1& f = startAs(u"user"_s, u"pw"_s);
        f.show();
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }

    // The key goes to the window as the user would press it; the shortcut map decides.
    void press(TForm1& f, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&f, key, modifiers);
        QApplication::processEvents();
    }

    QAction* item(TForm1& f, const QString& name) { return f.findChild<QAction*>(name); }
};

TEST_F(MenuEnabling, ADisabledMenuTakesTheShortcutsOfItsItems)
{
    TForm1& f = startShown();
    press(f, Qt::Key_F2, Qt::ControlModifier);
    ASSERT_TRUE(f.editingMode()) << "the shortcut works while the menu is enabled";
    press(f, Qt::Key_F3, Qt::ControlModifier);
    ASSERT_FALSE(f.editingMode());

    f.N1->setEnabled(false);
    for (QAction* a : {f.N4, f.N5, f.N28, f.N15, f.N26, f.N42, f.N43, f.N47})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    press(f, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(f.editingMode());
    f.N4->trigger();
    EXPECT_FALSE(f.editingMode()) << "nor does a trigger from elsewhere get through";

    f.N1->setEnabled(true);
    EXPECT_TRUE(f.N4->isEnabled());
    EXPECT_TRUE(f.N43->isEnabled()) << "the submenu's items come back with it";
    press(f, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(f.editingMode());
}

TEST_F(MenuEnabling, ItemsKeepTheirOwnStateThroughTheMenusState)
{
    TForm1& f = startShown();
    // The whole list disables the two edit-mode items by themselves.
    f.BitBtn1->click();
    ASSERT_FALSE(f.N4->isEnabled());
    f.N1->setEnabled(false);
    f.N4->setEnabled(true); // enabling one item of a disabled menu does not bring it back alone
    EXPECT_FALSE(f.N4->isEnabled());
    f.N4->setEnabled(false);
    f.N1->setEnabled(true);
    EXPECT_FALSE(f.N4->isEnabled());
    EXPECT_FALSE(f.N5->isEnabled());
    EXPECT_TRUE(f.N28->isEnabled());
    f.BitBtn2->click();
    EXPECT_TRUE(f.N4->isEnabled());
    EXPECT_TRUE(f.N5->isEnabled());

    // The administration menu starts disabled for an ordinary user: its items with it.
    EXPECT_FALSE(f.N10->isEnabled());
    EXPECT_FALSE(f.N22->isEnabled());
}

TEST_F(MenuEnabling, AnItemAddedLaterFollowsItsMenuToo)
{
    TForm1& f = startShown();
    QAction* extra = f.N1->menu()->addAction(u"Ещё"_s);
    extra->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    int fired = 0;
    QObject::connect(extra, &QAction::triggered, extra, [&fired] { ++fired; });
    f.N1->setEnabled(false);
    EXPECT_FALSE(extra->isEnabled());
    press(f, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(fired, 0);
    f.N1->setEnabled(true);
    press(f, Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
}

TEST_F(MenuEnabling, ContextMenuItemsFollowTheirCommands)
{
    TForm1& f = startShown();
    QAction* run = item(f, u"N32"_s);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isEnabled());
    f.N23->setEnabled(false);
    EXPECT_FALSE(run->isEnabled());
    f.N2->setEnabled(false);
    f.N23->setEnabled(true);
    EXPECT_FALSE(run->isEnabled()) << "the command's menu is still disabled";
    f.N2->setEnabled(true);
    EXPECT_TRUE(run->isEnabled());
}

} // namespace
