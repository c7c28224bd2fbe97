/*
 * Creates the main window's tables and widgets and joins them: the tables get their event
 * callbacks, and the navigators, grids and text fields are built directly on those tables.
 * createTables has to run before createLayout, which dereferences the table pointers while it
 * builds the four tab pages and the status box under them. Several widgets share one table, so
 * TableDoc feeds the document grid, the status line and the attributes box, and TableListUser
 * serves two pages. ApplyScreenLayout then reshapes the finished widgets for a small screen, so it
 * comes after createLayout. The helpers at the top give each widget its object name and a parent
 * that owns it.
 */
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/components.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"
#include "util/win1251.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

using namespace Qt::StringLiterals;

namespace {

// Leaves Insert out, so the classifier, document and mail lists have no navigator button for a new
// row; kAllButtons adds it for the two navigators over TableListUser.
constexpr int kBrowseButtons = DBNavigator::First | DBNavigator::Prior | DBNavigator::Next | DBNavigator::Last |
                               DBNavigator::Delete | DBNavigator::Post | DBNavigator::Cancel | DBNavigator::Refresh;
constexpr int kAllButtons = kBrowseButtons | DBNavigator::Insert;
// Rows the grids ask for; the splitter shares the page's height in this proportion.
constexpr int kClassifierRows = 7;
constexpr int kDocumentRows = 14;
// The other lists ask for little and take the room their page leaves.
constexpr int kListRows = 2;
// Post and Cancel are left out along with Insert: messageList makes the chat grid non-editable, so
// nothing typed there waits to be posted.
constexpr int kChatButtons = DBNavigator::First | DBNavigator::Prior | DBNavigator::Next | DBNavigator::Last |
                             DBNavigator::Delete | DBNavigator::Refresh;

// Takes upper-case letters only, and only what Windows-1251 can hold.
class UpperCaseValidator final : public QValidator
{
public:
    using QValidator::QValidator;
    // QValidator lets validate change the text it is given, and QLineEdit takes the changed text
    // over, which is how typed small letters turn into capitals on the spot.
    State validate(QString& input, int&) const override
    {
        // Must come before the test below, so that the text checked is the text that stays in the
        // field.
        UpperCaseCyr(input);
        return win1251::canEncode(input) ? Acceptable : Invalid;
    }
    void fixup(QString& input) const override { UpperCaseCyr(input); }
};

// Answers Invalid rather than Intermediate, so QLineEdit undoes a keystroke or a paste as a whole
// when the result holds a character outside Windows-1251. The case of the letters stays as typed.
class Windows1251Validator final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return win1251::canEncode(input) ? Acceptable : Invalid; }
};

// The parent owns the box, so callers may keep the plain pointer without deleting it. The box gets
// no layout here; each caller adds its own.
QGroupBox* groupBox(const QString& name, const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Qt switches this property on by itself for a button inside a dialog, where Enter in a field
    // could then press it; here it is off whatever the parent is.
    b->setAutoDefault(false);
    return b;
}

// The mail and chat lists have one shape: navigator and "Удалить все ..." above the grid, the
// whole message below it.
struct MessageList
{
    // Four plain pointers that own nothing: the widgets belong to the parent given to messageList,
    // and the caller copies the pointers into the form's members.
    DBNavigator* navigator;
    QPushButton* clearAll;
    DBGrid* grid;
    DBText* text;
};

// The navigator and the text share one number while the grid has its own, because the two series
// do not always match: the chat passes 8 and 9 and gets DBNavigator8, DBText8 and DBGrid9, the
// mail passes 7 twice. The parts are appended to the caller's layout, and the grid alone has a
// stretch factor, so spare height goes to the list.
MessageList messageList(TTable& table, int number, int gridNumber, int buttons, const QString& clearName,
                        QWidget* parent, QBoxLayout& layout)
{
    MessageList list{};
    auto* bar = new QHBoxLayout;
    list.navigator = new DBNavigator(table, u"DBNavigator%1"_s.arg(number), buttons, parent);
    list.clearAll = button(clearName, u"Удалить все ..."_s, parent);
    bar->addWidget(list.navigator);
    bar->addStretch();
    bar->addWidget(list.clearAll);
    layout.addLayout(bar);
    list.grid = new DBGrid(table, u"DBGrid%1"_s.arg(gridNumber), parent);
    list.grid->setRowsHint(kListRows);
    // Squeezed by the boxes around it the list would show a single message.
    list.grid->setMinimumRows(kListRows);
    // Stops editing in the cells only; the navigator above still has its Delete button.
    list.grid->setEditable(false);
    layout.addWidget(list.grid, 1);
    list.text = new DBText(table, u"INFO"_s, u"DBText%1"_s.arg(number), parent);
    list.text->setWordWrap(true);
    // Room for two lines of text plus 4 pixels: with a font 16 pixels high that is 36.
    // ApplyScreenLayout lowers it to one line, 20 pixels in the same example.
    list.text->setMinimumHeight(list.text->fontMetrics().height() * 2 + 4);
    layout.addWidget(list.text);
    return list;
}

QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// The colours through the palette and the box filled whole: a new value repaints the line alone. A
// style sheet's background would leave the group boxes under the line to be repainted with it.
void colour(DBText* w, const QColor& background, const QColor& text, bool bold = false)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    w->setPalette(palette);
    // Without this the widget would not paint its Window colour, and the background chosen above
    // would not show.
    w->setAutoFillBackground(true);
    w->setContentsMargins(6, 1, 6, 1); // where the text stood inside the padding of its old style
    QFont font = w->font();
    // Written on each call, not only when bold is wanted, so a call that leaves the argument out
    // also takes boldness away.
    font.setBold(bold);
    w->setFont(font);
}

// Silver through the palette, not a style sheet: the search line turns silver and back on each
// entry to the whole list and out of it, and a new sheet re-polishes it and lays its row out again.
void readOnlySilver(QLineEdit* e)
{
    // Works in one direction only: code that opens the line for typing has to lift the read-only
    // state and put the Base colour back itself.
    e->setReadOnly(true);
    QPalette palette = e->palette();
    palette.setColor(QPalette::Base, QColor(0xc0, 0xc0, 0xc0));
    e->setPalette(palette);
}

// The object name comes from the definition, so it is the same name the component is described
// under; the parent owns the table.
TTable* makeTable(VeltDatabase& database, const ComponentDef& def, QObject* parent)
{
    auto* table = new TTable(database, def, parent);
    table->setObjectName(def.name);
    return table;
}

} // namespace

// Creates the tables as children of the form and hangs the form's methods on their events. The
// callbacks capture this, and most of them drop the table argument because the method they call
// belongs to a fixed table. Run it once and before createLayout, whose widgets take references to
// these objects.
void TForm1::createTables()
{
    TableTop = makeTable(m_database, components::TableTop(), this);
    TableGrp = makeTable(m_database, components::TableGrp(), this);
    TableSGrp = makeTable(m_database, components::TableSGrp(), this);
    TableDoc = makeTable(m_database, components::TableDoc(), this);
    TableSys = makeTable(m_database, components::TableSys(), this);
    TableListUser = makeTable(m_database, components::TableListUser(), this);
    TableMail = makeTable(m_database, components::TableMail(), this);
    TableUserNow = makeTable(m_database, components::TableUserNow(), this);
    TableChat = makeTable(m_database, components::TableChat(), this);

    IBEventAlerter1 = new TEventAlerter(m_database, this);
    IBEventAlerter1->setObjectName(u"IBEventAlerter1"_s);
    IBEventAlerter1->setEvents({u"insert_mail"_s, u"insert_chat"_s, u"insert_usersnow"_s, u"delete_usersnow"_s});

    // All four lists share one handler, and the table argument is dropped, so the handler cannot
    // learn from the call which list is about to get a row.
    TableTop->beforeInsert = [this](TTable&) { TableTopBeforeInsert(); };
    TableGrp->beforeInsert = [this](TTable&) { TableTopBeforeInsert(); };
    TableSGrp->beforeInsert = [this](TTable&) { TableTopBeforeInsert(); };
    TableDoc->beforeInsert = [this](TTable&) { TableTopBeforeInsert(); };
    TableTop->afterScroll = [this](TTable&) { TableTopAfterScroll(); };
    TableGrp->afterScroll = [this](TTable&) { TableGrpAfterScroll(); };
    TableSGrp->afterScroll = [this](TTable&) { TableSGrpAfterScroll(); };
    // One callback for the four events that can change or remove the current document without an
    // ordinary move between rows. Scrolling has a handler of its own below.
    const auto location = [this](TTable&) { DisplayDocumentLocation(); };
    TableDoc->afterOpen = location;
    TableDoc->afterInsert = location;
    TableDoc->afterDelete = location;
    TableDoc->afterClose = location;
    TableDoc->afterScroll = [this](TTable&) { TableDocAfterScroll(); };
    TableDoc->beforePost = [this](TTable&) { TableDocBeforePost(); };
    // Runs before one of the three classifier tables leaves its row. The moving table is passed
    // on, so one function serves all three levels and can tell which of them is moving.
    for (TTable* parent : {TableTop, TableGrp, TableSGrp})
        parent->beforeScroll = [this](TTable& table) { postEditsBelow(table); };
    // Only the lock's and the privacy's own conditional updates change these; a post of another
    // field never writes them from this window's copy.
    TableDoc->setGuardedFields({u"NAMEUSEREDIT"_s, u"CODEGRPPRIVATE"_s});
    TableTop->setGuardedFields({u"CODEGRPPRIVATE"_s});
    TableGrp->setGuardedFields({u"CODEGRPPRIVATE"_s});
    TableSGrp->setGuardedFields({u"CODEGRPPRIVATE"_s});
    TableDoc->afterPost = [this](TTable&) { TableDocAfterPost(); };
    TableListUser->beforePost = [this](TTable&) { TableListUserBeforePost(); };
}

