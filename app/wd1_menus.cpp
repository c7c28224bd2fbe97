/*
 * Builds the main menu and the context menu of the document grid, connects the window's controls
 * to their handlers, and carries out the commands for editing mode, page change, refresh and
 * sound. A menu click passes through connectAction and Guarded to its handler, and a context menu
 * item only triggers its main menu twin, so it takes the same path. The check marks are state, not
 * decoration: N4 tells whether editing is on and N15 whether sound is off. createMenus has to run
 * before anything that reads those marks or the N actions. Switching the editing mode closes and
 * reopens the four classifier and document tables, with the position saved before and restored
 * after.
 */
#include "app/eventdeferral.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/__DB.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "dialogs/About.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "util/sound.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

// Returns true only when the command ran to its end; a caught error is shown in a box and gives
// false. Exceptions of other types pass on to the caller. Nothing is rolled back here, so a
// command has to order its steps with an early exit in mind.
bool TForm1::Guarded(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (const EMyInvalid& e) {
        m_env.prompter.errorBox(e.message());
    } catch (const EDatabaseError& e) {
        m_env.prompter.errorBox(e.message());
    }
    return false;
}

void TForm1::connectAction(QAction* action, void (TForm1::*handler)())
{
    // A checkable item has already toggled its mark when triggered is emitted; the handler sets
    // the mark itself, and a refused command must leave it as it was.
    connect(action, &QAction::triggered, this, [this, action, handler] {
        // setChecked emits toggled but not triggered, so this does not start the command again.
        // With N4 off, a click turns it on, this line turns it off, and N4Click turns it on for
        // good only after its access check.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        Guarded([this, handler] { (this->*handler)(); });
    });
}

// The menu owns the returned action. The name becomes the object name and the caption the visible
// text; an empty shortcut sets none.
QAction* TForm1::menuAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut,
                            void (TForm1::*handler)())
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // A null handler leaves the item visible but without a reaction, for other code to connect.
    if (handler)
        connectAction(action, handler);
    return action;
}

