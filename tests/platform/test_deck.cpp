// The deck's right panel, strip of saved states, tape counter and tape bar,
// driven frame by frame with a synthetic pointer in the ui state and a test
// bitmap as the UI layer, the menus run after them as the composer runs
// them (the buttons cleared for the deck while a menu is open).
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/deck_buttons.h"
#include "app/deck_strip.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/patches.h"
#include "machine/roms.h"
#include "machine/state.h"
#include "media/tap.h"
#include "media/tape.h"
#include "rom_guard.h"
#include "tape_fixture.h"

namespace {

const int W = 384, H = 303;

ui_pointer pointer;
float wheel;
int cursor_shape;
void fake_mouse(ui_pointer *out) { *out = pointer; }
int no_key(void) { return 0; }
void fake_cursor(int shape) { cursor_shape = shape; }
int layer_width(void) { return ui_layer ? ui_layer->w : 0; }
float fake_wheel(void) { return wheel; }

struct posted {
    std::string word, arg;
    bool operator==(const posted &o) const { return word == o.word && arg == o.arg; }
};
std::vector<posted> posts;
Tigr *menu_layer_bmp;

std::string word_text(int word)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((word >> shift) & 0xFF) s += (char)((word >> shift) & 0xFF);
    return s;
}

// One pass of the composer's deck and menu steps.
void frame(float level = 1)
{
    ui_tooltip(NULL);
    ui_mouse_update();
    tigrClear(ui_layer, tigrRGBA(0, 0, 0, 0));
    ui_state held = ui;
    int prev = ui_prev_buttons;
    ui_held_buttons = ui.buttons;
    if (menu_count > 0) ui.left = ui.right = ui.click = ui.buttons = ui_prev_buttons = 0;
    deck_buttons_update(level);
    deck_tape_update();
    ui.left = held.left, ui.right = held.right, ui.click = held.click, ui.buttons = held.buttons;
    ui_prev_buttons = prev;
    menu_run(menu_layer_bmp, 0);
    if (app_command) {
        posts.push_back({word_text(app_command), app_command_arg ? app_command_arg : "(none)"});
        command_clear();
    }
}

void move(int x, int y, int frames = 1)
{
    pointer.x = x, pointer.y = y;
    for (int i = 0; i < frames; i++) frame();
}
// Presses a button at (x, y) for a frame and lets go.
void click(int x, int y, int right)
{
    move(x, y);
    (right ? pointer.right : pointer.left) = 1;
    frame();
    pointer.left = pointer.right = 0;
    frame();
}
void left_click(int x, int y) { click(x, y, 0); }
void right_click(int x, int y) { click(x, y, 1); }

// The tooltip shown with the pointer at (x, y), the right button held or not
// (let go afterwards away from every button).
std::string tooltip_at(int x, int y, int right = 0)
{
    pointer.right = right;
    move(x, y);
    std::string tip = ui_tooltip_text();
    if (right) {
        pointer.right = 0;
        move(W / 2, 150);
    }
    return tip;
}

std::string menu_title(void) { return menu_count > 0 ? menu_items[0].text : ""; }

// The top of row i of the open menu once its fade has settled (rows that end
// a line stack downwards from the centre line).
int menu_row_y(int i)
{
    int S = 19;
    for (int j = 0; j < menu_count; j++)
        if (menu_items[j].multiline) S += menu_items[j].height;
    int y = H / 2 - S / 2 + 12;
    for (int j = 0; j < i; j++)
        if (menu_items[j].multiline) y += menu_items[j].height;
    return y;
}

// Presses on the choice slider of row i at x, drags to x_to and lets go.
void drag_choice(int i, int x, int x_to)
{
    int y = menu_row_y(i) + 6;
    move(x, y);
    pointer.left = 1;
    frame();
    move(x_to, y, 3);
    pointer.left = 0;
    frame();
}

uint32_t px(const Tigr *b, int x, int y) { return ((const uint32_t *)b->pix)[(size_t)y * b->w + x]; }

