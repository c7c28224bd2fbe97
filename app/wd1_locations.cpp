#include "app/eventdeferral.h"
#include "app/locations.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Files.h"
#include "util/__Net.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QString currentText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

// The group's background and letters, its buttons' with it. A palette, not a style sheet: a new
// sheet re-polishes the group and every button on each move of the document list.
void paint(RadioGroup& group, const RadioLook& look)
{
    QPalette palette = group.palette();
    if (group.autoFillBackground() && palette.color(QPalette::Window) == look.background &&
        palette.color(QPalette::WindowText) == look.text)
        return;
    palette.setColor(QPalette::Window, look.background);
    palette.setColor(QPalette::WindowText, look.text);
    group.setAutoFillBackground(true);
    group.setPalette(palette);
}

} // namespace

LocationNames TForm1::documentLocationNames()
{
    return {currentText(*TableDoc, u"NETCOMPREG"_s), EditNameComp->text(), EditNameGlobalCOMP->text()};
}

QString TForm1::networkDrive() const
{
    return CBVDisk->currentText();
}

DocumentLocation TForm1::documentLocation() const
{
    return DocumentLocation(RadioGroup1->itemIndex());
}

CopyPresence TForm1::copyPresence() const
{
    return CopyPresence(RadioGroup2->itemIndex());
}

void TForm1::DisplayDocumentLocationSoon()
{
    if (!m_locationTimer) {
        m_locationTimer = new QTimer(this);
        m_locationTimer->setObjectName(u"LocationTimer"_s);
        m_locationTimer->setSingleShot(true);
        m_locationTimer->setInterval(kLocationSettle);
        connect(m_locationTimer, &QTimer::timeout, this, [this] {
            if (m_closed)
                return;
            // Not from inside a box of a running command: the refresh drops the drive letter that the
            // command may hold.
            if (m_eventDeferral->raised()) {
                m_locationTimer->start();
                return;
            }
            Guarded([this] { DisplayDocumentLocation(); });
        });
    }
    m_locationTimer->start();
}

bool TForm1::documentLocationPending() const
{
    return m_locationTimer && m_locationTimer->isActive();
}

void TForm1::withDocumentLocationHeld(const std::function<void()>& work)
{
    ++m_locationHeld;
    try {
        work();
    } catch (...) {
        --m_locationHeld;
        DisplayDocumentLocation();
        throw;
    }
    --m_locationHeld;
    DisplayDocumentLocation();
}

void TForm1::DisplayDocumentLocation()
{
    if (m_locationHeld > 0)
        return;
    if (m_locationTimer)
        m_locationTimer->stop();
    const QColor face = QApplication::palette().color(QPalette::Button);
    // The panel is set once, when both states are known: a move between documents of the same
    // state changes no button and repaints nothing. A check that fails leaves it undetermined.
    const auto show = [&](DocumentLocation location, CopyPresence presence) {
        RadioGroup1->setItemIndex(int(location));
        RadioGroup2->setItemIndex(int(presence));
        m_locationLook = locationLook(location, face);
        m_copyLook = copyPresenceLook(presence, face);
        paint(*RadioGroup1, m_locationLook);
        paint(*RadioGroup2, m_copyLook);
    };
    try {
        DisconnectNetworkDrive(networkDrive());

        const LocationNames names = documentLocationNames();
        // A name that is no bare file name finds no file, as an empty one does: nothing outside the
        // two folders is ever looked at.
        const QString nameFile = currentText(*TableDoc, u"NAMEFILE"_s);
        const std::optional<QString> copy = workingCopyPath(m_state.ProgramFolder, nameFile);
        const std::optional<QString> original = originalPath(registrationFolder(m_state.ProgramFolder), nameFile);
        const auto exists = [this](const std::optional<QString>& path) {
            if (!path)
                return false;
            ++m_locationFileChecks;
            return fileExistsAt(*path);
        };
        const CopyPresence presence = copyPresenceOf(
            names, [&] { return exists(copy); }, [&] { return exists(original); });
        show(documentLocationOf(names), presence);
    } catch (...) {
        show(DocumentLocation::Undetermined, CopyPresence::NotFound);
        throw;
    }
}

OriginalFolder TForm1::ReachOriginalFolder()
{
    return ReachOriginalFolder(documentLocationNames(), networkDrive());
}

OriginalFolder TForm1::ReachOriginalFolder(const LocationNames& names, const QString& drive)
{
    // The network error box comes from the platform routine, not from the window's prompter.
    const EventDeferral::Hold box(*m_eventDeferral);
    return reachOriginalFolder(m_state.ProgramFolder, names, drive, m_state.SharePassword,
                               [this](const QString& text) { m_env.prompter.message(text); });
}

std::optional<QString> TForm1::CheckedDocumentFileName()
{
    const QString name = currentText(*TableDoc, u"NAMEFILE"_s);
    if (isBareFileName(name))
        return name;
    m_env.prompter.message(badFileNameMessage(name));
    return std::nullopt;
}
