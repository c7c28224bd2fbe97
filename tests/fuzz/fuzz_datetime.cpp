// The date-time text and its parser: what is written reads back as the same moment, and what
// the parser accepts, written again, reads the same.

#include "tests/fuzz/fuzz_support.h"
#include "util/datetimetext.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    if (const std::optional<QDateTime> parsed = ParseDateTimeText(text)) {
        FUZZ_CHECK(parsed->isValid());
        const std::optional<QDateTime> again = ParseDateTimeText(DateTimeText(*parsed));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *parsed);
    }

    if (size >= 8) {
        qint64 seconds = 0;
        std::memcpy(&seconds, data, 8);
        // Moments of the years a register lives in, 1900 to 2200, to the second.
        seconds = -2208988800LL + qint64(quint64(seconds) % 9467280000ULL);
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        const QDateTime local(moment.date(), moment.time());
        if (local.isValid()) {
            const std::optional<QDateTime> back = ParseDateTimeText(DateTimeText(local));
            FUZZ_CHECK(back.has_value());
            FUZZ_CHECK(back->date() == local.date() && back->time() == local.time());
            const std::optional<QDateTime> day = ParseDateTimeText(DateText(local));
            FUZZ_CHECK(day.has_value() && day->date() == local.date() && day->time() == QTime(0, 0));
        }
    }
    return 0;
}
