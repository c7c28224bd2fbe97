#pragma once

#include "app/appstate.h"
#include "app/createrules.h"
#include "app/deleterules.h"
#include "app/documentrules.h"
#include "app/locations.h"
#include "db/messagemark.h"
#include "util/__Files.h"

#include <QHash>
#include <QMainWindow>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class DBGrid;
class DBNavigator;
class DBText;
class DeferringPrompter;
class EventDeferral;
class TextIndexer;
struct ExportBlockTitle;
struct ExportLayout;
struct ExportRowPlaces;
class Prompter;
class QAction;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QWidget;
class RadioGroup;
class ServerProbe;
class RandomSource;
class TAboutBox;
class TDlgGrpUser;
class TDlgSelForExp1;
class TEventAlerter;
class TPswDlg3;
class TTable;
class VeltDatabase;
enum class DocumentAction;
struct InstallationSettings;

// The main window (unit wd1). One class, as the system has it; its methods are defined in one
// source file per subsystem (wd1_startup.cpp, wd1_settings.cpp, wd1_shutdown.cpp,
// wd1_layout.cpp, wd1_menus.cpp, wd1_classifier.cpp, ...).
class TForm1 final : public QMainWindow
{
    Q_OBJECT

public:
    // What the window is given by whoever assembles the program.
    struct Environment
    {
        Prompter& prompter;
        Clock& clock;
        RandomSource& random;
        // The screen the window is laid out for; empty means the primary screen.
        QSize screenSize;
    };

    // The dialogs that the entry creates after the main window.
    struct Dialogs
    {
        TPswDlg3* PswDlg3 = nullptr;
        TAboutBox* AboutBox = nullptr;
        TDlgSelForExp1* DlgSelForExp1 = nullptr;
        TDlgGrpUser* DlgGrpUser = nullptr;
    };

    TForm1(AppState& state, const InstallationSettings& settings, VeltDatabase& database, Environment environment,
           QWidget* parent = nullptr);
    ~TForm1() override;

    void setDialogs(const Dialogs& dialogs);
    const Dialogs& dialogs() const { return m_dialogs; }

    // Runs one entry point from the user or the system: a refusal of a table event or a
    // database error stops it and shows the error box. False when it was stopped so.
    bool Guarded(const std::function<void()>& command);

    // Start-up and login.
    void FormCreate();
    void Timer1Timer();
    bool RunLoginDialog(TPswDlg3& dialog);
    void ApplyScreenLayout();
    // Where the window opens before it is maximised: the whole available screen up to an
    // office-sized window, centred. Without a window manager this is the size it keeps.
    static QRect initialGeometry(const QRect& available);

    // Local settings (VELT.INI) and system settings (MYSYSINFO).
    void ReadLocalSettings();
    void WriteLocalSettings();
    void ReadSystemSettings();
    void SpeedButton1Click();
    void SpeedButton12Click();

    // Shutdown: true when the window may close.
    bool FormCloseQuery();
    bool closed() const { return m_closed; }

    // Main window, menus, edit mode, sounds.
    void PostPendingEdits();
    void N4Click();
    void N5Click();
    void N28Click();
    void DBGrid1Exit();
    bool TN1Change(int newPage);
    void N15Click();
    void PlayEventSound(const QString& fileName);
    // Sounds that play even when sound is switched off.
    void PlayForcedSound(const QString& fileName);
    void N22Click();
    void N3Click();
    bool editingMode() const;

    // Classifier navigation.
    void ApplyGroupFilter();
    void ApplySubgroupFilter();
    void ApplyDocumentFilter();
    void RestoreClassifierPosition();
    void TableTopAfterScroll();
    void TableGrpAfterScroll();
    void TableSGrpAfterScroll();
    void TableTopBeforeInsert();

    // Creating sections, groups and subgroups; registering documents by the menu and by a drop.
    void N7Click();
    void N8Click();
    void N9Click();
    void TableGrpBeforePost();
    void TableSGrpBeforePost();
    void N14Click();
    // Registers the local files of a drop, in the order given.
    void RegisterDroppedFiles(const QStringList& paths);
    // The window takes dropped files now: editing on, the page "Документы" shown, the normal list.
    bool acceptsDroppedFiles() const;

    // Deleting documents and classifier entries with everything under them (wd1_delete.cpp).
    // The before-delete handlers refuse by raising EMyInvalid; the row then stays.
    void TableDocBeforeDelete();
    // Deletes the current document's original without a question: true when it no longer exists.
    bool DeleteDocumentFile();
    void TableTopBeforeDelete();
    void TableGrpBeforeDelete();
    void TableSGrpBeforeDelete();

