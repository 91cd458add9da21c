// Reading untrusted query strings of the remote-control endpoints.
#include <gtest/gtest.h>

#include "server/remote_commands.h"

namespace tolvo {
namespace {

// QueryParams(query).get(name) returns the first non-empty value for a name, after turning `+`
// into a space and `%XX` into a byte in both names and values; names match case-sensitively. For
// example, "cmd=&cmd=stop" skips the empty first value and yields "stop", and "TOKEN=x" gives
// nothing for "token".
TEST(QueryParams, DecodingRepeatsAndEmptyValues) {
    struct Case {
        const char* query;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"cmd=play", "cmd", "play"},
        {"a=1&cmd=next&b=2", "cmd", "next"},
        {"cmd=play&cmd=stop", "cmd", "play"},      // the first occurrence counts
        {"cmd=&cmd=stop", "cmd", "stop"},          // an empty value counts as absent
        {"cmd=", "cmd", std::nullopt},
        {"cmd", "cmd", std::nullopt},
        {"", "cmd", std::nullopt},
        {"&&cmd=play&&", "cmd", "play"},
        {"token=a%20b+c", "token", "a b c"},
        {"token=abc%3D%3D", "token", "abc=="},
        {"token=abc==", "token", "abc=="},         // only the first "=" splits
        {"to%6Ben=x", "token", "x"},               // names are decoded too
        {"token=%zz%4", "token", "%zz%4"},          // malformed escapes stay as written
        {"token=a%00b", "token", std::string("a\0b", 3)},
        {"TOKEN=x", "token", std::nullopt},
    };
    for (const auto& c : cases) {
        // Streaming the query names the failing row, since the table loop shares one assertion.
        EXPECT_EQ(QueryParams(c.query).get(c.name), c.value) << c.query;
    }
}

// parse_whole_number takes an optional single sign, surrounding spaces and decimal digits only,
// and saturates instead of failing. The 20-digit "99999999999999999999" comes back as 10^18, and
// the longer negative one as -10^18. Fractions, exponents, hex, a doubled sign and inner spaces
// give nullopt.
TEST(WholeNumber, SignsWhitespaceAndSaturation) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {"-5", -5},
        {"+3", 3},
        {" 12 ", 12},
        {"007", 7},
        {"99999999999999999999", 1'000'000'000'000'000'000LL},
        {"-99999999999999999999999999", -1'000'000'000'000'000'000LL},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"two", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_whole_number(c.text), c.value) << c.text;
}

TEST(ControlQuery, CommandsAndTransposeValue) {
    // The token, command and numeric value are read from one query, in any order of parameters.
    const ControlQuery q = parse_control_query("token=s3cret&cmd=trans_set&value=20");
    EXPECT_EQ(q.token, "s3cret");
    EXPECT_EQ(q.cmd, "trans_set");
    EXPECT_EQ(q.value, 20);
    // An unreadable or absent value leaves value at 0, so these two queries cannot be told apart
    // by value alone.
    EXPECT_EQ(parse_control_query("cmd=trans_set&value=x").value, 0);
    EXPECT_EQ(parse_control_query("cmd=trans_set").value, 0);
    EXPECT_EQ(parse_control_query("").cmd, "");

    // Only exact lower-case names map to a command, so "PLAY" is refused like an unknown word.
    EXPECT_EQ(control_command_named("play"), ControlCommand::play);
    EXPECT_EQ(control_command_named("trans_down"), ControlCommand::trans_down);
    EXPECT_EQ(control_command_named("dance"), std::nullopt);
    EXPECT_EQ(control_command_named("PLAY"), std::nullopt);
    EXPECT_EQ(control_command_named("tempo_up"), ControlCommand::tempo_up);
    EXPECT_EQ(control_command_named("tempo_down"), ControlCommand::tempo_down);
    EXPECT_EQ(control_command_named("tempo_set"), ControlCommand::tempo_set);
    // A tempo_set without a readable value goes back to 100 %.
    EXPECT_TRUE(parse_control_query("cmd=tempo_set&value=90").has_value);
    // A value that does not parse, such as "fast", leaves has_value false, exactly as a missing
    // value does.
    EXPECT_FALSE(parse_control_query("cmd=tempo_set&value=fast").has_value);
    EXPECT_FALSE(parse_control_query("cmd=tempo_set").has_value);

    // clamp_transpose bounds to [-11, 11]: 20 becomes 11, the saturated -10^18 becomes -11, and -3
    // is kept.
    EXPECT_EQ(clamp_transpose(20), 11);
    EXPECT_EQ(clamp_transpose(-1'000'000'000'000'000'000LL), -11);
    EXPECT_EQ(clamp_transpose(-3), -3);
}

// Family defaults to -1 when absent or empty and is never range-checked; the saturated 10^18
// passes through. Value defaults to 127 and clamps to 0..127, so 300 gives 127. Only a present,
// non-empty, unreadable number sets bad_params, and the field keeps its default.
TEST(FamilyQuery, DefaultsClampingAndBadParams) {
    struct Case {
        const char* query;
        bool bad;
        long long family;
        int value;
    } cases[] = {
        {"family=2&value=100", false, 2, 100},
        {"family=2&value=300", false, 2, 127},
        {"family=2&value=-5", false, 2, 0},
        {"family=2", false, 2, 127},
        {"value=5", false, -1, 5},
        {"family=9&value=1", false, 9, 1},
        {"family=99999999999999999999&value=1", false, 1'000'000'000'000'000'000LL, 1},
        {"family=two&value=1", true, -1, 1},
        {"family=1&value=loud", true, 1, 127},
        {"family=&value=", false, -1, 127},
    };
    for (const auto& c : cases) {
        const FamilyQuery q = parse_family_query(c.query);
        EXPECT_EQ(q.bad_params, c.bad) << c.query;
        EXPECT_EQ(q.family, c.family) << c.query;
        EXPECT_EQ(q.value, c.value) << c.query;
    }
}

// token_accepted(configured, offered) wants the offered token byte for byte. A prefix, an
// extension, a changed last byte, the token doubled, and the token with a trailing NUL (length 7)
// are all refused.
TEST(Token, OnlyTheExactConfiguredTokenIsAccepted) {
    EXPECT_TRUE(token_accepted("s3cret", "s3cret"));
    EXPECT_FALSE(token_accepted("s3cret", ""));
    EXPECT_FALSE(token_accepted("s3cret", "s3cre"));
    EXPECT_FALSE(token_accepted("s3cret", "s3cretX"));
    EXPECT_FALSE(token_accepted("s3cret", "s3cres"));
    EXPECT_FALSE(token_accepted("s3cret", "s3cret" + std::string("s3cret")));
    EXPECT_FALSE(token_accepted("s3cret", std::string("s3cret\0", 7)));
    // No token configured refuses everything, the empty token included.
    EXPECT_FALSE(token_accepted("", ""));
    EXPECT_FALSE(token_accepted("", "anything"));
}

}  // namespace
}  // namespace tolvo
