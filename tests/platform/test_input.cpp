// Key repeat and long press, the mouse (CRT bend, capture) and gamepads
// through SDL's virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>
#include <math.h>
#include <string.h>
#include <vector>

#include "host/input.h"
#include "host/presenter.h"
#include "host/settings_vars.h"
#include "host/window.h"

namespace {

// Creates a window, makes it the program's main one and has it treated as focused. The focus event
// is pushed by hand, so the tests don't wait for a window manager to give it; the second update
// takes it from the queue. The caller frees the window.
Tigr *main_window(int w, int h, uint32_t flags)
{
    Tigr *win = window_create(w, h, "Vorlunex input", flags);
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

// One main-loop pass with the key held or not.
void pass(Tigr *win, int code, bool held)
{
    window_update(win);
    window_get(win)->keys[code] = held;
}

}  // namespace

TEST(Keys, RepeatAndLongPressWhileHeld)
{
    Tigr *win = main_window(64, 48, WINDOW_AUTO);
    const int code = 'A';
    std::vector<int> repeats, longs;
    for (int n = 1; n <= 45; n++) {
        pass(win, code, true);
        if (key_repeat_shared(code))
            repeats.push_back(n);
        if (key_long_press(code))
            longs.push_back(n);
    }
    // A held key counts on pass 1, is silent through pass 32 and then counts on each pass. The
    // long press is reported once, on pass 40, and not again while the key stays down.
    std::vector<int> want = {1};
    for (int n = 33; n <= 45; n++)
        want.push_back(n);
    EXPECT_EQ(repeats, want);
    EXPECT_EQ(longs, std::vector<int>{40});
    pass(win, code, false);
    EXPECT_FALSE(key_repeat_shared(code));
    EXPECT_FALSE(key_long_press(code));
    bitmap_free(win);
}

TEST(Keys, AFreshPressStartsCountingAgain)
{
    // The counters are only asked while the key is held (as a menu does): a
    // release and a new press between two questions must not continue the
    // old count.
    Tigr *win = main_window(64, 48, WINDOW_AUTO);
    const int code = KEY_F1 + 4;
    // The test's own counters, indexed by key code, in place of the ones key_repeat_shared uses.
    int counters[256] = {};
    for (int n = 1; n <= 20; n++) {
        pass(win, code, true);
        key_repeat(code, counters);
        key_long_press(code);
    }
    // No question is asked during this pass, so the restart cannot depend on a call that sees the
    // key up.
    pass(win, code, false);   // released, nobody asks
    pass(win, code, true);    // pressed again
    EXPECT_TRUE(key_repeat(code, counters));
    int long_at = 0;
    if (key_long_press(code))
        long_at = 1;
    // Runs until the long press comes. Had the count of 20 carried on, the new press would begin
    // at 21 and reach 40 on its pass 20, not on 40.
    for (int n = 2; n <= 45 && !long_at; n++) {
        pass(win, code, true);
        EXPECT_EQ(key_repeat(code, counters), n > 32) << n;
        if (key_long_press(code))
            long_at = n;
    }
    EXPECT_EQ(long_at, 40);
    bitmap_free(win);
}

TEST(Keys, PadCodesReadTheFirstPadsWord)
{
    Tigr *win = main_window(64, 48, WINDOW_AUTO);
    // Row 0 of pad_masks holds the present words and row 1 the previous ones; column 0 is the
    // first pad. Setting both rows by hand makes the change between two passes.
    pad_masks[1][0] = PAD_CONNECTED;
    pad_masks[0][0] = PAD_CONNECTED | PAD_A | PAD_START;
    EXPECT_TRUE(key_down(win, 4));
    EXPECT_TRUE(key_pressed(win, 4));
    EXPECT_TRUE(key_down(win, 15));
    EXPECT_FALSE(key_down(win, 5));
    // Code 16 reads the connected bit. It is set in both rows, so it is down but not newly
    // pressed.
    EXPECT_TRUE(key_down(win, 16));
    EXPECT_FALSE(key_pressed(win, 16));
    pad_masks[1][0] = pad_masks[0][0];
    pad_masks[0][0] = PAD_CONNECTED;
    // The buttons are now in the previous word and gone from the present one, which is what a
    // release looks like.
    EXPECT_TRUE(key_released(win, 4));
    // The words are globals that later tests would otherwise start with.
    pad_masks[0][0] = pad_masks[1][0] = 0;
    bitmap_free(win);
}

TEST(Mouse, CrtBendMatchesTheShadersCurvature)
{
    // Every texel encodes its own position; the texel the CRT shader shows
    // under the pointer must be the position mouse_read reports.
    const int W = 1024, H = 768;
    Tigr *win = main_window(W, H, WINDOW_AUTO);
    // Red holds the low 8 bits of x, blue those of y, and green the high bits, x in its lower half
    // and y in its upper. For x 973 and y 727 that is red 0xCD, green 0x23, blue 0xD7. Four bits
    // are enough for each high part, as x >> 8 is at most 3 and y >> 8 at most 2.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            win->pix[y * W + x] = tigrRGBA(x & 255, (x >> 8) | (y >> 8) << 4, y & 255, 255);
    // Sharpness weight 0: exact texel centres, no blending with neighbours.
    window_set_fx_params(win, 0, 0, 0, 0);
    window_set_fx_params2(win, 1.0f, -1.0f / 3.0f, 0, 0);
    // Building the shader and reading pixels back need this window's GL context to be current; it
    // is given back before the window is freed.
    ASSERT_TRUE(window_gl_acquire(win));
    ASSERT_EQ(window_build_fx(win, presenter_fx_crt, -1), 1);
    window_state *ws = window_get(win);
    window_present(win, ws->client_w, ws->client_h);
    // Points near the corners, near two edges and at the centre.
    struct { int x, y; } probes[] = {{50, 40}, {973, 40}, {50, 727}, {973, 727}, {512, 40}, {30, 384}, {512, 384}};
    int bent = 0;
    for (auto &p : probes) {
        unsigned char px[4];
        // GL counts rows from the bottom and the pointer from the top: in a client area 768 high,
        // row 40 is read at 727.
        glReadPixels(p.x, ws->client_h - 1 - p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        int sx = px[0] | (px[1] & 15) << 8, sy = px[2] | (px[1] >> 4) << 8;
        window_warp_mouse(win, p.x, p.y);
        mouse_state m;
        // First without the bend, to be sure that the pointer really is at the probe before the
        // bent position is compared.
        ZX_CRT = 0;
        mouse_read(&m);
        EXPECT_EQ(m.x, p.x);
        EXPECT_EQ(m.y, p.y);
        ZX_CRT = 1;
        mouse_read(&m);
        EXPECT_NEAR(m.x, sx, 1) << p.x << "," << p.y;
        EXPECT_NEAR(m.y, sy, 1) << p.x << "," << p.y;
        bent += abs(sx - p.x) + abs(sy - p.y);
    }
    ZX_CRT = 0;
    window_gl_release(win);
    // Without this, a shader and a mouse_read that both left positions alone would agree and pass.
    EXPECT_GT(bent, 20);   // the probes near the corners are visibly moved
    bitmap_free(win);
}

TEST(Mouse, CaptureWrapsAtTheClientEdgesAtEveryScale)
{
    // The wrap works on client pixels, so W and H come from the window and not from the bitmap
    // size.
    for (uint32_t flags : {0u, (uint32_t)WINDOW_2X, (uint32_t)WINDOW_3X}) {
        Tigr *win = main_window(100, 80, WINDOW_AUTO | flags);
        window_state *ws = window_get(win);
        int W = ws->client_w, H = ws->client_h;
        // Start position, then where the pointer must end up. With W at 200, x 0 goes to 198 and x
        // 199 goes to 1: both targets lie one pixel inside the edge, so the next capture does not
        // throw the pointer straight back. The corner wraps on both axes at once, and the centre
        // stays.
        struct { int x, y, wx, wy; } cases[] = {
            {0, H / 2, W - 2, H / 2},
            {W - 1, H / 2, 1, H / 2},
            {W / 2, 0, W / 2, H - 2},
            {W / 2, H - 1, W / 2, 1},
            {W / 2, H / 2, W / 2, H / 2},
            {W - 1, H - 1, 1, 1},
        };
        for (auto &c : cases) {
            window_warp_mouse(win, c.x, c.y);
            window_update(win);
            mouse_capture(1);
            window_update(win);   // the pointer as the system has it now
            int x = -1, y = -1;
            window_mouse_client(win, &x, &y);
            EXPECT_EQ(x, c.wx) << "scale " << ws->scale << " from " << c.x << "," << c.y;
            EXPECT_EQ(y, c.wy) << "scale " << ws->scale << " from " << c.x << "," << c.y;
        }
        // With capture off, the pointer may rest on the edge.
        window_warp_mouse(win, 0, 0);
        mouse_capture(0);
        int x = -1;
        window_mouse_client(win, &x, NULL);
        EXPECT_EQ(x, 0);
        bitmap_free(win);
    }
}

// --- gamepads -----------------------------------------------------------------

namespace {

// device is SDL's index, which shifts when another device goes away; joystick is the open handle
// through which axes and buttons are set.
struct virtual_pad {
    int device = -1;
    SDL_Joystick *joystick = nullptr;
};

virtual_pad attach_pad()
{
    virtual_pad p;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Six axes, fifteen buttons and no hats, enough for the two sticks, two triggers and the
    // buttons of SDL's game controller layout.
    p.device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    if (p.device >= 0)
        p.joystick = SDL_JoystickOpen(p.device);
    return p;
}

// SDL's trigger range 0..32767 comes from the full axis range of the device.
int trigger_axis(int raw) { return (raw * 32767 + 127) / 255 * 2 - 32768; }

// One position of the controls and the word it must give. tx and ty are the stick thresholds
// handed to pad_read; a negative one swaps the two directions of its axis.
struct pad_case {
    const char *name;
    int lx, ly, lt, rt;   // SDL axes (y down)
    int button;           // SDL_GameControllerButton or -1
    float tx, ty;
    int want;             // the word without the connected bit
};

}  // namespace

TEST(Pads, ButtonWordsThroughAVirtualController)
{
    virtual_pad vp = attach_pad();
    ASSERT_GE(vp.device, 0) << SDL_GetError();
    ASSERT_NE(vp.joystick, nullptr);
    xinput_load();
    // Index 0 reads the devices and moves the words on by one pass; 1 and up return that pad's
    // present word, and -1 the first pad's previous one.
    pad_read(0, 0.15f, 0.15f);
    ASSERT_EQ(pad_read(1, 0, 0), PAD_CONNECTED);
    // With no second controller the word is 0, without even the connected bit.
    EXPECT_EQ(pad_read(2, 0, 0), 0);

    const pad_case cases[] = {
        {"rest", 0, 0, -32768, -32768, -1, 0.15f, 0.15f, 0},
        {"inside the dead zone", 7849, 0, -32768, -32768, -1, 0.15f, 0.15f, 0},
        {"just past the dead zone", 7850, 0, -32768, -32768, -1, 0.15f, 0.15f, PAD_RIGHT},
        {"45 degrees up and right", 20000, -20000, -32768, -32768, -1, 0.15f, 0.15f, PAD_RIGHT | PAD_UP},
        {"down and left", -20000, 20000, -32768, -32768, -1, 0.15f, 0.15f, PAD_LEFT | PAD_DOWN},
        {"negative x threshold swaps", 20000, 0, -32768, -32768, -1, -0.15f, 0.15f, PAD_LEFT},
        {"negative y threshold swaps", 0, -20000, -32768, -32768, -1, 0.15f, -0.15f, PAD_DOWN},
        {"trigger at 63", 0, 0, trigger_axis(63), -32768, -1, 0.15f, 0.15f, 0},
        {"trigger at 64", 0, 0, trigger_axis(64), trigger_axis(255), -1, 0.15f, 0.15f, PAD_LTRIGGER | PAD_RTRIGGER},
        {"A", 0, 0, -32768, -32768, SDL_CONTROLLER_BUTTON_A, 0.15f, 0.15f, PAD_A},
        {"Start", 0, 0, -32768, -32768, SDL_CONTROLLER_BUTTON_START, 0.15f, 0.15f, PAD_START},
        {"d-pad left", 0, 0, -32768, -32768, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0.15f, 0.15f, PAD_LEFT},
        {"right shoulder", 0, 0, -32768, -32768, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0.15f, 0.15f, PAD_RSHOULDER},
        {"back", 0, 0, -32768, -32768, SDL_CONTROLLER_BUTTON_BACK, 0.15f, 0.15f, PAD_BACK},
    };
    for (const pad_case &c : cases) {
        SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_LEFTX, (Sint16)c.lx);
        SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_LEFTY, (Sint16)c.ly);
        SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, (Sint16)c.lt);
        SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, (Sint16)c.rt);
        // Sets all fifteen buttons, so that the one from the row before is released.
        for (int b = 0; b < 15; b++)
            SDL_JoystickSetVirtualButton(vp.joystick, b, b == c.button);
        pad_read(0, c.tx, c.ty);
        EXPECT_EQ(pad_read(1, 0, 0), c.want | PAD_CONNECTED) << c.name;
    }
    // The last pass's words are the previous ones after the next.
    int last = pad_read(1, 0, 0);
    pad_read(0, 0.15f, 0.15f);
    EXPECT_EQ(pad_read(-1, 0, 0), last);

    // The record keeps XInput's ranges.
    SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_LEFTX, 7850);
    SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_LEFTY, 0);
    // For 63 the helper gives 8095 * 2 - 32768 = -16578, which has to come back as 63.
    SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, (Sint16)trigger_axis(63));
    pad_poll();
    const pad_state &s = pad_states[0];
    EXPECT_EQ(s.trigger[0].raw, 63);
    // 33/225 is (63 - 30) / (255 - 30), about 0.147. A raw 64 would give 34/225, about 0.151,
    // which fits the table above, where 63 is off and 64 is on.
    EXPECT_NEAR(s.trigger[0].value, 33.0 / 225.0, 1e-6);
    EXPECT_EQ(s.stick[0].raw_x, 7850);
    // x is the direction alone, full right, while length tells how far the stick is past the dead
    // zone, here next to nothing. This fits the table, where 7850 already gives PAD_RIGHT against
    // a threshold of 0.15.
    EXPECT_FLOAT_EQ(s.stick[0].x, 1.0f);
    EXPECT_LT(s.stick[0].length, 0.001f);
    EXPECT_EQ(s.stick[0].direction, 4);
    SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualAxis(vp.joystick, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    pad_poll();
    // SDL's y grows downwards and the record's upwards, so -30000 comes back as 30000. Direction 1
    // is up, 4 is right.
    EXPECT_EQ(pad_states[0].stick[0].raw_y, 30000);
    EXPECT_EQ(pad_states[0].stick[0].direction, 1);
    EXPECT_EQ(pad_states[0].stick[0].prev_direction, 4);

    // Unplugged: the next word has neither buttons nor the connected bit.
    SDL_JoystickSetVirtualButton(vp.joystick, SDL_CONTROLLER_BUTTON_A, 1);
    pad_read(0, 0.15f, 0.15f);
    ASSERT_EQ(pad_read(1, 0, 0) & (PAD_A | PAD_CONNECTED), PAD_A | PAD_CONNECTED);
    SDL_JoystickClose(vp.joystick);
    SDL_JoystickDetachVirtual(vp.device);
    pad_read(0, 0.15f, 0.15f);
    EXPECT_EQ(pad_read(1, 0, 0), 0);
    // The button stays in the previous word, so the pass after unplugging still shows it as let
    // go.
    EXPECT_EQ(pad_read(-1, 0, 0) & PAD_A, PAD_A);

    // Plugged in again: the pad comes back by itself.
    virtual_pad again = attach_pad();
    ASSERT_GE(again.device, 0);
    // xinput_load is not called again: the ordinary read has to find the new device.
    pad_read(0, 0.15f, 0.15f);
    EXPECT_EQ(pad_read(1, 0, 0), PAD_CONNECTED);
    SDL_JoystickClose(again.joystick);
    SDL_JoystickDetachVirtual(again.device);
    pad_shutdown();
}