    // Document records, the whole list and its search, the grid's marks.
    void TableDocBeforePost();
    void TableDocAfterPost();
    void TableDocAfterScroll();
    void EditFindChange();
    void BitBtn1Click();
    void BitBtn2Click();
    // The look of one data cell of DBGrid4 (row and column of its model).
    DocumentCellLook DBGrid4DrawDataCell(int row, int column, bool focused);

    // Folders, locations and the network drive.
    void DisplayDocumentLocation();
    // The panel refreshed once the typing of the search settles (kLocationSettle after the last key),
    // so a burst of keys checks the files once; a refresh made meanwhile for any other cause runs at
    // once and drops the waiting one.
    void DisplayDocumentLocationSoon();
    bool documentLocationPending() const;
    static constexpr std::chrono::milliseconds kLocationSettle{250};
    // The files the panel has looked for since the window was made: what its refreshes cost when
    // the folders lie on a share.
    quint64 documentLocationFileChecks() const { return m_locationFileChecks; }
    // For another computer's document the drive letter is left connected: the caller disconnects it.
    OriginalFolder ReachOriginalFolder();
    OriginalFolder ReachOriginalFolder(const LocationNames& names, const QString& drive);
    // NAMEFILE of the current document when it is a bare file name; otherwise the refusal is shown.
    std::optional<QString> CheckedDocumentFileName();
    QString networkDrive() const;
    // What the attribute panel shows.
    DocumentLocation documentLocation() const;
    CopyPresence copyPresence() const;
    RadioLook locationLookShown() const { return m_locationLook; }
    RadioLook copyLookShown() const { return m_copyLook; }

    // The privacy check that document commands ask first: may the current user work with the
    // current document?
    bool IsDocumentAccessible();

    // The exclusive edit lock on the current document.
    // The trimmed holder of the current document's lock; true when there is one.
    bool GetLockHolder(QString& holder);
    // True when the current user holds the lock afterwards.
    bool TakeExclusiveLock();
    // True when the lock field was cleared.
    bool ReleaseExclusiveLock();
    void N48Click();
    void N49Click();

    // Export of the document list to a text file.
    void N43Click();
    void N44Click();
    void N45Click();
    void N47Click();
    // The title lines, column titles and dash line of the current subgroup's block.
    void WriteExportHeader();
    // One line per row of the document list, in its order. The list's current row stays: the
    // command leaves the list on its last row once all blocks are written.
    void WriteExportRows();
    // Closes the export file if one is still open; what it holds is dropped, the chosen name is
    // left as it was.
    void CloseExportFile();

    // Working copies (wd1_copies.cpp) and operations on originals (wd1_originals.cpp).
    bool FetchWorkingCopy();
    void N16Click();
    void N23Click();
    void N35Click();
    void N26Click();
    void N29Click();
    // Full-text search of the originals' contents: the dialog, and the way to a document it found.
    void NTextSearchClick();
    bool GoToDocument(const QString& idThisFull);
    TextIndexer& textIndexer() { return *m_textIndexer; }
    void N36Click();
    void N19Click();
    // The copy of one file by these commands: a large file shows its progress, with Cancel. A copy
    // cancelled by the user has been told of; one stopped because the window closed meanwhile is
    // not, and the command then does nothing more.
    CopyResult copyForDocument(const QString& source, const QString& destination, bool failIfExists,
                               const QString& name);