// Builds the window from the outside in: the central panel holds the tabs, which take all spare
// height, and the status box below them, which therefore stays visible on each page. The pages are
// created without a parent and get one when the scroll area and then the tab widget take them in.
void TForm1::createLayout()
{
    auto* central = new QWidget(this);
    central->setObjectName(u"Panel1"_s);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    TN1 = new QTabWidget(central);
    TN1->setObjectName(u"TN1"_s);
    TN1->setDocumentMode(false);
    // A window smaller than a page's least size scrolls that page instead of squeezing it.
    const auto scrolled = [](QWidget* page) {
        auto* area = new QScrollArea;
        // Relies on the page having set its name already while it was built: PageChat gives
        // PageChatScroll.
        area->setObjectName(page->objectName() + u"Scroll"_s);
        area->setFrameShape(QFrame::NoFrame);
        area->setFocusPolicy(Qt::NoFocus); // a click on a navigator or the page leaves the grid's edit alone
        // Lets the page grow with the window. Without it the page would keep its own size, and the
        // stretch factors inside it would have no spare room to share out.
        area->setWidgetResizable(true);
        area->setWidget(page);
        return area;
    };
    // The order of these calls fixes the tab indexes, 0 for the documents up to 3 for the access
    // protocol; code that picks a page by index depends on it.
    TN1->addTab(scrolled(createDocumentsPage()), u"Документы"_s);
    TN1->addTab(scrolled(createChatPage()), u"Пообщаться"_s);
    TN1->addTab(scrolled(createSettingsPage()), u"Настройка"_s);
    TN1->addTab(scrolled(createProtocolPage()), u"Протокол Доступа"_s);
    layout->addWidget(TN1, 1);

    GroupBox1 = groupBox(u"GroupBox1"_s, u"Текущий Документ : "_s, central);
    auto* status = new QHBoxLayout(GroupBox1);
    status->setContentsMargins(6, 2, 6, 4);
    DBText1 = new DBText(*TableDoc, u"NAMEDOC"_s, u"DBText1"_s, GroupBox1);
    DBText1->setToolTip(u"Имя документа"_s);
    DBText1->setMinimumHeight(DBText1->fontMetrics().height() + 4);
    // Shows the same field as DBText5 on the documents page. ApplyScreenLayout leaves just one of
    // the two visible, depending on the screen class.
    DBText6 = new DBText(*TableDoc, u"NETCOMPREG"_s, u"DBText6"_s, GroupBox1);
    DBText6->setToolTip(u"Имя компьютера, где зарегистрирован документ"_s);
    colour(DBText6, Qt::white, Qt::blue, true);
    status->addWidget(DBText1, 1);
    status->addWidget(DBText6);
    // Needs DBText1 to exist already, and starts it in the colours for a document that is not
    // being edited.
    setDocumentTextColours(false);
    layout->addWidget(GroupBox1);

    setCentralWidget(central);
}

