// The search key of a document row: never longer than its column, in capitals, without outer
// blanks, and holding nothing that Windows-1251 cannot store when its parts hold nothing such.

#include "app/documentrules.h"
#include "tests/fuzz/fuzz_support.h"
#include "util/__Str.h"
#include "util/win1251.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    qint64 seconds = 0;
    std::memcpy(&seconds, data, 8);
    seconds = -2208988800LL + qint64(quint64(seconds) % 9467280000ULL);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    const QString text = fuzz::text(data + 8, size - 8);
    const qsizetype cut = text.indexOf(u'\n');
    const QString name = cut < 0 ? text : text.left(cut);
    const QString user = cut < 0 ? QString() : text.mid(cut + 1);

    const QString key = composeSearchKey(name, now, user);
    FUZZ_CHECK(key.size() <= kSearchKeyLength);
    FUZZ_CHECK(!key.startsWith(u' ') && !key.endsWith(u' '));
    FUZZ_CHECK(UpperCasedCyr(key) == key);
    if (win1251::canEncode(name) && win1251::canEncode(user))
        FUZZ_CHECK(win1251::canEncode(key));
    // The name's first 44 characters lead the key, so typing a name's beginning finds it.
    const QString lead = UpperCasedCyr(TrimmedBlanks(name.left(kSearchKeyNameLength)));
    if (!lead.isEmpty() && name.left(1) != QStringLiteral(" "))
        FUZZ_CHECK(key.startsWith(lead));
    return 0;
}
