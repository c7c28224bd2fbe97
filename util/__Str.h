#pragma once

#include <QChar>
#include <QString>

// The string and identifier routines. They work on QString but keep the byte semantics of
// the Windows-1251 text they were made for: a blank is U+0020 only, and upper-casing maps
// exactly а–я, ё and a–z, whatever the locale says.

void TrimTrailingBlanks(QString& s);
void TrimLeadingBlanks(QString& s);
void TrimBlanks(QString& s);

void UpperCaseCyrChar(QChar& c);
void UpperCaseCyr(QString& s);

// At most 255 copies: the longest text the routines ever build.
QString RepeatChar(QChar c, int n);
void PadToWidth(QString& s, QChar c, int w, bool atRight);
QString ZeroPadded(int n, int w);

QString MakeMemberId(int c, QString name);
QString MakeGroupId(int t, int g);
QString MakeSubgroupId(int t, int g, int s);
QString MakeDocumentId(int t, int g, int s, int d);

// Copying forms for callers that keep the original.
QString TrimmedBlanks(QString s);
QString UpperCasedCyr(QString s);