    // History and versions of documents (wd1_history.cpp).
    // Appends what was done to the current document, by this user on this computer.
    void recordDocumentAction(DocumentAction action, const QString& detail = QString());
    // Runs change (a write of the current document's row; false when it wrote nothing) and the
    // history entry of it in one transaction.
    bool recordedDocumentChange(DocumentAction action, const QString& detail, const std::function<bool()>& change);
    // The system setting: how many earlier originals each document keeps (0: none).
    int VersionsKept();
    void setVersionsKept(int count);
    // Writes source over the original prefix + nameFile of the current document and records the
    // action. With versions kept, the original it replaces becomes the document's next version, in
    // the hidden folder of the same registration folder (prefix), and the oldest beyond the setting go.
    CopyResult writeOriginalKeepingVersion(const QString& source, const QString& prefix, const QString& nameFile,
                                           DocumentAction action, const QString& detail);
    // The place of the document's next version in the registration folder prefix (its folder made),
    // its number reserved for the original of that name; empty when it cannot be made.
    QString prepareVersionPlace(const QString& prefix, qint64 document, const QString& nameFile, int* number);
    // The file at that place becomes the version: its row finished and the history entry in one
    // transaction, then the oldest beyond the setting go.
    void keepVersion(const QString& prefix, qint64 document, int number, DocumentAction action, const QString& detail,
                     const QString& knownDigest = QString());
    // The document's oldest versions beyond the setting removed, files first.
    void pruneVersions(const QString& prefix, qint64 document);
    static QString versionDetail(const QString& detail, int number);
    // Waits for the digests of kept versions still being read, and stores them.
    void waitForVersionDigests();
    // The version files of a document in the registration folder prefix: removed, or copied to
    // another one (all or none: *copies the new files, *sources the old ones, for the caller to
    // delete once the row has moved). Rows follow separately.
    void removeVersionFiles(const QString& prefix, qint64 document);
    bool copyVersionFiles(const QString& fromPrefix, const QString& toPrefix, qint64 document, QStringList* copies,
                          QStringList* sources);
    qint64 currentDocumentId() const;
    // Records the deletion of the document whose before-delete ran last, and drops its version rows.
    // The history's entry and the version rows of a document that a deletion removes, written with
    // its row.
    void deleteDocumentRowAlong(TTable& document, qint64 id, const QString& nameDoc, const QString& nameFile);
    // "История документа ...": the versions and the history of the current document.
    void N60Click();
    // The administrator's setting of the versions kept, and the system administrator's emptying of
    // the history, as of the access protocol.
    void SpeedButton13Click();
    void SpeedButton14Click();
    void showVersionsKept();
    // Of a version of the current document: its copy fetched into the work folder, or made the
    // original again (the current one kept as a version). True when done.
    bool FetchVersionCopy(int number);
    // Whether the version is still listed; told when it is not.
    bool versionStillKept(qint64 document, int number);
    bool RestoreVersion(int number);

    // Changing a document's classification: the first choice freezes the document list while the
    // user walks the classifier, the second moves the document into the current subgroup.
    void N18Click();

    // Pieces of other subsystems that start-up and the page change call.
    void RestrictMessagesToUser(TTable& table);

    // Users, the access protocol and the private groups (wd1_users.cpp).
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton11Click();
    void TableListUserBeforePost();

    // Mail, chat, the present users and the reaction to database events.
    void SpeedButton6Click();
    void SpeedButton7Click();
    void EditSendMailChange();
    void SpeedButton5Click();
    void SpeedButton9Click();
    void SpeedButton8Click();
    void TN2Change(int index);
    void IBEventAlerter1EventAlert(const QString& eventName);
    void N11Click();
    void N12Click();
    // Holds database events back while a box, a dialog, a progress or a sound runs.
    EventDeferral& eventDeferral() { return *m_eventDeferral; }