// Stacks two halves in a vertical splitter: three classifier levels side by side on top, the
// document list with its attributes box below. Their shares of the height come from the row hints
// given to the grids.
QWidget* TForm1::createDocumentsPage()
{
    auto* page = new QWidget;
    page->setObjectName(u"PageDocuments"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);

    Splitter1 = new QSplitter(Qt::Vertical, page);
    Splitter1->setObjectName(u"Splitter1"_s);
    // Keeps a half from being dragged down to nothing, which would hide its grids altogether.
    Splitter1->setChildrenCollapsible(false);

    GroupBox2 = groupBox(u"GroupBox2"_s, u"Классификатор : "_s, Splitter1);
    auto* classifier = new QHBoxLayout(GroupBox2);
    classifier->setContentsMargins(4, 4, 4, 4);
    Splitter2 = new QSplitter(Qt::Horizontal, GroupBox2);
    Splitter2->setObjectName(u"Splitter2"_s);
    Splitter2->setChildrenCollapsible(false);
    // Builds one classifier level and hands its widgets back through the reference parameters,
    // straight into the form's members. The text is numbered one above its navigator and grid: n =
    // 2 gives DBText2 with DBNavigator1 and DBGrid1. Uses Splitter2 through this, so the splitter
    // must be created first.
    const auto level = [this](const QString& boxName, const QString& title, TTable* table, int n, DBText*& text,
                              DBNavigator*& navigator, DBGrid*& grid) {
        QGroupBox* box = groupBox(boxName, title, Splitter2);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(4, 4, 4, 4);
        v->setSpacing(2);
        text = new DBText(*table, u"NAME"_s, u"DBText%1"_s.arg(n), box);
        colour(text, Qt::blue, Qt::cyan);
        navigator = new DBNavigator(*table, u"DBNavigator%1"_s.arg(n - 1), kBrowseButtons, box);
        grid = new DBGrid(*table, u"DBGrid%1"_s.arg(n - 1), box);
        grid->setFillField(u"NAME"_s);
        grid->setRowsHint(kClassifierRows);
        grid->setMinimumRows(3);
        v->addWidget(text);
        v->addWidget(navigator);
        v->addWidget(grid, 1);
        Splitter2->addWidget(box);
        return box;
    };
    GroupBox4 = level(u"GroupBox4"_s, u"Раздел : "_s, TableTop, 2, DBText2, DBNavigator1, DBGrid1);
    GroupBox5 = level(u"GroupBox5"_s, u"Группа : "_s, TableGrp, 3, DBText3, DBNavigator2, DBGrid2);
    GroupBox6 = level(u"GroupBox6"_s, u"ПодГруппа : "_s, TableSGrp, 4, DBText4, DBNavigator3, DBGrid3);
    classifier->addWidget(Splitter2);
    Splitter1->addWidget(GroupBox2);

    auto* lower = new QWidget(Splitter1);
    auto* lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    GroupBox3 = groupBox(u"GroupBox3"_s, u"Список документов : "_s, lower);
    auto* docs = new QVBoxLayout(GroupBox3);
    docs->setContentsMargins(4, 4, 4, 4);
    docs->setSpacing(2);
    auto* docBar = new QHBoxLayout;
    DBNavigator4 = new DBNavigator(*TableDoc, u"DBNavigator4"_s, kBrowseButtons, GroupBox3);
    BitBtn1 = button(u"BitBtn1"_s, u"ВЕСЬ список"_s, GroupBox3);
    BitBtn1->setToolTip(u"Открыть ВЕСЬ список документов"_s);
    EditFind = lineEdit(u"EditFind"_s, GroupBox3);
    // The validator is a child of the line it checks, so the two are deleted together.
    EditFind->setValidator(new Windows1251Validator(EditFind));
    // The page starts in the ordinary mode: the search line is closed for typing, and for the same
    // reason BitBtn2, which leads back to that mode, is disabled below.
    readOnlySilver(EditFind);
    BitBtn2 = button(u"BitBtn2"_s, u"Обычный режим"_s, GroupBox3);
    BitBtn2->setToolTip(u"Вернуть список документов в нормальный режим"_s);
    BitBtn2->setEnabled(false);
    // Widths are counted in average characters so that they follow the font: at 7 pixels a
    // character the line may be 175 to 280 pixels wide.
    const int charWidth = EditFind->fontMetrics().averageCharWidth();
    EditFind->setMinimumWidth(25 * charWidth);
    EditFind->setMaximumWidth(40 * charWidth);
    docBar->addWidget(DBNavigator4);
    docBar->addWidget(BitBtn1);
    docBar->addWidget(EditFind, 1);
    docBar->addWidget(BitBtn2);
    docBar->addStretch();
    docs->addLayout(docBar);
    DBGrid4 = new DBGrid(*TableDoc, u"DBGrid4"_s, GroupBox3);
    DBGrid4->setRowsHint(kDocumentRows);
    DBGrid4->setMinimumRows(4);
    // With this policy a right click only emits customContextMenuRequested; the menu itself has to
    // come from a slot connected to that signal.
    DBGrid4->setContextMenuPolicy(Qt::CustomContextMenu);
    createDocumentGridMarks();
    docs->addWidget(DBGrid4, 1);
    lowerLayout->addWidget(GroupBox3, 1);

    GroupBox7 = groupBox(u"GroupBox7"_s, u"Атрибуты документа : "_s, lower);
    auto* attributes = new QVBoxLayout(GroupBox7);
    attributes->setContentsMargins(4, 4, 4, 4);
    // The order of the captions is their item index, from 0 for "Не определенно" to 3 for "В Чужой
    // папке". A caption inserted or moved here shifts the meaning of the indexes used elsewhere.
    RadioGroup1 = new RadioGroup(u"Где зарегистрирован : "_s,
                                 {u"Не определенно"_s, u"В Вашей папке"_s, u"В Общей папке"_s, u"В Чужой папке"_s}, 1,
                                 u"RadioGroup1"_s, GroupBox7);
    RadioGroup2 = new RadioGroup(u"Наличие копии у Вас : "_s, {u"Файл не задан (не найден)"_s, u"Есть"_s, u"Нет"_s}, 1,
                                 u"RadioGroup2"_s, GroupBox7);
    GroupBox17 = groupBox(u"GroupBox17"_s, u"Компьютер(регистр.) :  "_s, GroupBox7);
    auto* comp = new QVBoxLayout(GroupBox17);
    comp->setContentsMargins(4, 2, 4, 2);
    DBText5 = new DBText(*TableDoc, u"NETCOMPREG"_s, u"DBText5"_s, GroupBox17);
    QFont bold = DBText5->font();
    bold.setBold(true);
    DBText5->setFont(bold);
    comp->addWidget(DBText5);
    attributes->addWidget(RadioGroup1);
    attributes->addWidget(RadioGroup2);
    attributes->addWidget(GroupBox17);
    attributes->addStretch();
    // Disables the children too, so the radio buttons only display a state and cannot be clicked.
    GroupBox7->setEnabled(false);
    // Holds the box at the width its contents ask for; the document list beside it gets the rest.
    GroupBox7->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    lowerLayout->addWidget(GroupBox7);
    Splitter1->addWidget(lower);

    layout->addWidget(Splitter1, 1);
    return page;
}