class Deck : public ::testing::Test {
protected:
    ui_host_hooks saved_host;
    void SetUp() override
    {
        settings_defaults();
        ZX_FULLSCREEN = 0;
        ZX_CRT = ZX_RF = 0;
        ZX_TAPECOUNTER = 1;
        ZX_FLASHLOAD = 0;
        saved_host = ui_host;
        ui_host.mouse = fake_mouse;
        ui_host.escape_held = no_key;
        ui_host.pad_buttons = no_key;
        ui_host.cursor = fake_cursor;
        ui_host.window_width = layer_width;
        deck_wheel_read = fake_wheel;
        memset(&pointer, 0, sizeof pointer);
        wheel = 0;
        ui_layer = tigrBitmap(W, H);
        menu_layer_bmp = tigrBitmap(W, H);
        app_window = tigrBitmap(W, H);
        ui_prev_buttons = ui.buttons = ui.left = ui.right = ui.click = 0;
        menu_clear(NULL);
        command_clear();
        machine_slots_clear();
        tape_clear();
        deck_buttons_reset();
        deck_strip_reset();
        ZX = 48;
        machine_pentagon = 0;
        posts.clear();
        move(W - 30, 150, 2);   // the deck's first frame: the shadow values taken
        posts.clear();
    }
    void TearDown() override
    {
        menu_clear(NULL);
        command_clear();
        tape_clear();
        bitmap_free(ui_layer);
        bitmap_free(menu_layer_bmp);
        bitmap_free(app_window);
        ui_layer = menu_layer_bmp = app_window = NULL;
        // The composer's own layers, when a test made them.
        for (Tigr **layer : {&menu_layer, &debug_layer, &overlay_image}) {
            bitmap_free(*layer);
            *layer = NULL;
        }
        ui_host = saved_host;
    }
    void boot(int model)
    {
        ASSERT_TRUE(machine_set_model(model, 0));
        for (int i = 0; i < 150; i++) machine_frame(-1, 1);
    }
};

// Fully in, the panel's buttons stand where the layout puts them: the edges
// of each hover box, probed one pixel inside and one outside.
TEST_F(Deck, ButtonsStandAtTheirPlaces)
{
    const struct {
        const char *what;
        int x, y;
        const char *tooltip;
    } places[] = {
        {"frame rate", W - 52, 3, "- Frames per second -\nClick to toggle max speed"},
        {"screenshot", W - 20, 2, "- Screenshot -\n(Right-click captures UI)"},
        {"reset", W - 48, 35, "- Reset -\n(Right-click for \uF019 Magic button [NMI])"},
        {"model", W - 32, 35, "- Toggle Model -"},
        {"debugger", W - 16, H - 17, "- Debug -"},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(tooltip_at(p.x, p.y), p.tooltip);
        EXPECT_NE(tooltip_at(p.x - 1, p.y), p.tooltip);
        EXPECT_NE(tooltip_at(p.x, p.y - 1), p.tooltip);
    }
    // The about button has no tooltip: its clicks show where it is, 6 pixels
    // higher while a tape is in the deck.
    auto about_at = [](int x, int y) {
        posts.clear();
        left_click(x, y);
        return posts == std::vector<posted>{{"HELP", "(none)"}};
    };
    EXPECT_TRUE(about_at(W - 52, H - 16));
    EXPECT_FALSE(about_at(W - 53, H - 16));
    EXPECT_FALSE(about_at(W - 52, H - 17));
    bytes tap = code_tap(64);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    EXPECT_TRUE(about_at(W - 52, H - 22));
    EXPECT_FALSE(about_at(W - 52, H - 23));
    EXPECT_FALSE(about_at(W - 52, H - 13));
    // Fullscreen: the screenshot button moves 8 left and the quit button follows the video one.
    ZX_FULLSCREEN = 1;
    EXPECT_EQ(tooltip_at(W - 28, 2), "- Screenshot -\n(Right-click captures UI)");
    EXPECT_EQ(tooltip_at(W - 7, 2), "- Quit Vorlunex -");
    // Slid out, nothing of the panel is under the pointer.
    ZX_FULLSCREEN = 0;
    pointer.x = W - 52, pointer.y = 3;
    frame(0);
    EXPECT_STREQ(ui_tooltip_text(), "");
}

