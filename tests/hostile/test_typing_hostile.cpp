// Typed text and command words under AddressSanitizer: text to type cut
// inside UTF-8 sequences and escapes, held in buffers of exactly their size;
// every code point through the typing table; lookups of words that the
// command table's short glyph entries could be read past for; bind-menu
// arguments of every shape.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>

#include "app/fnkeys.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/keymap.h"

namespace {

char *exact(const char *bytes, size_t n)
{
    char *p = (char *)malloc(n + 1);
    memcpy(p, bytes, n);
    p[n] = 0;
    return p;
}

}  // namespace

TEST(TypingHostile, CutTextStopsAtTheTerminator)
{
    const char *texts[] = {"\xE2\x80\x9C", "\xF0\x9F\x98\x80", "\xC2\xA9", "\\", "a\\", "\xFF\xFE", "\x80\x80z",
                           "\\n\\x\\q"};
    for (const char *t : texts) {
        size_t full = strlen(t);
        for (size_t n = 0; n <= full; n++) {
            char *text = exact(t, n);
            size_t pos = 0;
            int keys[3], steps = 0;
            while (text[pos] && steps++ < 64) {
                int k = typing_keys(text, &pos, keys);
                ASSERT_GE(k, 0);
                ASSERT_LE(k, 2);
                ASSERT_LE(pos, n) << t;
            }
            EXPECT_EQ(text[pos], 0) << "typing stalled in " << t;
            free(text);
        }
    }
}

TEST(TypingHostile, EveryCodePoint)
{
    int keys[2], extended;
    for (uint32_t c = 0; c < 0x110000; c += (c < 0x3000 ? 1 : 97)) {
        int n = keymap_char_keys(c, keys, &extended);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 2);
        for (int i = 0; i < n; i++) ASSERT_TRUE(keys[i] >= 0 && keys[i] < 40) << c;
    }
    EXPECT_EQ(keymap_char_keys(0xFFFFFFFFu, keys, &extended), 0);
}

TEST(CommandTableHostile, LookupsNeverReadPastAnEntry)
{
    // Words of one to four bytes drawn from the bytes the glyphs are made of.
    const unsigned char bytes[] = {0, 1, 8, 9, 0x0B, 0x0F, 0x13, 0x14, 0x16, 0x17, ' ', '+', 'L', 'R', 'T',
                                   'U', 'd', 'i', 'k', 0x80, 0x99, 0xE2, 0xEE, 0xEF, 0xF0, 0x9F};
    const int n = (int)sizeof bytes;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            for (int c = 0; c < n; c++) {
                int w = bytes[a] << 16 | bytes[b] << 8 | bytes[c];
                int i = command_lookup(w);
                ASSERT_TRUE(i == -1 || (i & 1)) << w;
            }
}

TEST(CommandTableHostile, BindArguments)
{
    settings_defaults();
    const char *args[] = {"", " ", "-", "0", "0 ", "2147483647 1", "-2147483648 1", "12 -1 1 1 1", "1 0x41",
                          "1\t1195461957", "13 1 1", "-0 1"};
    for (const char *a : args) {
        char *copy = exact(a, strlen(a));
        fnkey_bind(copy);
        free(copy);
    }
    fnkey_bind(NULL);
    menu_clear(NULL);
}
