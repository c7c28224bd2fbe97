// The text of an original of each format, read through its library or Debian tool, and the files
// that cannot be read: each is reported, none stops the caller.
#include "documentfiles.h"
#include "search/textextract.h"
#include "util/win1251.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using textextract::Format;

namespace {

// One Russian and one English paragraph, so each format has to bring through both alphabets. Every
// character, № included, must exist in Windows-1251, because the cp1251 case dereferences the
// result of encode().
const QStringList kParagraphs{u"Договор поставки № 17 от 5 марта."_s, u"Supply agreements and contracts."_s};

// An original and what must be read from it. The name is both the file's name and, with its
// punctuation replaced, the name of the test, so names must stay different after that.
struct Case
{
    const char* name;
    Format format;
    std::function<bool(const QString&)> write; // empty: the file of tests/data/search of that name
    QStringList expected;
};

class TextExtraction : public ::testing::TestWithParam<Case>
{
protected:
    // Holds the originals written by a test and is removed together with the fixture.
    QTemporaryDir m_dir;
};

TEST_P(TextExtraction, ReadsTheWordsOfTheOriginal)
{
    const Case& c = GetParam();
    QString path = QDir(QStringLiteral(VELT_TEST_DATA)).filePath(QString::fromUtf8(c.name));
    // A case with a writer makes its file in the temporary folder; one without reads the ready
    // file under VELT_TEST_DATA.
    if (c.write) {
        path = m_dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(c.write(path));
    }
    // The format is checked alone and again in the result, so detection and extraction must agree.
    EXPECT_EQ(textextract::detectFormat(path), c.format);
    const textextract::Result r = textextract::extract(path);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.format, c.format);
    EXPECT_FALSE(r.truncated);
    // Line breaks and runs of spaces differ between formats and tools; reduced to single spaces, a
    // phrase is found even where it was wrapped.
    const QString text = r.text.simplified();
    for (const QString& phrase : c.expected)
        EXPECT_TRUE(text.contains(phrase)) << phrase.toStdString() << " not in: " << text.toStdString();
}

// A sheet's cell that names a shared string by its number gives the string, not the number.
TEST(TextExtractionOfSheets, ACellOfASharedStringIsNotIndexedByItsNumber)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"prices.xlsx"_s);
    // A single string has number 0 in the shared table, so a reader that took the cell's raw value
    // would yield the word "0".
    ASSERT_TRUE(velt_test::writeXlsx(path, {u"Прайс поставщика"_s}, 4321.5));
    const textextract::Result r = textextract::extract(path);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Split into words, so that the checks compare whole words and not parts of them.
    const QStringList words = r.text.simplified().split(u' ');
    EXPECT_TRUE(words.contains(u"поставщика"_s)) << r.text.toStdString();
    EXPECT_TRUE(words.contains(u"4321.5"_s)) << r.text.toStdString();
    EXPECT_FALSE(words.contains(u"0"_s)) << r.text.toStdString();
}

