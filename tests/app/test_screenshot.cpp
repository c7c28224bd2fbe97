/*
 * Starts the form once for each of two window sizes, turns through the pages of its tab widget and
 * checks that each picture has the asked size and isn't one flat colour. With an output folder
 * set, the pages are also saved, and at the larger size four dialogs too. The form is closed and
 * destroyed before the next size starts a new one.
 */
#include "dialogs/About.h"
#include "dialogs/DlgExp1.h"
#include "dialogs/DlgPsw3.h"
#include "dialogs/wd2.h"
#include "tests/app/harness.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class Screenshot : public ScenarioTest
{
};

// Draws every page of the logged-in window, at the office size and at the small screen size.
// The pictures go to $VELT_SCREENSHOT_DIR when it is set (scripts look at them).
TEST_F(Screenshot, EveryPageDrawsAtBothScreenSizes)
{
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
    addSection(1, u"Общие документы"_s);
    addSection(2, u"Бухгалтерия"_s);
    addGroup(1, 1, u"Приказы"_s);
    addGroup(1, 2, u"Договоры"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    addSubgroup(1, 1, 2, u"Исходящие"_s);
    addDocument(1, 1, 1, 1, u"Приказ о приеме на работу"_s, u"prikaz1.doc"_s, u"BUH1"_s);
    addDocument(1, 1, 1, 2, u"Приказ об отпуске"_s, u"otpusk.doc"_s, u"BOSS"_s);
    insertRow(u"USERSNOW"_s, {{u"NAME"_s, u"Иванов"_s}});
    // Empty when the variable is unset; the checks then still run, but no picture is written.
    const QString folder = qEnvironmentVariable("VELT_SCREENSHOT_DIR");
    for (const QSize size : {QSize(1024, 768), QSize(640, 480)}) {
        TForm1& form = startAs(u"SYSDBA"_s, kAdminPassword, size);
        form.resize(size);
        form.show();
        QApplication::processEvents();
        for (int page = 0; page < form.TN1->count(); ++page) {
            form.TN1->setCurrentIndex(page);
            QApplication::processEvents();
            const QPixmap shot = form.grab();
            // Fails if the form's minimum size is above 640x480, because resize() stops at the
            // minimum.
            EXPECT_EQ(shot.size(), size);
            const QImage image = shot.toImage();
            // Compares the centre with a point near the lower left corner, (320, 240) with (5,
            // 475) at 640x480. A window that drew nothing but its background would give equal
            // pixels.
            EXPECT_NE(image.pixel(size.width() / 2, size.height() / 2), image.pixel(5, size.height() - 5));
            if (!folder.isEmpty())
                shot.save(
                    QDir(folder).filePath(u"velt-%1x%2-page%3.png"_s.arg(size.width()).arg(size.height()).arg(page)));
        }
        form.TN1->setCurrentIndex(0);
        if (!folder.isEmpty() && size.width() == 1024) {
            // The casts give the list one element type. They need the full dialog classes, hence
            // the dialog headers above.
            for (QDialog* dialog :
                 {static_cast<QDialog*>(form.dialogs().PswDlg3), static_cast<QDialog*>(form.dialogs().AboutBox),
                  static_cast<QDialog*>(form.dialogs().DlgSelForExp1),
                  static_cast<QDialog*>(form.dialogs().DlgGrpUser)}) {
                dialog->show();
                QApplication::processEvents();
                dialog->grab().save(QDir(folder).filePath(u"velt-%1.png"_s.arg(dialog->objectName())));
                dialog->hide();
            }
        }
        closeForm();
        destroyForm();
    }
}

} // namespace
