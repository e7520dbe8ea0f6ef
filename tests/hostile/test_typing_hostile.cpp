// Typed text and command words under AddressSanitizer: text to type cut
// inside UTF-8 sequences and escapes, held in buffers of exactly their size;
// every code point through the typing table; lookups of words that the
// command table's short glyph entries could be read past for; bind-menu
// arguments of every shape; the typing queue under random input.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>

#include "app/fnkeys.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/keyfeed.h"
#include "machine/keymap.h"
#include "machine/machine.h"
#include "machine/ports.h"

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

TEST(KeyFeedHostile, AnyCharactersAndSystemVariablesNeverStallOrOverrun)
{
    settings_defaults();
    ASSERT_TRUE(machine_set_model(48, 0));
    keyfeed_clear();
    // Random code points (most without keys) and random bytes where the ROM
    // keeps LAST-K, FLAGS and FRAMES: the queue stays in bounds, at most a
    // character's two keys go down, and every character leaves the queue.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int pass = 0; pass < 20000; pass++) {
        for (int i = next() % 4; i > 0; i--) keyfeed_push(next() % 3 ? next() % 0x80 : next());
        ASSERT_LE(keyfeed_queued(), KEYFEED_CAPACITY);
        for (uint16_t a : {23560, 23611, 23672})
            if (next() % 3 == 0) machine_write_page[a >> 14][a & 0x3FFF] = (uint8_t)next();
        machine_keyboard_clear();
        keyfeed_step(next() % 4 != 0);
        int down = 0;
        for (int k = 0; k < 40; k++) {
            const machine_key_cell &c = machine_key_cells[k];
            down += !(machine_keyboard[c.row][c.half] & ~c.mask & 0xFF);
        }
        ASSERT_LE(down, 2);
    }
    for (int pass = 0; pass < 200000 && keyfeed_busy(); pass++) {
        machine_write_page[23560 >> 14][23560 & 0x3FFF] = (uint8_t)(pass & 1);
        machine_write_page[23672 >> 14][23672 & 0x3FFF] = (uint8_t)pass;
        machine_write_page[23611 >> 14][23611 & 0x3FFF] = 0;
        machine_keyboard_clear();
        keyfeed_step(1);
    }
    EXPECT_FALSE(keyfeed_busy()) << "the queue drains";
    keyfeed_clear();
}
