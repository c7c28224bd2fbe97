/*
 * Turns what the user types for a new code into a verdict, and supplies the texts shown around
 * that input. A proposal made from the last code is offered first; the answer is then read into a
 * TypedCode, whose text goes into the refusals.
 */
#include "app/createrules.h"

#include "util/__Str.h"

using namespace Qt::StringLiterals;

QString proposedCode(std::optional<int> lastCode)
{
    // Widened before adding, so a last code of 2147483647 gives 2147483648 instead of overflowing
    // int.
    return QString::number(lastCode ? qint64(*lastCode) + 1 : 1);
}

TypedCode readTypedCode(const QString& typed, int maximum)
{
    // The verdict starts as NotANumber, so each early return below is a refusal, with the text
    // already set for the message to quote.
    TypedCode code;
    code.text = TrimmedBlanks(typed);
    const QString& t = code.text;
    qsizetype digitsFrom = (t.startsWith(u'+') || t.startsWith(u'-')) ? 1 : 0;
    // Stops an empty text and a lone sign, which hold no digits.
    if (digitsFrom == t.size())
        return code;
    // Just the ASCII digits pass, so "12a", "1 2" and "+-5" end here.
    for (qsizetype i = digitsFrom; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return code;
    bool ok = false;
    code.value = t.toInt(&ok, 10);
    if (!ok)
        return code;
    // A negative number is still a number: with a maximum of 9999, "-5" and "10000" are
    // OutOfRange, while "+12" is Accepted as 12.
    code.verdict =
        code.value >= 0 && code.value <= maximum ? TypedCode::Verdict::Accepted : TypedCode::Verdict::OutOfRange;
    return code;
}

QString notANumberMessage(const QString& text)
{
    return u"Бестолочь! Это=\"%1\"  НЕ число !"_s.arg(text);
}

QString codeOutOfRangeMessage(const QString& text, int maximum)
{
    return u"Такой код=\"%1\" НЕ допустим ! Номер должен быть от 0 до %2 !"_s.arg(text, QString::number(maximum));
}

QString codeAlreadyUsedMessage(ClassifierLevel level, const QString& text)
{
    switch (level) {
    case ClassifierLevel::Section:
        return u"Такой код=\"%1\" уже есть в Списке Разделов !"_s.arg(text);
    case ClassifierLevel::Group:
        return u"Такой код=\"%1\" уже есть в Списке Групп !"_s.arg(text);
    case ClassifierLevel::Subgroup:
        break;
    }
    return u"Такой код=\"%1\" уже есть в Списке ПодГрупп !"_s.arg(text);
}

QString documentCodeAlreadyUsedMessage(const QString& text)
{
    return u"Такой код=\"%1\" уже есть в Списке Документов !"_s.arg(text);
}

QString newEntryCaption(ClassifierLevel level)
{
    switch (level) {
    case ClassifierLevel::Section:
        return u"Новый раздел"_s;
    case ClassifierLevel::Group:
        return u"Новая Группа"_s;
    case ClassifierLevel::Subgroup:
        break;
    }
    return u"Новая ПодГруппа"_s;
}

QString noParentMessage(ClassifierLevel level)
{
    return level == ClassifierLevel::Group ? u"Вначале нужно создать Раздел, в котором будет эта Группа !"_s
                                           : u"Вначале нужно создать Группу, в которой будет эта ПодГруппа !"_s;
}