TEST(Pads, FourPadsAtMost)
{
    std::vector<virtual_pad> pads;
    // One controller more than the four words that can be asked for.
    for (int i = 0; i < 5; i++)
        pads.push_back(attach_pad());
    xinput_load();
    pad_read(0, 0.15f, 0.15f);
    for (int n = 1; n <= 4; n++)
        EXPECT_EQ(pad_read(n, 0, 0), PAD_CONNECTED) << n;
    // Pad 2 goes away; the fifth controller takes its place.
    SDL_JoystickClose(pads[1].joystick);
    // Nothing has been detached yet, so index 1 is still the second controller attached.
    SDL_JoystickDetachVirtual(1);
    pad_read(0, 0.15f, 0.15f);
    // The change of controllers is given two passes to settle before the words are checked.
    pad_read(0, 0.15f, 0.15f);
    int connected = 0;
    for (int n = 1; n <= 4; n++)
        connected += pad_read(n, 0, 0) == PAD_CONNECTED;
    EXPECT_EQ(connected, 4);
    for (int i = (int)pads.size() - 1; i >= 0; i--)
        if (i != 1)
            SDL_JoystickClose(pads[i].joystick);
    // The indices move down after each removal, so the stored device numbers no longer fit; taking
    // index 0 until none is left reaches them all.
    while (SDL_NumJoysticks() > 0)
        SDL_JoystickDetachVirtual(0);
    pad_shutdown();
}
