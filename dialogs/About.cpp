/*
 * Builds a modal box of 300 by 300 pixels entirely in the constructor, and nothing here changes
 * its contents later. A sunken panel holds the icon, the title, the product lines and the
 * description, with a centred button row below it. Each widget has a Qt parent and is deleted with
 * the dialog, so the public pointers Comments and OKButton own nothing. The button closes the
 * dialog through QDialog::accept.
 */
#include "dialogs/About.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A line drawn twice: grey one pixel down and right, black on top.
class ShadowLabel final : public QWidget
{
public:
    ShadowLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
    {
        QFont f = font();
        f.setBold(true);
        setFont(f);
        // Measured after setFont, so this is the height of the bold font; the extra 2 pixels leave
        // room for the shadow.
        setMinimumHeight(fontMetrics().height() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // One pixel is given up on the right and at the bottom so that the shifted copy still
        // fits: in a widget 100 wide the text area is 0 to 98 and the shadow's is 1 to 99.
        const QRect r = rect().adjusted(0, 0, -1, -1);
        painter.setPen(QColor(128, 128, 128));
        painter.drawText(r.translated(1, 1), Qt::AlignCenter, m_text);
        painter.setPen(Qt::black);
        painter.drawText(r, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"AboutBox"_s);
    setWindowTitle(u"About"_s);
    setModal(true);
    setFixedSize(300, 300);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(u"Panel1"_s);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(panel);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(panel);
    icon->setObjectName(u"ProgramIcon"_s);
    // Without an icon set for the program the label would stay blank, so the style's own icon
    // stands in.
    const QIcon windowIcon = QApplication::windowIcon().isNull()
                                 ? style()->standardIcon(QStyle::SP_FileDialogDetailedView)
                                 : QApplication::windowIcon();
    icon->setPixmap(windowIcon.pixmap(32, 32));
    auto* title = new QLabel(u"Velt — Реестр документов"_s, panel);
    title->setObjectName(u"ProductName"_s);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    head->addWidget(icon);
    head->addWidget(title, 1);
    inner->addLayout(head);

    // A version set on the application wins. VELT_VERSION must expand to a string literal, since
    // QStringLiteral accepts nothing else.
    const QString number = QApplication::applicationVersion();
    auto* version = new QLabel(u"Версия %1"_s.arg(number.isEmpty() ? QStringLiteral(VELT_VERSION) : number), panel);
    version->setObjectName(u"Version"_s);
    inner->addWidget(version);
    inner->addWidget(new ShadowLabel(u"Документы в локальной сети"_s, panel));
    auto* copyright = new QLabel(u"Для небольшого офиса"_s, panel);
    copyright->setObjectName(u"Copyright"_s);
    inner->addWidget(copyright);

    Comments = new QPlainTextEdit(panel);
    Comments->setObjectName(u"Comments"_s);
    Comments->setReadOnly(true);
    // The pieces join into one literal: the u of the first and the _s of the last hold for the
    // whole text.
    Comments->setPlainText(u"База данных документов, классифицированных по разделам, группам и подгруппам. "
                           "Под базой данных понимается как список документов, так и сами файлы документов любого "
                           "формата, находящиеся на одном или нескольких компьютерах сети.\n\n"
                           "Программа рассчитана на многих пользователей в сети, но может работать и на одном "
                           "компьютере. Доступ к документам подгруппы можно ограничить кругом пользователей. "
                           "Файлы можно регистрировать перетаскиванием (Drag and Drop).\n\n"
                           "Работает через слой доступа к данным Qt Sql с базой данных SQLite или PostgreSQL "
                           "(прежде — Borland Database Engine 5.0 и InterBase 5)."_s);
    inner->addWidget(Comments, 1);
    layout->addWidget(panel, 1);

    auto* buttons = new QHBoxLayout;
    OKButton = new QPushButton(u"OK"_s, this);
    OKButton->setObjectName(u"OKButton"_s);
    OKButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