// The main menus come before the context menu, because each context item needs the action it
// triggers to exist already. The enabling groups are bound last, over the finished menus.
void TForm1::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(u"MainMenu1"_s);
    // Commands of later subsystems are created here, with their shortcuts, and connected by them.
    const auto addMenu = [bar](const QString& name, const QString& caption) {
        QMenu* menu = bar->addMenu(caption);
        // The bare name goes to the menu's own action, which the N fields point to, and the menu
        // gets the suffix, so the two object names differ: N1 is the action and N1Menu the menu.
        menu->setObjectName(name + u"Menu"_s);
        menu->menuAction()->setObjectName(name);
        return menu;
    };

    QMenu* work = addMenu(u"N1"_s, u"Работа"_s);
    N1 = work->menuAction();
    N4 =
        menuAction(work, u"N4"_s, u"Разрешить редактирование"_s, QKeySequence(Qt::CTRL | Qt::Key_F2), &TForm1::N4Click);
    N5 =
        menuAction(work, u"N5"_s, u"Запретить редактирование"_s, QKeySequence(Qt::CTRL | Qt::Key_F3), &TForm1::N5Click);
    N4->setCheckable(true);
    N5->setCheckable(true);
    // The window starts in read-only mode. N4 and N5 do not exclude each other by themselves;
    // N4Click and N5Click set both marks.
    N5->setChecked(true);
    work->addSeparator();
    N28 = menuAction(work, u"N28"_s, u"Обновить на экране"_s, QKeySequence(Qt::CTRL | Qt::Key_F1), &TForm1::N28Click);
    N15 = menuAction(work, u"N15"_s, u"Отключить звук"_s, {}, &TForm1::N15Click);
    N15->setCheckable(true);
    work->addSeparator();
    N26 = menuAction(work, u"N26"_s, u"Очистить рабочую папку (удалить КОПИИ)"_s, {}, &TForm1::N26Click);
    work->addSeparator();
    QMenu* exportMenu = work->addMenu(u"Экспорт списка документов в текст.файл"_s);
    // This submenu follows the same naming as addMenu, which cannot be used here because it adds
    // to the menu bar.
    exportMenu->setObjectName(u"N42Menu"_s);
    N42 = exportMenu->menuAction();
    N42->setObjectName(u"N42"_s);
    N43 = menuAction(exportMenu, u"N43"_s, u"Текущая ПодГруппа"_s, {}, &TForm1::N43Click);
    N44 = menuAction(exportMenu, u"N44"_s, u"Текущая Группа"_s, {}, &TForm1::N44Click);
    N45 = menuAction(exportMenu, u"N45"_s, u"Текуший Раздел"_s, {}, &TForm1::N45Click);
    exportMenu->addSeparator();
    N47 = menuAction(exportMenu, u"N47"_s, u"ВСЕ"_s, {}, &TForm1::N47Click);

    QMenu* classifier = addMenu(u"N6"_s, u"Классификатор"_s);
    N6 = classifier->menuAction();
    N7 = menuAction(classifier, u"N7"_s, u"Новый раздел"_s, {}, &TForm1::N7Click);
    N8 = menuAction(classifier, u"N8"_s, u"Новая группа"_s, {}, &TForm1::N8Click);
    N9 = menuAction(classifier, u"N9"_s, u"Новая подгруппа"_s, {}, &TForm1::N9Click);

    QMenu* document = addMenu(u"N2"_s, u"Документ"_s);
    N2 = document->menuAction();
    N23 = menuAction(document, u"N23"_s, u"Запустить"_s, QKeySequence(Qt::Key_F4), &TForm1::N23Click);
    N16 = menuAction(document, u"N16"_s, u"Скопировать себе"_s, QKeySequence(Qt::Key_F5), &TForm1::N16Click);
    N35 = menuAction(document, u"N35"_s, u"Удалить Копию"_s, QKeySequence(Qt::Key_F8), &TForm1::N35Click);
    document->addSeparator();
    N14 = menuAction(document, u"N14"_s, u"Новый документ"_s, QKeySequence(Qt::Key_F6), &TForm1::N14Click);
    N29 = menuAction(document, u"N29"_s, u"Изменить имя файла"_s, {}, &TForm1::N29Click);
    N36 = menuAction(document, u"N36"_s, u"Переместить документ в ОБЩУЮ папку"_s, QKeySequence(Qt::Key_F7),
                     &TForm1::N36Click);
    document->addSeparator();
    N18 = menuAction(document, u"N18"_s, u"Изменить классификацию документа"_s, QKeySequence(Qt::Key_F3),
                     &TForm1::N18Click);
    N18->setCheckable(true);
    document->addSeparator();
    N19 = menuAction(document, u"N19"_s, u"КОПИЯ -> ОРИГИНАЛ (заменить оригинал)"_s, {}, &TForm1::N19Click);
    document->addSeparator();
    N48 = menuAction(document, u"N48"_s, u"Установить монополию на редактирование оригинала"_s,
                     QKeySequence(Qt::CTRL | Qt::Key_F5), &TForm1::N48Click);
    N49 = menuAction(document, u"N49"_s, u"Снять монополию на редактирование оригинала"_s, {}, &TForm1::N49Click);
    document->addSeparator();
    N60 = menuAction(document, u"N60"_s, u"История документа ..."_s, {}, &TForm1::N60Click);
    NTextSearch = menuAction(document, u"NTextSearch"_s, u"Поиск по содержимому ..."_s,
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), &TForm1::NTextSearchClick);

    QMenu* admin = addMenu(u"N10"_s, u"Админ."_s);
    N10 = admin->menuAction();
    N11 = menuAction(admin, u"N11"_s, u"Удалить ВСЮ почту у ВСЕХ !!!"_s, {}, &TForm1::N11Click);
    N12 = menuAction(admin, u"N12"_s, u"Удалить ВСЕ сообщения у ВСЕХ !!!"_s, {}, &TForm1::N12Click);
    admin->addSeparator();
    N22 = menuAction(admin, u"N22"_s, u"Удалить вообще ВСЮ Базу Данных, к чертовой матери !"_s, {}, &TForm1::N22Click);
    // The items below are disabled with it once bindMenuEnabling has run, until other code enables
    // N10.
    N10->setEnabled(false);

    // This entry is an action directly on the bar with no menu under it, so it is connected by
    // hand and bindMenuEnabling passes over it.
    N3 = bar->addAction(u"?"_s);
    N3->setObjectName(u"N3"_s);
    connectAction(N3, &TForm1::N3Click);

    N40 = bar->addAction(QString());
    N40->setObjectName(u"N40"_s);
    N40->setEnabled(false);
    N40->setVisible(false);

    // The context menu of the document grid: its items call the main menu's commands.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    const auto popupItem = [this](const QString& name, const QString& caption, QAction* target) {
        QAction* item = PopupMenu1->addAction(caption);
        item->setObjectName(name);
        // Triggering the target, not calling its handler, keeps the guard and the check mark
        // handling of connectAction in one place.
        connect(item, &QAction::triggered, target, &QAction::trigger);
        // An item whose command is disabled shows so instead of doing nothing.
        item->setEnabled(target->isEnabled());
        // The state travels the whole chain: disabling N2 disables its group, the group disables
        // N23, and N23 disables its twin N32 here.
        connect(target, &QAction::enabledChanged, item, &QAction::setEnabled);
        return item;
    };
    popupItem(u"N32"_s, u"Запустить"_s, N23);
    popupItem(u"N31"_s, u"Скопировать себе"_s, N16);
    popupItem(u"N21"_s, u"Удалить Копию"_s, N35);
    PopupMenu1->addSeparator();
    popupItem(u"N30"_s, u"Изменить имя файла документа"_s, N29);
    popupItem(u"N37"_s, u"Переместить документ в ОБЩУЮ папку"_s, N36);
    PopupMenu1->addSeparator();
    popupItem(u"N38"_s, u"КОПИЯ -> ОРИГИНАЛ (заменить оригинал)"_s, N19);
    PopupMenu1->addSeparator();
    popupItem(u"N52"_s, u"Установить монополию на редактирование оригинала"_s, N48);
    popupItem(u"N53"_s, u"Снять монополию на редактирование оригинала"_s, N49);
    PopupMenu1->addSeparator();
    popupItem(u"N61"_s, u"История документа ..."_s, N60);

    // Only the entries on the bar are named here; a submenu such as N42 is reached when it joins
    // the group of the menu that contains it.
    for (QAction* top : bar->actions())
        bindMenuEnabling(top);
}

