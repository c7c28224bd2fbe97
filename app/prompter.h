#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QDialog;
class QProgressDialog;
class QWidget;

// The progress of one long piece of work, shown while it runs; destroying it closes it, so
// every way out of the work (errors included) takes it away.
class Progress
{
public:
    virtual ~Progress() = default;
    // Where the work stands: `done` of the maximum, and what is being done now. False once the
    // user has asked to stop (only a cancellable progress ever answers false); the work then
    // finishes the step in hand and stops.
    virtual bool step(int done, const QString& text) = 0;
};

// Every modal interaction of the main window and its dialogs goes through this seam: the
// program shows real boxes, tests answer them from a script.
class Prompter
{
public:
    enum class Answer
    {
        Yes,
        No,
        Cancel
    };

    virtual ~Prompter() = default;

    // Plain box with OK. An empty caption means the program's title.
    virtual void message(const QString& caption, const QString& text) = 0;
    void message(const QString& text) { message(QString(), text); }
    virtual void errorBox(const QString& text) = 0;
    // OK and Cancel; true on OK.
    virtual bool confirm(const QString& text) = 0;
    virtual Answer yesNoCancel(const QString& text) = 0;
    // nullopt on Cancel. A masked box shows each typed character as "*".
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& initial,
                                            bool masked) = 0;
    virtual std::optional<QString> openFileDialog(const QString& caption, const QString& folder,
                                                  const QString& filter) = 0;
    // The same with the entry of the filter that is chosen when the dialog opens.
    virtual std::optional<QString> openFileDialogSelecting(const QString& caption, const QString& folder,
                                                           const QString& filter, const QString& selectedFilter)
    {
        (void)selectedFilter;
        return openFileDialog(caption, folder, filter);
    }
    virtual std::optional<QString> saveFileDialog(const QString& caption, const QString& folder,
                                                  const QString& filter) = 0;
    // The save dialog that also tells which entry of the filter (the file type) was chosen; an
    // empty type when the dialog cannot tell.
    struct SavedFile
    {
        QString path;
        QString type;
    };
    virtual std::optional<SavedFile> saveFileDialogTyped(const QString& caption, const QString& folder,
                                                         const QString& filter)
    {
        const std::optional<QString> path = saveFileDialog(caption, folder, filter);
        if (!path)
            return std::nullopt;
        return SavedFile{*path, QString()};
    }
    // The grid's own question before a row is deleted.
    virtual bool confirmDeleteRecord() = 0;
    // Shows the dialog modally and returns its result code (QDialog::Accepted / Rejected).
    virtual int runModal(QDialog& dialog) = 0;
    // Told of every sound just before it plays, so a recording prompter can pair boxes with
    // the sound that preceded them.
    virtual void soundPlayed(const QString& fileName) { (void)fileName; }

    // Progress of long work of `maximum` steps (0: unknown). Without `cancellable` it has no
    // Cancel button: the work's own questions are then the only way to stop it.
    virtual std::unique_ptr<Progress> startProgress(const QString& caption, int maximum, bool cancellable) = 0;
    // The busy cursor (the hourglass) over the whole program; calls nest. Use BusyCursor.
    virtual void setBusyCursor(bool busy) = 0;
};

// The busy cursor for as long as this object lives: the normal cursor comes back on every path
// out of the work, errors included.
class BusyCursor final
{
public:
    explicit BusyCursor(Prompter& prompter) : m_prompter(prompter) { m_prompter.setBusyCursor(true); }
    ~BusyCursor() { m_prompter.setBusyCursor(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Prompter& m_prompter;
};

// The real boxes: QMessageBox, QInputDialog, QFileDialog.
class QtPrompter final : public Prompter
{
public:
    explicit QtPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void setTitle(const QString& title) { m_title = title; }

    void message(const QString& caption, const QString& text) override;
    using Prompter::message;
    void errorBox(const QString& text) override;
    bool confirm(const QString& text) override;
    Answer yesNoCancel(const QString& text) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& initial,
                                    bool masked) override;
    std::optional<QString> openFileDialog(const QString& caption, const QString& folder,
                                          const QString& filter) override;
    std::optional<QString> openFileDialogSelecting(const QString& caption, const QString& folder, const QString& filter,
                                                   const QString& selectedFilter) override;
    std::optional<QString> saveFileDialog(const QString& caption, const QString& folder,
                                          const QString& filter) override;
    std::optional<SavedFile> saveFileDialogTyped(const QString& caption, const QString& folder,
                                                 const QString& filter) override;
    bool confirmDeleteRecord() override;
    int runModal(QDialog& dialog) override;
    std::unique_ptr<Progress> startProgress(const QString& caption, int maximum, bool cancellable) override;
    void setBusyCursor(bool busy) override;

private:
    // The parent of a box: the progress of the work in hand, if one is open, so the box stands
    // over it and not under it.
    QWidget* boxParent();

    QWidget* m_parent = nullptr;
    QString m_title;
    QProgressDialog* m_progress = nullptr;
};
