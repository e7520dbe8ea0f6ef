// The joystick words in the dispatcher: JOY's argument forms and the mouse
// rule, the interface ownership JOY0 settles, the menu's rows per device,
// JOY1 and RJOY, and the binding editor's cell rules with keys set straight
// into the key history.
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/fnkeys.h"
#include "app/joystick.h"
#include "host/command_slot.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/window.h"

namespace {

void run(const char *word, const char *arg = NULL)
{
    command_post(command_word(word), arg);
    app_dispatch();
}

std::string word_text(int word)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((word >> shift) & 0xFF) s += (char)((word >> shift) & 0xFF);
    return s;
}

// The pending command as "WORD arg" ("" when none).
std::string pending()
{
    if (!app_command) return "";
    std::string s = word_text(app_command);
    if (app_command_arg) s.append(" ").append(app_command_arg);
    return s;
}

void pads(int n)
{
    for (int i = 0; i < PAD_COUNT; i++) pad_masks[0][i] = pad_masks[1][i] = i < n ? PAD_CONNECTED : 0;
}

std::string rows_text(const std::vector<int> &v)
{
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

std::vector<int> joysticks() { return std::vector<int>(ZX_JOYSTICKS, ZX_JOYSTICKS + SETTINGS_DEVICES); }

struct JoystickWords : ::testing::Test {
    void SetUp() override
    {
        settings_defaults();
        pads(0);
        joy_device = 0;
        menu_clear(NULL);
        command_clear();
    }
    void TearDown() override
    {
        pads(0);
        menu_clear(NULL);
        command_clear();
    }
};

}  // namespace

TEST_F(JoystickWords, JoyArgumentsAndTheMouse)
{
    struct {
        int device;
        std::vector<int> before;
        int mouse;
        const char *arg;   // NULL: none
        std::vector<int> after;
        int mouse_after;
        const char *posted;
    } cases[] = {
        {0, {19, 4, 8, 0, 0}, 1, "=2", {2, 4, 8, 0, 0}, 0, "JOY0"},
        {0, {2, 0, 0, 0, 0}, 1, "^2", {0, 0, 0, 0, 0}, 1, "JOY0"},    // the keyboard has none left
        {0, {0, 0, 0, 0, 0}, 1, "^16", {16, 0, 0, 0, 0}, 0, "JOY0"},
        {0, {19, 0, 0, 0, 0}, 1, "=0", {0, 0, 0, 0, 0}, 1, "JOY0"},   // the mouse stays
        {0, {19, 0, 0, 0, 0}, 2, "x5", {19, 0, 0, 0, 0}, 0, "JOY0"},  // another first character
        {0, {19, 0, 0, 0, 0}, 1, "", {19, 0, 0, 0, 0}, 0, "JOY0"},
        {0, {19, 0, 0, 0, 0}, 1, NULL, {19, 0, 0, 0, 0}, 0, ""},      // no argument: no rebuild
        {0, {0, 4, 0, 0, 0}, 1, NULL, {0, 4, 0, 0, 0}, 1, ""},
        {1, {0, 4, 8, 0, 0}, 1, "=8", {0, 8, 8, 0, 0}, 1, "JOY0"},    // a pad's interfaces leave the mouse
        {1, {19, 4, 0, 0, 0}, 1, "^6", {19, 2, 0, 0, 0}, 0, "JOY0"},
        {3, {0, 0, 0, 1, 0}, 2, "=", {0, 0, 0, 0, 0}, 2, "JOY0"},
        {4, {0, 0, 0, 0, 32}, 1, "^-1", {0, 0, 0, 0, ~32}, 1, "JOY0"},
    };
    for (const auto &c : cases) {
        std::string what = std::to_string(c.device) + " " + (c.arg ? c.arg : "(none)") + " from " + rows_text(c.before);
        joy_device = c.device;
        memcpy(ZX_JOYSTICKS, c.before.data(), sizeof ZX_JOYSTICKS);
        ZX_MOUSE = c.mouse;
        run("JOY", c.arg);
        EXPECT_EQ(rows_text(joysticks()), rows_text(c.after)) << what;
        EXPECT_EQ(ZX_MOUSE, c.mouse_after) << what;
        EXPECT_EQ(pending(), c.posted) << what;
        command_clear();
    }
}

// Each interface goes to the lowest device that has it; JOY0 takes it from
// every higher one, and the settings keep that.
TEST_F(JoystickWords, InterfacesBelongToTheLowestDevice)
{
    const int before[SETTINGS_DEVICES] = {16 | 2, 2 | 1, 2 | 16 | 4 | 32, 8 | 1, 8 | 4 | 32};
    memcpy(ZX_JOYSTICKS, before, sizeof ZX_JOYSTICKS);
    run("JOY0");
    EXPECT_EQ(rows_text(joysticks()), rows_text({18, 1, 36, 8, 0}));
}

