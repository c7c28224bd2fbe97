#pragma once

#include <QDateTime>
#include <QString>

// The rule that completes a document row at every post: the classification of its subgroup, the
// identifiers, the search key and the clean-up of the names. Every writer of document rows, the
// program and velt-admin's import alike, runs its rows through it.

// The classification that a posted row takes from the current subgroup. A default-made value
// stands for "no current subgroup": codes 0 and empty identifiers.
struct SubgroupClassification
{
    int codeTopic = 0;
    int codeGroup = 0;
    int code = 0;
    QString idGroup;
    QString idThis;
    int codeGrpPrivate = 0;
};

// The fields of a LISTDOC row that the post rule reads or writes.
struct DocumentPostFields
{
    int code = 0;
    QString nameDoc;
    QString nameFile;
    QString netCompReg;
    QString nameDocFind;
    QString nameUserEdit;
    int codeGrpPrivate = 0; // an empty value reads 0
    int codeTopic = 0;
    int codeGroup = 0;
    int codeSubgroup = 0;
    QString idThisFull;
    QString idSubgroup;
    QString idGroup;
};

struct PostContext
{
    bool isSystemAdministrator = false;
    QString currentUserName;
    QDateTime now;
};

inline constexpr int kSearchKeyNameLength = 44;
inline constexpr int kSearchKeyLength = 96; // the size of NAMEDOCFIND

// The values a row holds after its post. Never refuses.
DocumentPostFields applyDocumentPostRule(DocumentPostFields row, const SubgroupClassification& subgroup,
                                         const PostContext& context);

// The first 44 characters of the name, ">", the moment as text, ">", the user; cut at 96 characters,
// trimmed and upper-cased.
QString composeSearchKey(const QString& nameDoc, const QDateTime& now, const QString& userName);

// The name a document takes from its file: the file name without its folder and without its
// extension (from the last dot on), trimmed.
QString documentNameFromFile(const QString& nameFile);