// Copies kParagraphs while statics are being initialized, so it must stay below it in this file.
// The writers run later, inside each test. The last two cases have none and use ready files with
// phrases of their own.
const Case kCases[] = {
    {"utf8.txt", Format::PlainText,
     [](const QString& p) { return velt_test::writeBytes(p, kParagraphs.join(u'\n').toUtf8()); }, kParagraphs},
    {"bom.txt", Format::PlainText,
     [](const QString& p) { return velt_test::writeBytes(p, "\xEF\xBB\xBF" + kParagraphs.join(u'\n').toUtf8()); },
     kParagraphs},
    {"cp1251.txt", Format::PlainText,
     [](const QString& p) { return velt_test::writeBytes(p, *win1251::encode(kParagraphs.join(u"\r\n"_s))); },
     kParagraphs},
    {"order.docx", Format::Docx, [](const QString& p) { return velt_test::writeDocx(p, kParagraphs); }, kParagraphs},
    {"prices.xlsx", Format::Xlsx, [](const QString& p) { return velt_test::writeXlsx(p, kParagraphs, 4321.5); },
     kParagraphs + QStringList{u"4321.5"_s}},
    {"letter.odt", Format::OpenDocument, [](const QString& p) { return velt_test::writeOdt(p, kParagraphs); },
     kParagraphs},
    {"scan.pdf", Format::Pdf, [](const QString& p) { return velt_test::writePdf(p, kParagraphs); }, kParagraphs},
    {"memo.rtf", Format::Rtf, [](const QString& p) { return velt_test::writeBytes(p, velt_test::rtfOf(kParagraphs)); },
     kParagraphs},
    // Word's "save as .doc" of an RTF text: the contents decide, not the name.
    {"disguised.doc", Format::Rtf,
     [](const QString& p) { return velt_test::writeBytes(p, velt_test::rtfOf(kParagraphs)); }, kParagraphs},
    {"letter.doc", Format::Doc, {}, {u"Письмо о расторжении договора аренды."_s, u"Tenant agreements attached."_s}},
    {"contracts.xls", Format::Xls, {}, {u"Договор поставки"_s, u"Сумма по договорам"_s, u"12345"_s}},
};

INSTANTIATE_TEST_SUITE_P(Formats, TextExtraction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores:
                             // "utf8.txt" becomes "utf8_txt".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

struct Broken
{
    const char* name;
    QByteArray bytes;
};

class UnreadableOriginal : public ::testing::TestWithParam<Broken>
{
};

// A failure must carry a reason and no text at all, so that half-read contents are not taken for
// the document.
TEST_P(UnreadableOriginal, IsReportedWithAReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(GetParam().name));
    ASSERT_TRUE(velt_test::writeBytes(path, GetParam().bytes));
    const textextract::Result r = textextract::extract(path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.text.isEmpty());
}

