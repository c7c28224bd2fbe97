#pragma once

#include "util/__Files.h"

#include <QString>
#include <functional>

class Prompter;

// A file at least this large shows the progress of its copy, with Cancel.
constexpr qint64 kCopyProgressMinimum = 16 * 1024 * 1024;

// Shown when the user cancels such a copy: nothing has changed.
inline const QString kCopyCancelledMessage = QStringLiteral("Копирование отменено. Ничего не изменено.");

// The copy of one file of a document command (CopyFileChecked): a large file shows its progress,
// in per mille of its bytes, under the caption naming `shownName`; Cancel there stops the copy and
// leaves the destination as it was, and so does `abandoned` answering true at a report (the
// window closed meanwhile).
CopyResult copyShowingProgress(Prompter& prompter, const QString& source, const QString& destination,
                               bool failIfExists, const QString& shownName,
                               const std::function<bool()>& abandoned = {});

// The same over an existing destination, whose file is kept under keepOldAs (CopyFileKeepingOld).
CopyResult copyShowingProgressKeeping(Prompter& prompter, const QString& source, const QString& destination,
                                      const QString& keepOldAs, bool* kept, const QString& shownName,
                                      const std::function<bool()>& abandoned = {});

// The caption of that progress.
QString copyProgressCaption(const QString& shownName);
