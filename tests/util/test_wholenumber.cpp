/*
 * Runs one parameterized test over a table of texts, each paired with the number it must give or
 * with nullopt where it must be refused.
 */
#include "util/wholenumber.h"

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

struct NumberCase
{
    QString text;
    // nullopt means refused, which keeps a bad text apart from a valid 0.
    std::optional<int> value;
};

class WholeNumberTest : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(WholeNumberTest, ReadsSignedDecimalAndDollarHexWithinThirtyTwoBits)
{
    // The text is added to the failure message, since the cases have no names of their own.
    EXPECT_EQ(ParseWholeNumber(GetParam().text), GetParam().value) << GetParam().text.toStdString();
}

// Both ends of int are accepted and one past the maximum is refused, in hex too: $80000000 is
// 2147483648, not a wrapped negative. A sign goes before the dollar, so -$10 is -16. Leading zeros
// stay decimal, hex letters need the dollar, and blanks or digits outside ASCII refuse the whole
// text.
INSTANTIATE_TEST_SUITE_P(Cases, WholeNumberTest,
                         ::testing::Values(NumberCase{u"60"_s, 60}, NumberCase{u"0"_s, 0}, NumberCase{u"+12"_s, 12},
                                           NumberCase{u"-5"_s, -5}, NumberCase{u"007"_s, 7}, NumberCase{u"$1F"_s, 31},
                                           NumberCase{u"$ff"_s, 255}, NumberCase{u"-$10"_s, -16},
                                           NumberCase{u"2147483647"_s, std::numeric_limits<int>::max()},
                                           NumberCase{u"-2147483648"_s, std::numeric_limits<int>::min()},
                                           NumberCase{u"2147483648"_s, std::nullopt},
                                           NumberCase{u"$80000000"_s, std::nullopt},
                                           NumberCase{u"99999999999999999999"_s, std::nullopt},
                                           NumberCase{u""_s, std::nullopt}, NumberCase{u"-"_s, std::nullopt},
                                           NumberCase{u"$"_s, std::nullopt}, NumberCase{u"12x"_s, std::nullopt},
                                           NumberCase{u" 12"_s, std::nullopt}, NumberCase{u"1 2"_s, std::nullopt},
                                           NumberCase{u"1.5"_s, std::nullopt}, NumberCase{u"1F"_s, std::nullopt},
                                           NumberCase{u"0x10"_s, std::nullopt}, NumberCase{u"١٢"_s, std::nullopt}));

} // namespace
