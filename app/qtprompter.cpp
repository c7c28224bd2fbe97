#include "app/prompter.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Texts in boxes carry names of documents, files and users and the text of messages: they are
// shown as they stand, never read as markup.
void plainText(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
}

// Qt wraps a box's text at blanks only, so a long name (a path, a file name) would make the box
// wider than a small screen. Such a name gets places to break, zero-width spaces that show
// nothing: after each separator of a path, and every kRunLength characters of a run still longer.
QString wrappable(const QString& text)
{
    constexpr qsizetype kRunLength = 40;
    constexpr QChar kBreak(0x200B);
    QString out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    while (runStart < text.size()) {
        qsizetype runEnd = runStart;
        while (runEnd < text.size() && !text.at(runEnd).isSpace())
            ++runEnd;
        const QStringView run = QStringView(text).sliced(runStart, runEnd - runStart);
        if (run.size() <= kRunLength) {
            out += run;
        } else {
            qsizetype sinceBreak = 0;
            for (qsizetype i = 0; i < run.size(); ++i) {
                out += run.at(i);
                ++sinceBreak;
                const bool separator = run.at(i) == u'/' || run.at(i) == u'\\';
                // A surrogate pair stays whole.
                if (i + 1 < run.size() && (separator || sinceBreak >= kRunLength) && !run.at(i).isHighSurrogate()) {
                    out += kBreak;
                    sinceBreak = 0;
                }
            }
        }
        qsizetype blanks = runEnd;
        while (blanks < text.size() && text.at(blanks).isSpace())
            ++blanks;
        out += QStringView(text).sliced(runEnd, blanks - runEnd);
        runStart = blanks;
    }
    return out;
}

// A question asked in the middle of long work shows the normal cursor over its box; the busy
// cursor comes back when the answer is given.
class NormalCursorWhileAsking final
{
public:
    NormalCursorWhileAsking() : m_busy(QApplication::overrideCursor() != nullptr)
    {
        if (m_busy)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalCursorWhileAsking()
    {
        if (m_busy)
            QApplication::restoreOverrideCursor();
    }
    NormalCursorWhileAsking(const NormalCursorWhileAsking&) = delete;
    NormalCursorWhileAsking& operator=(const NormalCursorWhileAsking&) = delete;

private:
    bool m_busy;
};

class DialogProgress final : public Progress
{
public:
    DialogProgress(QWidget* parent, const QString& title, const QString& caption, int maximum, bool cancellable,
                   QProgressDialog*& live)
        : m_dialog(caption, cancellable ? u"Отмена"_s : QString(), 0, maximum, parent), m_live(live),
          m_previous(std::exchange(live, &m_dialog))
    {
        m_dialog.setWindowTitle(title);
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        // Short work shows no flicker of a dialog.
        m_dialog.setMinimumDuration(400);
        if (!cancellable) {
            m_dialog.setCancelButton(nullptr);
            m_dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
        }
        m_cancellable = cancellable;
        m_dialog.setValue(0);
    }

    ~DialogProgress() override { m_live = m_previous; }

    // The dialog shows a step at most every kShownEvery, and always the last: each shown step
    // repaints it and, once it is up, runs the event loop, which costs more than a step of quick
    // work such as a file of a large drop or a document of a cascade. A press of Cancel is seen at
    // the next step shown.
    bool step(int done, const QString& text) override
    {
        if (done >= m_dialog.maximum() || !m_shown.isValid() || m_shown.hasExpired(kShownEvery)) {
            m_dialog.setLabelText(text);
            m_dialog.setValue(done);
            m_shown.start();
        }
        return !(m_cancellable && m_dialog.wasCanceled());
    }

private:
    static constexpr qint64 kShownEvery = 40; // ms
    QElapsedTimer m_shown;
    QProgressDialog m_dialog;
    QProgressDialog*& m_live;
    QProgressDialog* m_previous;
    bool m_cancellable = false;
};

} // namespace

void QtPrompter::message(const QString& caption, const QString& text)
{
    const NormalCursorWhileAsking cursor;
    QMessageBox box(QMessageBox::NoIcon, caption.isEmpty() ? m_title : caption, wrappable(text), QMessageBox::Ok,
                    boxParent());
    plainText(box);
    box.exec();
}

void QtPrompter::errorBox(const QString& text)
{
    const NormalCursorWhileAsking cursor;
    QMessageBox box(QMessageBox::Critical, m_title, wrappable(text), QMessageBox::Ok, boxParent());
    plainText(box);
    box.exec();
}

bool QtPrompter::confirm(const QString& text)
{
    const NormalCursorWhileAsking cursor;
    QMessageBox box(QMessageBox::Question, m_title, wrappable(text), QMessageBox::Ok | QMessageBox::Cancel,
                    boxParent());
    plainText(box);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

Prompter::Answer QtPrompter::yesNoCancel(const QString& text)
{
    const NormalCursorWhileAsking cursor;
    QMessageBox box(QMessageBox::Question, m_title, wrappable(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, boxParent());
    plainText(box);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QString> QtPrompter::inputBox(const QString& caption, const QString& prompt, const QString& initial,
                                            bool masked)
{
    QInputDialog dialog(boxParent());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPrompter::openFileDialog(const QString& caption, const QString& folder, const QString& filter)
{
    return openFileDialogSelecting(caption, folder, filter, QString());
}

std::optional<QString> QtPrompter::openFileDialogSelecting(const QString& caption, const QString& folder,
                                                           const QString& filter, const QString& selectedFilter)
{
    QString selected = selectedFilter;
    const QString file =
        QFileDialog::getOpenFileName(boxParent(), caption, folder, filter, selected.isEmpty() ? nullptr : &selected);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtPrompter::saveFileDialog(const QString& caption, const QString& folder, const QString& filter)
{
    const QString file = QFileDialog::getSaveFileName(boxParent(), caption, folder, filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<Prompter::SavedFile> QtPrompter::saveFileDialogTyped(const QString& caption, const QString& folder,
                                                                   const QString& filter)
{
    QString type;
    const QString file = QFileDialog::getSaveFileName(m_parent, caption, folder, filter, &type);
    if (file.isEmpty())
        return std::nullopt;
    return SavedFile{file, type};
}

bool QtPrompter::confirmDeleteRecord()
{
    const NormalCursorWhileAsking cursor;
    QMessageBox box(QMessageBox::Question, m_title, u"Удалить запись?"_s, QMessageBox::Ok | QMessageBox::Cancel,
                    boxParent());
    plainText(box);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

int QtPrompter::runModal(QDialog& dialog)
{
    const NormalCursorWhileAsking cursor;
    return dialog.exec();
}

std::unique_ptr<Progress> QtPrompter::startProgress(const QString& caption, int maximum, bool cancellable)
{
    return std::make_unique<DialogProgress>(m_parent, m_title, caption, maximum, cancellable, m_progress);
}

QWidget* QtPrompter::boxParent()
{
    if (!m_progress)
        return m_parent;
    // A progress waiting for its delay would come up over the box later; it shows now, under it.
    if (!m_progress->isVisible())
        m_progress->show();
    return m_progress;
}

void QtPrompter::setBusyCursor(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
