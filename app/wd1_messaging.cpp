/*
 * Sends, lists and deletes mail and chat messages and reacts to the database events that announce
 * them. Messages are written through two separate tables, m_mailWriter and m_chatWriter, so that
 * the lists on screen keep their range and current row. An event goes from IBEventAlerter1 through
 * m_eventDeferral and Guarded to IBEventAlerter1EventAlert, which refreshes a list or announces a
 * message. m_chatMark and m_mailMark remember the last seen state of the user's own messages and
 * spare refreshes for other people's. connectMessaging must run before any sending, as it creates
 * the writers.
 */
#include "app/eventdeferral.h"
#include "app/messagingrules.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/messagemark.h"
#include "db/components.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"
#include "util/platform.h"
#include "util/platformreporter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

// These four are positions in controls: a page of TN1, a tab of TN2 and two items of RadioGroup3.
// Reordering the controls means changing them here, and also the plain page numbers in TN1Change.
constexpr int kMessagingPage = 1;
constexpr int kInboxTab = 0;
constexpr int kToSelected = 1;
constexpr int kToEveryone = 0;

// Closes a component on every way out of the command, errors included.
class ClosedAtEnd final
{
public:
    // Only a reference is kept, so the table has to outlive this object.
    explicit ClosedAtEnd(TTable& table) : m_table(table) {}
    ~ClosedAtEnd() { m_table.close(); }
    // A copy would close the table a second time, possibly while it is in use again.
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

private:
    TTable& m_table;
};

} // namespace

void TForm1::connectMessaging()
{
    // The writers are built from the same component descriptions as the visible tables, and the
    // window owns them.
    m_mailWriter = new TTable(m_database, components::TableMail(), this);
    m_mailWriter->setObjectName(u"MailWriter"_s);
    m_chatWriter = new TTable(m_database, components::TableChat(), this);
    m_chatWriter->setObjectName(u"ChatWriter"_s);

    const auto click = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    click(SpeedButton5, &TForm1::SpeedButton5Click);
    click(SpeedButton6, &TForm1::SpeedButton6Click);
    click(SpeedButton7, &TForm1::SpeedButton7Click);
    click(SpeedButton8, &TForm1::SpeedButton8Click);
    click(SpeedButton9, &TForm1::SpeedButton9Click);
    connect(EditSendMail, &QLineEdit::textChanged, this, [this] { Guarded([this] { EditSendMailChange(); }); });
    connect(TN2, &QTabWidget::currentChanged, this, [this](int index) { Guarded([this, index] { TN2Change(index); }); });

    // What was still waiting when the shutdown left the events is dropped with them.
    m_eventDeferral->setHandler([this](const QString& name) {
        // An event can wait in the deferral past the moment the window closes or the alerter is
        // unregistered, so both are checked on delivery, not on arrival.
        if (m_closed || !IBEventAlerter1->registered())
            return;
        Guarded([this, &name] { IBEventAlerter1EventAlert(name); });
    });
    // The signal goes to the deferral and not straight to the handler, so that events can be held
    // back while a box or a sound call is running.
    connect(IBEventAlerter1, &TEventAlerter::eventAlert, this,
            [this](const QString& name) { m_eventDeferral->deliver(name); });
}

// Limits the table to the current user's messages. The delete commands depend on it, because their
// loops remove every row the table shows.
void TForm1::RestrictMessagesToUser(TTable& table)
{
    const MessageRange range = messageRangeOf(m_state.CurrentUserName);
    table.setRange(range.low, range.high);
}

// TableListUser is shared with other uses, so it is closed and its table and index are set anew
// each time. The index by name is what lets SpeedButton6Click find a recipient with findKey.
void TForm1::openUserListForMail()
{
    TableListUser->close();
    TableListUser->setTableName(u"LISTUSER"_s);
    TableListUser->setIndexName(u"LISTUSER_NAME"_s);
    TableListUser->open();
}

void TForm1::appendMail(TTable& writer, const QString& recipient, const QString& message)
{
    const MailRow row = composeMail(m_state.CurrentUserName, recipient, message, m_env.clock.now());
    // The values are matched by position, so their order must be that of the table's fields. Mail
    // has six with the time after the date; chat has five and no time.
    writer.appendRecord({row.nameFrom, row.info, row.dateIn, row.timeIn, row.name, row.idThis});
}

void TForm1::appendChat(TTable& writer, const QString& recipient, const QString& message)
{
    const ChatRow row = composeChat(m_state.CurrentUserName, recipient, message, m_env.clock.now());
    writer.appendRecord({row.nameFrom, row.info, row.dateIn, row.name, row.idThis});
}

