/*
 * Queues database events by name while a modal box, dialog or progress is running, and hands them
 * to the handler afterwards. The prompter wraps another one and takes a Hold around each modal
 * call, so nested boxes add up in one depth counter. When the counter returns to zero, the waiting
 * names are handled by a call posted to the event loop. All of this shares plain members without
 * locking, so it belongs to one thread.
 */
#include "app/eventdeferral.h"

EventDeferral::EventDeferral(QObject* parent) : QObject(parent) {}

void EventDeferral::deliver(const QString& name)
{
    // Appended even when nothing is raised, so that names still waiting for the posted call are
    // handled before this one.
    if (!m_waiting.contains(name))
        m_waiting.append(name);
    if (!raised())
        runWaiting();
}

void EventDeferral::drop()
{
    if (m_depth > 0)
        --m_depth;
    // Not here and now: the command that showed the box goes on first.
    if (m_depth == 0 && !m_waiting.isEmpty() && !m_posted) {
        // One posted call is enough, as it empties the whole list. The flag stops a series of
        // boxes, closed one after another, from posting a call each.
        m_posted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the run: if a box is open again by now, nothing is handled, and
                // the drop that ends that box must be able to post anew.
                m_posted = false;
                runWaiting();
            },
            Qt::QueuedConnection);
    }
}

void EventDeferral::runWaiting()
{
    // A handler's own box raises the deferral again: what arrives meanwhile waits for its end.
    while (!raised() && !m_waiting.isEmpty()) {
        // Taken off the list before the handler runs, so the same event arriving during its own
        // handling is queued again and not lost as a duplicate. With no handler set the name is
        // simply discarded.
        const QString name = m_waiting.takeFirst();
        if (m_handler)
            m_handler(name);
    }
}

void DeferringPrompter::message(const QString& caption, const QString& text)
{
    // The hold is released on leaving the function, also by an exception, and in the methods that
    // return an answer only after that answer has been obtained.
    EventDeferral::Hold hold(m_deferral);
    m_inner.message(caption, text);
}

void DeferringPrompter::errorBox(const QString& text)
{
    EventDeferral::Hold hold(m_deferral);
    m_inner.errorBox(text);
}

bool DeferringPrompter::confirm(const QString& text)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.confirm(text);
}

Prompter::Answer DeferringPrompter::yesNoCancel(const QString& text)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.yesNoCancel(text);
}

std::optional<QString> DeferringPrompter::inputBox(const QString& caption, const QString& prompt,
                                                   const QString& initial, bool masked)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.inputBox(caption, prompt, initial, masked);
}

std::optional<QString> DeferringPrompter::openFileDialog(const QString& caption, const QString& folder,
                                                         const QString& filter)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.openFileDialog(caption, folder, filter);
}

std::optional<QString> DeferringPrompter::openFileDialogSelecting(const QString& caption, const QString& folder,
                                                                  const QString& filter, const QString& selectedFilter)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.openFileDialogSelecting(caption, folder, filter, selectedFilter);
}

std::optional<QString> DeferringPrompter::saveFileDialog(const QString& caption, const QString& folder,
                                                         const QString& filter)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.saveFileDialog(caption, folder, filter);
}

std::optional<Prompter::SavedFile> DeferringPrompter::saveFileDialogTyped(const QString& caption,
                                                                          const QString& folder, const QString& filter)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.saveFileDialogTyped(caption, folder, filter);
}

bool DeferringPrompter::confirmDeleteRecord()
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.confirmDeleteRecord();
}

int DeferringPrompter::runModal(QDialog& dialog)
{
    EventDeferral::Hold hold(m_deferral);
    return m_inner.runModal(dialog);
}

namespace {

// A modal progress lets the event loop run at every step.
class HeldProgress final : public Progress
{
public:
    HeldProgress(std::unique_ptr<Progress> inner, EventDeferral& deferral) : m_hold(deferral), m_inner(std::move(inner))
    {}
    // Without an inner progress the answer is true.
    bool step(int done, const QString& text) override { return m_inner ? m_inner->step(done, text) : true; }

private:
    // Declared before the inner progress and so destroyed after it: the deferral drops only once
    // the progress is gone.
    EventDeferral::Hold m_hold;
    std::unique_ptr<Progress> m_inner;
};

} // namespace

std::unique_ptr<Progress> DeferringPrompter::startProgress(const QString& caption, int maximum, bool cancellable)
{
    // Covers the creation of the inner progress. The returned object raises its own hold before
    // this one ends, so the depth goes 1, 2, 1 and never touches zero in between.
    EventDeferral::Hold starting(m_deferral);
    return std::make_unique<HeldProgress>(m_inner.startProgress(caption, maximum, cancellable), m_deferral);
}
