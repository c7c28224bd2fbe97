/*
 * Runs one file copy and, for a large file, turns its byte reports into a progress display that
 * can also stop it. Both public functions go through one helper, which gives the file routine a
 * callback: the routine reports bytes to it, and the answer says whether to go on.
 */
#include "app/copyprogress.h"

#include "app/prompter.h"

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

QString copyProgressCaption(const QString& shownName)
{
    return u"Копирование файла %1..."_s.arg(shownName);
}

namespace {

CopyResult copyFollowed(Prompter& prompter, const QString& source, const QString& destination, bool failIfExists,
                        const QString* keepOldAs, bool* kept, const QString& shownName,
                        const std::function<bool()>& abandoned)
{
    // The size is learnt from the copy itself (a share's file included): the progress opens at its
    // first report, which a small file never gives.
    std::unique_ptr<Progress> progress;
    const QString caption = copyProgressCaption(shownName);
    // Captures the locals by reference, so it must not be kept beyond this call. Returning true
    // lets the copy go on.
    const auto follow = [&](qint64 done, qint64 total) {
        if (total < kCopyProgressMinimum)
            return true;
        if (!progress)
            progress = prompter.startProgress(caption, 1000, true);
        // Multiplied before dividing, because whole-number division would give 0 until the end: 8
        // MiB of 32 MiB gives 250.
        const int perMille = int(std::clamp<qint64>(total > 0 ? done * 1000 / total : 0, 0, 1000));
        return progress->step(perMille, caption) && !(abandoned && abandoned());
    };
    // A non-null keepOldAs picks the keeping variant, which takes no failIfExists.
    if (keepOldAs)
        return CopyFileKeepingOld(source, destination, *keepOldAs, follow, kept);
    return CopyFileChecked(source, destination, failIfExists, follow);
}

} // namespace

CopyResult copyShowingProgress(Prompter& prompter, const QString& source, const QString& destination,
                               bool failIfExists, const QString& shownName, const std::function<bool()>& abandoned)
{
    return copyFollowed(prompter, source, destination, failIfExists, nullptr, nullptr, shownName, abandoned);
}

CopyResult copyShowingProgressKeeping(Prompter& prompter, const QString& source, const QString& destination,
                                      const QString& keepOldAs, bool* kept, const QString& shownName,
                                      const std::function<bool()>& abandoned)
{
    return copyFollowed(prompter, source, destination, false, &keepOldAs, kept, shownName, abandoned);
}
