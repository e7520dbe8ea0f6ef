// Hostile text through the UTF-8, search and path code, under ASan and UBSan.
// Each input sits in a heap block of exactly its size, so any read past the
// terminator is caught.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/file.h"
#include "host/text.h"
#include "hostile_rng.h"

namespace {

uint32_t rng_state = 0x9E3779B9u;
uint32_t rng() { return xorshift32(&rng_state); }

// Bytes that matter to UTF-8: leads of every length, continuations, invalid.
const uint8_t kBytes[] = {'a', '/', '\\', '.', '-', ':', 0x7F, 0x80, 0xBF, 0xC0, 0xC3, 0xDF,
                          0xE0, 0xE1, 0xEF, 0xF0, 0xF4, 0xF7, 0xF8, 0xFE, 0xFF};

std::vector<std::string> corpus()
{
    std::vector<std::string> texts;
    // Every lead byte followed by up to three bytes, cut at each length.
    for (int lead = 0x80; lead <= 0xFF; lead++) {
        for (int n = 0; n <= 3; n++) texts.push_back(std::string(1, (char)lead) + std::string((size_t)n, (char)0x80));
    }
    for (int i = 0; i < 20000; i++) {
        std::string s;
        size_t len = rng() % 13;
        for (size_t k = 0; k < len; k++) s += (char)kBytes[rng() % sizeof kBytes];
        texts.push_back(s);
    }
    texts.push_back(std::string(PATH_MAX + 50, '/'));
    texts.push_back(std::string(PATH_MAX - 1, 'a'));
    return texts;
}

char *exact_copy(const std::string &s)
{
    char *p = (char *)malloc(s.size() + 1);
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

TEST(HostileText, DecodersStayInsideTheirInput)
{
    for (const std::string &s : corpus()) {
        char *t = exact_copy(s);
        const char *v = text_valid_utf8(t);
        ASSERT_NE(v, nullptr);
        const char *a = text_to_ascii(t);
        ASSERT_LE(strlen(a), 2 * s.size());
        char16_t *w = utf8_to_wide_tmp(t);
        wide_to_utf8_tmp(w);
        const char *cursor = t;
        size_t steps = 0;
        while (*cursor && steps++ <= s.size()) utf8_decode_next(&cursor);
        ASSERT_EQ(*cursor, 0);
        uint32_t cp;
        for (const char *p = t; *p;) {
            const char *next = utf8_decode_at(p, &cp);
            p = next == p ? p + 1 : next;
        }
        // Repaired text is valid UTF-8 by its own check.
        const char *again = text_valid_utf8(v);
        ASSERT_EQ(again, v);
        free(t);
    }
}

TEST(HostileText, SearchReplaceAndPathsStayInside)
{
    std::vector<std::string> texts = corpus();
    for (size_t i = 0; i + 1 < texts.size(); i += 7) {
        char *t = exact_copy(texts[i]);
        char *pat = exact_copy(texts[i + 1].substr(0, 3));
        text_find_nocase(t, pat);
        text_ends_nocase(t, pat);
        text_begins_nocase(t, pat);
        mem_find(t, texts[i].size(), pat, strlen(pat));
        text_replace(t, pat, "");
        text_replace(t, "--", "-");
        char *cursor = t;
        while (text_token(&cursor, "/\\")) {
        }
        free(pat);
        free(t);
        t = exact_copy(texts[i]);
        path_normalize(t);
        path_basename(t);
        path_relative(t, "/tmp");
        path_relative("/tmp/x", t);
        path_absolute(t);
        free(t);
    }
}

}  // namespace