// Every button: both tooltips, the left click's word or menu, the right click's word.
TEST_F(Deck, EveryButtonsWordsAndTooltips)
{
    const struct {
        int x, y;
        const char *tooltip, *right_tooltip;
        const char *left;    // a word, or the title of the menu it opens
        const char *right;
    } buttons[] = {
        {W - 50, 4, "- Frames per second -\nClick to toggle max speed", NULL, "MAX", "MAX"},
        {W - 18, 4, "- Screenshot -\n(Right-click captures UI)", NULL, "PIC", "PIC_"},
        {W - 11, 4, "- VideoREC -\n(Right-click records UI)", NULL, "REC", "REC_"},
        {W - 30, 37, "- Toggle Model -", "- Toggle Model -\n16, 48, 128, +2, +2A, +3, Pentagon\n",
         "- Toggle Model -", "MODE"},
        {W - 46, 57, "- Loading options -", "- Toggle FastMedia -\n0:off, 1:faster media loading",
         "- Loading options -", "FAST"},
        {W - 23, 57, "- Extra options -", "- Translate game menu -\n0:off, 1:poke game menu into English",
         "- Extra options and tools -", "TENG"},
        {W - 46, 69, "- Toggle TV mode -", "- Toggle TV mode -\n0:off, 1:crt, 2:rf, 3:rf+crt, 4:ext",
         "- Toggle TV mode -", "TV"},
        {W - 23, 69, "- Toggle AY core -", "- Toggle AY core -\n0:off, 1:fast, 2:accurate", "- Toggle AY core -",
         "AY"},
        {W - 46, 81, "- Toggle Joysticks -",
         "- Toggle Joysticks -\n0:off, 1:sinclair1, 2:sinclair2\nC:ursor, K:empston, J:fuller+cursor+kempston", "JOY0",
         "JOY"},
        {W - 23, 81, "- Toggle Mouse -", "- Toggle Mouse -\n0:off, 1:kempston", "- Toggle Mouse -", "MICE"},
        {W - 46, 93, "- Keyboard options -", "- Toggle 48-BASIC input mode -\nK:token based, L:letter based",
         "- Keyboard options and bindings -", "KL"},
        {W - 46, 105, "- Toggle multiplayer chat/lobby -", NULL, "CHAT", "CHAT"},
        {W - 15, 289, "- Debug -", NULL, "DEV", "DEV"},
    };
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.tooltip);
        EXPECT_EQ(tooltip_at(b.x, b.y), b.tooltip);
        EXPECT_EQ(tooltip_at(b.x, b.y, 1), b.right_tooltip ? b.right_tooltip : b.tooltip);
        posts.clear();
        left_click(b.x, b.y);
        if (b.left[0] == '-') {
            EXPECT_TRUE(posts.empty());
            EXPECT_EQ(menu_title(), std::string(b.left) + "\n");
            menu_clear(NULL);
        } else {
            EXPECT_EQ(posts, (std::vector<posted>{{b.left, "(none)"}}));
        }
        posts.clear();
        right_click(b.x, b.y);
        EXPECT_EQ(posts, (std::vector<posted>{{b.right, "(none)"}}));
        EXPECT_EQ(menu_count, 0);
    }
    // The console button switches the console itself, on either click.
    int console = ZX_CONSOLE;
    left_click(W - 21, 105);
    EXPECT_EQ(ZX_CONSOLE, 1 - console);
    right_click(W - 21, 105);
    EXPECT_EQ(ZX_CONSOLE, console);
    // Fullscreen's quit button.
    ZX_FULLSCREEN = 1;
    posts.clear();
    left_click(W - 7, 4);
    right_click(W - 7, 4);
    EXPECT_EQ(posts, (std::vector<posted>{{"QUIT", "(none)"}, {"QUIT", "(none)"}}));
}

TEST_F(Deck, ModelNamesAndJoystickLetters)
{
    const struct { int zx, pentagon; const char *name; } names[] = {
        {16, 0, " 16K"}, {48, 0, " 48K"}, {128, 0, "128K"}, {128, 1, "P128"}, {200, 0, " +2"},
        {210, 0, " +2A"}, {300, 0, " +3"}, {64, 0, ""},
    };
    for (const auto &n : names) {
        ZX = n.zx, machine_pentagon = n.pentagon;
        EXPECT_STREQ(deck_model_name(), n.name) << n.zx;
    }
    ZX = 48, machine_pentagon = 0;
    const struct { int bits; char letter; } letters[] = {
        {0, '0'}, {1, 'C'}, {2, 'K'}, {3, '*'}, {4, '1'}, {8, '2'}, {16, 'F'}, {19, 'J'}, {32, 'B'}, {255, '*'},
        {256, 'b'}, {512, 'c'},
    };
    for (const auto &l : letters) EXPECT_EQ(deck_joystick_letter(l.bits), l.letter) << l.bits;
}

// Dragging the model slider from 48K to +2 posts MODE "200" once, when the
// button is let go; holding it on the slider posts nothing.
TEST_F(Deck, ModelSliderPostsOnceOnRelease)
{
    left_click(W - 30, 37);
    ASSERT_EQ(menu_title(), "- Toggle Model -\n");
    move(W / 2, 100, 10);   // the fade settles
    ASSERT_EQ(menu_items[3].kind, MENU_SLIDER);
    int y = menu_row_y(3) + 6;
    move(W / 2, y);
    pointer.left = 1;
    move(W / 2, y, 5);
    EXPECT_TRUE(posts.empty()) << "nothing while the button is held";
    pointer.left = 0;
    move(W / 2, y, 5);
    EXPECT_EQ(posts, (std::vector<posted>{{"MODE", "200"}}));
    EXPECT_EQ(menu_count > 0, true) << "the menu stays open";
}

