// The Windows-1251 codec both ways and its order.

#include "tests/fuzz/fuzz_support.h"
#include "util/win1251.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw = fuzz::bytes(data, size);

    // Every byte decodes to one character; all but the unassigned 0x98 come back unchanged.
    const QString decoded = win1251::decode(raw);
    FUZZ_CHECK(decoded.size() == raw.size());
    const std::optional<QByteArray> again = win1251::encode(decoded);
    FUZZ_CHECK(again.has_value() == !raw.contains('\x98'));
    if (again)
        FUZZ_CHECK(*again == raw);

    // Text: what can be encoded comes back as it was, what cannot is found where it is.
    const QString s = fuzz::units(data, size);
    const std::optional<QByteArray> encoded = win1251::encode(s);
    const qsizetype bad = win1251::firstUnencodable(s);
    FUZZ_CHECK(encoded.has_value() == (bad < 0));
    FUZZ_CHECK(win1251::canEncode(s) == encoded.has_value());
    if (encoded) {
        FUZZ_CHECK(encoded->size() == s.size());
        FUZZ_CHECK(win1251::decode(*encoded) == s);
    } else {
        FUZZ_CHECK(bad < s.size() && win1251::byteOf(s.at(bad)) < 0);
        FUZZ_CHECK(win1251::canEncode(QStringView(s).left(bad)));
    }

    // The order is a total order that agrees with the bytes.
    const qsizetype half = s.size() / 2;
    const QString a = s.left(half), b = s.mid(half);
    const int ab = win1251::compare(a, b), ba = win1251::compare(b, a);
    FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    FUZZ_CHECK(win1251::compare(a, a) == 0);
    FUZZ_CHECK((ab == 0) == (a == b));
    const std::optional<QByteArray> ea = win1251::encode(a), eb = win1251::encode(b);
    if (ea && eb) {
        const int bytesOrder = ea->compare(*eb); // QByteArray compares unsigned bytes
        FUZZ_CHECK((ab < 0) == (bytesOrder < 0) && (ab > 0) == (bytesOrder > 0));
    }
    return 0;
}