    // Dependability: the presence heartbeat and the recovery of a lost database connection.
    // How often this program stamps its presence row, and after how long a row stamped no more
    // belongs to a program that is gone (15 s and 45 s; tests shorten them).
    void setPresenceTiming(std::chrono::milliseconds beat, std::chrono::milliseconds staleAfter);
    void PresenceHeartbeat();
    // The first and the longest pause between attempts to reach a lost database (1 s, 15 s).
    void setReconnectTiming(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // What the status line says of the connection; empty while nothing happened.
    QString connectionStatus() const;
    bool databaseReachable() const { return !m_reconnecting; }

    QString greetingText() const { return m_greetingText; }

    AppState& state() { return m_state; }
    const InstallationSettings& settings() const { return m_settings; }
    VeltDatabase& Database1() { return m_database; }
    Prompter& prompter() { return m_env.prompter; }

    // Main-window state shared by several subsystems.
    bool DocumentFilterEnabled = true;
    bool MenuInsertAllowed = false;
    bool WholeListMode = false;
    bool ClassificationChangePending = false;
    // While the classification change posts its move: the one post that may put a document under
    // another subgroup.
    bool m_reclassifying = false;
    bool ConfirmGroupDelete = true;
    bool ConfirmSubgroupDelete = true;
    bool ConfirmDocumentDelete = true;
    bool StartupPending = true;

    // Table components.
    TTable* TableTop = nullptr;
    TTable* TableGrp = nullptr;
    TTable* TableSGrp = nullptr;
    TTable* TableDoc = nullptr;
    TTable* TableSys = nullptr;
    TTable* TableListUser = nullptr;
    TTable* TableMail = nullptr;
    TTable* TableUserNow = nullptr;
    TTable* TableChat = nullptr;
    TEventAlerter* IBEventAlerter1 = nullptr;

    QTimer* Timer1 = nullptr;

    // Main menu. Disabling the item of a menu (N1, N2, ...) disables every item under it with its
    // shortcut; enabling it gives each item back its own state (bindMenuEnabling).
    QAction* N1 = nullptr;
    QAction* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N28 = nullptr;
    QAction* N15 = nullptr;
    QAction* N26 = nullptr;
    QAction* N42 = nullptr;
    QAction* N43 = nullptr;
    QAction* N44 = nullptr;
    QAction* N45 = nullptr;
    QAction* N47 = nullptr;
    QAction* N6 = nullptr;
    QAction* N7 = nullptr;
    QAction* N8 = nullptr;
    QAction* N9 = nullptr;
    QAction* N2 = nullptr;
    QAction* N23 = nullptr;
    QAction* N16 = nullptr;
    QAction* N35 = nullptr;
    QAction* N14 = nullptr;
    QAction* N29 = nullptr;
    QAction* NTextSearch = nullptr;
    QAction* N36 = nullptr;
    QAction* N18 = nullptr;
    QAction* N19 = nullptr;
    QAction* N60 = nullptr;
    QAction* N48 = nullptr;
    QAction* N49 = nullptr;
    QAction* N10 = nullptr;
    QAction* N11 = nullptr;
    QAction* N12 = nullptr;
    QAction* N22 = nullptr;
    QAction* N3 = nullptr;
    QAction* N40 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // Notebook and status line.
    QTabWidget* TN1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    DBText* DBText1 = nullptr;
    DBText* DBText6 = nullptr;

    // Page "Документы".
    QGroupBox* GroupBox2 = nullptr; // classifier
    QSplitter* Splitter1 = nullptr; // classifier over documents
    QSplitter* Splitter2 = nullptr; // the three classifier boxes
    QGroupBox* GroupBox4 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    DBText* DBText2 = nullptr;
    DBText* DBText3 = nullptr;
    DBText* DBText4 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    DBNavigator* DBNavigator2 = nullptr;
    DBNavigator* DBNavigator3 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    DBGrid* DBGrid2 = nullptr;
    DBGrid* DBGrid3 = nullptr;
    QGroupBox* GroupBox3 = nullptr; // document list
    DBNavigator* DBNavigator4 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLineEdit* EditFind = nullptr;
    QPushButton* BitBtn2 = nullptr;
    DBGrid* DBGrid4 = nullptr;
    QGroupBox* GroupBox7 = nullptr; // document attributes
    RadioGroup* RadioGroup1 = nullptr;
    RadioGroup* RadioGroup2 = nullptr;
    QGroupBox* GroupBox17 = nullptr;
    DBText* DBText5 = nullptr;

    // Page "Пообщаться".
    QGroupBox* GroupBox12 = nullptr; // "Диалог : "
    QGroupBox* GroupBox14 = nullptr; // "Сообщения : "
    DBNavigator* DBNavigator8 = nullptr;
    QPushButton* SpeedButton8 = nullptr;
    DBGrid* DBGrid9 = nullptr;
    DBText* DBText8 = nullptr;
    QGroupBox* GroupBox15 = nullptr; // "Список присутствующих : "
    DBGrid* DBGrid8 = nullptr;
    QWidget* Panel14 = nullptr;
    QLineEdit* EditChat = nullptr;
    QPushButton* SpeedButton9 = nullptr;
    RadioGroup* RadioGroup3 = nullptr;
    QGroupBox* GroupBox13 = nullptr; // "Почта : "
    QTabWidget* TN2 = nullptr;
    DBNavigator* DBNavigator7 = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    DBGrid* DBGrid7 = nullptr;
    DBText* DBText7 = nullptr;
    QGroupBox* GroupBox16 = nullptr; // "Послать : "
    QLineEdit* EditSendMail = nullptr;
    QLineEdit* EditUser = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QPushButton* SpeedButton7 = nullptr;
    QLabel* Label7 = nullptr;

    // Page "Настройка".
    QGroupBox* GroupBox8 = nullptr; // "Атрибуты Вашего компьютера : "
    QLineEdit* EditNameComp = nullptr;
    QComboBox* CBVDisk = nullptr;
    QGroupBox* GroupBox9 = nullptr; // "Drag and Drop : "
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label9 = nullptr;
    QGroupBox* GroupBox10 = nullptr; // users
    QPushButton* SpeedButton2 = nullptr;
    DBNavigator* DBNavigator5 = nullptr;
    DBGrid* DBGrid5 = nullptr;
    QLabel* Label10 = nullptr;
    QPushButton* SpeedButton11 = nullptr;
    QGroupBox* GroupBox11 = nullptr; // global settings
    QLineEdit* EditNameGlobalCOMP = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EditNameAdmin = nullptr;
    QPushButton* SpeedButton12 = nullptr;
    QPushButton* SpeedButton13 = nullptr;
    QPushButton* SpeedButton14 = nullptr;
    QLabel* LabelVersionsKept = nullptr;

    // Page "Протокол Доступа".
    QPushButton* SpeedButton3 = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    DBNavigator* DBNavigator6 = nullptr;
    DBGrid* DBGrid6 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Registration by drag and drop.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createTables();
    void createLayout();
    QWidget* createDocumentsPage();
    QWidget* createChatPage();
    QWidget* createSettingsPage();
    QWidget* createProtocolPage();
    void createMenus();
    void connectHandlers();
    QAction* menuAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut,
                        void (TForm1::*handler)());
    void connectAction(QAction* action, void (TForm1::*handler)());
    void bindMenuEnabling(QAction* menuItem);

