#pragma once

#include "app/classifierlevel.h"
#include "app/locations.h"

#include <QString>

// The rules of deleting documents and classifier entries: who may, what is asked, which message
// a refusal gives, and the key ranges of what lies under an entry. Free of the window.

// The three questions asked before an entry is deleted by hand, in the order they are asked.
struct DeleteQuestions
{
    QString first;
    QString second;
    QString third;
};
const DeleteQuestions& deleteQuestions(ClassifierLevel level);

namespace deletetexts {
inline const QString kNotAdministrator = QStringLiteral("Вы не Администратор ЭТОЙ Системы !  До свидания");
inline const QString kUserRefused = QStringLiteral("Отказ Пользователя от удаления");
inline const QString kPrivate = QStringLiteral("Это приватизировано - у Вас нет допуска !");
inline const QString kConfirmDocument = QStringLiteral("Вы желаете удалить этот документ из списка ?");
inline const QString kWhatNext = QStringLiteral("Что дальше ? Ok - Перейти к след.Документу, Cancel - Прервать");
inline const QString kBreak = QStringLiteral("Прервать. Понятно. Как скажете, так и будет ....");
inline const QString kNotAllDeleted =
    QStringLiteral("Не все из ЭТОЙ ПодГруппы удалось УДАЛИТЬ ! Дальше удалять ничего НЕ буду !");
inline const QString kMovedDocumentGone = QStringLiteral(
    "Документ, классификацию которого Вы изменяли, удален вместе с ПодГруппой. Изменение классификации отменено.");
} // namespace deletetexts

// The rights step of a document's deletion: the administrator's computer deletes every document,
// any other computer only its own, NETCOMPREG compared with this computer's name exactly as they
// stand.
bool mayDeleteDocument(bool computerAdministrator, const QString& netCompReg, const QString& thisComputer);

// The refusal of a document's deletion by hand when its original cannot be reached.
QString unreachedOriginalRefusal(OriginalFolder::Failure failure);
// The refusal when the original is there and the system did not delete it.
QString undeletedOriginalRefusal(bool foreign);

// Inclusive bounds of the IDSUBGROUP values of the documents under an entry: the subgroup's own
// identifier, or every subgroup identifier of a group or section. codes are those of the entry
// (section; section and group; section, group and subgroup).
struct SubgroupIdRange
{
    QString low;
    QString high;
};
SubgroupIdRange subgroupIdsUnder(ClassifierLevel level, int section, int group = 0, int subgroup = 0);

// What the progress of a cascade shows.
QString cascadeCaption(ClassifierLevel level, const QString& name);
QString cascadeStepText(const QString& subgroupName, int done, int total);