namespace {

// The rows of the open menu after its title: "WORD arg" for the rows that
// post a command, the bound variable's part for check boxes and sliders, "-"
// for spacers, the text of the others that can be clicked.
std::vector<std::string> menu_rows()
{
    std::vector<std::string> out;
    for (int i = 2; i < menu_count; i++) {
        const menu_item &r = menu_items[i];
        if (r.kind == MENU_CHECKBOX && r.bound == &ZX_RARURO) out.push_back("mascot");
        else if (r.kind == MENU_SLIDER) out.push_back(r.bound == &joy_device ? "device" : "autofire");
        else if (r.command) out.push_back(word_text(r.command).append(r.argument ? " " : "").append(r.argument ? r.argument : ""));
        else if (!strcmp(r.text, "\n")) out.push_back("-");
        else if (r.flags & MENU_CLICKABLE) out.push_back(r.text);
    }
    return out;
}

}  // namespace

// Kempston ticked for gamepad 2 while the keyboard has it: the next JOY0
// takes it back, and gamepad 2's menu holds one spacer in its place (as for
// Interface II port 1, which gamepad 1 has).
TEST_F(JoystickWords, TheMenuOfEachDevice)
{
    pads(2);
    ZX_JOYSTICKS[0] = 2;
    ZX_JOYSTICKS[2] = 8;
    joy_device = 2;
    run("JOY", "^2");
    EXPECT_EQ(ZX_JOYSTICKS[2], 10);
    EXPECT_EQ(pending(), "JOY0");
    app_dispatch();
    EXPECT_EQ(ZX_JOYSTICKS[2], 8);
    EXPECT_EQ(pending(), "JOY1") << "the menu keeps the mascot up";
    ASSERT_GT(menu_count, 0);
    EXPECT_STREQ(menu_items[0].text, "- Toggle Joysticks -\n");
    EXPECT_EQ(menu_rows(), (std::vector<std::string>{
        "device", "-", "-", "JOY ^16", "JOY =16", "-", "JOY ^32", "JOY =32", "JOY ^1", "JOY =1", "-",
        "JOY ^8", "JOY =8", "JOY =0", "JOY =0", "autofire", "-", "-", "-", "mascot", "PAD0", "JOY =8",
        "OK\n"}));
    // The box of Interface II port 2 is ticked, the others and "Disabled" are not.
    int ticked = 0;
    for (int i = 0; i < menu_count; i++)
        if (strstr(menu_items[i].text, "\u221A")) {
            ticked++;
            EXPECT_STREQ(menu_items[i].argument, "^8");
        }
    EXPECT_EQ(ticked, 1);

    // The keyboard: no device row without pads, no bindings, its own preset;
    // with nothing chosen its "No joysticks" box is ticked.
    pads(0);
    ZX_JOYSTICKS[0] = 0;
    joy_device = 0;
    run("JOY0");
    EXPECT_EQ(menu_rows(), (std::vector<std::string>{
        "JOY ^16", "JOY =16", "JOY ^2", "JOY =2", "JOY ^32", "JOY =32", "JOY ^1", "JOY =1", "JOY ^4", "JOY =4",
        "JOY ^8", "JOY =8", "JOY =0", "JOY =0", "autofire", "-", "-", "-", "mascot", "JOY =19", "OK\n"}));
    for (int i = 0; i < menu_count; i++) {
        if (menu_items[i].argument && !strcmp(menu_items[i].argument, "=0") && strstr(menu_items[i].text, "\u25A1")) {
            EXPECT_NE(strstr(menu_items[i].text, "\u221A"), nullptr);
        }
        if (menu_items[i].kind == MENU_SLIDER && menu_items[i].bound != &joy_device) {
            EXPECT_EQ(menu_items[i].bound, &ZX_JOYSTICKS_AUTOFIRE[0]);
        }
    }
    bool keyboard_names = false;
    for (int i = 0; i < menu_count; i++) keyboard_names |= !strcmp(menu_items[i].text, "No joysticks\n\n");
    EXPECT_TRUE(keyboard_names);
}

TEST_F(JoystickWords, Joy1StaysWhileAMenuIsOpenAndRjoyRebuilds)
{
    run("RJOY");
    EXPECT_EQ(pending(), "JOY0");
    app_dispatch();
    for (int pass = 0; pass < 3; pass++) {
        EXPECT_EQ(pending(), "JOY1");
        app_dispatch();
    }
    menu_clear(NULL);
    EXPECT_EQ(pending(), "JOY1");
    app_dispatch();
    EXPECT_EQ(pending(), "") << "no menu: JOY1 ends";
}

