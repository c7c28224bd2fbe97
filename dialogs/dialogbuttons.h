#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

struct DialogButtons
{
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

// The "OK" (default, accepts) and "Cancel" (rejects) row at the right of a dialog's foot, with the
// object names OKBtn and CancelBtn.
DialogButtons addOkCancelButtons(QDialog& dialog, QBoxLayout& layout);
