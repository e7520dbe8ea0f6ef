// The input mapping on a real window: game keys, typing mode in the 48K
// editor, pasted text, devtools, autofire, function keys, and a gamepad
// (an SDL virtual controller) driving a Kempston joystick that a program reads.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <string.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/window.h"
#include "machine/ports.h"
#include "machine/state.h"

#include "app/app.h"
#include "app/input_map.h"
#include "host/command_slot.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "machine/keyfeed.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "rom_guard.h"

namespace {

Tigr *window_with_focus()
{
    if (app_window) return app_window;
    Tigr *win = window_create(64, 48, "Vorlunex input mapping", WINDOW_AUTO);
    app_window = win;
    window_update(win);
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_get(win)->sdl_id;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    window_update(win);
    return win;
}

// One pass: the window's keys of the previous pass become its previous keys,
// the given keys are down, the typed character is c.
void pass(std::initializer_list<int> held, uint32_t c = 0)
{
    window_state *ws = window_get(window_with_focus());
    memcpy(ws->prev_keys, ws->keys, sizeof ws->keys);
    memset(ws->keys, 0, sizeof ws->keys);
    for (int k : held) ws->keys[k] = 1;
    memset(app_typed, 0, sizeof app_typed);
    app_typed[0] = (int)c;
    input_update();
}

// The Spectrum keys down in the matrix, by name in key order.
std::string pressed()
{
    static const char *const names[40] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D",
                                          "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z", "SPACE", "ENTER", "CAPS", "SYM"};
    std::string s;
    for (int k = 0; k < 40; k++) {
        const machine_key_cell &c = machine_key_cells[k];
        if (!(machine_keyboard[c.row][c.half] & ~c.mask & 0xFF)) s += (s.empty() ? "" : " ") + std::string(names[k]);
    }
    return s;
}

// The 48K waiting in its editor, the settings at their defaults. Typing
// mode knows the editor by the 48K ROM's own addresses: with a stand-in
// BASIC the machine is only switched on.
void editor_48k()
{
    settings_defaults();
    app_devtools = 0;
    input_paste_cancel();
    keyfeed_clear();
    ASSERT_TRUE(machine_set_model(48, 0));
    for (int f = 0; f < 150; f++) machine_frame(0, 1);
    if (rom_guard_real(48)) {
        ASSERT_TRUE(input_typing_mode());
    }
}

// For tests that run a program of their own or need no editor.
#define NEED_48K()                                                                   \
    do {                                                                             \
        ROM_GUARD_BOOTS(48);                                                         \
        editor_48k();                                                                \
        if (HasFatalFailure()) return;                                               \
    } while (0)

// For tests that type into the 48K ROM's editor.
#define NEED_48K_EDITOR()                                                            \
    do {                                                                             \
        ROM_GUARD_REAL(48);                                                          \
        NEED_48K();                                                                  \
    } while (0)

struct key_case {
    std::vector<int> held;
    uint32_t typed;
    const char *spectrum;
};

// Each case on its own: the typing queue starts empty (a character typed is
// pressed at once and held until the ROM takes it).
void check_cases(const std::vector<key_case> &cases)
{
    for (const auto &c : cases) {
        keyfeed_clear();
        window_state *ws = window_get(window_with_focus());
        memset(ws->keys, 0, sizeof ws->keys);
        for (int k : c.held) ws->keys[k] = 1;
        memcpy(ws->prev_keys, ws->keys, sizeof ws->keys);
        memset(app_typed, 0, sizeof app_typed);
        app_typed[0] = (int)c.typed;
        input_update();
        EXPECT_EQ(pressed(), c.spectrum) << "typed " << c.typed << ", keys held " << c.held.size();
    }
}

}  // namespace

