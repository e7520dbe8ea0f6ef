// The command table, the function-key bind menus and the key labels.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "app/fnkeys.h"
#include "host/command_slot.h"
#include "host/menu.h"
#include "host/settings_vars.h"

// Checks that command words, the key bindings in ZX_FN and the menu that edits them agree.
// command_word turns text into an int; the slots of ZX_FN hold such ints, with 0 for a free key,
// and command_lookup leads from one back to the command table. ZX_FN and the open menu in
// menu_items are shared by the tests, so those that bind keys start from settings_defaults. They
// open a menu with fnkey_menu or fnkey_bind, and click then stands in for the menu loop.
static int word(const char *text) { return command_word(text); }

TEST(CommandTable, LookupFindsTheRowTextOfAWord)
{
    // The index is that of the second text of a row's pair, 2 * r + 1: BOOT in row 1 gives 3, TV
    // in row 31 gives 63. Unknown, one-letter and empty words give -1.
    struct { const char *word; int index; } cases[] = {
        {"AY", 1}, {"BOOT", 3}, {"TV", 63}, {"WIPE", 67}, {"KL", 25}, {"NMI", 35},
        {"XYZW", -1}, {"A", -1}, {"d", -1}, {"+", -1}, {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(command_lookup(word(c.word)), c.index) << c.word;
}

TEST(CommandTable, EveryRowIsFoundByItsOwnWord)
{
    for (int r = 0; r < COMMAND_ROWS; r++) {
        int w = command_row_word(r);
        // 0 marks a free key in ZX_FN, so no command may have it as its word. If two rows shared a
        // word, the lookup below would fail for one of them.
        ASSERT_NE(w, 0) << r;
        EXPECT_EQ(command_lookup(w), 2 * r + 1) << command_table[2 * r + 1];
    }
}

// The rows of the open menu after the title and its empty line.
static const menu_item *command_rows(void) { return &menu_items[2]; }

TEST(FnKeys, MenuColoursBoundCommands)
{
    settings_defaults();   // Escape's slot holds GAME
    ZX_FN[3] = word("TV");
    ZX_FN[5] = word("AY");
    fnkey_menu(3);
    ASSERT_EQ(menu_count, 2 + COMMAND_ROWS + 5);
    EXPECT_NE(strstr(menu_items[0].text, "- Bind command to \x05" "F3\x07 key -"), nullptr);
    const menu_item *rows = command_rows();
    for (int r = 0; r < COMMAND_ROWS; r++) {
        int w = command_row_word(r);
        // The menu's own key comes first: TV, on F3, gets 5. Words held by another key, here AY
        // and GAME, get 2, and unbound ones 7.
        char colour = w == word("TV") ? 5 : w == word("AY") || w == word("GAME") ? 2 : 7;
        EXPECT_EQ(rows[r].text[0], colour) << command_table[2 * r + 1];
        EXPECT_NE(strstr(rows[r].text, command_table[2 * r]), nullptr);
        // A line feed after every third row.
        EXPECT_EQ(rows[r].multiline, (r + 1) % 3 == 0) << r;
    }
    EXPECT_STREQ(rows[0].tooltip, "Toggle AY core");
    EXPECT_STREQ(rows[COMMAND_ROWS + 3].text, "Reset\n");
    EXPECT_STREQ(rows[COMMAND_ROWS + 4].text, "Cancel\n");
    menu_clear(NULL);
}

// Clicks the row whose text is given, as menu_run does: the rows are freed
// first, then the callback runs with a copy of the argument.
static void click(const char *text)
{
    for (int i = 0; i < menu_count; i++) {
        if (strcmp(menu_items[i].text, text) != 0) continue;
        menu_callback cb = menu_items[i].callback;
        std::string arg = menu_items[i].argument ? menu_items[i].argument : "";
        menu_clear(NULL);
        ASSERT_NE(cb, nullptr);
        cb(arg.data());
        // The callback may have opened a new menu in the same array, so the search must not go on.
        return;
    }
    FAIL() << "no row " << text;
}

TEST(FnKeys, BindingAWordHeldElsewhereAsksFirst)
{
    struct { int key; int other; } cases[] = {{5, 0}, {0, 7}};   // F5 with GAME on Escape; Escape with GAME on F7
    for (const auto &c : cases) {
        settings_defaults();
        // Takes the default GAME off Escape, so that only c.other holds the word and Escape is
        // free when it is the key to bind.
        ZX_FN[0] = 0;
        ZX_FN[c.other] = word("GAME");
        char arg[32];
        snprintf(arg, sizeof arg, "%d %d", c.key, word("GAME"));
        menu_clear(NULL);
        fnkey_bind(arg);
        EXPECT_EQ(ZX_FN[c.key], 0) << "bound without asking, key " << c.key;
        ASSERT_GT(menu_count, 0);
        EXPECT_STREQ(menu_items[0].text, "Command already bound to another key. Assign anyways?\n");
        click("Yes, continue\n");
        EXPECT_EQ(ZX_FN[c.key], word("GAME")) << "key " << c.key;
        EXPECT_EQ(ZX_FN[c.other], word("GAME")) << "the other key keeps it";
        EXPECT_EQ(menu_count, 0);
    }
}

TEST(FnKeys, ResetAndPlainBindingsAndRefusals)
{
    settings_defaults();
    ZX_FN[4] = word("TV");
    fnkey_menu(4);
    click("Reset\n");
    EXPECT_EQ(ZX_FN[4], 0);
    EXPECT_EQ(menu_count, 0) << "no question for Reset";

    char arg[32];
    snprintf(arg, sizeof arg, "12 %d", word("BOOT"));
    fnkey_bind(arg);
    EXPECT_EQ(ZX_FN[12], word("BOOT"));

    // Taken after F12 got BOOT, so a refused argument must leave that binding alone too.
    int before[FNKEY_KEYS];
    memcpy(before, ZX_FN, sizeof before);
    // A key just past F12, a negative and a huge one, then texts without numbers or without the
    // word.
    const char *bad[] = {"13 5", "-13 5", "99999 1", "", "x y", "7"};
    for (const char *b : bad) {
        std::string copy = b;
        fnkey_bind(copy.data());
        EXPECT_EQ(memcmp(before, ZX_FN, sizeof before), 0) << b;
    }
    fnkey_bind(NULL);
}

TEST(FnKeys, MenuWordsAndNames)
{
    EXPECT_EQ(fnkey_menu_word(1), word("F01"));
    // The last character is '0' plus the key number: 48 + 10 is ':' and 48 + 12 is '<'. Keys 0 and
    // 13 lie outside F1 to F12 and give 0.
    EXPECT_EQ(fnkey_menu_word(10), word("F0:"));
    EXPECT_EQ(fnkey_menu_word(12), word("F0<"));
    EXPECT_EQ(fnkey_menu_word(0), 0);
    EXPECT_EQ(fnkey_menu_word(13), 0);
    EXPECT_STREQ(fnkey_name(0), "ESC");
    EXPECT_STREQ(fnkey_name(12), "F12");
}

TEST(KeyLabels, PrintableCodesArrowsAndNone)
{
    const char *const *labels = input_key_labels();
    EXPECT_STREQ(labels['A'], "A");
    EXPECT_STREQ(labels[' '], " ");
    EXPECT_STREQ(labels[127], "\x7F");
    EXPECT_EQ(labels[144], nullptr);   // F1
    EXPECT_EQ(labels[31], nullptr);
    EXPECT_EQ(labels[255], nullptr);
    EXPECT_STREQ(labels[171], "\u2B61");
    EXPECT_STREQ(labels[165], "\u25A1");
    EXPECT_STREQ(labels[158], "\u21B2");
    // Compares just the three UTF-8 bytes of U+F03C, so the label may go on after them.
    EXPECT_EQ(strncmp(labels[157], "\uF03C", 3), 0);
}
