#include "app/passwordstyle.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

class PasswordEchoStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void InstallPasswordEchoStyle()
{
    if (dynamic_cast<PasswordEchoStyle*>(QApplication::style()))
        return;
    // The proxy takes its own copy of the current style; the application deletes the one it replaces.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        base = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(new PasswordEchoStyle(base));
}