namespace {

// One editor step with one key going down in it (0: none).
void key_step(int code)
{
    memset(key_history[1], 0, sizeof key_history[1]);
    memset(key_history[0], 0, sizeof key_history[0]);
    if (code) key_history[0][code] = 1;
    run("PAD1");
    memcpy(key_history[1], key_history[0], sizeof key_history[1]);
}

// The cells as the menu shows them ("|"-separated), the cursor as "_".
std::string cells()
{
    std::string s;
    char text[64];
    for (int i = 0; i < menu_count; i++) {
        if (!(menu_items[i].flags & MENU_BLINK)) continue;
        menu_format(text, sizeof text, menu_items[i].text, 1);
        if (!s.empty()) s += '|';
        for (const char *c = text; *c; c++) {
            if (!strncmp(c, "\u2581", 3) || !strncmp(c, "\u2582", 3)) {
                s += '_';
                c += 2;
            } else {
                s += *c;
            }
        }
    }
    return s;
}

}  // namespace

// The cell rules: a labelled key fills the cursor cell and moves to the next
// free one; Backspace clears the cell before the cursor, or the last cell
// when no cell is free; selecting a cell clears it; a key without a label
// is not stored; the editor's cells show a '%' as itself.
TEST_F(JoystickWords, EditorCells)
{
    joy_device = 0;   // the keyboard's row: keys only
    const int full[SETTINGS_PAD_SLOTS] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    memcpy(ZX_GAMEPAD[0], full, sizeof full);
    run("PAD0");
    EXPECT_EQ(pending(), "PAD1");
    ASSERT_GT(menu_count, 0);
    EXPECT_STREQ(menu_items[0].text, "- Gamepad to joystick/keyboard bindings -\n");
    key_step(0);
    EXPECT_EQ(cells(), "A|B|C|D|E|F|G|H|I.|J.|K.|L.|M.|N.|O.|P.");

    key_step(KEY_BACKSPACE);   // no free cell: the last one
    EXPECT_EQ(cells(), "A|B|C|D|E|F|G|H|I.|J.|K.|L.|M.|N.|O.|_.");
    EXPECT_EQ(ZX_GAMEPAD[0][15], 0);
    key_step(KEY_BACKSPACE);   // the cell before the cursor
    EXPECT_EQ(cells(), "A|B|C|D|E|F|G|H|I.|J.|K.|L.|M.|N.|_.|..");

    run("BUT2");
    EXPECT_EQ(pending(), "PAD1");
    EXPECT_EQ(ZX_GAMEPAD[0][2], 0);
    key_step('%');
    EXPECT_EQ(ZX_GAMEPAD[0][2], '%');
    key_step(KEY_F1);   // no label: not stored
    key_step(KEY_SPACE);
    EXPECT_EQ(cells(), "A|B|%|D|E|F|G|H|I.|J.|K.|L.|M.|N.|\u25A1.|_.");
    key_step(KEY_RETURN);
    key_step(KEY_TAB);   // no free cell left: nothing
    EXPECT_EQ(cells(), "A|B|%|D|E|F|G|H|I.|J.|K.|L.|M.|N.|\u25A1.|\u21B2.");

    run("BUT0");
    key_step(KEY_BACKSPACE);   // the cursor on cell 0: cell 0 again
    EXPECT_EQ(cells(), "_|B|%|D|E|F|G|H|I.|J.|K.|L.|M.|N.|\u25A1.|\u21B2.");

    // Cancel: the row the editor was opened with.
    run("PAD2");
    EXPECT_EQ(std::vector<int>(ZX_GAMEPAD[0], ZX_GAMEPAD[0] + 16), std::vector<int>(full, full + 16));
}

// With another menu open the editor's step leaves the bindings alone.
TEST_F(JoystickWords, EditorStepOnlyActsOnItsOwnMenu)
{
    joy_device = 0;
    const int row[SETTINGS_PAD_SLOTS] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    memcpy(ZX_GAMEPAD[0], row, sizeof row);
    run("PAD0");
    run("JOY0");   // the joystick menu takes the place of the editor
    command_post(CW("PAD1"), NULL);
    key_step(KEY_BACKSPACE);
    key_step('Q');
    run("BUT3");
    EXPECT_EQ(std::vector<int>(ZX_GAMEPAD[0], ZX_GAMEPAD[0] + 16), std::vector<int>(row, row + 16));
}