namespace {

// The items of one menu: a group that follows the menu's own item. An item added to the menu later
// joins it.
class MenuItems final : public QActionGroup
{
public:
    // The menu is the parent, so the group lives exactly as long as the menu it serves.
    MenuItems(QMenu* menu, std::function<void(QAction*)> joined) : QActionGroup(menu), m_joined(std::move(joined))
    {
        // A QActionGroup is exclusive by default. Left so, the checkable items N4, N5 and N15 of
        // one menu would switch each other's marks off.
        setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        for (QAction* item : menu->actions())
            join(item);
        // The items already present were joined above; from here on the filter sees the later ones
        // as ActionAdded events.
        menu->installEventFilter(this);
    }

    // The event is only observed: the base call lets it go on to the menu, which needs it to lay
    // out its items. An item taken out of the menu also leaves the group and stops following it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ActionAdded)
            join(static_cast<QActionEvent*>(event)->action());
        else if (event->type() == QEvent::ActionRemoved)
            removeAction(static_cast<QActionEvent*>(event)->action());
        return QActionGroup::eventFilter(watched, event);
    }

private:
    // Separators stay out, as they have no command to disable. The callback runs after the item
    // has joined, so that a submenu gets a group of its own.
    void join(QAction* item)
    {
        if (item->isSeparator())
            return;
        addAction(item);
        m_joined(item);
    }

