// The joystick menu and the gamepad-binding editor (see joystick.h).
#include "app/joystick.h"

#include <stdio.h>
#include <string.h>

#include "app/commands.h"
#include "app/fnkeys.h"
#include "host/command_slot.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"

int joy_device;

enum { PAD_CELLS = SETTINGS_PAD_SLOTS };

// The device the editor was opened for, and the last button word it saw.
static int editor_device = -1;
static int editor_last_mask;

// The cursor glyph of a cell, in the two phases of its blinking.
#define CURSOR_ON "\xE2\x96\x81"    // U+2581
#define CURSOR_OFF "\xE2\x96\x82"   // U+2582

// The box of a check-box row, empty or ticked.
#define BOX_EMPTY "<\u25A1\f\f"
#define BOX_TICKED "<\u25A1\b\b\b\b\b\b\b\b\x05\u221A\x07\f\f\f"
#define CLICK_TIP "Click here to toggle this option separately"
// The fire glyph: two halves drawn over each other.
#define FIRE_GLYPH "\uF03C\b\b\b\b\b\b\b\uF03D"

static int joystick_clamp_device(int d) { return d < 0 ? 0 : d >= SETTINGS_DEVICES ? SETTINGS_DEVICES - 1 : d; }

static int joystick_pads_connected(void)
{
    int n = 0;
    for (int i = 0; i < PAD_COUNT; i++) n += pad_masks[0][i] != 0;
    return n;
}

// --- the joystick menu -------------------------------------------------------------

// The interfaces in the menu's order.
static const struct {
    int bit;
    const char *name, *tooltip;
} joystick_interfaces[] = {
    {16, "Fuller", "-Less common interface with unique key mapping-"},
    {2, "Kempston", "-Most popular interface with wide game support-"},
    {32, "Kempston B", "-Additional Kempston interface in Port 55-"},
    {1, "Cursor (Protek, AGF)", "-Early interface with BASIC arrow keys mapping-"},
    {4, "Interface II/Sinclair 1", "-Left port on Interface 2, mapped to keys 6:0-"},
    {8, "Interface II/Sinclair 2", "-Right port on Interface 2, mapped to keys 1:5-"},
};

// Each interface belongs to one device: the lowest device that has it keeps
// it, every higher one gives it up (and the settings keep that). The owner
// of each interface, -1 for none.
static void joystick_owners(int owner[6])
{
    for (int i = 0; i < 6; i++) {
        int bit = joystick_interfaces[i].bit;
        owner[i] = -1;
        for (int d = 0; d < SETTINGS_DEVICES; d++) {
            if (!(ZX_JOYSTICKS[d] & bit)) continue;
            if (owner[i] < 0) owner[i] = d;
            else ZX_JOYSTICKS[d] &= ~bit;
        }
    }
}

static void joystick_menu(void)
{
    int dev = joy_device = joystick_clamp_device(joy_device);
    menu_clear("- Toggle Joysticks -");
    int pads = joystick_pads_connected();
    if (pads > 0) {
        menu_add_choice(MENU_CLICKABLE,
                        "<Keyboard|Gamepad \x05"
                        "1|Gamepad \x05"
                        "2|Gamepad \x05"
                        "3|Gamepad \x05"
                        "4",
                        "Select input device to configure", &joy_device, 0, pads);
        menu_add_spacer();
        menu_add_spacer();
    }

    int owner[6];
    joystick_owners(owner);
    for (int i = 0; i < 6; i++) {
        int bit = joystick_interfaces[i].bit;
        if (owner[i] >= 0 && owner[i] < dev) {
            menu_add_spacer();   // another device has it
            continue;
        }
        const char *box = (ZX_JOYSTICKS[dev] & bit) ? BOX_TICKED : BOX_EMPTY;
        menu_add_command(MENU_CLICKABLE | MENU_STAY, box, CLICK_TIP, CW("JOY"), tmp_format("^%d", bit));
        menu_add_command(MENU_CLICKABLE | MENU_STAY, tmp_format("%s\n", joystick_interfaces[i].name),
                         joystick_interfaces[i].tooltip, CW("JOY"), tmp_format("=%d", bit));
    }

    menu_add_command(MENU_CLICKABLE | MENU_STAY, ZX_JOYSTICKS[dev] ? BOX_EMPTY : BOX_TICKED, CLICK_TIP, CW("JOY"),
                     "=0");
    menu_add_command(MENU_CLICKABLE | MENU_STAY, dev ? "Disabled\n\n" : "No joysticks\n\n", "-Disable joystick-",
                     CW("JOY"), "=0");

    menu_add_choice(MENU_CLICKABLE,
                    "<" FIRE_GLYPH " Autofire \x05"
                    "Off|" FIRE_GLYPH " Autofire \x05"
                    "slow|" FIRE_GLYPH " Autofire \x05"
                    "fast|" FIRE_GLYPH " Autofire \x05"
                    "faster",
                    "-Select joystick autofire rate-", &ZX_JOYSTICKS_AUTOFIRE[dev], 0, 3);

    for (int i = 0; i < 3; i++) menu_add_spacer();
    menu_add_checkbox(&ZX_RARURO, "\f\f\uE001 ", "- Keep Raruro screenmate around while playing -", 0, NULL);
    if (dev > 0) menu_add_command(MENU_CLICKABLE | MENU_STAY, " Bindings", "-Remap joystick bindings-", CW("PAD0"), NULL);
    static const char *const presets[SETTINGS_DEVICES] = {"=19", "=4", "=8", "=0", "=0"};
    menu_add_command(MENU_CLICKABLE | MENU_STAY, " Preset", "-Reset to default configuration-", CW("JOY"), presets[dev]);
    menu_add_ok();
    // The mascot is the menu's live tester: it shows while JOY0 or JOY1 is pending.
    command_post(CW("JOY1"), NULL);
}