// A model changed by a right click (MODE) is what the menu opens with:
// opening it posts nothing.
TEST_F(Deck, ModelMenuAfterAModeCommandPostsNothing)
{
    right_click(W - 30, 37);
    ASSERT_EQ(posts, (std::vector<posted>{{"MODE", "(none)"}}));
    ZX = 128;   // what MODE did
    posts.clear();
    left_click(W - 30, 37);
    move(W / 2, 100, 10);
    EXPECT_EQ(menu_title(), "- Toggle Model -\n");
    EXPECT_TRUE(posts.empty());
}

// The last zoom entry (x8) posts ZOOM "5" and leaves the placeholder until
// the command stores the zoom it applied.
TEST_F(Deck, ZoomX8PostsFive)
{
    ZX_ZOOM = 1;
    deck_buttons_reset();
    frame();
    left_click(W - 46, 69);
    ASSERT_EQ(menu_title(), "- Toggle TV mode -\n");
    move(W / 2, 100, 10);
    int row = -1;
    for (int i = 0; i < menu_count; i++)
        if (menu_items[i].kind == MENU_SLIDER && strstr(menu_items[i].text, "Zoom")) row = i;
    ASSERT_GT(row, 0);
    drag_choice(row, W / 2, W - 1);
    move(W / 2, 10, 2);
    EXPECT_EQ(posts, (std::vector<posted>{{"ZOOM", "5"}}));
    EXPECT_EQ(ZX_ZOOM, -1);
    ZX_ZOOM = 5;   // what ZOOM stored
    move(W / 2, 10, 3);
    EXPECT_EQ(posts.size(), 1u);
}

// The loading level follows FAST and TURB given elsewhere, and writes the
// settings only when the menu changes it.
TEST_F(Deck, LoadingLevelFollowsTheSettings)
{
    ZX_FASTTAPE = ZX_TURBOROM = 0;
    deck_buttons_reset();
    move(W - 30, 150, 2);
    ZX_FASTTAPE = 1;   // FAST
    move(W - 30, 150, 3);
    EXPECT_EQ(ZX_FASTTAPE, 1);
    ZX_TURBOROM = 1;   // TURB
    ZX_FASTTAPE = 0;
    move(W - 30, 150, 3);
    EXPECT_EQ(ZX_TURBOROM, 1);
    EXPECT_EQ(ZX_FASTTAPE, 0);
    // The menu's choice of turbo loading sets both; real-time clears both.
    left_click(W - 46, 57);
    ASSERT_EQ(menu_title(), "- Loading options -\n");
    move(W / 2, 100, 10);
    drag_choice(2, W / 2, W - 1);
    EXPECT_EQ(ZX_FASTTAPE, 1);
    EXPECT_EQ(ZX_TURBOROM, 1);
    drag_choice(2, W / 2, 0);
    move(W / 2, 10, 2);
    EXPECT_EQ(ZX_FASTTAPE, 0);
    EXPECT_EQ(ZX_TURBOROM, 0);
}

TEST_F(Deck, LettersModeChangeAsksForTheRom)
{
    kl_mode = 0;
    kl_pending = 0;
    deck_buttons_reset();
    move(W - 30, 150, 2);
    EXPECT_EQ(kl_pending, 0);
    kl_mode = 1;
    frame();
    EXPECT_EQ(kl_pending, 1);
    kl_pending = 0;
    frame();
    EXPECT_EQ(kl_pending, 0);
    kl_mode = 0;
}

// F3 bound to AY: the note glyph and the command's help as the tooltip; an
// unbound key invites a binding.
TEST_F(Deck, KeyboardMenuShowsTheBindings)
{
    ZX_FN[3] = command_word("AY");
    ZX_FN[4] = 0;
    left_click(W - 46, 93);
    ASSERT_EQ(menu_title(), "- Keyboard options and bindings -\n");
    const menu_item &f3 = menu_items[2 + 3], &f4 = menu_items[2 + 4];
    EXPECT_STREQ(f3.text, "\b\bF3\u266C");
    EXPECT_STREQ(f3.tooltip, "Toggle AY core");
    EXPECT_EQ(word_text(f3.command), "F03");
    EXPECT_STREQ(f4.text, "\b\bF4");
    EXPECT_STREQ(f4.tooltip, "-Click to assign action to this FN key-");
    EXPECT_EQ(word_text(menu_items[2 + 12].command), "F0<");
}

