// The command table, function-key bindings and key labels.
#include "app/fnkeys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"

// U+0008 is the UI font's one-pixel step back: a glyph, three steps back and
// the glyph again draws a doubled glyph.
const char *const command_table[2 * COMMAND_ROWS] = {
    "\u266C", "  AY:Toggle AY core\n0:off, 1:fast, 2:accurate",
    "\uE000", "BOOT:Restart Game",
    "\U0001F5F2", " CPU:Toggle Z80 speed\n0:25Hz, 1:30Hz, 2:50Hz, 3:60Hz, 4:75Hz, 5:7MHz, 6:14MHz",
    "\uF034", " DEV:Debugger",
    "d", "DEVT:Toggle DevTools",
    "\uF01E", "FAST:Toggle FastLoad\n0:off, 1:faster loading speed",
    "\uF049", "FIRE:Toggle Autofire\n0:off, 1:slow, 2:fast, 3:faster",
    "\x14", "GAME:Game Browser",
    "\x0B", "GUNS:Toggle Lightgun\n0:off, 1:lightgun+gunstick",
    "i", "HELP:About Dialog",
    "\x13", " JOY:Toggle Joysticks\n0:off, 1:cursor, 2:kempston, 3:custom",
    "k", "KEYB:Toggle Keyboard Issue 2/3\n2:earlier, 3:classic keyboard",
    "L", "  KL:Toggle 48-BASIC input mode\nK:token based, L:letter based",
    "\u2B61", "LOAD:Load savegame",
    "\x09", "MICE:Toggle Mouse\n0:off, 1:kempston",
    "\uE00C", "MODE:Toggle Model\n16, 48, 128, +2, +2A, +3, Pentagon\n",
    "\x14\x08\x08\x08\x14\x08\x08\x08", "NEXT:Find next tape block",
    "\uF019", " NMI:Magic button (NMI)",
    "\uE001", "PAD0:Gamepad bindings",
    "\uF02D", " PAL:Toggle Palette\n0:own, ...:others",
    "\x16", " PIC:Screenshot",
    "\x14", "PLAY:Play Tape",
    "+", "POLR:Toggle Tape Polarity",
    "\x0F\x08\x08\x08\x0F\x08\x08\x08", "PREV:Find previous tape block",
    "R", " REC:VideoREC\nRecords session to mp4 file (no sound)",
    "\U0001FBC7", " RUN:Toggle Run-Ahead\n0:off, 1:reduced input latency, 2:improved input latency",
    "\u2B63", "SAVE:Save Game",
    "\x17", "SCAN:Scan local folder",
    "\u25A0", "STOP:Stop Tape",
    "T", "TENG:Translate game menu\n0:off, 1:poke game menu into English",
    "\uF00C", "TURB:Toggle TurboROM\n0:off, 1:TurboROM .tap loader",
    "\u2592", "  TV:Toggle TV mode\n0:off, 1:crt, 2:rf, 3:rf+crt",
    "U", " ULA:Toggle ULAplus\n0:off, 1:on, 2:on+ultrawide",
    "\uF051", "WIPE:Clear Medias",
};

// The word written right-aligned in four characters ('AY' -> "  AY").
static void command_code_text(int word, char out[5])
{
    // Letters are taken from the low byte up and written from the right: 'TV' is 0x5456, so V goes
    // to out[3], T to out[2], and the emptied word gives spaces.
    unsigned w = (unsigned)word;
    for (int i = 3; i >= 0; i--, w >>= 8) out[i] = w ? (char)(w & 0xFF) : ' ';
    out[4] = 0;
}

int command_lookup(int word)
{
    char code[5];
    command_code_text(word, code);
    // Glyph entries are compared too, and strncmp stops at their closing zero. A command's code is
    // found in a row's text, at an odd index, so the row is index / 2: 'AY' gives 1, row 0.
    for (int i = 0; i < 2 * COMMAND_ROWS; i++)
        if (strncmp(command_table[i], code, 4) == 0) return i;
    return -1;
}

int command_row_word(int row)
{
    if (row < 0 || row >= COMMAND_ROWS) return 0;
    const char *text = command_table[2 * row + 1];
    // Reverses command_code_text: each letter moves the earlier ones up a byte, so "  TV" becomes
    // 0x5456 and "BOOT" fills all four bytes.
    unsigned word = 0;
    for (int i = 0; i < 4 && text[i] != ':'; i++)
        if (text[i] != ' ') word = word << 8 | (unsigned char)text[i];
    return (int)word;
}

