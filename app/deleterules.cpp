/*
 * Holds the decisions and wording of a deletion, with no state beyond constant texts and no
 * deleting of its own. The caller takes from here the questions to ask, the check of rights, the
 * refusal that fits a failure, the identifier range to work through and the progress texts. The
 * functions that depend on a level treat the subgroup as the case left after the switch, so that
 * each path returns a value.
 */
#include "app/deleterules.h"

#include "util/__Str.h"

using namespace Qt::StringLiterals;

// The sets are built once and live until the program ends, so the returned reference may be kept.
const DeleteQuestions& deleteQuestions(ClassifierLevel level)
{
    static const DeleteQuestions section{u"Вы желаете удалить этот РАЗДЕЛ и ВСЕ документы в нем ?"_s,
                                         u"Вы Действительно желаете удалить этот РАЗДЕЛ и ВСЕ документы в нем ?"_s,
                                         u"Последний раз спрашиваю ! Удаляем ЭТОТ РАЗДЕЛ ?"_s};
    static const DeleteQuestions group{u"Вы желаете удалить эту Группу и ВСЕ документы в ней ?"_s,
                                       u"Вы Действительно желаете удалить эту Группу и ВСЕ документы в ней ?"_s,
                                       u"Последний раз спрашиваю ! Удаляем ЭТУ группу ?"_s};
    static const DeleteQuestions subgroup{u"Вы желаете удалить эту ПодГруппу и ВСЕ документы в ней ?"_s,
                                          u"Вы Действительно желаете удалить эту ПодГруппу и ВСЕ документы в ней ?"_s,
                                          u"Последний раз спрашиваю ! Удаляем ЭТУ подгруппу ?"_s};
    switch (level) {
    case ClassifierLevel::Section:
        return section;
    case ClassifierLevel::Group:
        return group;
    case ClassifierLevel::Subgroup:
        break;
    }
    return subgroup;
}

bool mayDeleteDocument(bool computerAdministrator, const QString& netCompReg, const QString& thisComputer)
{
    // The comparison is case-sensitive: "PC1" and "pc1" count as different computers.
    return computerAdministrator || netCompReg == thisComputer;
}

QString unreachedOriginalRefusal(OriginalFolder::Failure failure)
{
    // There is no default branch, so a compiler that checks enum switches can point out a newly
    // added failure. The causes without a text of their own share the general one at the end.
    switch (failure) {
    case OriginalFolder::Failure::LocationUnknown:
        return u"Не понятно, где находится этот файл (имя компьютера фиговое) !"_s;
    case OriginalFolder::Failure::ComputerNameUnknown:
        return u"Бестолочь! Имя Вашего компьютера НЕ задано !"_s;
    case OriginalFolder::Failure::None:
    case OriginalFolder::Failure::ConnectionFailed:
    case OriginalFolder::Failure::BadComputerName:
        break;
    }
    return u"Удалить НЕ получилось !"_s;
}

QString undeletedOriginalRefusal(bool foreign)
{
    return foreign ? u"Файл этого Документа удалить из СЕТЕВОЙ папки не удалось ! Возможно нет связи с СЕТЕВЫМ "
                     "компьютером. Повторите попытку позже (или проявите инициативу) !"_s
                   : u"Файл этого Документа удалить из Вашей папки - не удалось ! Сделайте это в ручную, а потом "
                     "повторите попытку !"_s;
}

// Codes below the given level are ignored and replaced by the bounds 0 and 9999: section 3, group
// 12 runs from the identifier of (3, 12, 0) to that of (3, 12, 9999). The bounds are strings, so
// the range holds only while identifiers sort in the order of their codes and no code exceeds
// 9999.
SubgroupIdRange subgroupIdsUnder(ClassifierLevel level, int section, int group, int subgroup)
{
    switch (level) {
    case ClassifierLevel::Section:
        return {MakeSubgroupId(section, 0, 0), MakeSubgroupId(section, 9999, 9999)};
    case ClassifierLevel::Group:
        return {MakeSubgroupId(section, group, 0), MakeSubgroupId(section, group, 9999)};
    case ClassifierLevel::Subgroup:
        break;
    }
    // A single subgroup is a range whose two ends are equal, so callers need no separate case for
    // it.
    const QString id = MakeSubgroupId(section, group, subgroup);
    return {id, id};
}

QString cascadeCaption(ClassifierLevel level, const QString& name)
{
    switch (level) {
    case ClassifierLevel::Section:
        return u"Удаляется РАЗДЕЛ «%1» и ВСЕ документы в нем"_s.arg(name);
    case ClassifierLevel::Group:
        return u"Удаляется Группа «%1» и ВСЕ документы в ней"_s.arg(name);
    case ClassifierLevel::Subgroup:
        break;
    }
    return u"Удаляется ПодГруппа «%1» и ВСЕ документы в ней"_s.arg(name);
}

QString cascadeStepText(const QString& subgroupName, int done, int total)
{
    // One arg call fills all three places in a single pass; with chained calls, a "%2" inside the
    // subgroup's name would be taken for a place to fill.
    return u"ПодГруппа «%1»: документов удалено %2 из %3"_s.arg(subgroupName, QString::number(done),
                                                                QString::number(total));
}
