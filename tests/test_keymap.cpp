// The typing table against the ROM itself: every character it knows, typed
// into 48K BASIC's editor key combination by key combination, must come out
// of the ROM as that character.
#include <gtest/gtest.h>

#include <string>

#include "machine/headless.h"
#include "machine/keymap.h"
#include "machine_fixture.h"

// One character: its keys held 3 frames, then all keys up 6 frames, as a
// person types. The ROM takes a key on the interrupt that first sees it and
// leaves extended mode after it, so the mode is set on the first frame only.
static void type_char(uint32_t c)
{
    int keys[2], extended;
    int n = keymap_char_keys(c, keys, &extended);
    for (int f = 0; f < 9; f++) {
        machine_keyboard_clear();
        if (f == 0 && extended) keymap_extended_mode();
        for (int i = 0; i < n && f < 3; i++) machine_press_key(keys[i]);
        machine_frame(0, 1);
    }
}

static std::string listing_line(void)
{
    char rows[24][33];
    screen_text(rows);
    return std::string(rows[0]) + rows[1];
}

TEST(Keymap, EveryCharacterComesOutOfTheRomAsTyped)
{
    ROM_GUARD_REAL(48);
    use_model(48);
    for (int f = 0; f < 150; f++) machine_frame(0, 1);
    // "10", the REM keyword (E in keyword mode), then the table's characters,
    // capitals and symbols (on Symbol Shift) and the extended-mode ones.
    const uint32_t text[] = {'1', '0', 'e', 'A', 'z', ' ', '_', '!', '@', '#', '$', '%', '&', '\'', '(', ')', '<', '>',
                             '/', '*', '?', '^', '-', '+', '=', '.', ',', ';', '"', ':', '`', '\\', '{', '}', 0xA9,
                             ']', '[', 0x201C, 0x201D, 'Q', '\n'};
    for (uint32_t c : text) type_char(c);
    for (int f = 0; f < 20; f++) machine_frame(0, 1);
    // The ROM lists the line; backtick is typed as its key, which gives '~'
    // there, and the copyright sign is character 0x7F.
    std::string expected = "  10>REM Az _!@#$%&'()<>/*?^-+=.,;\":~\\{}\x7F][\"\"Q";
    std::string got = listing_line();
    EXPECT_EQ(got, expected);
}

TEST(Keymap, CharactersWithoutKeysTypeNothing)
{
    int keys[2], extended = 7;
    const uint32_t none[] = {'\r', '\t', 0x7F, 0xE9, 0x20AC, 0x1F600, 0};
    for (uint32_t c : none) {
        EXPECT_EQ(keymap_char_keys(c, keys, &extended), 0) << std::hex << c;
        EXPECT_EQ(extended, 0);
    }
}
