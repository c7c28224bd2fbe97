#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// Windows-1251 lives at the edges of the program: the export file, VELT.INI and the
// order of keys in the database. Inside, text is QString.
namespace win1251 {

// The byte that holds c in Windows-1251, or -1 when the code page has no such character.
int byteOf(QChar c);

bool canEncode(QStringView s);

// Index of the first character that Windows-1251 cannot hold, -1 when there is none.
qsizetype firstUnencodable(QStringView s);

std::optional<QByteArray> encode(QStringView s);

// The bytes of s written to out (room for s.size() bytes) through one table lookup per character, for
// the export's million lines. Returns the index of the first character that the code page cannot
// hold, -1 when there is none; the bytes before that index are written, the rest of out is not.
qsizetype encodeInto(QStringView s, char* out);

// Every byte decodes; the one unassigned byte (0x98) becomes U+FFFD.
QString decode(QByteArrayView bytes);

// Order of the Windows-1251 encodings (Ё < ё < А ... я). Characters outside the code page
// sort after every byte, by code point, so the order stays total.
int compare(QStringView a, QStringView b);

} // namespace win1251