    std::function<void(QAction*)> m_joined;
};

} // namespace

// A QAction inside a disabled QMenu still fires its shortcut and its popup twins, so every menu's
// items are put into a group that follows the menu's own item: disabling a menu disables every item
// under it with its shortcut, and enabling it gives each item back the state it was given itself.
void TForm1::bindMenuEnabling(QAction* menuItem)
{
    // Plain commands end the recursion here, and so do N3 and N40 on the bar.
    QMenu* menu = menuItem->menu();
    if (!menu)
        return;
    // The constructor joins the present items at once and so calls back into this method for each
    // submenu before it returns. Disabling N1 therefore disables N42, whose own group then
    // disables N43 to N47.
    auto* items = new MenuItems(menu, [this](QAction* item) { bindMenuEnabling(item); });
    // enabledChanged reports only later changes, so a state set earlier, such as that of the
    // disabled N10, has to be copied here.
    items->setEnabled(menuItem->isEnabled());
    connect(menuItem, &QAction::enabledChanged, items, &QActionGroup::setEnabled);
}

// Handlers that can raise a database error are wrapped in Guarded, so that no such exception
// travels out through a Qt signal. A new connection here should be wrapped the same way.
void TForm1::connectHandlers()
{
    bindDeleteHandlers();
    // The grids and navigators change records by themselves, without a handler of this window, so
    // they are handed the guard to run their own commands in.
    const ControlGuard guard = [this](const std::function<void()>& command) { Guarded(command); };
    const auto confirmDelete = [this] { return m_env.prompter.confirmDeleteRecord(); };
    for (DBGrid* grid : {DBGrid1, DBGrid2, DBGrid3, DBGrid4, DBGrid5, DBGrid6, DBGrid7, DBGrid8, DBGrid9}) {
        grid->setGuard(guard);
        grid->setConfirmDelete(confirmDelete);
    }
    for (DBNavigator* navigator : {DBNavigator1, DBNavigator2, DBNavigator3, DBNavigator4, DBNavigator5, DBNavigator6,
                                   DBNavigator7, DBNavigator8}) {
        navigator->setGuard(guard);
        navigator->setConfirmDelete(confirmDelete);
    }
    for (DBGrid* grid : {DBGrid1, DBGrid2, DBGrid3, DBGrid4})
        connect(grid, &DBGrid::exited, this, [this] { Guarded([this] { DBGrid1Exit(); }); });

    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn2Click(); }); });
    connect(EditFind, &QLineEdit::textChanged, this, [this] { Guarded([this] { EditFindChange(); }); });

    // The requested position is in viewport coordinates, which is why it is mapped through the
    // viewport and not through the grid.
    connect(DBGrid4, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DBGrid4->viewport()->mapToGlobal(at)); });

    // The tab widget has already switched when this signal comes, so a refusal has to switch it
    // back. m_currentPage holds the last page that was allowed.
    connect(TN1, &QTabWidget::currentChanged, this, [this](int page) {
        if (m_pageChangeGuard)
            return;
        // Starts as false so that an error caught by Guarded counts as a refusal.
        bool allowed = false;
        Guarded([this, page, &allowed] { allowed = TN1Change(page); });
        if (allowed) {
            m_currentPage = page;
        } else {
            // setCurrentIndex emits currentChanged again. Without the flag the way back would
            // itself be put to TN1Change, which could refuse it with a second message.
            m_pageChangeGuard = true;
            TN1->setCurrentIndex(m_currentPage);
            m_pageChangeGuard = false;
        }
    });

    connectMessaging();
    connectDependability();
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButton12, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton12Click(); }); });
    connect(SpeedButton13, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton13Click(); }); });
    connect(SpeedButton14, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton14Click(); }); });
    connectUserHandlers();

    connectCreation();
}