    // Users and the access protocol (wd1_users.cpp).
    void connectUserHandlers();
    void setUserLabels();
    void setProtocolLabels();

    void runStartup();
    bool runLogin();
    void afterLogin();
    void writeProtocolRow();
    void writePresenceRow();
    void enableByFlags();
    void greetingStep();
    void setEditingMode(bool editing);
    void setDocumentTextColours(bool editing);
    void setAcceptFiles(bool accept);
    void restoreUserTableFields();
    void setPrivateColumnsVisible(bool visible);
    QString storedSharePassword(const QString& plain) const;
    void closeRemainingTables();
    void createDocumentGridMarks();
    LocationNames documentLocationNames();
    // The exclusive edit lock: the checks both its commands make first.
    bool lockCommandAllowed();
    // Changing a document's classification.
    void startClassificationChange();
    void finishClassificationChange();
    bool classificationTargetAccepted();
    void setClassificationChangePending(bool pending);
    // Whether the original's folder was reached; if not, the refusal is told (once: the network
    // routine tells its own failures).
    bool originalFolderReached(const OriginalFolder& folder);
    // Ends a change whose move could not be written, as Cancel ends it.
    void endClassificationChange();
    // Document rows: the subgroup a post puts the row under.
    SubgroupClassification postingSubgroup();
    // Before a list moves, the lists it restricts post what is being edited in them (the cell editor's
    // text included), so that each row is saved under the parent it was read under.
    void postEditsBelow(const TTable& parent);

    // Dependability.
    void connectDependability();
    void removeStalePresence();
    void startPresenceHeartbeat();
    void startConnectionWatch();
    void stopDependability();
    void checkConnection();
    void databaseLost();
    void scheduleReconnect();
    void attemptReconnect(bool serverAnswers);
    void refreshAfterReconnect();

    // Messaging.
    void connectMessaging();
    void openUserListForMail();
    void appendMail(TTable& writer, const QString& recipient, const QString& message);
    void appendChat(TTable& writer, const QString& recipient, const QString& message);
    bool mayEmptyAllMessages() const;
    // Every window hears of every chat row and mail of the office. The lists on the messaging page
    // show the user's own rows only, so they are read again only when those changed: in an office
    // where everybody chats, the others' rows would keep every window re-reading. True when they
    // changed since the last look (or there was none); the look is then the new mark.
    void markMessages();
    bool messageCameForUser(MessageTable table);
    std::optional<MessageMark> m_chatMark;
    std::optional<MessageMark> m_mailMark;

    // Deletion (wd1_delete.cpp).
    struct DeleteCascade;
    class DeleteCascadeScope;
    void bindDeleteHandlers();
    void requireComputerAdministrator();
    void askDeleteQuestions(ClassifierLevel level);
    void emptyListBelow(TTable& list);
    void deleteSubgroupDocuments();
    void documentBeforeDelete(TTable& document);
    bool deleteDocumentFileOf(TTable& document);
    TTable& documentDeletePass();

    struct DocumentMarks
    {
        QString netCompReg;
        QString nameUserEdit;
        int labelSpec = 0;
    };
    std::optional<DocumentMarks> documentMarksOf(int row);