// Puts the chat over the mail, with spare height shared 3 to 2. Both message lists come from
// messageList; around them the page adds the list of those present with its sending line, and a
// second mail tab for writing.
QWidget* TForm1::createChatPage()
{
    auto* page = new QWidget;
    page->setObjectName(u"PageChat"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);

    GroupBox12 = groupBox(u"GroupBox12"_s, u"Диалог : "_s, page);
    auto* dialog = new QHBoxLayout(GroupBox12);
    dialog->setContentsMargins(4, 4, 4, 4);
    GroupBox14 = groupBox(u"GroupBox14"_s, u"Сообщения : "_s, GroupBox12);
    auto* messages = new QVBoxLayout(GroupBox14);
    messages->setContentsMargins(4, 4, 4, 4);
    // The grid is number 9 because DBGrid8 is the list of those present, created further down.
    const MessageList chat = messageList(*TableChat, 8, 9, kChatButtons, u"SpeedButton8"_s, GroupBox14, *messages);
    DBNavigator8 = chat.navigator;
    SpeedButton8 = chat.clearAll;
    DBGrid9 = chat.grid;
    DBText8 = chat.text;
    dialog->addWidget(GroupBox14, 3);

    GroupBox15 = groupBox(u"GroupBox15"_s, u"Список присутствующих : "_s, GroupBox12);
    auto* present = new QVBoxLayout(GroupBox15);
    present->setContentsMargins(4, 4, 4, 4);
    DBGrid8 = new DBGrid(*TableUserNow, u"DBGrid8"_s, GroupBox15);
    DBGrid8->setRowsHint(kListRows);
    DBGrid8->setEditable(false);
    DBGrid8->setFillField(u"NAME"_s);
    present->addWidget(DBGrid8, 1);
    Panel14 = new QWidget(GroupBox15);
    Panel14->setObjectName(u"Panel14"_s);
    auto* send = new QHBoxLayout(Panel14);
    send->setContentsMargins(0, 0, 0, 0);
    send->addWidget(new QLabel(u"Сообщение : "_s, Panel14));
    EditChat = lineEdit(u"EditChat"_s, Panel14);
    EditChat->setValidator(new Windows1251Validator(EditChat));
    // No cut at 128 here: the message is trimmed first and cut to its column when stored.
    send->addWidget(EditChat, 1);
    SpeedButton9 = button(u"SpeedButton9"_s, u"Послать"_s, Panel14);
    send->addWidget(SpeedButton9);
    present->addWidget(Panel14);
    RadioGroup3 = new RadioGroup(u"Посылать : "_s, {u"Всем"_s, u"Выбранному"_s}, 2, u"RadioGroup3"_s, GroupBox15);
    // Starts on the second item, "Выбранному", and disabled, so the choice cannot be changed by
    // hand until the group is enabled.
    RadioGroup3->setItemIndex(1);
    RadioGroup3->setEnabled(false);
    present->addWidget(RadioGroup3);
    // ApplyScreenLayout takes this minimum away again before it caps the box at 250.
    GroupBox15->setMinimumWidth(300);
    dialog->addWidget(GroupBox15, 2);
    layout->addWidget(GroupBox12, 3);

    GroupBox13 = groupBox(u"GroupBox13"_s, u"Почта : "_s, page);
    auto* mail = new QVBoxLayout(GroupBox13);
    mail->setContentsMargins(4, 4, 4, 4);
    TN2 = new QTabWidget(GroupBox13);
    TN2->setObjectName(u"TN2"_s);
    auto* incoming = new QWidget;
    incoming->setObjectName(u"PageIncoming"_s);
    auto* in = new QVBoxLayout(incoming);
    in->setContentsMargins(4, 4, 4, 4);
    const MessageList inbox = messageList(*TableMail, 7, 7, kBrowseButtons, u"SpeedButton5"_s, incoming, *in);
    DBNavigator7 = inbox.navigator;
    SpeedButton5 = inbox.clearAll;
    DBGrid7 = inbox.grid;
    DBText7 = inbox.text;
    TN2->addTab(incoming, u"Входящая"_s);

    auto* outgoing = new QWidget;
    outgoing->setObjectName(u"PageSend"_s);
    auto* out = new QVBoxLayout(outgoing);
    out->setContentsMargins(4, 4, 4, 4);
    GroupBox16 = groupBox(u"GroupBox16"_s, u"Послать : "_s, outgoing);
    auto* sendBox = new QGridLayout(GroupBox16);
    sendBox->addWidget(new QLabel(u"Сообщение :  "_s, GroupBox16), 0, 0);
    EditSendMail = lineEdit(u"EditSendMail"_s, GroupBox16);
    EditSendMail->setValidator(new Windows1251Validator(EditSendMail));
    // No cut at 128 here: the message is trimmed first and cut to its column when stored.
    sendBox->addWidget(EditSendMail, 0, 1, 1, 2);
    sendBox->addWidget(new QLabel(u"Кому : "_s, GroupBox16), 1, 0);
    EditUser = lineEdit(u"EditUser"_s, GroupBox16);
    EditUser->setValidator(new Windows1251Validator(EditUser));
    // Unlike the message, the recipient is cut while it is typed: the field takes no more than 48
    // characters.
    EditUser->setMaxLength(48);
    sendBox->addWidget(EditUser, 1, 1);
    auto* sendButtons = new QHBoxLayout;
    SpeedButton6 = button(u"SpeedButton6"_s, u"Послать ..."_s, GroupBox16);
    SpeedButton7 = button(u"SpeedButton7"_s, u"Послать ВСЕМ ..."_s, GroupBox16);
    sendButtons->addWidget(SpeedButton6);
    sendButtons->addWidget(SpeedButton7);
    sendBox->addLayout(sendButtons, 1, 2);
    sendBox->setColumnStretch(1, 1);
    out->addWidget(GroupBox16);
    Label7 = new QLabel(outgoing);
    Label7->setObjectName(u"Label7"_s);
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setWordWrap(true);
    // By default QLabel guesses the format and would render text that looks like HTML as markup;
    // this way it appears exactly as set.
    Label7->setTextFormat(Qt::PlainText);
    out->addWidget(Label7, 1);
    TN2->addTab(outgoing, u"Отправить"_s);
    mail->addWidget(TN2);
    layout->addWidget(GroupBox13, 2);
    return page;
}