void command_row_help(int row, char *out, int size)
{
    if (size <= 0) return;
    out[0] = 0;
    if (row < 0 || row >= COMMAND_ROWS) return;
    const char *help = strchr(command_table[2 * row + 1], ':');
    help = help ? help + 1 : "";
    // Cuts off the line of values, so the AY row gives "Toggle AY core"; snprintf shortens the
    // text further when out is small.
    int n = (int)strcspn(help, "\n");
    snprintf(out, (size_t)size, "%.*s", n, help);
}

const char *fnkey_name(int key)
{
    static const char *const names[FNKEY_KEYS] = {"ESC", "F1", "F2", "F3", "F4", "F5", "F6",
                                                  "F7",  "F8", "F9", "F10", "F11", "F12"};
    return key >= 0 && key < FNKEY_KEYS ? names[key] : "";
}

int fnkey_menu_word(int key)
{
    if (key < 1 || key > 12) return 0;
    // Keys above 9 run on through ASCII after '9': key 10 gives '0' + 10, which is ':'.
    return ('F' << 16) | ('0' << 8) | ('0' + key);
}

void fnkey_menu(int k)
{
    if (k < 0 || k >= FNKEY_KEYS) return;
    menu_clear(tmp_format("- Bind command to \x05%s\x07 key -\n", fnkey_name(k)));
    for (int r = 0; r < COMMAND_ROWS; r++) {
        int w = command_row_word(r);
        // The colour is the control byte that starts the row's text. Another key's claim comes
        // first: when both keys hold the command the row is red (2), not cyan (5).
        int colour = 7;
        for (int j = 0; j < FNKEY_KEYS; j++)
            if (j != k && ZX_FN[j] == w) colour = 2;
        if (colour == 7 && ZX_FN[k] == w) colour = 5;
        char help[128];
        command_row_help(r, help, sizeof help);
        // Prints just the four code characters of the row's text; a line feed after each third row
        // makes three columns.
        const char *text = tmp_format("%c%s %.*s%s", colour, command_table[2 * r], 4, command_table[2 * r + 1],
                                      (r + 1) % 3 == 0 ? "\n" : "");
        menu_add(MENU_CLICKABLE, text, help, fnkey_bind, tmp_format("%d %d", k, w));
    }
    // 34 rows leave one cell on the last line, so two blanks of the same width (glyph, space, four
    // characters) complete it. Another COMMAND_ROWS may need a different number of blanks.
    menu_add(0, "      ", NULL, NULL, NULL);
    menu_add(0, "      \n", NULL, NULL, NULL);
    menu_add_spacer();
    menu_add(MENU_CLICKABLE, "Reset\n", NULL, fnkey_bind, tmp_format("%d 0", k));
    menu_add_cancel();
}

void fnkey_bind(char *argument)
{
    int k = 0, w = 0, force = 0;
    if (!argument || sscanf(argument, "%d %d %d", &k, &w, &force) < 2) return;
    // Negative keys down to -12 pass, which keeps m within 0 .. 12 as an index into ZX_FN. Zero
    // has no sign, so key 0 can be forced by the third number alone.
    if (k <= -FNKEY_KEYS || k >= FNKEY_KEYS) return;
    int m = k < 0 ? -k : k;
    if (k < 0) force = 1;
    int elsewhere = 0;
    for (int j = 0; j < FNKEY_KEYS; j++)
        if (j != m && ZX_FN[j] == w) elsewhere = 1;
    // Keys that were reset hold 0, so unbinding a second key would find its word elsewhere; the w
    // == 0 test lets it through without a question.
    if (!elsewhere || force || w == 0) {
        ZX_FN[m] = w;
        return;
    }
    menu_clear(NULL);
    menu_add(0, "Command already bound to another key. Assign anyways?\n", NULL, NULL, NULL);
    menu_add_spacer();
    // Picking this row calls fnkey_bind again with force 1, which stores the word instead of
    // asking once more.
    menu_add(MENU_CLICKABLE, "Yes, continue\n", NULL, fnkey_bind, tmp_format("%d %d 1", m, w));
    menu_add_cancel();
}

const char *const *input_key_labels(void)
{
    static const char *labels[256];
    static char singles[96][2];
    static int built;
    // Filled on the first call and shared by later ones. Static storage starts zeroed, which
    // leaves unlisted codes NULL and ends each one-character string: code 65 points to
    // singles[33], "A".
    if (!built) {
        for (int c = 32; c < 128; c++) {
            singles[c - 32][0] = (char)c;
            labels[c] = singles[c - 32];
        }
        labels[170] = "\u2B60";
        labels[171] = "\u2B61";
        labels[172] = "\u2B62";
        labels[173] = "\u2B63";
        // Two glyphs form one label: seven one-pixel steps back come before the second.
        labels[157] = "\uF03C\x08\x08\x08\x08\x08\x08\x08\uF03D";
        labels[165] = "\u25A1";
        labels[158] = "\u21B2";
        built = 1;
    }
    return labels;
}
