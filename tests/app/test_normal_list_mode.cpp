#include "tests/app/docs_fixture.h"

#include <QGroupBox>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class NormalListMode : public DocumentsScenario
{
};

// A pending classification change disables the whole document box, BitBtn1 with it; the list is
// still the normal one, so a post still names the document in the search box.
TEST_F(NormalListMode, HoldsWhileTheDocumentBoxIsDisabled)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    addDocument(1, 1, 1, 1, u"Приказ"_s, {}, u"BUH1"_s);
    addDocument(1, 1, 1, 2, u"Распоряжение"_s, {}, u"BUH1"_s);
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    triggerAction(u"N4"_s);
    f.GroupBox3->setEnabled(false);

    TTable& doc = *f.TableDoc;
    ASSERT_TRUE(f.Guarded([&] {
        doc.edit();
        doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Приказ о переводе"_s);
        doc.post();
    }));
    EXPECT_EQ(f.EditFind->text(), u"ПРИКАЗ О ПЕРЕВОДЕ"_s);
    f.EditFind->setText(u"Я"_s); // nothing is searched in the normal list
    EXPECT_EQ(doc.fieldByName(u"IDTHISFULL"_s).asString(), u"0001:0001:0001:00001:"_s);
}

} // namespace
