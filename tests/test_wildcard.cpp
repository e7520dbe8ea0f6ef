// Wildcard matching: the rules, and agreement with a plain backtracking matcher.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/text.h"

TEST(Wildcard, Rules)
{
    struct {
        const char *text, *pattern;
        int nocase, exact;
    } cases[] = {
        {"game.tap", "*.tap", 1, 1},
        {"b.TAP", "*.tap", 1, 0},
        {"Game.TAP", "GAME.tap", 1, 0},
        {"game.tap", "game.ta", 0, 0},        // whole text against whole pattern
        {"game.ta", "game.tap", 0, 0},
        {"", "", 1, 1},
        {"", "*", 1, 1},
        {"", "?", 0, 0},                      // '?' needs a character
        {"a.b", "a?b", 0, 0},                 // ... other than '.'
        {"axb", "a?b", 1, 1},
        {".", "*", 1, 1},                     // '*' takes dots
        {"abcabd", "*abd", 1, 1},             // needs a retry after a partial match
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", 0, 0},
        {"\xC3\x84rger", "\xC3\xA4*", 0, 0},  // UTF-8 bytes do not fold
        {"\xC3\x84rger", "\xC3\x84R*", 1, 0},
        {"[x]", "[X]", 1, 0},
        {"@", "`", 0, 0},                     // only letters fold: '@' + 32 is '`'
        {"Z", "z", 1, 0},
        {"[", "{", 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(wildcard_matchi(c.text, c.pattern), c.nocase) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(wildcard_match(c.text, c.pattern), c.exact) << c.text << " = " << c.pattern;
    }
    EXPECT_EQ(wildcard_matchi(nullptr, "*"), 0);
    EXPECT_EQ(wildcard_matchi("x", nullptr), 0);
}

// Tries every split for each star, exactly as the rules read.
static int reference_match(const char *t, const char *p)
{
    if (!*p) return !*t;
    if (*p == '*') {
        for (const char *s = t;; s++) {
            if (reference_match(s, p + 1)) return 1;
            if (!*s) return 0;
        }
    }
    if (!*t) return 0;
    if (*p == '?') return *t != '.' && reference_match(t + 1, p + 1);
    int a = *p >= 'A' && *p <= 'Z' ? *p + 32 : *p, b = *t >= 'A' && *t <= 'Z' ? *t + 32 : *t;
    return a == b && reference_match(t + 1, p + 1);
}

TEST(Wildcard, AgreesWithBacktrackingOnRandomCases)
{
    std::mt19937 rng(11);
    const char text_chars[] = "aAb.", pattern_chars[] = "aBb.*?";
    for (int i = 0; i < 20000; i++) {
        std::string t, p;
        for (int n = rng() % 9; n > 0; n--) t += text_chars[rng() % 4];
        for (int n = rng() % 7; n > 0; n--) p += pattern_chars[rng() % 6];
        ASSERT_EQ(wildcard_matchi(t.c_str(), p.c_str()), reference_match(t.c_str(), p.c_str()))
            << "'" << t << "' ~ '" << p << "'";
    }
}
