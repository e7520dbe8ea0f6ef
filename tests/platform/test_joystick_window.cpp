// The joystick menu, the binding editor and the screen mascot in main-loop
// passes on a real window: the dispatcher, the composer and the menus as the
// program runs them, SDL virtual game controllers plugged in and out, the
// pointer moved with xdotool, the window's bitmap read back with the UI font.
#include <gtest/gtest.h>

#include <SDL.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/display.h"
#include "app/frame.h"
#include "app/joystick.h"
#include "app/palette_strip.h"
#include "app/ui_compose.h"
#include "host/command_slot.h"
#include "host/dialogs.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/ui_input.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/state.h"
#include "machine/z80.h"
#include "rom_guard.h"
#include "run_program.h"
#include "ui_find.h"

namespace {

const TPixel WHITE = {255, 255, 255, 255};
const char *const XDOTOOL = "/usr/bin/xdotool";

char arg0[] = "vorlunex";
char *args[] = {arg0, NULL};

double now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

void push_window_event(Uint8 what)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_get(app_window)->sdl_id;
    e.window.event = what;
    SDL_PushEvent(&e);
}

// The left button held through the passes (a press latched every pass).
bool left_held;

void push_left_down()
{
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window_get(app_window)->sdl_id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    SDL_PushEvent(&e);
}

// One main-loop pass; the window kept focused (no window manager gives it
// focus under the test's own X server).
void pass()
{
    if (!window_has_focus(app_window)) push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    if (left_held) push_left_down();
    app_frame();
}

void passes(int n)
{
    for (int i = 0; i < n; i++) pass();
}

// Passes until the condition holds, at most the seconds given.
template <class F> bool passes_until(F done, double seconds = 30)
{
    double end = now() + seconds;
    while (now() < end) {
        pass();
        if (done()) return true;
        usleep(1000);
    }
    return false;
}

void key(int code, int down) { window_get(app_window)->keys[code] = (uint8_t)down; }

// The pointer to window pixel (x, y) with xdotool; the passes run until the
// window reports it there.
bool move(int x, int y)
{
    int status;
    run_program({XDOTOOL, "mousemove", "--window", std::to_string(dialog_owner_xid), std::to_string(x),
                 std::to_string(y)},
                &status);
    if (status != 0) return false;
    return passes_until([&] { return ui.mouse_x == x && ui.mouse_y == y; }, 20);
}

// A left click where the pointer is: the press in one pass, the release in
// the next, then a few passes for the command it posts.
void click()
{
    push_left_down();
    passes(4);
}

bool find(const char *text, int *x, int *y, TPixel ink = WHITE, const ui_find_area *area = nullptr, int mirror = 0)
{
    return ui_find(app_window, text, ink, x, y, area, mirror);
}

// Passes until the text is drawn; its place.
bool wait_text(const char *text, int *x = nullptr, int *y = nullptr, TPixel ink = WHITE)
{
    int fx, fy;
    bool ok = passes_until([&] { return find(text, &fx, &fy, ink); });
    if (ok && x) *x = fx, *y = fy;
    return ok;
}

// Clicks a menu row's text (once the menu's fade has settled).
bool click_text(const char *text)
{
    int x, y;
    if (!wait_text(text, &x, &y)) return false;
    int w = font_size_width(font_print(NULL, 0, 0, NULL, text));
    if (!move(x + w / 2, y + 4)) return false;
    click();
    return true;
}

