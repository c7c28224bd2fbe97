#pragma once

#include "app/prompter.h"

#include <QObject>
#include <QStringList>
#include <functional>

// Database events reach the window from the event loop, and a modal box, a dialog, a progress or a
// synchronous sound runs a nested one. A handler run there would refresh tables and show boxes in
// the middle of the command that is waiting for the answer. So while any of them runs the
// deliveries wait (once per name, in order of arrival) and are handled from the event loop when
// the last of them has ended.
class EventDeferral final : public QObject
{
    Q_OBJECT

public:
    explicit EventDeferral(QObject* parent = nullptr);

    void setHandler(std::function<void(const QString&)> handler) { m_handler = std::move(handler); }

    // Handles the event at once when nothing modal runs, else keeps it.
    void deliver(const QString& name);
    QStringList waiting() const { return m_waiting; }

    // Calls nest.
    void raise() { ++m_depth; }
    void drop();
    bool raised() const { return m_depth > 0; }

    // Raised for as long as it lives.
    class Hold final
    {
    public:
        explicit Hold(EventDeferral& deferral) : m_deferral(deferral) { m_deferral.raise(); }
        ~Hold() { m_deferral.drop(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        EventDeferral& m_deferral;
    };

private:
    void runWaiting();

    std::function<void(const QString&)> m_handler;
    QStringList m_waiting;
    int m_depth = 0;
    bool m_posted = false;
};

// The window's prompter: the boxes of the one it wraps, each holding the deferral while it is
// shown, a progress for as long as it lives.
class DeferringPrompter final : public Prompter
{
public:
    DeferringPrompter(Prompter& inner, EventDeferral& deferral) : m_inner(inner), m_deferral(deferral) {}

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
    void soundPlayed(const QString& fileName) override { m_inner.soundPlayed(fileName); }
    std::unique_ptr<Progress> startProgress(const QString& caption, int maximum, bool cancellable) override;
    void setBusyCursor(bool busy) override { m_inner.setBusyCursor(busy); }

private:
    Prompter& m_inner;
    EventDeferral& m_deferral;
};