// Held, the reset button fills the window with grey noise, scribbles over
// the shown screen and sends the CPU to 0 every frame; let go over it, the
// ROMs go back and BOOT is posted.
TEST_F(Deck, ResetHeldDisturbsReleasedBoots)
{
    ROM_GUARD_BOOTS(48);
    boot(48);
    uint64_t *state = deck_random_state();
    state[0] = 0x0123456789ABCDEFull, state[1] = 0xFEDCBA9876543210ull;
    memset(machine_ram + 5 * MACHINE_BANK, 0, 6912);
    std::vector<uint8_t> rom(machine_rom, machine_rom + MACHINE_BANK);
    move(W - 46, 37);
    pointer.left = 1;
    for (int f = 0; f < 3; f++) {
        machine_cpu.pc = 0x1234;
        frame();
        EXPECT_EQ(machine_cpu.pc, 0);
        int nonzero = 0, max = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                TPixel p = app_window->pix[y * W + x];
                ASSERT_TRUE(p.r == p.g && p.g == p.b && p.r <= 15 && p.a == 255) << x << "," << y;
                nonzero += p.r != 0;
                max = p.r > max ? p.r : max;
            }
        EXPECT_GT(nonzero, W * H / 2);
        EXPECT_EQ(max, 15);
    }
    int scribbled = 0;
    for (int i = 0; i < 6912; i++) scribbled += machine_ram[5 * MACHINE_BANK + i] != 0;
    EXPECT_GT(scribbled, 0);
    EXPECT_TRUE(posts.empty());
    machine_rom[0x10] ^= 0xFF;
    pointer.left = 0;
    frame();
    EXPECT_EQ(posts, (std::vector<posted>{{"BOOT", "(none)"}}));
    EXPECT_EQ(memcmp(machine_rom, rom.data(), rom.size()), 0) << "ROMs installed again";
    posts.clear();
    right_click(W - 46, 37);
    EXPECT_EQ(posts, (std::vector<posted>{{"NMI", "(none)"}}));
}

// The strip sits at the panel's strip position: its top picture at (W - 64, 115).
const int STRIP_X = W - 64, STRIP_Y = 115;
int strip_y(int k, float fold = 0.8f) { return (int)(STRIP_Y + k * 48 * fold) + 24; }

TEST_F(Deck, StripSavesNumbersAndLoads)
{
    ROM_GUARD_BOOTS(48);
    boot(48);
    EXPECT_EQ(tooltip_at(STRIP_X, STRIP_Y), "- Quicksave -\n(Mouse w\fheel collapses deck)");
    EXPECT_NE(tooltip_at(STRIP_X - 1, STRIP_Y), "- Quicksave -\n(Mouse w\fheel collapses deck)");
    // Three saves, the third made at PC 0: pictures numbered 3, 2, 1 below the top one.
    for (int n = 1; n <= 3; n++) {
        machine_ram[2 * MACHINE_BANK + 0x100] = (uint8_t)n;   // 0x8100
        if (n == 3) machine_cpu.pc = 0;
        left_click(STRIP_X + 10, STRIP_Y + 10);
    }
    EXPECT_EQ(deck_strip_saves(), 3);
    for (int k = 1; k <= 3; k++)
        EXPECT_EQ(tooltip_at(STRIP_X + 10, strip_y(k)),
                  "- Quickload " + std::to_string(4 - k) + " -\n(Mouse w\fheel collapses deck)")
            << k;
    EXPECT_EQ(machine_slots[4].model, 0);
    // The one numbered 1 brings back the first save.
    left_click(STRIP_X + 10, strip_y(3));
    EXPECT_EQ(machine_ram[2 * MACHINE_BANK + 0x100], 1);
    left_click(STRIP_X + 10, strip_y(1));
    EXPECT_EQ(machine_ram[2 * MACHINE_BANK + 0x100], 3);
    EXPECT_EQ(machine_cpu.pc, 0);
    // Eleven saves leave nine pictures; the oldest kept is the third save.
    for (int n = 4; n <= 11; n++) {
        machine_ram[2 * MACHINE_BANK + 0x100] = (uint8_t)n;
        left_click(STRIP_X + 10, STRIP_Y + 10);
    }
    for (int k = 1; k <= 9; k++) EXPECT_NE(machine_slots[k].model, 0) << k;
    ASSERT_TRUE(machine_slot_load(9));
    EXPECT_EQ(machine_ram[2 * MACHINE_BANK + 0x100], 3);
    ASSERT_TRUE(machine_slot_load(1));
    EXPECT_EQ(machine_ram[2 * MACHINE_BANK + 0x100], 11);
}