struct virtual_pad {
    int device = -1;
    SDL_Joystick *joystick = nullptr;
    void attach()
    {
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        if (device >= 0) joystick = SDL_JoystickOpen(device);
    }
    void detach()
    {
        if (!joystick) return;
        SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    void button(int b, int down) { SDL_JoystickSetVirtualButton(joystick, b, (Uint8)down); }
    // Buttons pressed (1) and let go (0) in turn, two passes each.
    void steps(std::initializer_list<std::pair<int, int>> changes)
    {
        for (const auto &c : changes) {
            button(c.first, c.second);
            passes(2);
        }
    }
    ~virtual_pad() { detach(); }
};

std::vector<int> row(int device) { return std::vector<int>(ZX_GAMEPAD[device], ZX_GAMEPAD[device] + 16); }

void set_row(int device, const std::vector<int> &r) { memcpy(ZX_GAMEPAD[device], r.data(), sizeof ZX_GAMEPAD[device]); }

// The Spectrum's P key is down in the matrix.
bool spectrum_p_down()
{
    const machine_key_cell &c = machine_key_cells[ZXKEY_A + ('P' - 'A')];
    return (machine_keyboard[c.row][c.half] & ~c.mask & 0xFF) == 0;
}

// The window shows one flat colour: the 48K halted with a white paper and
// border (nothing to stand on but the bottom of the window).
void flat_screen()
{
    static const uint8_t halt[] = {0xF3, 0x76};   // di / halt
    memcpy(machine_ram + 2 * MACHINE_BANK, halt, sizeof halt);
    z80_jump(&machine_cpu, 0x8000);
    memset(machine_ram + 5 * MACHINE_BANK, 0, 6144);
    memset(machine_ram + 5 * MACHINE_BANK + 6144, 0x38, 768);
    machine_border = 7;
}

class JoystickWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!rom_guard_boots(48)) return;
        app_argv = args;
        app_argc = 1;
        app_embedded = 0;
        app_running = 1;
        settings_defaults();
        ZX_ZOOM = 0;
        ZX_FULLSCREEN = 0;
        ZX_CRT = ZX_RF = ZX_SHADED = 0;
        ZX_ULAPLUS = 0;
        ZX_FPSMUL = 400;   // paced (every picture shown), four times as fast
        ZX_PAUSE = 0;
        ZX_RESUME = 0;
        window_hook_install();
        commands_install();
        ui_compose_install();
        palette_strip_install();
        app_window_open("Vorlunex joystick test", 0, 1);
        ui_input_install();
        if (!app_screen) app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
        machine_set_model(48, 0);
    }
    void SetUp() override
    {
        ROM_GUARD_BOOTS(48);
        ASSERT_NE(app_window, nullptr);
        ASSERT_EQ(app_window->w, 384);
        if (access(XDOTOOL, X_OK)) GTEST_SKIP() << "needs xdotool";
        flat_screen();
        left_held = false;
        for (int k = 0; k < 256; k++) key(k, 0);
        menu_clear(NULL);
        command_clear();
        passes(2);
        menu_clear(NULL);
        command_clear();
    }
    void TearDown() override
    {
        left_held = false;
        menu_clear(NULL);
        command_clear();
        ZX_RARURO = 0;
        passes(3);
    }
};

}  // namespace

