#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The About box: a fixed dialog with the program's icon, title, product lines (one of them
// with a shadow) and a scrolling description.
class TAboutBox final : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QPlainTextEdit* Comments = nullptr;
    QPushButton* OKButton = nullptr;
};