TEST(InputMap, GameKeysPressTheSameCaptions)
{
    NEED_48K();
    machine_cpu.pc = 0x8000;   // a game running outside the ROM
    ZX_JOYSTICKS[0] = 2;       // the keyboard joystick on Kempston only
    check_cases({
        {{'A'}, 0, "A"},
        {{'7', 'Q'}, 0, "7 Q"},
        {{KEY_CONTROL}, 0, "SYM"},
        {{KEY_BACKSPACE}, 0, "0 CAPS"},
        {{KEY_SHIFT, KEY_RETURN}, 0, "ENTER CAPS"},
        {{KEY_SPACE}, 0, "SPACE"},
        {{KEY_LEFT, KEY_TAB}, 0, ""},   // joystick, not keys
        {{KEY_CAPSLOCK, KEY_F1}, 0, ""},
        {{}, 'h', ""},                  // typed characters are for the editor only
    });
    pass({KEY_LEFT, KEY_TAB});
    EXPECT_EQ(machine_joy_ports[0], 2 | 16);
    pass({});
    EXPECT_EQ(machine_joy_ports[0], 0);
}

TEST(InputMap, TypingModeTypesCharacters)
{
    NEED_48K_EDITOR();
    check_cases({
        {{KEY_SHIFT, 'H'}, 'H', "H CAPS"},   // typed text wins over the held keys
        {{}, 'e', "E"},
        {{}, '"', "P SYM"},
        {{}, 0x201D, "P SYM"},
        {{}, '\n', "ENTER"},
        {{}, 0xE9, ""},                      // no key gives it
        {{}, 0x263A, ""},
        {{'P'}, 0, ""},                      // held letters type nothing here
        {{KEY_CONTROL, '5'}, 0, "5 CAPS"},   // cursor left
        {{KEY_CONTROL, 'P'}, 0, "P SYM"},
        {{KEY_CONTROL, '5', 'P'}, 0, "5 CAPS"},
        {{KEY_CONTROL, KEY_ALT, 'P'}, 0, ""},
        {{KEY_BACKSPACE}, 0, "0 CAPS"},
        {{KEY_CAPSLOCK}, 0, "2 CAPS"},
        {{KEY_SPACE, KEY_RETURN}, 0, "SPACE ENTER"},
    });
    // Extended-mode characters put the editor in extended mode first.
    machine_write_page[23617 >> 14][23617 & 0x3FFF] = 0;
    pass({}, '[');
    EXPECT_EQ(pressed(), "Y SYM");
    EXPECT_EQ(machine_read_page[23617 >> 14][23617 & 0x3FFF], 1);
}

namespace {

// Passes with frames until the queue and the paste are done; the keys
// pressed at each pass in order, a '.' for a pass with none.
std::vector<std::string> typing_passes(int limit)
{
    std::vector<std::string> got;
    for (int n = 0; n < limit && (input_paste_text || keyfeed_busy() || n < 2); n++) {
        pass({});
        got.push_back(pressed().empty() ? "." : pressed());
        machine_frame(0, 1);
    }
    return got;
}

// The distinct presses, each ended by passes with every key up.
std::vector<std::string> presses(const std::vector<std::string> &passes)
{
    std::vector<std::string> keys;
    std::string last = ".";
    for (const auto &p : passes) {
        if (p != "." && p != last) keys.push_back(p);
        EXPECT_TRUE(p == "." || last == "." || p == last) << "keys up between two characters";
        last = p;
    }
    return keys;
}

}  // namespace

TEST(InputMap, PastedTextIsTypedAtTheRomsPace)
{
    NEED_48K_EDITOR();
    ASSERT_TRUE(input_paste_begin(strdup("1\r\n22")));
    EXPECT_FALSE(input_paste_begin(strdup("other"))) << "one paste at a time";
    std::vector<std::string> got = typing_passes(200);
    // The carriage return types nothing; the doubled 2 waits for the ROM to
    // let its key go; the text is freed once used up.
    EXPECT_EQ(presses(got), (std::vector<std::string>{"1", "ENTER", "2", "2"}));
    EXPECT_LT(got.size(), 30u) << "as fast as the ROM takes the keys";
    EXPECT_EQ(input_paste_text, nullptr);
}

