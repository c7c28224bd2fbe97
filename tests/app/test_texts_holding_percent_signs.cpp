// Names typed by users, and values typed into boxes, may hold "%1" or "%2": the texts that carry
// them show them as they stand, and every number after them in its own place.

#include "app/createrules.h"
#include "app/deleterules.h"
#include "app/originalrules.h"
#include "db/connection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each name holds a marker that a text filled in step by step could mistake for its own: if the
// name went in first, a later number would replace its "%1", so "Отчёты %1" could come out as
// "Отчёты 3". The tests build the expected texts by plain joining, where a percent sign has no
// meaning.
const QString kNames[] = {u"Отчёты %1"_s, u"%2 и %1"_s, u"%3%2%1"_s, u"скидка 100%"_s};

TEST(TextsHoldingPercentSigns, TheDeleteProgressNamesTheSubgroupAsItStands)
{
    for (const QString& name : kNames)
        EXPECT_EQ(cascadeStepText(name, 3, 10), u"ПодГруппа «"_s + name + u"»: документов удалено 3 из 10"_s);
}

TEST(TextsHoldingPercentSigns, ACodeOutOfRangeQuotesWhatWasTyped)
{
    for (const QString& typed : kNames)
        EXPECT_EQ(codeOutOfRangeMessage(typed, 9999),
                  u"Такой код=\""_s + typed + u"\" НЕ допустим ! Номер должен быть от 0 до 9999 !"_s);
}

TEST(TextsHoldingPercentSigns, ATooLongFileNameIsQuotedAsItStands)
{
    for (const QString& name : kNames) {
        // 300 letters and ".doc" make 304 characters before the name is counted, so each name
        // passes the limit of 250.
        const QString fileName = name + QString(300, u'ф') + u".doc"_s;
        const std::optional<QString> refusal = chosenFileNameRefusal(fileName);
        // Stops here when no refusal came, since reading an empty optional is undefined.
        ASSERT_TRUE(refusal);
        EXPECT_EQ(*refusal, u"Имя файла \""_s + fileName + u"\" длиннее 250 символов. Переименуйте файл !"_s);
    }
}

TEST(TextsHoldingPercentSigns, ADamagedDatabaseFileIsNamedAsItStands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"база %1 %2.db"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the literal has a zero byte inside, at which a plain C string
    // would end.
    QByteArray header("SQLite format 3\0", 16);
    header += QByteArray(84, '\0');
    header[16] = 0x10; // pages of 4096 bytes
    // 16 + 84 + 1000 gives the 1100 bytes named in the message, less than one page of 4096.
    header += QByteArray(1000, '\0');
    file.write(header);
    // Closing writes out the buffered bytes, so the check below sees the full length.
    file.close();
    const QString problem = VeltDatabase::checkSqliteFile(path);
    EXPECT_TRUE(problem.startsWith(u"Файл базы данных "_s + path + u" повреждён: его длина (1100 байт)"_s))
        << problem.toStdString();
}

} // namespace