// Places the computer's own attributes and the drag and drop option side by side, the user list
// under them with all the spare height, and the global settings at the bottom. The silver lines in
// the last box are read-only, with a button for changing beside the first.
QWidget* TForm1::createSettingsPage()
{
    auto* page = new QWidget;
    page->setObjectName(u"PageSettings"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* top = new QHBoxLayout;
    GroupBox8 = groupBox(u"GroupBox8"_s, u"Атрибуты Вашего компьютера : "_s, page);
    auto* computer = new QFormLayout(GroupBox8);
    EditNameComp = lineEdit(u"EditNameComp"_s, GroupBox8);
    EditNameComp->setValidator(new UpperCaseValidator(EditNameComp));
    EditNameComp->setMaxLength(32);
    // Room for the 32 characters allowed above and two more, for example 238 pixels at 7 pixels a
    // character. The two global name lines below reuse this width.
    const int nameWidth = 34 * EditNameComp->fontMetrics().averageCharWidth();
    EditNameComp->setMaximumWidth(nameWidth);
    computer->addRow(u"Сетевое имя Вашего Компьютера  = "_s, EditNameComp);
    CBVDisk = new QComboBox(GroupBox8);
    CBVDisk->setObjectName(u"CBVDisk"_s);
    CBVDisk->setEditable(true);
    // The box is editable, and without this a text typed and confirmed with Enter would be added
    // to the list of drives.
    CBVDisk->setInsertPolicy(QComboBox::NoInsert);
    // Z goes in first because an empty combo box makes its first item current, so the box opens on
    // Z. The letters D to Z follow, with D at index 1.
    QStringList letters{u"Z"_s};
    for (char16_t c = u'D'; c <= u'Z'; ++c)
        letters.append(QString(QChar(c)));
    CBVDisk->addItems(letters);
    CBVDisk->setMaximumWidth(80);
    computer->addRow(u"Виртуальный диск для сетевых соединений  = "_s, CBVDisk);
    top->addWidget(GroupBox8, 2);

    GroupBox9 = groupBox(u"GroupBox9"_s, u"Drag and Drop : "_s, page);
    auto* drag = new QHBoxLayout(GroupBox9);
    // Has no caption of its own: QCheckBox does not wrap its text, while the label beside it does.
    CheckBox1 = new QCheckBox(GroupBox9);
    CheckBox1->setObjectName(u"CheckBox1"_s);
    CheckBox1->setChecked(true);
    Label9 = new QLabel(u"Запрос при регистрации каждого документа"_s, GroupBox9);
    Label9->setObjectName(u"Label9"_s);
    Label9->setWordWrap(true);
    Label9->setBuddy(CheckBox1);
    drag->addWidget(CheckBox1);
    drag->addWidget(Label9, 1);
    top->addWidget(GroupBox9, 1);
    layout->addLayout(top);

    GroupBox10 = groupBox(u"GroupBox10"_s, u"Список Пользователей системы :  "_s, page);
    auto* users = new QVBoxLayout(GroupBox10);
    auto* usersBar = new QHBoxLayout;
    SpeedButton2 = button(u"SpeedButton2"_s, u"Открыть  ..."_s, GroupBox10);
    DBNavigator5 = new DBNavigator(*TableListUser, u"DBNavigator5"_s, kAllButtons, GroupBox10);
    SpeedButton11 = button(u"SpeedButton11"_s, u"Группы Пользователей ...."_s, GroupBox10);
    usersBar->addWidget(SpeedButton2);
    usersBar->addWidget(DBNavigator5);
    usersBar->addStretch();
    usersBar->addWidget(SpeedButton11);
    users->addLayout(usersBar);
    DBGrid5 = new DBGrid(*TableListUser, u"DBGrid5"_s, GroupBox10);
    DBGrid5->setRowsHint(kListRows);
    users->addWidget(DBGrid5, 1);
    Label10 = new QLabel(u"Уровень доступа :  0 - полный (редактирование и чтение Базы Данных), 2 - только чтение"_s,
                         GroupBox10);
    Label10->setObjectName(u"Label10"_s);
    Label10->setWordWrap(true);
    // Takes no room in the layout while hidden; it has to be shown explicitly.
    Label10->setVisible(false);
    users->addWidget(Label10);
    layout->addWidget(GroupBox10, 1);

    GroupBox11 = groupBox(u"GroupBox11"_s, u"Глобальные настройки (не лезь, кто не понимает) : "_s, page);
    auto* global = new QGridLayout(GroupBox11);
    global->addWidget(new QLabel(u"Имя компьют. с Общей Папкой  = "_s, GroupBox11), 0, 0);
    EditNameGlobalCOMP = lineEdit(u"EditNameGlobalCOMP"_s, GroupBox11);
    readOnlySilver(EditNameGlobalCOMP);
    global->addWidget(EditNameGlobalCOMP, 0, 1);
    SpeedButton1 = button(u"SpeedButton1"_s, u"Изменить ..."_s, GroupBox11);
    global->addWidget(SpeedButton1, 0, 2, Qt::AlignLeft);
    Label4 = new QLabel(u"Администратор : "_s, GroupBox11);
    Label4->setObjectName(u"Label4"_s);
    global->addWidget(Label4, 1, 0);
    EditNameAdmin = lineEdit(u"EditNameAdmin"_s, GroupBox11);
    readOnlySilver(EditNameAdmin);
    global->addWidget(EditNameAdmin, 1, 1);
    SpeedButton12 = button(u"SpeedButton12"_s, u"Пароль доступа к папкам регистр. документов ..."_s, GroupBox11);
    global->addWidget(SpeedButton12, 1, 2);
    LabelVersionsKept = new QLabel(GroupBox11);
    LabelVersionsKept->setObjectName(u"LabelVersionsKept"_s);
    // Row 2 is skipped on purpose of the layout: ApplyScreenLayout moves SpeedButton12 there. A
    // widget put into that row would end up under the button in the compact layout.
    global->addWidget(LabelVersionsKept, 3, 0, 1, 2);
    SpeedButton13 = button(u"SpeedButton13"_s, u"Версии оригиналов ..."_s, GroupBox11);
    global->addWidget(SpeedButton13, 3, 2, Qt::AlignLeft);
    EditNameGlobalCOMP->setMaximumWidth(nameWidth);
    EditNameAdmin->setMaximumWidth(nameWidth);
    global->setColumnStretch(1, 1);
    // No widget stands in column 3. Its stretch takes the width that the capped lines of column 1
    // cannot use, which keeps the buttons next to the lines.
    global->setColumnStretch(3, 1);
    layout->addWidget(GroupBox11);
    return page;
}

// Its navigator and grid are built on TableListUser, the very table of the settings page, so both
// pages look at one and the same object: what is done to the table on one of them also concerns
// the other.
QWidget* TForm1::createProtocolPage()
{
    auto* page = new QWidget;
    page->setObjectName(u"PageProtocol"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    SpeedButton3 = button(u"SpeedButton3"_s, u"Открыть ..."_s, page);
    SpeedButton4 = button(u"SpeedButton4"_s, u"Очистить ..."_s, page);
    // Both clearing buttons start disabled, leaving "Открыть ..." as the first step on this page.
    SpeedButton4->setEnabled(false);
    SpeedButton14 = button(u"SpeedButton14"_s, u"Очистить историю документов ..."_s, page);
    SpeedButton14->setEnabled(false);
    DBNavigator6 = new DBNavigator(*TableListUser, u"DBNavigator6"_s, kAllButtons, page);
    bar->addWidget(SpeedButton3);
    bar->addWidget(SpeedButton4);
    bar->addWidget(SpeedButton14);
    bar->addWidget(DBNavigator6);
    bar->addStretch();
    layout->addLayout(bar);
    DBGrid6 = new DBGrid(*TableListUser, u"DBGrid6"_s, page);
    DBGrid6->setRowsHint(kListRows);
    layout->addWidget(DBGrid6, 1);
    return page;
}

// Red on yellow while the document is being edited, yellow on blue otherwise. May be called as
// often as needed once DBText1 exists, since colour sets the same properties afresh each time.
void TForm1::setDocumentTextColours(bool editing)
{
    if (editing)
        colour(DBText1, Qt::yellow, Qt::red);
    else
        colour(DBText1, Qt::blue, Qt::yellow);
}

// Takes at most 1024 by 740 out of the available area and centres it there. An area of 1920 by
// 1040 at the origin leaves 300 pixels of height over, and the window lands at 448, 150. With 1024
// by 768 only 28 are left, fewer than 64, so the window moves from 14 up to the top edge.
QRect TForm1::initialGeometry(const QRect& available)
{
    // Each dimension is limited separately, so an area of 800 by 600 gives a window of exactly
    // that size.
    const QSize size = available.size().boundedTo(QSize(1024, 740));
    QRect geometry(QPoint(), size);
    geometry.moveCenter(available.center());
    // A window manager's title bar goes above the window: keep the top on the screen.
    if (available.height() - size.height() < 64)
        geometry.moveTop(available.top());
    return geometry;
}

// Reshapes what createLayout has built, so it must come later, and the compact branch is meant for
// a single run: a second one would shrink the font again and insert another search row. Nothing
// here leads back from the compact layout to the ordinary one.
void TForm1::ApplyScreenLayout()
{
    // Any class other than 1 keeps the layout as built and only settles where the computer name is
    // shown: in the attributes box, not in the status line.
    if (m_state.ScreenClass != 1) {
        GroupBox17->show();
        DBText6->hide();
        return;
    }
    // The compact layout for small screens. Positions of the original form ("left", "top") have no
    // meaning under layouts; the sizes are kept.
    GroupBox2->setMaximumHeight(185);
    GroupBox4->setMaximumWidth(215);
    GroupBox5->setMaximumWidth(215);
    // The radio groups keep the height their items need (66 and 56 pixels were sized for a
    // smaller font); a smaller font keeps them short.
    QFont small = GroupBox7->font();
    // A factor, not a fixed size, so the system's font setting still counts: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    GroupBox7->setFont(small);
    EditFind->setMaximumWidth(329);
    // The navigator keeps its whole width; the search line goes under it.
    if (auto* docs = qobject_cast<QVBoxLayout*>(GroupBox3->layout())) {
        auto* search = new QHBoxLayout;
        for (QWidget* w :
             {static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(EditFind), static_cast<QWidget*>(BitBtn2)}) {
            // Relies on createDocumentsPage adding the button bar to this layout first. Each
            // widget leaves the old bar before it joins the new row, because a widget can belong
            // to one layout only.
            if (QLayout* bar = docs->itemAt(0)->layout())
                bar->removeWidget(w);
            search->addWidget(w, w == EditFind ? 1 : 0);
        }
        // Index 1 lies between the navigator's bar at 0 and the grid, which moves down to 2.
        docs->insertLayout(1, search);
    }
    // Replaces the 25 characters set with the page, which would force a wide minimum on the narrow
    // window; at 7 pixels a character the limit falls from 175 to 84.
    EditFind->setMinimumWidth(12 * EditFind->fontMetrics().averageCharWidth());
    DBGrid4->setMinimumRows(3);
    DBText6->show();
    DBText6->setFixedWidth(102);
    GroupBox17->hide();
    // The earlier minimum of 300 would contradict the maximum of 250 that follows, so it goes
    // first.
    GroupBox15->setMinimumWidth(0);
    GroupBox15->setMaximumWidth(250);
    // The sending line gets two rows, so that the message box keeps its width in the narrow box.
    if (auto* label = Panel14->findChild<QLabel*>(); label && Panel14->layout()) {
        // A widget that has a layout does not accept another, so the old one must be deleted
        // first. Deleting a layout leaves its widgets alive as children of Panel14, ready to be
        // placed in the grid.
        delete Panel14->layout();
        auto* send = new QGridLayout(Panel14);
        send->setContentsMargins(0, 0, 0, 0);
        send->setVerticalSpacing(2);
        send->addWidget(label, 0, 0);
        send->addWidget(SpeedButton9, 0, 1, Qt::AlignRight);
        // Takes both columns of the second row, under the label and the button.
        send->addWidget(EditChat, 1, 0, 1, 2);
    }
    EditChat->setMaximumWidth(225);
    // The mail box gets the height its grid needs for its two rows (set with the lists) rather than
    // 158 pixels, which leave no row at today's font sizes.
    EditSendMail->setMaximumWidth(529);
    Label9->setMinimumHeight(26);
    EditNameGlobalCOMP->setMaximumWidth(113);
    EditNameAdmin->setMaximumWidth(113);
    // The long caption of the share password button gets a row of its own.
    if (auto* grid = qobject_cast<QGridLayout*>(GroupBox11->layout())) {
        // Moves the button from row 1, column 2 to row 2, which createSettingsPage left empty, and
        // lets it span the first three columns.
        grid->removeWidget(SpeedButton12);
        grid->addWidget(SpeedButton12, 2, 0, 1, 3);
    }
    // One line instead of the two set in messageList, for the mail and the chat alike; the height
    // saved goes to the grids above.
    DBText7->setMinimumHeight(DBText7->fontMetrics().height() + 4);
    DBText8->setMinimumHeight(DBText8->fontMetrics().height() + 4);
}
