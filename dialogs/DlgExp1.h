#pragma once

#include "dialogs/dbcontrols.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Options of the export of the document list, "Дополнительные условия :". Created once at
// start; every setting keeps its last value for the rest of the run.
class TDlgSelForExp1 final : public QDialog
{
    Q_OBJECT

public:
    explicit TDlgSelForExp1(QWidget* parent = nullptr);

    // The optional columns: document name, file name, computer, registered by, registration date.
    static constexpr int kColumns = 5;

    // What the dialog needs of the program: its modal run, the plain message box, and the guard
    // that shows a refusal of an event handler in the error box.
    struct Prompts
    {
        std::function<int(QDialog&)> runModal;
        std::function<void(const QString&)> message;
        ControlGuard guard;
    };
    void setPrompts(Prompts prompts);

    // Shows the dialog; true when the export may go on. Then AcceptedWidths and the text of Edit1
    // hold what the export uses.
    bool RunExportOptions();
    // The limit on the sum of the widths holds for the fixed-width text only: a spreadsheet file
    // carries its cells whole.
    void setWidthLimited(bool limited) { m_widthLimited = limited; }
    // The change and exit events of the five width edits.
    void Edit2Change(QLineEdit& edit);
    void Edit2Exit(QLineEdit& edit);
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    void CheckBox6Click();

    QCheckBox* columnCheck(int column) const { return m_checks.at(size_t(column)); }
    QLineEdit* columnWidth(int column) const { return m_widths.at(size_t(column)); }
    // The widths read when the dialog was last accepted, in column order; 0 for a column that was
    // not checked then.
    std::array<int, kColumns> AcceptedWidths{};

    QLabel* Label1 = nullptr; // the chosen file's name
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit1 = nullptr; // separator
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox0 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enableWidthOf(int column);
    void guarded(const std::function<void()>& command);

    std::array<QCheckBox*, kColumns> m_checks{};
    std::array<QLineEdit*, kColumns> m_widths{};
    Prompts m_prompts;
    bool m_running = false;
    bool m_widthLimited = true;
};
