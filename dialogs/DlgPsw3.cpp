/*
 * Builds the login form only: nothing here reads or checks the typed texts, which stay in the
 * public edits User and Password after the dialog closes. The dialog owns all the widgets.
 */
#include "dialogs/DlgPsw3.h"

#include "dialogs/dialogbuttons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLineEdit* maskedBox(QWidget* parent, const QString& name, const QColor& background)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    // QColor::name() gives the "#rrggbb" form that style sheets accept, so QColor(255, 255, 0)
    // becomes "#ffff00". The text colour is fixed as well, to stay readable on these backgrounds
    // under a dark palette.
    box->setStyleSheet(u"QLineEdit { background: %1; color: black; }"_s.arg(background.name()));
    box->setMinimumWidth(220);
    return box;
}

} // namespace

TPswDlg3::TPswDlg3(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"PswDlg3"_s);
    setWindowTitle(u"Вы Кто ?"_s);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* userLabel = new QLabel(u"Ваше Имя : "_s, this);
    User = maskedBox(this, u"User"_s, QColor(255, 255, 0));
    userLabel->setBuddy(User);
    auto* passwordLabel = new QLabel(u"Ваш пароль :"_s, this);
    Password = maskedBox(this, u"Password"_s, QColor(0, 255, 255));
    passwordLabel->setBuddy(Password);
    layout->addWidget(userLabel);
    layout->addWidget(User);
    layout->addWidget(passwordLabel);
    layout->addWidget(Password);

    const DialogButtons buttons = addOkCancelButtons(*this, *layout);
    OKBtn = buttons.ok;
    CancelBtn = buttons.cancel;

    layout->setSizeConstraint(QLayout::SetFixedSize);
}