void TForm1::SpeedButton6Click()
{
    const QString message = TrimmedBlanks(EditSendMail->text());
    if (message.isEmpty())
        return;
    const QString recipient = TrimmedBlanks(EditUser->text());
    if (!recipient.isEmpty()) {
        openUserListForMail();
        const ClosedAtEnd closeUsers(*TableListUser);
        // The recipient must match a listed user, otherwise nothing is written and the writer is
        // not even opened.
        if (!TableListUser->findKey(recipient)) {
            m_env.prompter.message(u"Такого Адресата=\"%1\"  НЕТ !"_s.arg(recipient));
        } else {
            m_mailWriter->open();
            // Locals are destroyed in reverse order, so the writer closes before the user list,
            // also on an error.
            const ClosedAtEnd closeWriter(*m_mailWriter);
            appendMail(*m_mailWriter, recipient, message);
        }
    }
    // The recipient is cleared after an unknown name too, while the message text stays for another
    // try. An empty message returns earlier and leaves both fields alone.
    EditUser->clear();
}

void TForm1::SpeedButton7Click()
{
    const QString message = TrimmedBlanks(EditSendMail->text());
    if (message.isEmpty())
        return;
    if (!m_env.prompter.confirm(u"Вы желаете послать Ваше жалкое сообщеньице ВСЕМ ?"_s))
        return;
    {
        // The inner block ends before the final message, so the busy cursor is gone and both
        // tables are closed when the box appears.
        const BusyCursor busy(m_env.prompter);
        openUserListForMail();
        const ClosedAtEnd closeUsers(*TableListUser);
        m_mailWriter->open();
        const ClosedAtEnd closeWriter(*m_mailWriter);
        TableListUser->first();
        // The loop walks the whole opened user list and does not leave out the sender.
        while (!TableListUser->eof()) {
            appendMail(*m_mailWriter, TableListUser->fieldByName(u"NAME"_s).asString(), message);
            TableListUser->next();
        }
    }
    m_env.prompter.message(u"ГОТОВО !"_s);
}

void TForm1::EditSendMailChange()
{
    Label7->setText(EditSendMail->text());
}

void TForm1::SpeedButton5Click()
{
    if (!TableMail->active())
        return;
    if (!m_env.prompter.confirm(u"Вы желаете удалить ВСЮ Вашу почту ?"_s))
        return;
    const BusyCursor busy(m_env.prompter);
    // The range is set again right before deleting, since it alone keeps the loop below away from
    // other users' mail.
    RestrictMessagesToUser(*TableMail);
    TableMail->first();
    // There is no call to next: a deletion brings up the following row, and the loop ends when
    // none is left.
    while (TableMail->hasCurrentRow())
        TableMail->deleteRecord();
    // Only the side effect is wanted: the mark now describes the emptied list, so the event of
    // this deletion does not cause another refresh.
    messageCameForUser(MessageTable::Mail);
}

void TForm1::SpeedButton9Click()
{
    const QString message = TrimmedBlanks(EditChat->text());
    if (message.isEmpty() || !TableUserNow->active())
        return;
    // Chat goes to users in the present list, unlike mail, which goes to anyone registered. If
    // neither item is chosen, nothing is sent.
    if (RadioGroup3->itemIndex() == kToSelected) {
        const QString recipient = TrimmedBlanks(TableUserNow->fieldByName(u"NAME"_s).asString());
        if (recipient.isEmpty())
            return;
        m_chatWriter->open();
        const ClosedAtEnd closeWriter(*m_chatWriter);
        appendChat(*m_chatWriter, recipient, message);
    } else if (RadioGroup3->itemIndex() == kToEveryone) {
        m_chatWriter->open();
        const ClosedAtEnd closeWriter(*m_chatWriter);
        TableUserNow->first();
        while (!TableUserNow->eof()) {
            const QString recipient = TrimmedBlanks(TableUserNow->fieldByName(u"NAME"_s).asString());
            // A row with a blank name has nobody to receive the message and is skipped.
            if (!recipient.isEmpty())
                appendChat(*m_chatWriter, recipient, message);
            TableUserNow->next();
        }
    }
}

void TForm1::SpeedButton8Click()
{
    if (!TableChat->active())
        return;
    if (!m_env.prompter.confirm(u"Вы желаете УДАЛИТЬ ВСЕ Сообщения ?"_s))
        return;
    const BusyCursor busy(m_env.prompter);
    // As with mail, the range is what confines the deletion to the user's own rows.
    RestrictMessagesToUser(*TableChat);
    TableChat->first();
    while (TableChat->hasCurrentRow())
        TableChat->deleteRecord();
    // The list stands as the user left it: what comes next is measured from here.
    messageCameForUser(MessageTable::Chat);
}