    // Creating classifier entries and registering documents.
    enum class DropOutcome
    {
        Registered,
        Skipped,
        Stop
    };
    void connectCreation();
    std::optional<TypedCode> askNewCode(ClassifierLevel level, TTable& table, const QString& caption, int maximum);
    QString documentIdFor(int code);
    void fillNewDocument(int code, const QString& nameDoc, const QString& nameFile);
    bool hasSubgroupForDocuments();
    void attachChosenFile();
    // A run of drops copies a batch of files, puts them on disk together and then posts their rows.
    struct DropCopy;
    struct DropBatch;
    DropOutcome copyDroppedFile(const QString& path, DropBatch& batch);
    DropOutcome postDroppedFiles(DropBatch& batch);
    bool m_registeringDrop = false;
    // At start: copies that a registration killed before it named them are named (their rows were
    // committed) or removed.
    void recoverStagedCopies();

    // Messaging: made first, since the window's prompter (m_env) is the deferring one.
    std::unique_ptr<EventDeferral> m_eventDeferral;
    std::unique_ptr<DeferringPrompter> m_deferringPrompter;

    AppState& m_state;
    const InstallationSettings& m_settings;
    VeltDatabase& m_database;
    Environment m_env;
    // Reads the texts of the files the commands register or write back, for the full-text index.
    std::unique_ptr<TextIndexer> m_textIndexer;
    Dialogs m_dialogs;

    QString m_greetingText;
    int m_phraseCounter = 601;
    int m_scrollCounter = 0;
    int m_scrollPosition = 0;

    bool m_presenceWritten = false;
    bool m_closed = false;
    bool m_closing = false;
    bool m_acceptFiles = false;
    int m_currentPage = 0;
    bool m_pageChangeGuard = false;

    RadioLook m_locationLook;
    RadioLook m_copyLook;
    QTimer* m_locationTimer = nullptr; // the panel's refresh after the search's keys
    quint64 m_locationFileChecks = 0;
    int m_locationHeld = 0;
    // Runs work with the panel's refreshes held, then refreshes it once: for the steps of one command
    // that move the document list several times over before it stands where the command leaves it.
    void withDocumentLocationHeld(const std::function<void()>& work);
    TTable* m_deletePass = nullptr;
    class VersionHasher* m_versionHasher = nullptr;
    // The digest of an original this program wrote, read from the local file it was written from,
    // and the original's size and time just after: when the original, still so, becomes a version,
    // its digest need not be read again (over SMB a second transfer of the file).
    struct OriginalDigest
    {
        QString path;
        FileStamp stamp;
        QString sha256; // empty until read
    };
    QHash<qint64, OriginalDigest> m_originalDigests;
    void noteOriginalDigest(qint64 document, const QString& original, const QString& source);
    DeleteCascade* m_deleteCascade = nullptr; // the deletion started by hand, while it runs

    // Dependability.
    QTimer* m_presenceTimer = nullptr;
    std::chrono::milliseconds m_staleAfter{45000};
    QTimer* m_aliveTimer = nullptr;
    QTimer* m_reconnectTimer = nullptr;
    QLabel* m_connectionLabel = nullptr;
    ServerProbe* m_serverProbe = nullptr;
    std::chrono::milliseconds m_reconnectFirst{1000};
    std::chrono::milliseconds m_reconnectLongest{15000};
    std::chrono::milliseconds m_reconnectDelay{1000};
    bool m_reconnecting = false;
    bool m_listenerWanted = false;

    // Messaging: new rows are written through components of their own, so that the lists shown
    // never stand on a row addressed to someone else.
    TTable* m_mailWriter = nullptr;
    TTable* m_chatWriter = nullptr;

    // Export of the document list.
    enum class ExportScope
    {
        Subgroup,
        Group,
        Section,
        Register
    };
    struct ExportRun;
    void startDocumentStream();
    void runExport(ExportScope scope);
    void connectExportDialog();
    void writeExportBlock();
    void walkExportSubgroups();
    void walkExportGroups();
    void enterExportList(TTable& list, const QString& rangeLow, QString& entered);
    ExportRowPlaces exportRowPlaces(const ExportLayout& layout, bool streamed);
    bool exportGoesOn() const;
    bool exportStep();
    // The codes and names of the section, group and subgroup that the walk stands on.
    ExportBlockTitle exportBlockTitle();
    ExportRun* m_exportRun = nullptr; // the export in hand, owned by runExport
    QString m_exportFolder;
};