// Pads coming and going open the joystick menu for the new count; the
// editor fills, clears and restores its row and works on its own device.
TEST_F(JoystickWindow, MenuAndBindingEditor)
{
    ASSERT_TRUE(move(192, 298));   // away from the menu's rows and the deck's panels
    virtual_pad a, b;
    a.attach();
    ASSERT_NE(a.joystick, nullptr) << SDL_GetError();
    EXPECT_TRUE(passes_until([] { return joy_device == 1; }));
    EXPECT_TRUE(wait_text("- Toggle Joysticks -"));
    EXPECT_TRUE(wait_text("Gamepad \x05"
                          "1"))
        << "the device row on gamepad 1";

    b.attach();
    ASSERT_NE(b.joystick, nullptr) << SDL_GetError();
    EXPECT_TRUE(passes_until([] { return joy_device == 2; }));
    EXPECT_TRUE(wait_text("Gamepad \x05"
                          "2"));

    // The editor for gamepad 2 on a row of the test's own: cells 0-2 free,
    // X (cell 6) shows "Q".
    const std::vector<int> original = {0, 0, 0, KEY_DOWN, KEY_TAB, 0, 'Q', 0, 0, 0, 0, 0, 0, 0, 0, KEY_ESCAPE};
    set_row(2, original);
    const std::vector<int> gamepad1 = row(1);
    ASSERT_TRUE(click_text(" Bindings"));
    EXPECT_TRUE(wait_text("- Gamepad to joystick/keyboard bindings -"));

    // Right, then A on the pad: cells 0 and 1.
    const int RIGHT = SDL_CONTROLLER_BUTTON_DPAD_RIGHT, A = SDL_CONTROLLER_BUTTON_A;
    b.steps({{RIGHT, 1}, {RIGHT, 0}, {A, 1}, {A, 0}});
    EXPECT_EQ(row(2)[0], KEY_RIGHT);
    EXPECT_EQ(row(2)[1], KEY_TAB);
    EXPECT_EQ(row(2)[2], 0);
    int hx, hy, x, y;
    ASSERT_TRUE(find("\u2B60", &hx, &hy)) << "the heading";
    ui_find_area cells = {0, hy + 4, app_window->w, app_window->h};
    EXPECT_TRUE(find("\u2B62", &x, &y, WHITE, &cells)) << "cell 0 shows the right arrow";

    // Backspace: the cell before the cursor.
    key(KEY_BACKSPACE, 1);
    pass();
    key(KEY_BACKSPACE, 0);
    pass();
    EXPECT_EQ(row(2)[1], 0);
    EXPECT_EQ(row(2)[0], KEY_RIGHT);

    // Held for 40 passes: the whole row.
    key(KEY_BACKSPACE, 1);
    passes(39);
    EXPECT_EQ(row(2)[3], KEY_DOWN) << "not before the 40th pass";
    pass();
    EXPECT_EQ(row(2), std::vector<int>(16, 0));
    key(KEY_BACKSPACE, 0);
    passes(2);

    // Cancel: the row as the editor was opened with.
    ASSERT_TRUE(click_text("Cancel "));
    EXPECT_EQ(row(2), original);
    EXPECT_EQ(menu_count, 0);

    // Preset, then Cancel: the original again.
    command_post(CW("PAD0"), NULL);
    ASSERT_TRUE(click_text("Preset "));
    EXPECT_EQ(row(2), std::vector<int>(settings_pad_preset, settings_pad_preset + 16));
    ASSERT_TRUE(click_text("Cancel "));
    EXPECT_EQ(row(2), original);

    // Right held, A pressed, Right let go: one fire binding, not two.
    command_post(CW("PAD0"), NULL);
    EXPECT_TRUE(wait_text("- Gamepad to joystick/keyboard bindings -"));
    b.steps({{RIGHT, 1}, {A, 1}, {RIGHT, 0}, {A, 0}});
    std::vector<int> expected = original;
    expected[0] = KEY_RIGHT;
    expected[1] = KEY_TAB;
    EXPECT_EQ(row(2), expected);

    // F1 has no label: nothing is stored.
    key(KEY_F1, 1);
    passes(2);
    key(KEY_F1, 0);
    passes(2);
    EXPECT_EQ(row(2), expected);

    // Gamepad 1 unplugged while the editor for gamepad 2 is open: a key in
    // that very pass goes into gamepad 2's row, not into the row joy_device
    // now names.
    a.detach();
    key('Z', 1);
    pass();
    key('Z', 0);
    EXPECT_EQ(joy_device, 1);
    EXPECT_EQ(row(1), gamepad1);
    expected[2] = 'Z';
    EXPECT_EQ(row(2), expected);
    EXPECT_TRUE(wait_text("Gamepad \x05"
                          "1"))
        << "the joystick menu for the new count";

    // The same with Cancel clicked in the pass the pad goes.
    a.attach();
    EXPECT_TRUE(passes_until([] { return joy_device == 2; }));
    EXPECT_TRUE(wait_text("Gamepad \x05"
                          "2"));
    command_post(CW("PAD0"), NULL);
    int cx, cy;
    ASSERT_TRUE(wait_text("Cancel ", &cx, &cy));
    key('Y', 1);
    pass();
    key('Y', 0);
    ASSERT_NE(row(2), expected);
    ASSERT_TRUE(move(cx + 4, cy + 4));
    push_left_down();
    pass();
    a.detach();
    pass();   // the release: Cancel
    EXPECT_EQ(joy_device, 1);
    EXPECT_EQ(row(1), gamepad1);
    EXPECT_EQ(row(2), expected);

    // X bound to P: after OK the pad's X holds the Spectrum's P.
    a.attach();
    EXPECT_TRUE(passes_until([] { return joy_device == 2; }));
    EXPECT_TRUE(wait_text("Gamepad \x05"
                          "2"));
    set_row(2, original);
    command_post(CW("PAD0"), NULL);
    ASSERT_TRUE(click_text("Q"));
    key('P', 1);
    pass();
    key('P', 0);
    pass();
    EXPECT_EQ(row(2)[6], 'P');
    ASSERT_TRUE(click_text("OK"));
    EXPECT_EQ(menu_count, 0);
    EXPECT_FALSE(spectrum_p_down());
    b.button(SDL_CONTROLLER_BUTTON_X, 1);
    passes(2);
    EXPECT_TRUE(spectrum_p_down());
    b.button(SDL_CONTROLLER_BUTTON_X, 0);
    passes(2);
    EXPECT_FALSE(spectrum_p_down());
    b.detach();
    a.detach();
    EXPECT_TRUE(passes_until([] { return joy_device == 0; }));
}

