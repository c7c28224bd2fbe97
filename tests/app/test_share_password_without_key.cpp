#include "tests/app/harness.h"
#include "util/secrets.h"

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class ShareSecretWithoutKey : public ScenarioTest
{
protected:
    QString stored(const QString& item)
    {
        return valueOf(u"MYSYSINFO"_s, u"NAMEITEM0"_s, item, u"VALUE0"_s).toString();
    }
};

// An installation whose velt.conf has no key yet cannot keep the share password in the database;
// the initial one must stay in use, and be stored once the key is there.
TEST_F(ShareSecretWithoutKey, WithoutAKeyTheInitialSharePasswordStaysInUseUntilItCanBeStored)
{
    writeIni("[SELF]\r\nNameComp=BUH1\r\n");
    addUser(u"clerk"_s, u"pw"_s, 0);
    const QByteArray key = settings().secretKey;
    settings().secretKey.clear();
    startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(state().SharePassword, kInitialSharePassword);
    ASSERT_TRUE(closeForm());
    destroyForm();

    settings().secretKey = key;
    startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(state().SharePassword, kInitialSharePassword);
    const QString secret = stored(u"NETPSWVELT"_s);
    EXPECT_TRUE(LooksLikeEncryptedSecret(secret)) << secret.toStdString();
    EXPECT_EQ(DecryptSecret(key, secret), std::optional<QString>(kInitialSharePassword));
}

} // namespace
