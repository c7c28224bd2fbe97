#pragma once

#include "app/classifierlevel.h"
#include "rules/codes.h"

#include <QString>
#include <optional>

// The rules of the commands that create sections, groups and subgroups and of the command that
// registers a document under a typed code: the proposal, the reading of the typed code, and the
// texts of their refusals. Free of the window so that they can be checked alone.

// The code proposed in the input box: the last entry's code plus one, 1 for an empty list.
QString proposedCode(std::optional<int> lastCode);

struct TypedCode
{
    enum class Verdict
    {
        Accepted,
        NotANumber,
        OutOfRange
    };
    Verdict verdict = Verdict::NotANumber;
    QString text; // the typed text, trimmed: what the messages quote
    int value = 0;
};

// The typed text is trimmed of blanks and read as a whole number in decimal (a sign allowed,
// nothing else); one that is no 32-bit number counts as not a number.
TypedCode readTypedCode(const QString& typed, int maximum);

QString notANumberMessage(const QString& text);
QString codeOutOfRangeMessage(const QString& text, int maximum);
QString codeAlreadyUsedMessage(ClassifierLevel level, const QString& text);
QString documentCodeAlreadyUsedMessage(const QString& text);

// The caption of the input box of each level.
QString newEntryCaption(ClassifierLevel level);
// Refusal of a new group without a current section, of a new subgroup without a current group.
QString noParentMessage(ClassifierLevel level);

inline const QString kEditingOffMessage = QStringLiteral("Вначале нужно разрешить редактирование (Ctrl+F2).");
inline const QString kCodePrompt = QStringLiteral("Введите N п/п");
inline const QString kPlaceholderName = QStringLiteral("???");
