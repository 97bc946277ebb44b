// ASCII case as every part folds it: each of A to Z and a to z has its
// other case, and no other byte has any, the letters' neighbours in ASCII
// and every byte beyond it included.
#include "../host/ascii_case.h"

#include <gtest/gtest.h>

namespace {

// The other case of byte `b`, worked out from the ASCII chart: the letters'
// two rows lie 0x20 apart; -1 where there is none.
int other_case(int b)
{
    if (b >= 0x41 && b <= 0x5A)
        return b + 0x20;
    if (b >= 0x61 && b <= 0x7A)
        return b - 0x20;
    return -1;
}

TEST(AsciiCase, EveryLetterAndNoOtherByteFolds)
{
    // Named one by one, so that a letter left out shows by its name.
    const char upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower[] = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE(upper[i]);
        EXPECT_EQ(lower_ascii(upper[i]), lower[i]);
        EXPECT_EQ(upper_ascii(lower[i]), upper[i]);
        EXPECT_EQ(lower_ascii(lower[i]), lower[i]);
        EXPECT_EQ(upper_ascii(upper[i]), upper[i]);
        EXPECT_TRUE(same_ignoring_case(&upper[i], &lower[i], 1));
    }
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char c = static_cast<char>(b);
        const int other = other_case(b);
        EXPECT_EQ(lower_ascii(c), static_cast<char>(other >= 0 && b < 0x60 ? other : b));
        EXPECT_EQ(upper_ascii(c), static_cast<char>(other >= 0 && b > 0x60 ? other : b));
        // Each byte is the same as itself and as its other case, and as no other byte.
        for (int d = 0; d < 256; ++d) {
            const char e = static_cast<char>(d);
            if (same_ignoring_case(&c, &e, 1) != (d == b || d == other))
                ADD_FAILURE() << "bytes " << b << " and " << d;
        }
    }
}

TEST(AsciiCase, SameIgnoringCaseComparesTheBytesGiven)
{
    struct Case { const char* a; const char* b; std::size_t n; bool same; } cases[] = {
        {"Content-Type", "CONTENT-TYPE", 12, true},
        {"prm1x", "PRM1y", 4, true},
        {"prm1x", "PRM1y", 5, false},
        {"@[`{", "`{@[", 4, false},
        {"CP", "cp850", 2, true},
        {"C", "CP", 2, false},
        {"", "latin1", 6, false},
        {"", "", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_ignoring_case(c.a, c.b, c.n), c.same) << c.a << " " << c.b << " " << c.n;
}

} // namespace