void TForm1::TN2Change(int index)
{
    // Returning to the inbox reads it anew without consulting or moving the mark.
    if (index == kInboxTab && TableMail->active())
        TableMail->refresh();
}

void TForm1::IBEventAlerter1EventAlert(const QString& eventName)
{
    const bool onMessagingPage = TN1->currentIndex() == kMessagingPage;
    switch (reactionToEvent(eventName, onMessagingPage, TN2->currentIndex() == kInboxTab)) {
    case EventReaction::RefreshChat:
        // The order of the two tests matters: with the table closed the mark is not moved, so the
        // change still counts at a later event.
        if (TableChat->active() && messageCameForUser(MessageTable::Chat))
            TableChat->refresh();
        break;
    case EventReaction::AnnounceChat:
        // Announced whoever the row is for, as the system always did; the list is read on the page.
        platformReporter().defaultBeep();
        m_env.prompter.message(u"Пришло сообщение"_s);
        break;
    case EventReaction::RefreshMail:
        if (TableMail->active() && messageCameForUser(MessageTable::Mail))
            TableMail->refresh();
        break;
    case EventReaction::RefreshPresent:
        // The list of present users has no mark and is refreshed at each such event while it is
        // open.
        if (TableUserNow->active())
            TableUserNow->refresh();
        break;
    case EventReaction::None:
        break;
    }
}

// Sets the starting point for both lists, against which messageCameForUser then measures.
void TForm1::markMessages()
{
    const MessageRange range = messageRangeOf(m_state.CurrentUserName);
    m_chatMark = messageMarkOf(m_database, MessageTable::Chat, range.low, range.high);
    m_mailMark = messageMarkOf(m_database, MessageTable::Mail, range.low, range.high);
}

// Asking also moves the mark. If it was A and is now B, the answer is true and B is stored; asking
// again with nothing changed gives false. With no earlier mark the answer is true, so the first
// event is not missed.
bool TForm1::messageCameForUser(MessageTable table)
{
    std::optional<MessageMark>& mark = table == MessageTable::Chat ? m_chatMark : m_mailMark;
    // A copy is needed, because mark is a reference and the assignment below overwrites the old
    // value.
    const std::optional<MessageMark> before = mark;
    const MessageRange range = messageRangeOf(m_state.CurrentUserName);
    mark = messageMarkOf(m_database, table, range.low, range.high);
    return !before || *mark != *before;
}

// The menu "Админ." is the way in; the commands check the same right themselves.
bool TForm1::mayEmptyAllMessages() const
{
    // Both conditions are required: a user at level 1 passes the check in N4Click but not this
    // one, even at an administrator's computer.
    return m_state.IsComputerAdministrator > 0 && m_state.AccessLevel == 0;
}

void TForm1::N11Click()
{
    if (!mayEmptyAllMessages())
        return;
    PlayEventSound(u"roar.wav"_s);
    if (!m_env.prompter.confirm(u"Вы желаете удалить всю почту у всех ?"_s))
        return;
    PlayEventSound(u"q2.wav"_s);
    if (!m_env.prompter.confirm(u"А действительно. Ну их всех к ... Последний раз спрашиваю. Удаляем ?"_s))
        return;
    // emptyTable clears the messages of all users, so the range of the visible list plays no part;
    // the list is closed for it.
    TableMail->close();
    TableMail->emptyTable();
    // Mail is reopened only with its page in front, because TN1Change keeps TableMail closed on
    // the others.
    if (TN1->currentIndex() == kMessagingPage) {
        TableMail->open();
        RestrictMessagesToUser(*TableMail);
    }
    PlayEventSound(u"badusr.wav"_s);
    m_env.prompter.message(u"Ломать-не строить. Готово !"_s);
}

void TForm1::N12Click()
{
    if (!mayEmptyAllMessages())
        return;
    PlayEventSound(u"roar.wav"_s);
    if (!m_env.prompter.confirm(u"Вы желаете удалить все сообщения у всех ?"_s))
        return;
    PlayEventSound(u"q2.wav"_s);
    if (!m_env.prompter.confirm(u"А действительно. Ну их всех к ... Последний раз спрашиваю. Удаляем ?"_s))
        return;
    TableChat->close();
    TableChat->emptyTable();
    // Chat is reopened whatever page is shown, in keeping with TN1Change, which leaves TableChat
    // open. The range has to follow, as after every open.
    TableChat->open();
    RestrictMessagesToUser(*TableChat);
    PlayEventSound(u"badusr.wav"_s);
    m_env.prompter.message(u"Ломать-не строить. Готово !"_s);
}
