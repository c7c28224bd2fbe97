#include "app/wd1.h"
#include "dialogs/dbcontrols.h"

// Only the reset of the attribute panel so far: the panel shows "not determined" until the
// location rules of the document files are in place.
void TForm1::DisplayDocumentLocation()
{
    RadioGroup1->setItemIndex(0);
    RadioGroup2->setItemIndex(0);
}