TEST(InputMap, CharactersTypedTogetherAreAllTypedInOrder)
{
    NEED_48K_EDITOR();
    // Four characters in one pass (a fast typist or a slow pass), then held
    // PC keys: they press nothing of their own while the queue types.
    window_state *ws = window_get(window_with_focus());
    memcpy(ws->prev_keys, ws->keys, sizeof ws->keys);
    memset(ws->keys, 0, sizeof ws->keys);
    memset(app_typed, 0, sizeof app_typed);
    const char typed[] = "10 \"\b";   // the backspace behind them is DELETE in its turn
    for (int i = 0; typed[i]; i++) app_typed[i] = typed[i];
    input_update();
    std::vector<std::string> got{pressed()};
    machine_frame(0, 1);
    for (int n = 0; n < 60 && keyfeed_busy(); n++) {
        pass({KEY_SPACE, '1'});
        got.push_back(pressed().empty() ? "." : pressed());
        machine_frame(0, 1);
    }
    EXPECT_EQ(presses(got), (std::vector<std::string>{"1", "0", "SPACE", "P SYM", "0 CAPS"}));
    // Space, typed through the queue, presses nothing more while held on.
    for (int n = 0; n < 10; n++) {
        pass({KEY_SPACE});
        EXPECT_EQ(pressed(), "");
        machine_frame(0, 1);
    }
    pass({});
    pass({KEY_SPACE});
    EXPECT_EQ(pressed(), "SPACE") << "pressed again, it is a held key as before";
}

TEST(InputMap, PasteWaitsWhileAProgramRuns)
{
    NEED_48K();
    ASSERT_TRUE(input_paste_begin(strdup("x")));
    machine_cpu.pc = 0x8000;
    for (int n = 0; n < 20; n++) pass({});
    EXPECT_NE(input_paste_text, nullptr);
    input_paste_cancel();
}

TEST(InputMap, DevToolsKeepKeysButNotJoysticksFromTheMachine)
{
    NEED_48K();
    app_devtools = 1;
    ZX_JOYSTICKS[0] = 2;
    pass({'A', KEY_RIGHT}, 'q');
    EXPECT_EQ(pressed(), "8 CAPS") << "only the joystick (cursor keys in the ROM) reaches the matrix";
    EXPECT_EQ(machine_joy_ports[0], 1);
    app_devtools = 0;
}

TEST(InputMap, AutofireRates)
{
    NEED_48K();
    machine_cpu.pc = 0x8000;
    ZX_JOYSTICKS[0] = 2;
    struct { int rate, run; } rates[] = {{3, 2}, {2, 4}, {1, 8}};
    for (const auto &r : rates) {
        ZX_JOYSTICKS_AUTOFIRE[0] = r.rate;
        std::string fire;
        for (int n = 0; n < 40; n++) {
            pass({KEY_TAB});
            fire += (machine_joy_ports[0] & 16) ? '1' : '0';
        }
        // Runs of equal length alternate (the first and last may be cut).
        size_t first = fire.find_first_of(fire[0] == '1' ? '0' : '1');
        ASSERT_NE(first, std::string::npos) << fire;
        for (size_t i = first; i + r.run <= 40; i += r.run)
            EXPECT_EQ(fire.substr(i, r.run), std::string(r.run, fire[i])) << "rate " << r.rate << ": " << fire;
        EXPECT_NE(fire.find(std::string(r.run, '1')), std::string::npos) << fire;
        EXPECT_EQ(fire.find(std::string(r.run + 1, '1')), std::string::npos) << fire;
    }
    ZX_JOYSTICKS_AUTOFIRE[0] = 0;
}

// Holds F5 for some passes, then lets go; the command posted while held and
// the one posted at the release.
static void hold_f5(int passes, int *while_held, int *at_release)
{
    const int F5 = KEY_F1 + 4;
    command_clear();
    pass({});
    *while_held = 0;
    for (int n = 1; n <= passes; n++) {
        pass({F5});
        if (app_command && !*while_held) *while_held = n;
    }
    command_clear();
    pass({});
    *at_release = app_command;
    EXPECT_EQ(app_command_arg, nullptr);
    command_clear();
}

