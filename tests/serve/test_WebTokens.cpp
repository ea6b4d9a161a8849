// The browser console's token file, the comparison of a presented token,
// and the brake on guessing.
#include <gtest/gtest.h>

#include "serve/WebTokens.h"

namespace {

TEST(WebTokens, TheFilesLinesAndWhatIsRefused)
{
    const std::string anna = "anna operator Zm9vYmFyYmF6cXV4cXV1eA==\n";
    // The comment and the blank line are skipped, and the second entry shows that spaces and tabs
    // around and between the words do not matter.
    const serve::WebTokenList good
        = serve::ParseWebTokens("# who may use it\n\n" + anna + "  hall.screen-1\tviewer  abcdefghijklmnop-._~+/  \n");
    ASSERT_EQ(good.error, "");
    ASSERT_EQ(good.tokens.size(), 2u);
    EXPECT_EQ(good.tokens[0].name, "anna");
    EXPECT_EQ(good.tokens[0].role, serve::WebRole::Operator);
    EXPECT_EQ(good.tokens[1].name, "hall.screen-1");
    EXPECT_EQ(good.tokens[1].role, serve::WebRole::Viewer);
    EXPECT_EQ(good.tokens[1].secret, "abcdefghijklmnop-._~+/");

    // Lengths are tried just outside their bounds: a token of 15 or 257 characters, a name of 33.
    // Lines count from 1, and a name or token given twice is reported at the later line.
    const struct {
        std::string text;
        const char* error;
    } bad[] = {
        {"", "no token in it"},
        {"# only a comment\n", "no token in it"},
        {"anna operator\n", "line 1: needs three words: NAME ROLE TOKEN"},
        {anna + "bob viewer abcdefghijklmnop extra\n", "line 2: needs three words: NAME ROLE TOKEN"},
        {"bob admin abcdefghijklmnop\n", "line 1: the role is viewer or operator"},
        {"bob Viewer abcdefghijklmnop\n", "line 1: the role is viewer or operator"},
        {"bob viewer abcdefghijklmno\n", "line 1: a token is 16 to 256 letters, digits or -._~+/="},
        {"bob viewer abcdefghijklmnop\"\n", "line 1: a token is 16 to 256 letters, digits or -._~+/="},
        {"bob viewer " + std::string(257, 'a') + "\n", "line 1: a token is 16 to 256 letters, digits or -._~+/="},
        {"b\xc3\xb6" "b viewer abcdefghijklmnop\n", "line 1: a name is 1 to 32 letters, digits, \".\", \"_\" or \"-\""},
        {std::string(33, 'n') + " viewer abcdefghijklmnop\n",
            "line 1: a name is 1 to 32 letters, digits, \".\", \"_\" or \"-\""},
        {anna + "anna viewer abcdefghijklmnop\n", "line 2: the name anna is used twice"},
        {anna + "bob viewer Zm9vYmFyYmF6cXV4cXV1eA==\n", "line 2: this token is given twice"},
    };
    for (const auto& c : bad) {
        const serve::WebTokenList list = serve::ParseWebTokens(c.text);
        EXPECT_EQ(list.error, c.error) << c.text;
        // A message may quote the name, as for anna used twice, but not the token.
        EXPECT_EQ(list.error.find("abcdefghijklmnop"), std::string::npos) << "no token quoted";
    }
}

TEST(WebTokens, ANewFileHoldsOneOperatorTokenThatReadsBack)
{
    // What NewWebTokenFile writes must pass the parser's own rules; 64 characters lie within 16 to
    // 256.
    const serve::WebTokenList list = serve::ParseWebTokens(serve::NewWebTokenFile(std::string(64, 'f')));
    ASSERT_EQ(list.error, "");
    ASSERT_EQ(list.tokens.size(), 1u);
    EXPECT_EQ(list.tokens[0].role, serve::WebRole::Operator);
    EXPECT_EQ(list.tokens[0].secret, std::string(64, 'f'));
}

TEST(WebTokens, APresentedTokenMatchesOnlyAWholeToken)
{
    const std::vector<serve::WebToken> tokens = {
        {"anna", serve::WebRole::Operator, "abcdefghijklmnop"},
        {"bob", serve::WebRole::Viewer, "qrstuvwxyz012345"},
    };
    // A character missing or added at the end, or a change of case, makes it a different token.
    const struct {
        const char* presented;
        const char* who;  // nullptr: nobody
    } cases[] = {
        {"abcdefghijklmnop", "anna"},
        {"qrstuvwxyz012345", "bob"},
        {"abcdefghijklmno", nullptr},
        {"abcdefghijklmnopq", nullptr},
        {"ABCDEFGHIJKLMNOP", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const serve::WebToken* found = serve::FindWebToken(tokens, c.presented);
        // Nobody becomes a word on both sides, as a std::string cannot be compared with a null
        // pointer.
        EXPECT_EQ(found ? found->name : "nobody", c.who ? c.who : "nobody") << c.presented;
    }
    // The length 4 is given so that the NUL belongs to the text; a comparison that stopped at it
    // would find the two equal.
    EXPECT_FALSE(serve::SameSecret(std::string_view("abc\0", 4), "abc"));
    EXPECT_TRUE(serve::SameSecret("", ""));

    // The scheme is matched without regard to case, as HTTP has it. A space must follow it and
    // nothing may precede it; what does not fit gives an empty text.
    EXPECT_EQ(serve::BearerToken("Bearer abc"), "abc");
    EXPECT_EQ(serve::BearerToken("bearer abc"), "abc");
    for (const char* other : {"", "Bearer", "Bearer ", "Bearerabc", "Basic YWJj", " Bearer abc"})
        EXPECT_EQ(serve::BearerToken(other), "") << other;
}

// Three wrong tokens are free; then the address waits 1, 2, 4 ... seconds,
// at most a minute; a good token clears it; other addresses are not held.
TEST(WebTokens, WrongTokensMakeTheirAddressWaitLongerEachTime)
{
    serve::SignInBrake brake;
    uint64_t now = 1'000'000'000;
    const std::string a = "192.0.2.7";
    std::vector<int> waits;
    // The clock stands still, so each wait is counted from the same moment. The fourth failure
    // gives 1 second, the ninth 32, and the tenth would give 64 but stops at 60.
    for (int i = 0; i < 11; ++i) {
        brake.Failed(a, now);
        waits.push_back(brake.SecondsToWait(a, now));
    }
    EXPECT_EQ(waits, (std::vector<int>{0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(brake.SecondsToWait("192.0.2.8", now), 0);
    // Times are in microseconds: 59 of the 60 seconds are gone.
    EXPECT_EQ(brake.SecondsToWait(a, now + 59'000'000), 1);
    EXPECT_EQ(brake.SecondsToWait(a, now + 60'000'000), 0);
    brake.Succeeded(a);
    // Without the clearing this failure would wait 60 seconds again; as a first one it is free.
    brake.Failed(a, now);
    EXPECT_EQ(brake.SecondsToWait(a, now), 0) << "the count starts again";
}

}  // namespace