// Most handlers call this first, so that they work on stored records. An exception from a post
// leaves the calling handler, and the command behind it does not run.
void TForm1::PostPendingEdits()
{
    for (TTable* table : {TableTop, TableGrp, TableSGrp, TableDoc, TableListUser})
        PostIfEditing(*table);
}

// Posts the lists that depend on the given one, from the top down, before the parent's row moves
// on.
void TForm1::postEditsBelow(const TTable& parent)
{
    // The level is an index into lists, where the first child of the parent stands: TableTop gives
    // 0 and covers groups, subgroups and documents, TableGrp gives 1 and covers the last two, and
    // any other table gives 2, documents only.
    const int parentLevel = &parent == TableTop ? 0 : &parent == TableGrp ? 1 : 2;
    const std::pair<TTable*, DBGrid*> lists[] = {{TableGrp, DBGrid2}, {TableSGrp, DBGrid3}, {TableDoc, DBGrid4}};
    for (int level = parentLevel; level < 3; ++level) {
        const auto& [table, grid] = lists[level];
        if (!table->active())
            continue;
        // The cell editor is closed before the post, so that no editor is left open over a record
        // already posted.
        if (grid)
            grid->closeCellEditor(true);
        PostIfEditing(*table);
    }
}

// The mark on N4 is the only record of the mode, so calling setEditingMode alone does not change
// this answer.
bool TForm1::editingMode() const
{
    return N4->isChecked();
}

// The flag and Qt's own drop setting must agree, so both are changed here and nowhere else in
// these handlers.
void TForm1::setAcceptFiles(bool accept)
{
    m_acceptFiles = accept;
    setAcceptDrops(accept);
}

// Read-only is changed while the tables are closed, hence the full cycle of closing, setting and
// opening. The tables open from the parent down to the documents.
void TForm1::setEditingMode(bool editing)
{
    // The position must be read before the tables close, since a closed table has no current row.
    if (TableDoc->hasCurrentRow()) {
        m_state.idDocStart = TableDoc->fieldByName(u"IDTHISFULL"_s).asString();
        m_state.CodeTopStart = TableDoc->fieldByName(u"CODETOPIC"_s).asInteger();
        m_state.idGrpStart = TableDoc->fieldByName(u"IDGROUP"_s).asString();
        m_state.idSGrpStart = TableDoc->fieldByName(u"IDSUBGROUP"_s).asString();
    } else {
        // With no document to return to, the four values are cleared, so that the position of an
        // earlier switch is not taken for this one.
        m_state.idDocStart.clear();
        m_state.CodeTopStart = 0;
        m_state.idGrpStart.clear();
        m_state.idSGrpStart.clear();
    }
    for (TTable* table : {TableSGrp, TableGrp, TableTop, TableDoc})
        table->close();
    for (TTable* table : {TableTop, TableGrp, TableSGrp, TableDoc})
        table->setReadOnly(!editing);
    for (TTable* table : {TableTop, TableGrp, TableSGrp, TableDoc})
        table->open();
    RestoreClassifierPosition();
}

// The marks are set only after the tables have reopened, so an error on the way leaves
// editingMode() as it was.
void TForm1::N4Click()
{
    PostPendingEdits();
    DocumentFilterEnabled = true;
    // Levels 0 and 1 may edit; 2 and above are refused. The marks need no repair on refusal, since
    // connectAction has already undone the click.
    if (m_state.AccessLevel >= 2) {
        m_env.prompter.message(u"Вам это не доступно. Обратитесь к Администратору !"_s);
        return;
    }
    setEditingMode(true);
    N4->setChecked(true);
    N5->setChecked(false);
    setDocumentTextColours(true);
    setAcceptFiles(true);
}

