#include "tests/app/harness.h"
#include "util/secrets.h"

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class LoginHashCost : public ScenarioTestOnBoth
{
};

// A hash stored with more working memory than new hashes get (an older installation's setting)
// costs that memory at every login: after a good check it is stored again at the present cost.
// Cheaper hashes, and hashes whose password was not given, stay as they are.
TEST_P(LoginHashCost, AHashThatCostsMoreMemoryIsStoredAgainAtThePresentCostAfterAGoodLogin)
{
    const PasswordHashCost older{1, std::size_t(20) << 20};
    ASSERT_GT(older.memLimit, InteractiveHashCost().memLimit);
    struct Case
    {
        QString user;
        PasswordHashCost stored;
        QString typed;
        bool loggedIn;
        bool storedAgain;
    };
    const Case cases[] = {
        {u"older"_s, older, u"Secret 1"_s, true, true},
        {u"olderwrong"_s, older, u"secret 1"_s, false, false},
        {u"cheap"_s, CheapHashCost(), u"Secret 1"_s, true, false},
    };
    for (const Case& c : cases) {
        const QString hash = HashPassword(u"Secret 1"_s, c.stored);
        ASSERT_FALSE(hash.isEmpty());
        insertRow(u"LISTUSER"_s, {{u"NAME"_s, c.user}, {u"PSW"_s, hash}, {u"MODEACCESS"_s, 0}});

        TForm1& form = createForm();
        prompter.expectLogin(c.user, c.typed);
        if (!c.loggedIn)
            prompter.expectMessage(u"В упор Вас не знаю. Да и знать, пожалуй, не желаю !"_s);
        tick();
        EXPECT_EQ(form.closed(), !c.loggedIn) << c.user.toStdString();

        const QString now = valueOf(u"LISTUSER"_s, u"NAME"_s, c.user, u"PSW"_s).toString();
        if (c.storedAgain) {
            EXPECT_NE(now, hash) << c.user.toStdString();
            const std::optional<PasswordHashCost> cost = StoredHashCost(now);
            ASSERT_TRUE(cost.has_value()) << now.toStdString();
            EXPECT_EQ(cost->memLimit, InteractiveHashCost().memLimit);
            EXPECT_EQ(cost->opsLimit, InteractiveHashCost().opsLimit);
            EXPECT_TRUE(VerifyPassword(now, u"Secret 1"_s)) << "the same password keeps working";
            EXPECT_FALSE(VerifyPassword(now, u"secret 1"_s));
        } else {
            EXPECT_EQ(now, hash) << c.user.toStdString();
        }
        if (!form.closed())
            closeForm();
        destroyForm();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginHashCost, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

} // namespace