// A save keeps the picture slot 0 showed when it was clicked (the live
// screen at a quarter of its size).
TEST_F(Deck, SavedPictureIsTheLiveScreen)
{
    ROM_GUARD_BOOTS(48);
    boot(48);
    uint8_t *screen = machine_ram + 5 * MACHINE_BANK;
    memset(screen, 0, 6144);
    memset(screen + 0x1800, 0x10 | 0x02, 768);   // red paper, red ink
    memset(screen + 0x1800, 0x08 | 0x40, 32);    // first row: bright blue paper
    left_click(STRIP_X + 10, STRIP_Y + 10);
    Tigr *saved = deck_strip_thumbnail(1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(px(saved, 10, 1), tigr_to_u32(palette_live[9])) << "bright blue";
    EXPECT_EQ(px(saved, 10, 20), tigr_to_u32(palette_live[2])) << "red";
    EXPECT_EQ(px(saved, 0, 20), 0xFFE0FFFFu) << "the pale frame";
    EXPECT_EQ(px(saved, 0, 0), 0xFF808080u) << "grey corner";
    // Away from slot 0 its picture is black.
    move(W / 2, 150);
    EXPECT_EQ(px(deck_strip_thumbnail(0), 10, 20), 0xFF000000u);
}

TEST_F(Deck, WheelFoldsAndSpreadsTheStrip)
{
    move(STRIP_X + 10, STRIP_Y + 10);
    wheel = -1;   // away from the user
    for (int i = 0; i < 80; i++) frame();
    EXPECT_LT(deck_strip_fold(), 0.12f);
    EXPECT_GT(deck_strip_fold(), 0.1f);
    wheel = 1;
    for (int i = 0; i < 120; i++) frame();
    EXPECT_GT(deck_strip_fold(), 0.99f);
    // Not over a picture, the wheel leaves it.
    float fold = deck_strip_fold();
    wheel = -1;
    move(W / 2, 150, 5);
    EXPECT_EQ(deck_strip_fold(), fold);
    wheel = 0;
}

// A 48K state loaded after the model changed to 128K runs 48K BASIC on the
// 48K ROM; the window title names it.
TEST_F(Deck, StripSlotOfAnotherModelRunsItsMachine)
{
    ROM_GUARD_BOOTS(48);
    ROM_GUARD_BOOTS(128);
    boot(48);
    std::vector<uint8_t> rom48(machine_rom, machine_rom + MACHINE_BANK);
    left_click(STRIP_X + 10, STRIP_Y + 10);
    boot(128);
    left_click(STRIP_X + 10, strip_y(1));
    EXPECT_EQ(machine_model_code(), 48);
    EXPECT_EQ(memcmp(machine_rom, rom48.data(), rom48.size()), 0);
    EXPECT_NE(std::string(window_title(app_window, NULL)).find("48"), std::string::npos);
    for (int i = 0; i < 20; i++) machine_frame(-1, 1);
}

// A state saved while a tape loads brings the tape position back.
TEST_F(Deck, StripSlotRestoresTheTapePosition)
{
    ROM_GUARD_BOOTS(48);
    boot(48);
    bytes tap = code_tap(3000);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    tape_seek(5000);
    tape_play(1);
    left_click(STRIP_X + 10, STRIP_Y + 10);
    tape_seek(9000);
    left_click(STRIP_X + 10, strip_y(1));
    EXPECT_EQ(tape_deck.index, 5000);
    EXPECT_TRUE(tape_deck.playing);
}

TEST_F(Deck, CounterReadingTable)
{
    const struct {
        double units;
        int h, t, u;
        bool tens_roll, hundreds_roll;
    } cases[] = {
        {18.55, 0, 1, 8, false, false},  {19.55, 0, 1, 9, true, false},  {99.55, 0, 9, 9, true, true},
        {109.55, 1, 0, 9, true, false},  {999.55, 9, 9, 9, true, true},   {-0.45, 9, 9, 9, true, true},
        {0.0, 0, 0, 0, false, false},    {1000.0, 0, 0, 0, false, false}, {-1500.45, 4, 9, 9, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.units);
        int d[3], r[3];
        deck_counter_reading(c.units * 2887.5, d, r);
        EXPECT_EQ(d[0], c.h);
        EXPECT_EQ(d[1], c.t);
        EXPECT_EQ(d[2], c.u);
        int roll = c.units == 0 || c.units == 1000 ? 0 : 3;   // tenths 5: 5 / 9 x 7 = 3.9
        EXPECT_EQ(r[2], roll);
        EXPECT_EQ(r[1], c.tens_roll ? roll : 0);
        EXPECT_EQ(r[0], c.hundreds_roll ? roll : 0);
    }
}

// The digits seen through the counter's window: three glyphs printed at their
// rolled rows, cut to the rows base .. base + 7.
std::vector<uint32_t> counter_window(const Tigr *layer, int x0, int base)
{
    std::vector<uint32_t> v;
    for (int y = base; y < base + 8; y++)
        for (int x = x0; x < x0 + 24; x++) v.push_back(px(layer, x, y));
    return v;
}

std::vector<uint32_t> expected_window(int digit, int next, int roll, int x0, int base)
{
    Tigr *b = tigrBitmap(W, H);
    for (int c = 0; c < 3; c++) {
        ui_state saved = ui;
        ui_at(b, x0 + 8 * c, base + 8 - roll);
        ui.ink = tigr_from_u32(0xFFE0FFFFu);
        label_highlight = 0;
        ui_label(NULL, (std::to_string(next) + "\f").c_str());
        ui_at(b, x0 + 8 * c, base - roll);
        label_highlight = 0;
        ui_label(NULL, (std::to_string(digit) + "\f").c_str());
        ui = saved;
    }
    std::vector<uint32_t> v = counter_window(b, x0, base);
    bitmap_free(b);
    return v;
}

// Clicked at tape position 10,000 the counter rolls to 999 with its units
// part-rolled and reaches 000 at 11,923.
TEST_F(Deck, CounterClickRollsOverTo000)
{
    bytes tap = code_tap(3000);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    tape_deck.playing = 1;
    tape_deck.index = 10000;
    const int base = 13 * H / 14, x0 = (int)(W / 2 - 13.5);
    move(x0 + 5, base + 3);
    pointer.left = 1;
    frame();
    pointer.left = 0;
    move(x0 + 5, 150, 60);
    EXPECT_EQ(tape_deck.counter_shown, 11923);
    int d[3], r[3];
    deck_counter_reading(10000.0 - 11923, d, r);
    EXPECT_EQ(d[0] * 100 + d[1] * 10 + d[2], 999);
    EXPECT_GT(r[2], 0);
    EXPECT_EQ(counter_window(ui_layer, x0, base), expected_window(9, 0, r[2], x0, base));
    tape_deck.index = 11923;
    frame();
    EXPECT_EQ(counter_window(ui_layer, x0, base), expected_window(0, 1, 0, x0, base));
    // The rows above and below the window are cleared.
    for (int x = x0; x < x0 + 24; x++) {
        EXPECT_EQ(px(ui_layer, x, base - 1), 0u);
        EXPECT_EQ(px(ui_layer, x, base + 12), 0u);
    }
    // The stop button stops a playing tape.
    tape_deck.playing = 1;
    posts.clear();
    left_click(x0 - 14, base + 3);
    EXPECT_EQ(posts, (std::vector<posted>{{"STOP", "(none)"}}));
}

// The tape bar: the marker at the play position, the block row, and seeking
// with a held button (PLAY when it is let go).
TEST_F(Deck, TapeBarSeeksAndPlays)
{
    bytes tap = code_tap(3000);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    ZX_TAPECOUNTER = 0;
    move(W / 2, H - 3, 30);   // the bar slides up
    pointer.left = 1;
    frame();
    int expected = (int)((tape_deck.count - 1) * 0.5);
    EXPECT_EQ(tape_deck.index, expected);
    EXPECT_TRUE(posts.empty());
    pointer.left = 0;
    frame();
    EXPECT_EQ(posts, (std::vector<posted>{{"PLAY", "(none)"}}));
    int mark = (int)(tape_progress() * W);
    EXPECT_NEAR(mark, W / 2, 1);
    const int y = H - 7;   // fully up
    for (int dx = -2; dx <= 2; dx++) EXPECT_EQ(px(ui_layer, mark + dx, y + 1), 0xFFFFFFFFu) << dx;
    EXPECT_EQ(px(ui_layer, mark, y + 3), 0xFFFFFFFFu);
    // Pointer low: the played part is a pattern; higher up it is solid.
    int solid = 0;
    for (int x = 0; x < mark; x++) solid += px(ui_layer, x, H - 1) == 0xFFFFFFFFu;
    EXPECT_LT(solid, mark);
    move(W / 2, H - 6);
    solid = 0;
    for (int x = 0; x < mark; x++) solid += px(ui_layer, x, H - 1) == 0xFFFFFFFFu;
    EXPECT_EQ(solid, mark);
    // With the CRT look the bar stands 2 rows higher.
    ZX_CRT = 1;
    frame();
    EXPECT_EQ(px(ui_layer, mark, y + 1 - 2), 0xFFFFFFFFu);
    EXPECT_EQ(px(ui_layer, mark + 2, y + 1), 0u);
    ZX_CRT = 0;
    // In flash-load mode a drag leaves the tape; letting go plays.
    ZX_FLASHLOAD = 1;
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    const uint8_t *cursor = tape_deck.tap_cursor;
    posts.clear();
    move(W / 4, H - 3);
    pointer.left = 1;
    move(W / 3, H - 3, 3);
    pointer.left = 0;
    frame();
    EXPECT_EQ(tape_deck.tap_cursor, cursor);
    EXPECT_EQ(tape_deck.index, 0);
    EXPECT_EQ(posts, (std::vector<posted>{{"PLAY", "(none)"}}));
}

// Small windows: every direct pixel write stays inside the layer (the
// counter's rows pass the bottom below 224 rows; the sanitizer build checks).
TEST_F(Deck, SmallWindowsKeepWritesInside)
{
    bytes tap = code_tap(3000);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    tape_deck.playing = 1;
    const struct { int w, h; } sizes[] = {{32, 32}, {384, 200}, {100, 223}, {1, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        bitmap_free(ui_layer);
        ui_layer = tigrBitmap(s.w, s.h);
        for (int y = -2; y < s.h + 12; y += 4)
            for (int x = -2; x < s.w + 2; x += 7) {
                pointer.x = x, pointer.y = y;
                pointer.left = (x / 7) & 1;
                frame();
            }
        pointer.left = 0;
        frame();
    }
}

}  // namespace

namespace {

// One pass of the main loop's UI half: the pointer sampled, the picture in
// the window, the UI layer cleared, the composer.
void compose_pass(void)
{
    ui_tooltip(NULL);
    ui_mouse_update();
    fill_u32((uint32_t *)app_window->pix, 0xFF204060u, app_window->w * app_window->h);
    bitmap_clear_dirty(ui_layer);
    ui_compose("");
    if (app_command) {
        posts.push_back({word_text(app_command), app_command_arg ? app_command_arg : "(none)"});
        command_clear();
    }
}

}  // namespace

// Under an open menu the deck is drawn but none of its controls acts: not
// the held reset, a press on the strip, a drag on the tape bar, a click on
// the counter. With the menu closed the same hands act.
TEST_F(Deck, NoControlActsUnderAMenu)
{
    ROM_GUARD_BOOTS(48);
    boot(48);
    ASSERT_EQ(ui_layers_create(), 1);
    bytes tap = code_tap(3000);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    tape_deck.playing = 1;
    tape_deck.index = 4000;
    const int base = 13 * H / 14, x0 = (int)(W / 2 - 13.5);
    struct control {
        const char *what;
        int x, y, x_to;
        bool (*acted)(void);
    } controls[] = {
        {"reset held", W - 46, 37, W - 46, [] { return machine_cpu.pc == 0; }},
        {"strip press", W - 54, 125, W - 54, [] { return deck_strip_saves() > 0; }},
        {"bar drag", W / 2, H - 3, W / 4, [] { return tape_deck.index != 4000; }},
        {"counter click", x0 + 5, base + 3, x0 + 5, [] { return tape_deck.counter_shown != 0; }},
    };
    for (int open = 1; open >= 0; open--) {
        for (const auto &c : controls) {
            SCOPED_TRACE(std::string(c.what) + (open ? " under a menu" : " without a menu"));
            menu_clear(NULL);
            if (open) {
                menu_clear("- A menu -");
                menu_add_ok();
            }
            machine_cpu.pc = 0x1234;
            tape_deck.index = 4000;
            tape_deck.counter_shown = 0;
            deck_strip_reset();
            machine_slots_clear();
            posts.clear();
            pointer.x = c.x, pointer.y = c.y;
            for (int i = 0; i < 25; i++) compose_pass();   // the panel slides in
            pointer.left = 1;
            for (int i = 0; i < 3; i++) {
                compose_pass();
                pointer.x = c.x_to;
            }
            pointer.left = 0;
            for (int i = 0; i < 60; i++) compose_pass();
            EXPECT_EQ(c.acted(), !open);
            if (open) {
                EXPECT_TRUE(posts.empty()) << posts[0].word;
                EXPECT_GT(menu_count, 0);
            }
        }
    }
    menu_clear(NULL);
}
