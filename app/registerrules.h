#pragma once

#include "rules/filenames.h"

#include <QString>

// The rules of registering files as documents, by the menu and by a drop: which file names the
// register can hold, where the registration folder is, and the texts of the questions and
// refusals. Free of the window so that they can be checked alone.

// The refusal, naming the file by its full path.
QString refusedFileMessage(const QString& path, FileNameFault fault);

// The file already lies directly in the folder: both are compared as the folders they really are
// (links resolved), so the file is not copied onto itself.
bool liesInFolder(const QString& filePath, const QString& folder);

// A filter of the system's open dialog ("Описание|*.EXT|...") in the form of a Qt file dialog.
// Windows matched patterns without regard to case and "*.*" matched every file; so here.
QString qtFileFilter(const QString& systemFilter);
// The entry number `index` (0-based) of such a filter, in the Qt form.
QString qtFileFilterEntry(const QString& systemFilter, int index);

// The open dialog OD1 of the menu command.
inline const QString kOD1Title = QStringLiteral("Регистрация файла в системе");
inline const QString kOD1Filter =
    QStringLiteral("Файлы Excel|*.XLS|Файлы Word|*.DOC|Текстовые файлы|*.TXT|Все файлы|*.*");
inline constexpr int kOD1FilterIndex = 3; // "Все файлы"

inline const QString kNewDocumentCaption = QStringLiteral("Новый Документ");
inline const QString kMenuOverwriteQuestion =
    QStringLiteral("Такой файл уже зарегистрирован в Вашей регистрационной папке. Перезаписать его ?");
inline const QString kMenuCopyFailed = QStringLiteral("НЕ удачное копирование файла в Вашу регистрационную папку !");
inline const QString kImpossibleCodeError = QStringLiteral(
    "Внимание! НЕВОЗМОЖНАЯ Ошибка (ее не должно быть, но тем не менее), Система попыталась присвоить уже "
    "существующий N новому документу !!!");
inline const QString kNoSubgroupMessage =
    QStringLiteral("Вначале нужно создать ПодГруппу, в которой будут зарегистрированы документы !");

QString dropQuestion(const QString& name);
QString leftOverboardQuestion(const QString& path);
QString dropOverwriteQuestion(const QString& name);
QString dropCopyFailedQuestion(const QString& path);
QString dropSummary(int dropped, int registered);
QString subgroupFullMessage(const QString& path);
QString dropProgressText(const QString& name);