static void joystick_set(const char *arg)
{
    if (arg) {
        int dev = joystick_clamp_device(joy_device);
        int n = arg[0] ? commands_number(arg + 1) : 0;
        if (arg[0] == '=') ZX_JOYSTICKS[dev] = n;
        else if (arg[0] == '^') ZX_JOYSTICKS[dev] ^= n;
        command_post(CW("JOY0"), NULL);
    }
    // The keyboard's joystick and the Kempston mouse exclude each other.
    if (ZX_JOYSTICKS[0]) ZX_MOUSE = 0;
}

// --- the binding editor --------------------------------------------------------------

static int *editor_row(void) { return ZX_GAMEPAD[joystick_clamp_device(editor_device)]; }

// The command word of cell n: BUT0 .. BUT?.
static int editor_cell_word(int n) { return (int)((unsigned)CW("BUT") << 8 | (unsigned)('0' + n)); }

// The menu rows of the 16 cells, when the open menu is the editor's: 16 rows
// with the cursor flag whose commands are BUT0 .. BUT? in order.
static int editor_cells(int cells[PAD_CELLS])
{
    int n = 0;
    for (int i = 0; i < menu_count; i++) {
        if (!(menu_items[i].flags & MENU_BLINK)) continue;
        if (n >= PAD_CELLS || menu_items[i].command != editor_cell_word(n)) return 0;
        cells[n++] = i;
    }
    return n == PAD_CELLS;
}

static int editor_has_cursor(const char *text) { return strstr(text, CURSOR_ON) || strstr(text, CURSOR_OFF); }

// Shows the text in a cell; the cursor already there in its other blinking
// phase counts as the same text (the blink goes on undisturbed).
static void editor_show(int index, const char *text)
{
    char shown[64];
    snprintf(shown, sizeof shown, "%s", menu_items[index].text);
    for (char *c = shown; (c = strstr(c, CURSOR_OFF)) != NULL; c += 3) c[2] = CURSOR_ON[2];
    if (strcmp(shown, text)) menu_set_text(index, text);
}

static void editor_build(void)
{
    menu_clear("- Gamepad to joystick/keyboard bindings -");
    menu_add(0,
             "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b"
             "\u2B60\f \u2B62\f \u2B61\f \u2B63\f \x04"
             "A\f \x02"
             "B\f \x05"
             "X\f \x06"
             "Y\f \x07"
             "LB\f RB\f LT\f RT\f LS\f RS\f Bk\f St\n",
             NULL, NULL, NULL);
    for (int n = 0; n < PAD_CELLS; n++)
        menu_add_command(MENU_CLICKABLE | MENU_BLINK | MENU_STAY, n == 0 ? CURSOR_ON : n < 8 ? "." : "..", NULL,
                         editor_cell_word(n), NULL);
    menu_add_spacer();
    menu_add_spacer();
    menu_add_command(MENU_CLICKABLE | MENU_STAY, "Preset ", NULL, CW("PAD3"), NULL);
    menu_add_command(MENU_CLICKABLE, "Cancel ", NULL, CW("PAD2"), NULL);
    menu_add_ok();
    int dev = joystick_clamp_device(editor_device);
    editor_last_mask = dev > 0 ? pad_read(dev, 0.15f, 0.15f) & 0xFFFF : 0;
    command_post(CW("PAD1"), NULL);
}

static void editor_open(void)
{
    editor_device = joystick_clamp_device(joy_device);
    memcpy(settings_pad_backup, ZX_GAMEPAD[editor_device], sizeof settings_pad_backup);
    editor_build();
}