TEST(InputMap, FunctionKeysPostTheirCommandsOrOpenTheBindMenu)
{
    NEED_48K();
    int held, released;
    menu_clear(NULL);
    ZX_FN[5] = command_word("TV");
    hold_f5(3, &held, &released);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(released, command_word("TV"));

    ZX_FN[5] = 0;   // unbound: the release opens the bind menu
    hold_f5(3, &held, &released);
    EXPECT_EQ(released, command_word("F05"));

    // A long press opens the bind menu on the 40th pass.
    ZX_FN[5] = command_word("TV");
    command_clear();
    pass({});
    for (int n = 1; n <= 40; n++) {
        pass({KEY_F1 + 4});
        EXPECT_EQ(app_command, n == 40 ? command_word("F05") : 0) << n;
    }
    command_clear();

    // While a menu is open the release posts nothing.
    menu_add_ok();
    hold_f5(3, &held, &released);
    EXPECT_EQ(released, 0);
    menu_clear(NULL);
}

namespace {

struct virtual_pad {
    int device = -1;
    SDL_Joystick *joystick = nullptr;
    virtual_pad()
    {
        window_with_focus();
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        if (device >= 0) joystick = SDL_JoystickOpen(device);
        xinput_load();
    }
    ~virtual_pad()
    {
        if (joystick) SDL_JoystickClose(joystick);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        xinput_load();
    }
    void button(int b, int down) { SDL_JoystickSetVirtualButton(joystick, b, (Uint8)down); }
};

// Reads the Kempston port once a frame; while right is set, fills the next
// byte of the screen: ld hl,0x4000 / loop: ei / halt / in a,(0x1f) / and 1 /
// jr z,loop / ld (hl),0xff / inc hl / jr loop.
const uint8_t kempston_reader[] = {0x21, 0x00, 0x40, 0xFB, 0x76, 0xDB, 0x1F, 0xE6, 0x01,
                                   0x28, 0xF8, 0x36, 0xFF, 0x23, 0x18, 0xF3};

int screen_bytes_filled()
{
    int n = 0;
    while (n < 6144 && machine_ram[5 * MACHINE_BANK + n] == 0xFF) n++;
    return n;
}

}  // namespace

TEST(InputMap, GamepadMovesAKempstonReaderAndPressesBoundKeys)
{
    NEED_48K();
    virtual_pad vp;
    ASSERT_NE(vp.joystick, nullptr) << SDL_GetError();
    ZX_JOYSTICKS[1] = 2;              // pad 1 on Kempston
    ZX_GAMEPAD[1][4] = 'A';           // button A: the Spectrum's A
    ZX_GAMEPAD[1][5] = 300;           // B: no key has this code
    ZX_GAMEPAD[1][6] = -4;            // X: nor this one

    memset(machine_ram + 5 * MACHINE_BANK, 0, 6144);
    memcpy(machine_ram + 2 * MACHINE_BANK, kempston_reader, sizeof kempston_reader);   // 0x8000
    z80_jump(&machine_cpu, 0x8000);
    for (int f = 0; f < 10; f++) {
        pass({});
        machine_frame(0, 1);
    }
    EXPECT_EQ(screen_bytes_filled(), 0) << "nothing held";

    vp.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    for (int f = 0; f < 20; f++) {
        pass({});
        machine_frame(0, 1);
    }
    EXPECT_EQ(machine_joy_ports[0], 1);
    int moved = screen_bytes_filled();
    EXPECT_GE(moved, 18);
    EXPECT_LE(moved, 21);

    vp.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
    vp.button(SDL_CONTROLLER_BUTTON_A, 1);
    vp.button(SDL_CONTROLLER_BUTTON_B, 1);
    vp.button(SDL_CONTROLLER_BUTTON_X, 1);
    for (int f = 0; f < 5; f++) {
        pass({});
        machine_frame(0, 1);
    }
    EXPECT_EQ(screen_bytes_filled(), moved) << "right let go";
    EXPECT_EQ(pressed(), "A");
    EXPECT_EQ(machine_joy_ports[0], 0);
}
