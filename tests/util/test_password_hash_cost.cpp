/*
 * Checks that the limits a password hash was made with can be read back from its text, and that
 * text which is not an Argon2id hash gives no value.
 */
#include "util/secrets.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PasswordHashCost, TheLimitsAHashWasMadeWithAreReadFromIt)
{
    // The memory limit is in bytes: 1 << 20 is 1048576, which the hash text states as m=1024, in
    // KiB.
    const PasswordHashCost made{3, std::size_t(1) << 20};
    const std::optional<PasswordHashCost> read = StoredHashCost(HashPassword(u"pw"_s, made));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->opsLimit, 3u);
    EXPECT_EQ(read->memLimit, std::size_t(1) << 20);

    const QString notHashes[] = {
        QString(),
        u"Plain Pw"_s,
        u"$argon2i$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g"_s,
        // A figure of KiB that no size can hold.
        u"$argon2id$v=19$m=99999999999999999999999,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g"_s,
    };
    for (const QString& text : notHashes)
        EXPECT_FALSE(StoredHashCost(text).has_value()) << text.toStdString();
}

} // namespace