namespace {

// The mascot's figure: the glyph and where it is drawn (its feet one row
// below the glyph's eight rows).
struct figure {
    int glyph, x, y;
};

const char *glyph_text(int g)
{
    static char text[4];
    text[0] = (char)0xEE;
    text[1] = (char)(0x80 | ((g >> 6) & 0x3F));
    text[2] = (char)(0x80 | (g & 0x3F));
    text[3] = 0;
    return text;
}

// Looks for the glyphs in the area (the whole window when NULL); clip: also
// cut by the window's edges.
bool find_figure(figure *f, std::initializer_list<int> glyphs, int mirror = 0, const ui_find_area *area = nullptr,
                 bool clip = false)
{
    for (int g : glyphs)
        if (ui_find(app_window, glyph_text(g), ui.ink, &f->x, &f->y, area, mirror, 8, clip)) {
            f->glyph = g;
            return true;
        }
    return false;
}

// Passes until the figure stands still on the floor; its place.
bool standing(figure *f, int mirror = 0)
{
    figure last = {0, -100, -100};
    int same = 0;
    return passes_until([&] {
        if (!find_figure(f, {0xE001}, mirror)) return false;
        same = f->x == last.x && f->y == last.y ? same + 1 : 0;
        last = *f;
        return same >= 3;
    });
}

// The same, facing either way, also cut by the window's edges.
bool standing_either(figure *f)
{
    figure last = {0, -100, -100};
    int same = 0;
    return passes_until([&] {
        if (!find_figure(f, {0xE001}, 0, nullptr, true) && !find_figure(f, {0xE001}, 1, nullptr, true)) return false;
        same = f->x == last.x && f->y == last.y ? same + 1 : 0;
        last = *f;
        return same >= 3;
    });
}

}  // namespace

// On flat ground a jump rises 69 pixels and lands on the 47th pass.
TEST_F(JoystickWindow, MascotJumps)
{
    ASSERT_TRUE(move(192, 150));
    ZX_RARURO = 1;
    figure rest;
    ASSERT_TRUE(standing(&rest));
    EXPECT_EQ(rest.y, app_window->h - 1 - 8) << "nothing to stand on but the bottom row";
    ui_find_area column = {rest.x, 0, rest.x, app_window->h};
    key(KEY_TAB, 1);
    int top = rest.y, landed = 0;
    for (int n = 1; n <= 60 && !landed; n++) {
        pass();
        key(KEY_TAB, 0);
        figure f;
        ASSERT_TRUE(find_figure(&f, {0xE009, 0xE008, 0xE001}, 0, &column)) << "pass " << n;
        if (f.y < top) top = f.y;
        if (f.glyph == 0xE001) landed = n;
        if (f.glyph == 0xE009) {
            EXPECT_LE(n, 23) << "rising for 23 passes";
        }
    }
    EXPECT_EQ(rest.y - top, 69);
    EXPECT_EQ(landed, 47);
}

// Walking off the right edge brings it back at the left.
TEST_F(JoystickWindow, MascotWalksRoundTheEdge)
{
    ASSERT_TRUE(move(192, 150));
    ZX_RARURO = 1;
    figure rest;
    ASSERT_TRUE(standing(&rest));
    ui_find_area floor = {-8, rest.y, app_window->w, rest.y};
    key(KEY_RIGHT, 1);
    int last = rest.x, rightmost = rest.x, wrapped = -1000;
    for (int n = 0; n < 400 && wrapped == -1000; n++) {
        pass();
        figure f;
        if (!find_figure(&f, {0xE003, 0xE004, 0xE005, 0xE006}, 0, &floor)) continue;   // cut by an edge
        if (f.x < last - 100) {
            wrapped = f.x;
        } else {
            EXPECT_GE(f.x, last) << "walking right";
        }
        last = f.x;
        if (wrapped == -1000) rightmost = f.x;
    }
    key(KEY_RIGHT, 0);
    EXPECT_GE(rightmost, app_window->w - 16) << "it reached the right edge";
    EXPECT_GE(wrapped, 0);
    EXPECT_LT(wrapped, 10) << "back at the left edge";
}