// The key code this pass enters: a pad button that went down (A is fire,
// then the directions, down first), else the lowest key that went down.
static int editor_input(void)
{
    int dev = joystick_clamp_device(editor_device);
    if (dev > 0) {
        int mask = pad_read(dev, 0.15f, 0.15f) & 0xFFFF;
        if (mask != editor_last_mask) {
            // Only buttons new in the word count: letting one go while
            // another is held enters nothing.
            int fresh = mask & ~editor_last_mask;
            editor_last_mask = mask;
            if (fresh & PAD_A) return KEY_TAB;
            if (fresh & PAD_DOWN) return KEY_DOWN;
            if (fresh & PAD_UP) return KEY_UP;
            if (fresh & PAD_RIGHT) return KEY_RIGHT;
            if (fresh & PAD_LEFT) return KEY_LEFT;
        }
    }
    for (int c = 32; c < 256; c++)
        if (key_history[0][c] && !key_history[1][c]) return c;
    return 0;
}

// The next cell after p whose binding is 0, -1 when none.
static int editor_next_free(const int *row, int p)
{
    for (int i = p + 1; i < PAD_CELLS; i++)
        if (!row[i]) return i;
    return -1;
}

static void editor_step(void)
{
    command_post(CW("PAD1"), NULL);
    int code = editor_input();
    int cleared = key_long_press(KEY_BACKSPACE);
    int cells[PAD_CELLS];
    if (menu_count <= 0 || !editor_cells(cells)) return;

    int *row = editor_row();
    int p = -1;
    for (int i = 0; i < PAD_CELLS && p < 0; i++)
        if (editor_has_cursor(menu_items[cells[i]].text)) p = i;
    for (int i = 0; i < PAD_CELLS && p < 0; i++)
        if (!row[i]) p = i;

    const char *const *labels = input_key_labels();
    if (code == KEY_BACKSPACE) {
        if (p == 0) {
            row[0] = 0;
        } else if (p > 0) {
            row[--p] = 0;
        } else {
            row[PAD_CELLS - 1] = 0;
            p = PAD_CELLS - 1;
        }
    } else if (code > 0 && code < 256 && labels[code] && p >= 0) {
        row[p] = code;
        p = editor_next_free(row, p);
    }
    if (cleared) {
        memset(row, 0, sizeof(int) * PAD_CELLS);
        p = 0;
    }

    for (int i = 0; i < PAD_CELLS; i++) {
        int k = row[i];
        const char *label = k > 0 && k < 256 ? labels[k] : NULL;
        const char *text = label ? menu_escape(label) : i == p ? CURSOR_ON : ".";
        editor_show(cells[i], i >= 8 ? tmp_format("%s.", text) : text);
    }
}

static void editor_select(int n)
{
    command_post(CW("PAD1"), NULL);
    int cells[PAD_CELLS];
    if (menu_count <= 0 || !editor_cells(cells)) return;
    for (int i = 0; i < PAD_CELLS; i++)
        if (editor_has_cursor(menu_items[cells[i]].text)) menu_set_text(cells[i], i >= 8 ? ".." : ".");
    menu_set_text(cells[n], n >= 8 ? CURSOR_ON "." : CURSOR_ON);
    editor_row()[n] = 0;   // selecting a cell clears it for the next press
}

static void editor_cancel(void)
{
    if (editor_device < 0) return;
    memcpy(editor_row(), settings_pad_backup, sizeof settings_pad_backup);
}

// The preset row, then the editor again; the backup stays the row the editor
// was opened with, so Cancel undoes the preset too.
static void editor_preset(void)
{
    if (editor_device < 0) editor_device = joystick_clamp_device(joy_device);
    memcpy(editor_row(), settings_pad_preset, sizeof settings_pad_preset);
    editor_build();
}

// --- the words ----------------------------------------------------------------------------

int joystick_command(int word, const char *arg)
{
    switch (word) {
    case CW("JOY"): joystick_set(arg); return 1;
    case CW("RJOY"): command_post(CW("JOY0"), NULL); return 1;
    case CW("JOY0"): joystick_menu(); return 1;
    case CW("JOY1"):
        if (menu_count > 0) command_post(CW("JOY1"), NULL);
        return 1;
    case CW("PAD0"): editor_open(); return 1;
    case CW("PAD1"): editor_step(); return 1;
    case CW("PAD2"): editor_cancel(); return 1;
    case CW("PAD3"): editor_preset(); return 1;
    }
    int n = (word & 0xFF) - '0';
    if (n >= 0 && n < PAD_CELLS && word == editor_cell_word(n)) {
        editor_select(n);
        return 1;
    }
    return 0;
}
