/*
 * Fills in the derived fields of a document row before it is saved: classification, full
 * identifier, names and search key. The rule works on its own copy of the row and returns it,
 * reading no clock or user itself; both come in the context.
 */
#include "rules/documentpost.h"

#include "util/__Str.h"
#include "util/datetimetext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString trimmed(QString s)
{
    TrimBlanks(s);
    return s;
}

QString trimmedUpper(QString s)
{
    TrimBlanks(s);
    UpperCaseCyr(s);
    return s;
}

} // namespace

QString documentNameFromFile(const QString& nameFile)
{
    // Names in the register may come from Windows computers, so every separator they knew counts.
    const qsizetype folderEnd =
        std::max({nameFile.lastIndexOf(u'/'), nameFile.lastIndexOf(u'\\'), nameFile.lastIndexOf(u':')});
    // With no separator folderEnd is -1, and the whole string is kept. Only the last dot counts:
    // "C:\docs\plan.v2.doc" gives "plan.v2".
    QString name = nameFile.mid(folderEnd + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return trimmed(name);
}

QString composeSearchKey(const QString& nameDoc, const QDateTime& now, const QString& userName)
{
    // The name is cut first, so a long one leaves room for the time and the user.
    QString key = nameDoc.left(kSearchKeyNameLength) + u'>' + DateTimeText(now) + u'>' + userName;
    key.truncate(kSearchKeyLength);
    return trimmedUpper(key);
}

DocumentPostFields applyDocumentPostRule(DocumentPostFields row, const SubgroupClassification& subgroup,
                                         const PostContext& context)
{
    row.codeTopic = subgroup.codeTopic;
    row.codeGroup = subgroup.codeGroup;
    row.codeSubgroup = subgroup.code;
    row.idGroup = subgroup.idGroup;
    row.idSubgroup = subgroup.idThis;
    row.idThisFull = MakeDocumentId(row.codeTopic, row.codeGroup, row.codeSubgroup, row.code);
    row.netCompReg = trimmedUpper(row.netCompReg);
    row.nameDoc = trimmed(row.nameDoc);
    row.nameFile = trimmed(row.nameFile);
    // Must come before the search key, which is composed from this name.
    if (!row.nameFile.isEmpty() && row.nameDoc.isEmpty())
        row.nameDoc = documentNameFromFile(row.nameFile);
    if (context.isSystemAdministrator)
        row.nameDocFind = trimmedUpper(row.nameDocFind.left(kSearchKeyLength));
    else
        row.nameDocFind = composeSearchKey(row.nameDoc, context.now, context.currentUserName);
    // A private group already set on the row wins over the subgroup's.
    if (row.codeGrpPrivate < 1)
        row.codeGrpPrivate = subgroup.codeGrpPrivate;
    row.nameUserEdit = trimmed(row.nameUserEdit);
    return row;
}
