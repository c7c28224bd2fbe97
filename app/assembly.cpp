/*
 * Builds the main window and its four dialogs and ties them together: the style goes in first, the
 * form comes next because each dialog is constructed with it, and setDialogs gives the form their
 * pointers before it is returned.
 */
#include "app/assembly.h"

#include "app/appstyle.h"
#include "dialogs/About.h"
#include "dialogs/DlgExp1.h"
#include "dialogs/DlgPsw3.h"
#include "dialogs/wd2.h"

std::unique_ptr<TForm1> createWindows(AppState& state, const InstallationSettings& settings, VeltDatabase& database,
                                      TForm1::Environment environment)
{
    InstallApplicationStyle();
    auto form = std::make_unique<TForm1>(state, settings, database, environment);
    TForm1::Dialogs dialogs;
    dialogs.PswDlg3 = new TPswDlg3(form.get());
    dialogs.AboutBox = new TAboutBox(form.get());
    dialogs.DlgSelForExp1 = new TDlgSelForExp1(form.get());
    dialogs.DlgGrpUser = new TDlgGrpUser(database, form.get());
    form->setDialogs(dialogs);
    return form;
}