// No access check is needed to give up editing. Dropped files are turned away first, before the
// tables become read-only.
void TForm1::N5Click()
{
    PostPendingEdits();
    setAcceptFiles(false);
    DocumentFilterEnabled = true;
    setEditingMode(false);
    N4->setChecked(false);
    N5->setChecked(true);
    setDocumentTextColours(false);
}

void TForm1::N28Click()
{
    PostPendingEdits();
    // The present users read below leave out those whose programs are gone.
    PresenceHeartbeat();
    for (TTable* table : {TableTop, TableGrp, TableSGrp})
        if (table->active())
            table->refresh();
    if (TableDoc->active()) {
        TableDoc->refresh();
        // The refresh may have brought another row or other values, so the location panel is
        // worked out again after it.
        DisplayDocumentLocation();
    }
    for (TTable* table : {TableChat, TableUserNow})
        if (table->active())
            table->refresh();
    if (m_dialogs.DlgGrpUser && m_dialogs.DlgGrpUser->TableUserInGrp->active())
        m_dialogs.DlgGrpUser->TableUserInGrp->refresh();
}

void TForm1::DBGrid1Exit()
{
    PostPendingEdits();
}

void TForm1::restoreUserTableFields()
{
    for (TField* field : TableListUser->fields())
        field->resetDisplay();
}

// Returning false makes the caller switch the tab back, so the refusal comes before anything is
// posted or closed.
bool TForm1::TN1Change(int newPage)
{
    if (ClassificationChangePending) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"О, сейчас это не возможно. Вы в процессе ..."_s);
        return false;
    }
    PostPendingEdits();
    SpeedButton4->setEnabled(false);
    // Each page opens what it shows, so the message and user tables are closed on every change.
    // TableChat is not among them and stays open across pages.
    TableUserNow->close();
    TableMail->close();
    TableSys->close();
    TableListUser->close();
    restoreUserTableFields();
    if (newPage == 1) {
        TN2->setCurrentIndex(0);
        TableMail->close();
        TableMail->open();
        // The restriction follows the open directly, so that the page shows only the current
        // user's messages.
        RestrictMessagesToUser(*TableMail);
        TableChat->close();
        TableChat->open();
        RestrictMessagesToUser(*TableChat);
        TableUserNow->open();
    }
    if (newPage == 0) {
        N28Click();
        // Coming back to the documents must not allow drops in read-only mode, so the answer is
        // taken from the table itself.
        setAcceptFiles(TableDoc->active() && !TableDoc->readOnly());
    } else {
        setAcceptFiles(false);
    }
    return true;
}

void TForm1::N15Click()
{
    PostPendingEdits();
    // This is the one lasting flip, because connectAction has taken back the toggle made by the
    // click. A checked item means silence.
    N15->setChecked(!N15->isChecked());
}

void TForm1::PlayEventSound(const QString& fileName)
{
    if (!N15->isChecked())
        PlayForcedSound(fileName);
}

// Plays even when N15 has switched sound off; PlayEventSound is the variant that respects the
// mark.
void TForm1::PlayForcedSound(const QString& fileName)
{
    m_env.prompter.soundPlayed(fileName);
    // The hold covers the sound call and ends with the scope, also on an exception.
    EventDeferral::Hold hold(*m_eventDeferral);
    // The two parts are joined without a separator, so ProgramFolder has to end with one.
    PlaySoundFile(m_state.ProgramFolder + fileName);
}

// Despite its caption the command deletes nothing: it plays a sound and shows a message.
void TForm1::N22Click()
{
    PlayForcedSound(u"ooo.wav"_s);
    m_env.prompter.message(u"Ишь чего захотел ! Фиг тебе, сказала машина. Расслабся ..."_s);
}

void TForm1::N3Click()
{
    PostPendingEdits();
    if (m_dialogs.AboutBox)
        m_env.prompter.runModal(*m_dialogs.AboutBox);
}