// The first bytes of a real document, so what is damaged is the missing rest; empty when the file
// cannot be opened.
QByteArray fixturePart(const char* name, qsizetype bytes)
{
    QFile file(QDir(QStringLiteral(VELT_TEST_DATA)).filePath(QString::fromUtf8(name)));
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// The bytes of cut.docx are given with their length, 8, because they contain zeros: taken as a C
// string they would end after five.
INSTANTIATE_TEST_SUITE_P(Damaged, UnreadableOriginal,
                         ::testing::Values(Broken{"cut.docx",
                                                  QByteArray("PK\x03\x04\x14\x00\x00\x00", 8) + QByteArray(40, 'x')},
                                           Broken{"garbage.pdf", "%PDF-1.4\ngarbage\n"},
                                           Broken{"cut_doc.doc", fixturePart("letter.doc", 1536)},
                                           Broken{"cut_xls.xls", fixturePart("contracts.xls", 1024)},
                                           Broken{"photo.jpg", "\xFF\xD8\xFF\xE0 not a text"}),
                         [](const ::testing::TestParamInfo<Broken>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(TextExtractionLimits, TextPastTheLimitIsCutAndSaidToBe)
{
    QTemporaryDir dir;
    const QString txt = dir.filePath(u"long.txt"_s);
    // 5000 letters of two bytes each make 10,000 bytes, well past the limit of 1000 characters set
    // below.
    ASSERT_TRUE(velt_test::writeBytes(txt, QString(5000, u'ж').toUtf8()));
    textextract::Limits limits;
    limits.maxChars = 1000;
    textextract::Result r = textextract::extract(txt, limits);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.text, QString(1000, u'ж')); // still UTF-8, though the read stopped inside a character

    const QString pdf = dir.filePath(u"long.pdf"_s);
    // 40 paragraphs of 60 letters are 2400 characters, so the limit must also hold for text that
    // comes from a tool.
    ASSERT_TRUE(velt_test::writePdf(pdf, QStringList(40, QString(60, u'щ'))));
    r = textextract::extract(pdf, limits);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.truncated);
    // Only the length is compared, since the line breaks pdftotext puts in count as characters
    // too.
    EXPECT_EQ(r.text.size(), 1000);
}

TEST(TextExtractionLimits, AToolThatHangsIsStoppedAtTheTimeLimit)
{
    // A pdftotext that never ends stands first on PATH.
    QTemporaryDir dir;
    const QString tool = dir.filePath(u"pdftotext"_s);
    // exec puts sleep in the place of the shell, so stopping the tool's process stops the sleep
    // itself and leaves no child holding the output open.
    ASSERT_TRUE(velt_test::writeBytes(tool, "#!/bin/sh\nexec sleep 30\n"));
    // Without the execute permission the search of PATH would pass over this file to the real
    // pdftotext.
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old PATH, not instead of it: the script still needs to find sleep there.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
    const QString pdf = dir.filePath(u"slow.pdf"_s);
    ASSERT_TRUE(velt_test::writePdf(pdf, {u"текст"_s}));
    textextract::Limits limits;
    limits.timeoutMs = 500;
    QElapsedTimer timer;
    timer.start();
    const textextract::Result r = textextract::extract(pdf, limits);
    // The environment belongs to the whole process, so PATH is put back before the checks and
    // later tests get the real tool.
    qputenv("PATH", path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(u"took longer"_s)) << r.error.toStdString();
    // Far above the limit of 500 ms, to allow for a slow machine, and far below the 30 seconds of
    // the sleep, so it holds only if the tool was stopped.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(TextExtractionTools, RunInTheEnvironmentOfTheMomentInTheCLocale)
{
    QTemporaryDir dir;
    const QString tool = dir.filePath(u"pdftotext"_s);
    // The script's output is taken as the text of the PDF, which lets the test read the
    // environment the tool was given.
    ASSERT_TRUE(velt_test::writeBytes(tool, "#!/bin/sh\necho \"$VELT_PROBE $LC_ALL $LANG\"\n"));
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
    const QString pdf = dir.filePath(u"probe.pdf"_s);
    ASSERT_TRUE(velt_test::writePdf(pdf, {u"текст"_s}));
    const QByteArray locale = qgetenv("LC_ALL");
    // A different locale in the calling process, so the C.UTF-8 seen below can only have been set
    // for the tool.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    QStringList seen;
    // Two runs with different values: an environment remembered from the first would show "one"
    // twice.
    for (const char* probe : {"one", "two"}) {
        qputenv("VELT_PROBE", probe);
        const textextract::Result r = textextract::extract(pdf);
        // An error takes the text's place, so a failed run shows up in the comparison with its
        // reason.
        seen << (r.ok ? r.text.trimmed() : r.error);
    }
    qunsetenv("VELT_PROBE");
    // qgetenv gives a null array for a variable that was not set, as distinct from an empty one;
    // such a variable is removed again and not left empty.
    if (locale.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", locale);
    qputenv("PATH", path);
    EXPECT_EQ(seen, (QStringList{u"one C.UTF-8 C.UTF-8"_s, u"two C.UTF-8 C.UTF-8"_s}));
}

TEST(TextExtractionLimits, AMissingFileIsReported)
{
    const textextract::Result r = textextract::extract(u"/nonexistent/velt/файл.docx"_s);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(PlainTextDecoding, TellsUtf8FromWindows1251)
{
    EXPECT_EQ(textextract::decodePlainText(u"Счёт-фактура"_s.toUtf8()), u"Счёт-фактура"_s);
    // In Windows-1251 "Сч" is D1 F7. D1 would open a two-byte UTF-8 character, but F7 cannot
    // continue one, so these bytes are not valid UTF-8.
    EXPECT_EQ(textextract::decodePlainText(*win1251::encode(u"Счёт-фактура"_s)), u"Счёт-фактура"_s);
    QByteArray utf16("\xFF\xFE");
    for (QChar c : u"Акт"_s)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    EXPECT_EQ(textextract::decodePlainText(utf16), u"Акт"_s);
}

} // namespace