// Dragged to the left it turns to face left (drawn mirrored), and falls when
// let go; in the corners of the window, crouching and pressing fire on the
// bottom row and searching for ground along the edges read nothing outside
// the bitmap (the sanitizer build checks).
TEST_F(JoystickWindow, MascotDraggedAndDroppedAtTheEdges)
{
    ASSERT_TRUE(move(192, 150));
    ZX_RARURO = 1;
    figure rest;
    ASSERT_TRUE(standing(&rest));
    // Held over the figure (its feet are a row below the glyph), carried to
    // the right, then to the left.
    ASSERT_TRUE(move(rest.x + 4, rest.y));
    left_held = true;
    passes(2);
    ASSERT_TRUE(move(240, 250));
    passes(2);
    figure f;
    EXPECT_TRUE(find_figure(&f, {0xE007}, 0)) << "crouching while held";
    EXPECT_EQ(f.x, 236);
    EXPECT_EQ(f.y, 250);
    for (int step = 1; step <= 4; step++) ASSERT_TRUE(move(240 - 10 * step, 250));
    passes(2);
    EXPECT_TRUE(find_figure(&f, {0xE007}, 1)) << "dragged left: mirrored";
    EXPECT_EQ(f.x, 196);
    EXPECT_EQ(f.y, 250);
    left_held = false;
    EXPECT_TRUE(standing(&f, 1)) << "let go, it falls and stands facing left";
    EXPECT_EQ(f.x, 196);
    EXPECT_EQ(f.y, rest.y);

    // Corners: carried there from where it stands, fire pressed while
    // crouching (at the bottom its feet are on the row below the window), let go.
    const int W = app_window->w, H = app_window->h;
    // Its eight columns reach past the edge at x 2 and W - 3, and so does the glyph
    // (still found when cut by the edge).
    struct { int x, y; } corners[] = {{2, H - 1}, {W - 3, H - 1}, {2, 0}, {W - 3, 0}, {150, 200}};
    for (const auto &c : corners) {
        ASSERT_TRUE(standing_either(&f)) << "before the carry to " << c.x << "," << c.y;
        ASSERT_TRUE(move(f.x + 4, f.y));
        left_held = true;
        passes(2);
        ASSERT_TRUE(move(c.x, c.y));
        key(KEY_DOWN, 1);
        key(KEY_TAB, 1);
        passes(2);
        key(KEY_TAB, 0);
        key(KEY_DOWN, 0);
        left_held = false;
        passes(2);
        ASSERT_TRUE(move(192, 150));
    }
    // A notice of the deck met at the top may hold it up for a while.
    ui_find_area floor = {146, rest.y, 146, rest.y};
    EXPECT_TRUE(passes_until([&] { return find_figure(&f, {0xE001}, 1, &floor); }))
        << "the last carry was to the left: it stands on the floor facing left";
}

// Unpaced, only some pictures are put together and the window keeps an
// older one in between (with the mascot's own earlier figure on it): the
// mascot steps with the pictures shown, not with every pass.
TEST_F(JoystickWindow, MascotUnpacedStepsWithThePicturesShown)
{
    ASSERT_TRUE(move(192, 150));
    ZX_RARURO = 1;
    figure rest, f;
    ASSERT_TRUE(standing_either(&rest));
    ZX_FPSMUL = 0;
    key(KEY_RIGHT, 1);
    int shown = 0, n = 0;
    for (; n < 400 && shown < 20; n++) {
        pass();
        shown += app_frame_is_shown();
    }
    key(KEY_RIGHT, 0);
    ZX_FPSMUL = 400;
    EXPECT_GT(n, shown) << "passes not shown in between";
    ui_find_area floor = {rest.x + 2 * shown - 2, rest.y, rest.x + 2 * shown + 2, rest.y};
    EXPECT_TRUE(passes_until([&] { return find_figure(&f, {0xE001}, 0, &floor); }))
        << "two pixels for each of the " << shown << " pictures shown in " << n << " passes";
}
