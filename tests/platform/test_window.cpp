// The window and the presenter on a real X display (Xvfb, Mesa).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "host/alert.h"
#include "host/dialogs.h"
#include "host/input.h"
#include "host/presenter.h"
#include "host/window.h"

namespace {

// Feeds made-up SDL events to real windows and checks what the window layer reports. The helpers
// queue events carrying a window's SDL id, and nothing takes effect until window_update drains the
// queue, so the tests go in the order push, update, query. The presenter tests instead fill the
// bitmap, draw it through a shader and read the pixels back from OpenGL. Global hooks and
// app_window are shared between tests, so a test that sets them puts them back before it ends.
void push(SDL_Event &e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

void push_window_event(Tigr *w, Uint8 what)
{
    // Zeroing the whole event matters: SDL_Event is a union, and fields left unset would otherwise
    // carry stack garbage into the window code.
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_get(w)->sdl_id;
    e.window.event = what;
    push(e);
}

// The scancode is the key's position and the keycode is what the layout types there; they are
// passed apart so that a test can make them disagree. A nonzero repeat marks the auto-repeat of a
// held key, and mod carries modifiers without needing a key event for them.
void push_key(Tigr *w, SDL_Scancode sc, SDL_Keycode sym, bool down, int repeat = 0, Uint16 mod = 0)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_get(w)->sdl_id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = (Uint8)repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
}

void push_text(Tigr *w, const char *text)
{
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_get(w)->sdl_id;
    // The event's text buffer is small and fixed. Copying at most its size less one into the
    // zeroed event keeps the terminator, and longer text is cut, so callers pass only a few
    // characters at a time.
    strncpy(e.text.text, text, sizeof e.text.text - 1);
    push(e);
}

void push_drop(Tigr *w, const char *path)
{
    SDL_Event e = {};
    e.type = SDL_DROPFILE;
    e.drop.windowID = window_get(w)->sdl_id;
    // SDL's drop events own their file name, and the receiver releases it with SDL_free. The copy
    // must therefore come from SDL's allocator; a pointer to a literal could not be freed.
    e.drop.file = SDL_strdup(path);
    push(e);
}

// A window with focus, its first frame shown.
Tigr *focused_window(int w, int h, uint32_t flags)
{
    Tigr *win = window_create(w, h, "Vorlunex test", flags);
    window_update(win);
    // Focus is announced by a made-up event instead of waiting for the display to grant it.
    // Without focus the key queries and window_read_char report nothing, so tests that type need
    // this and the update after it.
    push_window_event(win, SDL_WINDOWEVENT_FOCUS_GAINED);
    window_update(win);
    return win;
}

// Presents the window's bitmap through the given post-process text and reads
// the client area back, top row first, as 0xAABBGGRR words.
std::vector<uint32_t> present_and_read(Tigr *win, const char *fx)
{
    window_state *ws = window_get(win);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a vector.
    EXPECT_TRUE(window_gl_acquire(win));
    // With NULL the shader built by an earlier call stays in use. Callers rely on this to present
    // again without a rebuild, or to show that a failed build left the old shader in place.
    if (fx) {
        EXPECT_EQ(window_build_fx(win, fx, -1), 1);
    }
    int cw = ws->client_w, ch = ws->client_h;
    window_present(win, cw, ch);
    std::vector<uint32_t> rows((size_t)cw * ch), out((size_t)cw * ch);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Bytes arrive as R, G, B, A, which a little-endian machine reads as the word 0xAABBGGRR, the
    // same order tigr_to_u32 gives. That lets callers compare whole words.
    glReadPixels(0, 0, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    window_gl_release(win);
    // OpenGL's first row is the bottom one, so row y is copied from row ch - 1 - y: with 96 rows,
    // the top row comes from row 95.
    for (int y = 0; y < ch; y++)
        memcpy(&out[(size_t)y * cw], &rows[(size_t)(ch - 1 - y) * cw], (size_t)cw * 4);
    return out;
}

void fill_pattern(Tigr *win, uint32_t seed)
{
    // A linear congruential sequence makes a picture that repeats exactly for a given seed, with
    // neighbouring pixels that differ, so a shift by one pixel shows up. The shift by 8 drops the
    // weakly random low bits and leaves the top byte clear for full alpha.
    for (int i = 0; i < win->w * win->h; i++) {
        seed = seed * 1664525u + 1013904223u;
        win->pix[i] = tigr_from_u32((seed >> 8) | 0xFF000000u);
    }
}

// Sharp sampling, no gain: blur 0 and bloom 0 as the main loop writes them.
void sharp_params(Tigr *win)
{
    window_set_fx_params(win, 0, 0, 0, 0);
    window_set_fx_params2(win, 1.0f, 0.0f, 0, 0);
}

// The last alert as "caption|text". Each alert overwrites the one before, so a test clears it
// first to tell a new message from an old one.
std::string captured;
int capture_alert(const char *caption, const char *text)
{
    captured = std::string(caption) + "|" + text;
    return 1;
}

}  // namespace

TEST(Window, CreatesA33CoreContext)
{
    Tigr *win = window_create(384, 303, "Vorlunex", WINDOW_AUTO | WINDOW_2X);
    ASSERT_TRUE(window_gl_acquire(win));
    // Starting from 0 means a query the context doesn't know leaves a value that fails the checks
    // below.
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    window_gl_release(win);
    // Major and minor join into one number so that newer contexts pass too: 3.3 gives 33 and 4.5
    // gives 45.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    window_state *ws = window_get(win);
    EXPECT_EQ(ws->scale, 2);
    // The bitmap keeps the requested size; the scale of 2 enlarges only the window's client area.
    EXPECT_EQ(win->w, 384);
    EXPECT_EQ(win->h, 303);
    EXPECT_EQ(ws->fx[3], 1.0f);
    bitmap_free(win);
}

TEST(Presenter, PlainShaderAtScale2ReadsBackExactly)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO | WINDOW_2X);
    window_state *ws = window_get(win);
    ASSERT_EQ(ws->client_w, 128);
    ASSERT_EQ(ws->client_h, 96);
    // The comparison below is exact to the bit, so any blur or bloom mixing neighbouring pixels
    // would fail it.
    sharp_params(win);
    // The second present changes the pixels without changing the size, so
    // it goes through the partial texture update.
    for (uint32_t seed : {1u, 77u}) {
        fill_pattern(win, seed);
        // Only the first round builds the shader. The second passes NULL, so the new pixels alone
        // change between the two presents.
        std::vector<uint32_t> shown = present_and_read(win, seed == 1 ? presenter_fx_plain : NULL);
        int bad = 0;
        // Each bitmap pixel must fill a 2 x 2 block: window pixel (127, 95) comes from bitmap
        // pixel (63, 47). Mismatches are counted so that a wrong picture gives one failure and not
        // up to 12,288.
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 128; x++)
                bad += shown[(size_t)y * 128 + x] != tigr_to_u32(win->pix[(y / 2) * 64 + x / 2]);
        EXPECT_EQ(bad, 0) << "seed " << seed;
    }
    bitmap_free(win);
}

TEST(Presenter, CrtShaderDarkensCornersAndKeepsTheCentre)
{
    Tigr *win = focused_window(96, 72, WINDOW_AUTO | WINDOW_2X);
    sharp_params(win);
    // On an all-white picture, any darkness read back can only come from the presenting itself.
    for (int i = 0; i < win->w * win->h; i++)
        win->pix[i] = tigrRGB(255, 255, 255);
    std::vector<uint32_t> plain = present_and_read(win, presenter_fx_plain);
    std::vector<uint32_t> crt = present_and_read(win, presenter_fx_crt);
    int cw = window_get(win)->client_w, ch = window_get(win)->client_h;
    // Indexes of the four corners in row order. For a client area of 192 x 144 they are 0, 191,
    // 27456 and 27647.
    size_t corners[] = {0, (size_t)cw - 1, (size_t)(ch - 1) * cw, (size_t)ch * cw - 1};
    for (size_t c : corners) {
        // The plain picture is the control: its corners are white, so the dark corners in the next
        // check are the CRT shader's work and not an uncovered edge.
        EXPECT_EQ(plain[c] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_LT(crt[c] & 0xFF, 16u) << "corner " << c;
    }
    uint32_t centre = crt[(size_t)(ch / 2) * cw + cw / 2];
    // A margin of 5 below full white allows for rounding in the shader; the three checks cover
    // red, green and blue.
    EXPECT_GE(centre & 0xFF, 250u);
    EXPECT_GE((centre >> 8) & 0xFF, 250u);
    EXPECT_GE((centre >> 16) & 0xFF, 250u);
    bitmap_free(win);
}

TEST(Presenter, BrokenShaderKeepsThePictureAndWarns)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO | WINDOW_2X);
    sharp_params(win);
    fill_pattern(win, 5);
    // This builds the working shader that both failed builds below must leave in place, and
    // records the picture it gives.
    std::vector<uint32_t> before = present_and_read(win, presenter_fx_plain);
    // The first text calls an undeclared function and fails to compile. The second is valid on its
    // own but never defines fxShader, so the failure comes only at linking.
    struct { const char *text; const char *message; } cases[] = {
        {"void fxShader(out vec4 color, in vec2 uv) { color = nonsense(uv); }", "Warning|shader compile error : "},
        {"void fxShaderMissing(out vec4 color, in vec2 uv) { color = vec4(1.0); }", "Warning|shader link error : "},
    };
    alert_hook = capture_alert;
    for (auto &c : cases) {
        captured.clear();
        ASSERT_TRUE(window_gl_acquire(win));
        EXPECT_EQ(window_build_fx(win, c.text, -1), 0);
        // Released before present_and_read, which acquires and releases the context itself.
        window_gl_release(win);
        // rfind with position 0 matches only at the start, so this is a prefix test. The driver's
        // own wording follows the prefix and differs between drivers.
        EXPECT_EQ(captured.rfind(c.message, 0), 0u) << captured;
        EXPECT_EQ(present_and_read(win, NULL), before);
    }
    alert_hook = alert_stderr;
    bitmap_free(win);
}

TEST(Window, KeyCodesWithTheirLeftAndRightVariants)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    window_state *ws = window_get(win);
    // code is the key slot expected to go down, and side is the extra slot for the left or right
    // variant, with 0 where there is none. Shift, Control and Alt set both slots at once.
    struct { SDL_Scancode sc; SDL_Keycode sym; int code; int side; } cases[] = {
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KEY_SHIFT, KEY_LSHIFT},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KEY_SHIFT, KEY_RSHIFT},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KEY_CONTROL, KEY_RCONTROL},
        {SDL_SCANCODE_LALT, SDLK_LALT, KEY_ALT, KEY_LALT},
        {SDL_SCANCODE_A, SDLK_a, 'A', 0},
        {SDL_SCANCODE_7, SDLK_7, '7', 0},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KEY_RETURN, 0},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, KEY_KP0 + 9, 0},
        {SDL_SCANCODE_F5, SDLK_F5, KEY_F1 + 4, 0},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KEY_PRINTSCREEN, 0},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, KEY_APOSTROPHE, 0},
        // A layout whose key at the Q position types 'a' gives 'A'.
        {SDL_SCANCODE_Q, SDLK_a, 'A', 0},
    };
    for (auto &c : cases) {
        push_key(win, c.sc, c.sym, true);
        window_update(win);
        EXPECT_EQ(ws->keys[c.code], 1) << c.code;
        if (c.side) {
            EXPECT_EQ(ws->keys[c.side], 1) << c.side;
        }
        EXPECT_TRUE(key_pressed(win, c.code));
        // Adding up all 256 slots shows that nothing else was set: the sum is 2 for a key with a
        // side and 1 for the others. It also catches a key left down by an earlier case.
        int down = 0;
        for (int k = 0; k < 256; k++)
            down += ws->keys[k];
        EXPECT_EQ(down, c.side ? 2 : 1);
        push_key(win, c.sc, c.sym, false);
        window_update(win);
        EXPECT_EQ(ws->keys[c.code], 0);
        EXPECT_TRUE(key_released(win, c.code));
        if (c.side) {
            EXPECT_EQ(ws->keys[c.side], 0);
        }
    }
    bitmap_free(win);
}

// A press and release that both arrive before one update (a slow pass) still
// give the key one frame down, then the release; a tap again in the frame the
// key is held keeps it down.
TEST(Window, AQuickTapBetweenTwoUpdatesIsSeenForOneFrame)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    push_key(win, SDL_SCANCODE_DOWN, SDLK_DOWN, true);
    push_key(win, SDL_SCANCODE_DOWN, SDLK_DOWN, false);
    // Both events are drained here, yet the key must read as down. The release is held back to the
    // next update, otherwise code polling once a frame would miss the tap.
    window_update(win);
    EXPECT_TRUE(key_pressed(win, KEY_DOWN));
    window_update(win);
    EXPECT_FALSE(key_down(win, KEY_DOWN));
    EXPECT_TRUE(key_released(win, KEY_DOWN));
    // The release shows for one update only; by the third the key is simply up.
    window_update(win);
    EXPECT_FALSE(key_released(win, KEY_DOWN));

    push_key(win, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
    push_key(win, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
    push_key(win, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
    window_update(win);
    // The second update is the point of this part: a release held back from the first tap would
    // take effect here and wrongly lift a key that was pressed again.
    window_update(win);
    EXPECT_TRUE(key_down(win, KEY_SHIFT));
    EXPECT_TRUE(key_down(win, KEY_LSHIFT));
    push_key(win, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
    window_update(win);
    EXPECT_FALSE(key_down(win, KEY_SHIFT));
    bitmap_free(win);
}

// A click whose press and release both arrive before one update is held for
// that update and released at the next, for each button; a press still held
// stays down.
TEST(Window, AQuickClickBetweenTwoUpdatesIsSeenForOneFrame)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    auto button = [&](Uint8 which, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_get(win)->sdl_id;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    };
    // bit is the button's place in the mask from window_mouse, not its SDL number: the right
    // button is number 3 in SDL but gives 4.
    const struct {
        Uint8 which;
        int bit;
    } cases[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_RIGHT, 4}};
    for (const auto &c : cases) {
        button(c.which, true);
        button(c.which, false);
        window_update(win);
        int buttons = 0;
        window_mouse(win, NULL, NULL, &buttons);
        EXPECT_EQ(buttons, c.bit) << "button " << (int)c.which;
        // This update delivers the held-back release. It also leaves the mask at 0 for the next
        // case, where a leftover bit would spoil the exact comparison.
        window_update(win);
        window_mouse(win, NULL, NULL, &buttons);
        EXPECT_EQ(buttons, 0) << "button " << (int)c.which;
    }
    bitmap_free(win);
}

TEST(Window, VirtualKeyTable)
{
    // Most rows probe the ends of runs that keep a fixed distance: 96 to 123 map 32 higher (96 to
    // 128, 123 to 155), and 160 to 165 map 20 higher. The last row holds codes without an entry,
    // which give 0.
    struct { int vk, code; } cases[] = {
        {'0', '0'}, {'Z', 'Z'}, {96, 128}, {105, 137}, {106, 138}, {111, 143}, {112, 144}, {123, 155},
        {8, 156}, {13, 158}, {27, 164}, {32, 165}, {37, 170}, {40, 173}, {46, 175}, {91, 176},
        {145, 179}, {160, 180}, {165, 185}, {186, 186}, {192, 192}, {219, 193}, {222, 196}, {44, 197},
        {0, 0}, {7, 0}, {47, 0}, {124, 0}, {255, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(window_map_key(c.vk), c.code) << c.vk;
}

TEST(Window, TypedCharacters)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    // text is NULL for keys that send no text event, such as Return and Escape; their character
    // has to come from the key press itself. A want of 0 means nothing may be typed.
    struct { SDL_Scancode sc; SDL_Keycode sym; const char *text; int repeat; uint32_t want; } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, "a", 0, 'a'},
        {SDL_SCANCODE_A, SDLK_a, "a", 1, 0},               // held key: typed once only
        {SDL_SCANCODE_E, SDLK_e, "\xC3\xA9", 0, 0xE9},     // é
        {SDL_SCANCODE_RETURN, SDLK_RETURN, NULL, 0, 10},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, NULL, 0, 10},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, NULL, 0, 8},
        {SDL_SCANCODE_TAB, SDLK_TAB, NULL, 0, 9},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, NULL, 0, 27},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, NULL, 1, 0},
    };
    for (auto &c : cases) {
        push_key(win, c.sc, c.sym, true, c.repeat);
        if (c.text)
            push_text(win, c.text);
        window_update(win);
        EXPECT_EQ(window_read_char(win), c.want) << c.sym << " repeat " << c.repeat;
        // A second read must find the queue empty, which shows that the key press and its text
        // event did not both add a character.
        EXPECT_EQ(window_read_char(win), 0u);
        // Letting the key go keeps the next case from starting with it already down.
        push_key(win, c.sc, c.sym, false);
        window_update(win);
    }
    // Characters typed within one frame are all kept, in order (a text
    // event may carry several), Return among them.
    push_key(win, SDL_SCANCODE_X, SDLK_x, true);
    push_text(win, "x");
    push_key(win, SDL_SCANCODE_Y, SDLK_y, true);
    // One event carrying four bytes holds three characters, since the middle two bytes are the
    // UTF-8 form of 0xE9. Each must be read separately.
    push_text(win, "y\xC3\xA9z");
    push_key(win, SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    window_update(win);
    for (uint32_t want : {(uint32_t)'x', (uint32_t)'y', 0xE9u, (uint32_t)'z', 10u})
        EXPECT_EQ(window_read_char(win), want);
    EXPECT_EQ(window_read_char(win), 0u);
    // A slow pass keeps the last WINDOW_TYPED_QUEUE of them.
    for (int i = 0; i < WINDOW_TYPED_QUEUE + 3; i++) push_text(win, i < 3 ? "-" : "k");
    window_update(win);
    // Three dashes went in ahead of WINDOW_TYPED_QUEUE letters. If the queue dropped new
    // characters instead of the oldest, the first read would be a dash and the count would stay 0.
    int kept = 0;
    while (window_read_char(win) == (uint32_t)'k') kept++;
    EXPECT_EQ(kept, WINDOW_TYPED_QUEUE);
    bitmap_free(win);
}

TEST(Window, FocusLossClearsKeysAndHidesTyping)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    window_state *ws = window_get(win);
    push_key(win, SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    push_text(win, " ");
    window_update(win);
    ASSERT_TRUE(key_down(win, KEY_SPACE));
    push_window_event(win, SDL_WINDOWEVENT_FOCUS_LOST);
    window_update(win);
    // No key-up event was sent: losing focus alone must clear the slot, because a release that
    // happens in another window never arrives and the key would stay stuck.
    EXPECT_EQ(ws->keys[KEY_SPACE], 0);
    EXPECT_FALSE(window_has_focus(win));
    // A key arriving without focus is not seen by the queries.
    push_key(win, SDL_SCANCODE_B, SDLK_b, true);
    push_text(win, "b");
    window_update(win);
    EXPECT_FALSE(key_down(win, 'B'));
    EXPECT_EQ(window_read_char(win), 0u);
    bitmap_free(win);
}

TEST(Window, CloseRequestSetsClosedAndKeepsTheWindow)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    EXPECT_EQ(window_get(win)->closed, 0);
    push_window_event(win, SDL_WINDOWEVENT_CLOSE);
    window_update(win);
    EXPECT_EQ(window_get(win)->closed, 1);
    window_update(win);   // still there, still set
    EXPECT_EQ(window_get(win)->closed, 1);
    // The close event only raises a flag. The window stays usable until its owner frees the
    // bitmap.
    EXPECT_NE(win->handle, nullptr);
    bitmap_free(win);
}

// The display set-up creates the new window before it frees the old one:
// dialogs must stay attached to the window that is left.
TEST(Window, DialogsKeepTheirOwnerWhenAnOldWindowGoes)
{
    Tigr *old = window_create(64, 48, "old", WINDOW_AUTO);
    unsigned long old_xid = dialog_owner_xid;
    Tigr *win = window_create(64, 48, "new", WINDOW_AUTO);
    unsigned long new_xid = dialog_owner_xid;
    // A zero id means that the video driver isn't X11. Both windows are freed first because
    // GTEST_SKIP returns from the test at once.
    if (!new_xid) {
        bitmap_free(win);
        bitmap_free(old);
        GTEST_SKIP() << "not an X11 display";
    }
    EXPECT_NE(new_xid, old_xid);
    // Freeing a window may clear the owner only if it is that window; here the newer one already
    // holds it. Freeing the last window then brings the id back to 0.
    bitmap_free(old);
    EXPECT_EQ(dialog_owner_xid, new_xid);
    bitmap_free(win);
    EXPECT_EQ(dialog_owner_xid, 0ul);
}

TEST(Window, AltReturnTogglesFullscreenWithoutAKey)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO | WINDOW_2X);
    window_state *ws = window_get(win);
    push_key(win, SDL_SCANCODE_RETURN, SDLK_RETURN, true, 0, KMOD_LALT);
    window_update(win);
    EXPECT_TRUE(ws->flags & WINDOW_FULLSCREEN);
    EXPECT_EQ(ws->style, (uint32_t)WINDOW_STYLE_POPUP);
    // The shortcut is swallowed whole: Return shows neither as a key nor as the typed character
    // 10, so a program underneath doesn't react to it.
    EXPECT_EQ(ws->keys[KEY_RETURN], 0);
    EXPECT_EQ(window_read_char(win), 0u);
    // A release has to come before the second press, as on a real keyboard. Both are handled in
    // one update and toggle the window back.
    push_key(win, SDL_SCANCODE_RETURN, SDLK_RETURN, false, 0, KMOD_LALT);
    push_key(win, SDL_SCANCODE_RETURN, SDLK_RETURN, true, 0, KMOD_LALT);
    window_update(win);
    EXPECT_FALSE(ws->flags & WINDOW_FULLSCREEN);
    EXPECT_EQ(ws->style, (uint32_t)WINDOW_STYLE_NORMAL);
    bitmap_free(win);
}

TEST(Window, DropsAddUpUntilRead)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    push_drop(win, "/tmp/a game.tap");
    push_drop(win, "file:///tmp/b.z80");
    window_update(win);
    // A second drop before anyone read the first adds to it.
    push_drop(win, "/tmp/c\nd.trd");
    window_update(win);
    // The list ends with a null pointer. Reading it also empties it, so the next call returns a
    // list whose first entry is null, not a null list.
    char **files = window_dropped_files(win, NULL, NULL);
    ASSERT_NE(files, nullptr);
    std::vector<std::string> got;
    for (int i = 0; files[i]; i++)
        got.push_back(files[i]);
    EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a game.tap", "/tmp/b.z80", "/tmp/c\nd.trd"}));
    files = window_dropped_files(win, NULL, NULL);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files[0], nullptr);
    push_drop(win, "/tmp/e.sna");
    window_update(win);
    files = window_dropped_files(win, NULL, NULL);
    ASSERT_NE(files[0], nullptr);
    EXPECT_STREQ(files[0], "/tmp/e.sna");
    EXPECT_EQ(files[1], nullptr);
    bitmap_free(win);
}

TEST(Window, WheelCountsOneFrame)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    app_window = win;
    // Two wheel events in one frame must add up: 1 + 2 gives 3. Both the whole and the precise
    // field are filled in so that either one gives the same total.
    for (float y : {1.0f, 2.0f}) {
        SDL_Event e = {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window_get(win)->sdl_id;
        e.wheel.y = (Sint32)y;
        e.wheel.preciseY = y;
        push(e);
    }
    window_update(win);
    EXPECT_EQ(window_get(win)->wheel, 3.0f);
    mouse_state m;
    // mouse_read reports the wheel with the opposite sign to the window's own count, and it takes
    // no window argument, hence app_window above.
    EXPECT_EQ(mouse_read(&m)->wheel, -3.0f);
    window_update(win);
    EXPECT_EQ(window_get(win)->wheel, 0.0f);
    bitmap_free(win);
    // Freeing the bitmap of the current window also clears app_window, so no pointer to freed
    // memory is left there.
    EXPECT_EQ(app_window, nullptr);
}

TEST(Window, ClipboardText)
{
    Tigr *win = focused_window(64, 48, WINDOW_AUTO);
    // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
    // the c of "ctrum" would be read as part of it.
    ASSERT_EQ(SDL_SetClipboardText("10 PRINT \"Sp\xC3\xA9" "ctrum\""), 0);
    char *text = window_clipboard_text(win);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "10 PRINT \"Sp\xC3\xA9" "ctrum\"");
    // The caller owns the returned text and frees it. An empty clipboard gives NULL, not an empty
    // string.
    free(text);
    SDL_SetClipboardText("");
    EXPECT_EQ(window_clipboard_text(win), nullptr);
    bitmap_free(win);
}

TEST(Window, AutoBitmapFollowsTheClientArea)
{
    // The bitmap is the 1001 x 700 client area divided by the scale, rounded down, and the
    // remainder is split around it. At scale 3 the width is 333, covering 999 pixels; the 2 left
    // over give a left margin of 1. The single spare row halves to 0.
    struct { uint32_t flags; int w, h, x0, y0; } cases[] = {
        {WINDOW_AUTO | WINDOW_2X, 500, 350, 0, 0},
        {WINDOW_AUTO | WINDOW_3X, 333, 233, 1, 0},
    };
    for (auto &c : cases) {
        Tigr *win = focused_window(384, 303, c.flags);
        window_state *ws = window_get(win);
        SDL_SetWindowSize((SDL_Window *)win->handle, 1001, 700);
        // The display server resizes in its own time, so the loop polls for the new size, for
        // about a second at most (200 waits of 5 ms).
        for (int i = 0; i < 200 && ws->client_w != 1001; i++) {
            SDL_Delay(5);
            window_update(win);
        }
        ASSERT_EQ(ws->client_w, 1001);
        ASSERT_EQ(ws->client_h, 700);
        EXPECT_EQ(win->w, c.w);
        EXPECT_EQ(win->h, c.h);
        EXPECT_EQ(ws->x0, c.x0);
        EXPECT_EQ(ws->y0, c.y0);
        EXPECT_EQ(ws->x1 - ws->x0, c.w * ws->scale);
        bitmap_free(win);
    }
}

TEST(Window, ScaleRule)
{
    // The flags set a minimum scale: 2 is raised to 3 by WINDOW_3X, while 5 stays. With two flags
    // the larger one counts, and 9 without a flag comes back as 1.
    struct { int scale; uint32_t flags; int want; } cases[] = {
        {2, WINDOW_3X, 3}, {5, WINDOW_3X, 5}, {9, 0, 1}, {1, WINDOW_8X | WINDOW_2X, 8}, {1, WINDOW_4X, 4},
    };
    for (auto &c : cases)
        EXPECT_EQ(window_scale_enforce(c.scale, c.flags), c.want);
}

TEST(Window, TitleIsCutAtACharacterBoundary)
{
    Tigr *win = window_create(64, 48, "t", WINDOW_AUTO);
    std::string title = "V";
    for (int i = 0; i < 80; i++)
        title += "\xC3\xA9";   // é, two bytes each: byte 126 falls inside one
    const char *copy = window_title(win, title.c_str());
    // The copy is cut by bytes. "V" and 62 two-byte characters make 125; a 126th byte would be
    // half of the next character, so it is left out.
    EXPECT_EQ(strlen(copy), 125u);
    EXPECT_EQ(std::string(copy), title.substr(0, 125));
    // Passing NULL reads the stored title back without changing it, through the same pointer.
    EXPECT_EQ(window_title(win, NULL), copy);
    std::string shown = SDL_GetWindowTitle((SDL_Window *)win->handle);
    EXPECT_EQ(shown, title.substr(0, 1 + 2 * 80));   // 81 characters fit 127 units
    std::string wide = "";
    for (int i = 0; i < 70; i++)
        wide += "\xF0\x9F\x98\x80";   // two UTF-16 units each
    window_title(win, wide.c_str());
    shown = SDL_GetWindowTitle((SDL_Window *)win->handle);
    // The shown title is limited in UTF-16 units, not bytes. At two units each, 63 characters take
    // 126 of the 127; a 64th would need 128. Each is four bytes in UTF-8, hence 63 * 4.
    EXPECT_EQ(shown, wide.substr(0, 63 * 4));
    bitmap_free(win);
}

// A text property of the window as the window manager reads it: its type's
// name and its bytes.
std::pair<std::string, std::string> x_property(Tigr *win, const char *name)
{
    SDL_SysWMinfo info;
    // SDL refuses to fill in the structure unless its version field is set before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window *)win->handle, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    Display *d = info.info.x11.display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = NULL;
    // Waits until the server has handled the requests already queued on this connection, so a
    // title set just before is the one read.
    XSync(d, False);
    // The length of 4096 counts 32-bit units, so up to 16,384 bytes are read, while count is in
    // items of the property's own format, which are bytes for text. A property that isn't there
    // gives no data and returns a pair of empty strings.
    if (XGetWindowProperty(d, info.info.x11.window, XInternAtom(d, name, False), 0, 4096, False, AnyPropertyType,
                           &type, &format, &count, &left, &data) != Success || !data)
        return {};
    std::string bytes((const char *)data, count);
    XFree(data);
    char *type_name = type ? XGetAtomName(d, type) : NULL;
    std::string t = type_name ? type_name : "";
    if (type_name) XFree(type_name);
    return {t, bytes};
}

TEST(Window, TitleReachesTheWindowManagerAsUtf8)
{
    std::string long_title = "V";
    for (int i = 0; i < 80; i++) long_title += "\xC3\xA9";
    struct { std::string title, shown; } cases[] = {
        {"Vorlunex 48 - game.tap", "Vorlunex 48 - game.tap"},
        {"Vorlunex 48 - Ma\xC3\xB1ana \xE2\x98\x83.tap", "Vorlunex 48 - Ma\xC3\xB1ana \xE2\x98\x83.tap"},
        {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xF0\x9F\x98\x80.tzx", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xF0\x9F\x98\x80.tzx"},
        {long_title, long_title.substr(0, 1 + 2 * 80)},   // the shown cut, on a character boundary
    };
    Tigr *win = window_create(64, 48, "vorlunex \xC3\xA9", WINDOW_AUTO);
    // An empty type name means that the property couldn't be read, as on a display other than X11,
    // and the test is skipped.
    if (!x_property(win, "WM_NAME").first.size()) {
        bitmap_free(win);
        GTEST_SKIP() << "not an X11 display";
    }
    EXPECT_EQ(x_property(win, "_NET_WM_NAME").second, "vorlunex \xC3\xA9") << "the title given at creation";
    for (auto &c : cases) {
        window_title(win, c.title.c_str());
        // The title and the icon name each exist as an older and a newer property. Window managers
        // differ in which they read, so all four must carry the same UTF-8 text.
        for (const char *name : {"WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME"}) {
            auto p = x_property(win, name);
            EXPECT_EQ(p.first, "UTF8_STRING") << name;
            EXPECT_EQ(p.second, c.shown) << name;
        }
    }
    bitmap_free(win);
}

TEST(Window, AlertWithoutAWindowManagerGoesToStandardErrorAndTheNoticeHook)
{
    Tigr *win = window_create(64, 48, "t", WINDOW_AUTO);
    app_window = win;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window *)win->handle, &info) || info.subsystem != SDL_SYSWM_X11) {
        app_window = NULL;
        bitmap_free(win);
        GTEST_SKIP() << "not an X11 display";
    }
    Display *d = info.info.x11.display;
    Window root = DefaultRootWindow(d);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // The test's own server runs no window manager; one that names itself
    // on the root window counts.
    EXPECT_EQ(window_manager_running(win), 0);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits. An id
    // held in a 32-bit variable would make it read past the end.
    unsigned long self = info.info.x11.window;
    XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, (const unsigned char *)&self, 1);
    XSync(d, False);
    EXPECT_EQ(window_manager_running(win), 1);
    // The property sits on the root window and would outlive this test's window. It must go before
    // the alert below, which depends on no window manager being found.
    XDeleteProperty(d, root, check);
    XSync(d, False);
    EXPECT_EQ(window_manager_running(win), 0);

    // Without one, and without VORLUNEX_HEADLESS, an alert still returns at
    // once: its text on standard error and to the notice hook.
    static std::vector<std::string> notices;
    notices.clear();
    alert_unshown_hook = [](const char *caption, const char *text) {
        notices.push_back(std::string(caption) + "|" + text);
    };
    const char *headless = getenv("VORLUNEX_HEADLESS");
    // The value is copied before the variable is removed, since the pointer from getenv may not
    // stay valid. Afterwards headless serves only to tell whether there was anything to restore.
    std::string kept = headless ? headless : "";
    unsetenv("VORLUNEX_HEADLESS");
    window_hook_install();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(alert("Warning", "x.wav is not a file this program can load."), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (headless) setenv("VORLUNEX_HEADLESS", kept.c_str(), 1);
    alert_unshown_hook = NULL;
    alert_hook = alert_stderr;
    EXPECT_EQ(err, "Warning: x.wav is not a file this program can load.\n");
    EXPECT_EQ(notices, std::vector<std::string>{"Warning|x.wav is not a file this program can load."});
    app_window = NULL;
    bitmap_free(win);
}

TEST(Window, CursorShapes)
{
    Tigr *win = window_create(64, 48, "t", WINDOW_AUTO);
    // An argument of -1 asks for the current shape without changing it. Setting 7 gives shape 2,
    // and the query after it confirms that 2 is what was stored.
    EXPECT_EQ(window_cursor(win, -1), 0);
    EXPECT_EQ(window_cursor(win, 7), 2);
    EXPECT_EQ(window_cursor(win, -1), 2);
    EXPECT_EQ(window_cursor(win, 4), 4);
    EXPECT_EQ(window_cursor(win, 1), 1);
    bitmap_free(win);
}

namespace {

void le16(std::vector<unsigned char> &v, int x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); }
// Low half first, then the high half, so 40 is written as the bytes 40, 0, 0, 0.
void le32(std::vector<unsigned char> &v, uint32_t x) { le16(v, x & 0xFFFF); le16(v, x >> 16); }

// An icon file with one image: a 32-bit bottom-up BGRA DIB (height doubled
// for the mask) or the given PNG bytes.
std::vector<unsigned char> ico(int w, int h, const std::vector<unsigned char> &png)
{
    std::vector<unsigned char> img = png;
    if (png.empty()) {
        le32(img, 40);
        le32(img, (uint32_t)w);
        le32(img, (uint32_t)(h * 2));
        le16(img, 1);
        le16(img, 32);
        // Six zero words complete the header: 4 + 4 + 4 + 2 + 2 bytes so far, plus 24, make the 40
        // announced in its first field.
        for (int i = 0; i < 6; i++)
            le32(img, 0);
        for (int y = h - 1; y >= 0; y--)   // bottom row first
            for (int x = 0; x < w; x++) {
                img.push_back((unsigned char)(10 * x));        // blue
                img.push_back((unsigned char)(10 * y));        // green
                img.push_back((unsigned char)(100 + x + y));   // red
                img.push_back(200);                            // alpha
            }
        // The mask has one bit per pixel, with each row padded to four bytes: a width of 3 takes 4
        // bytes a row, so 8 for two rows.
        for (int i = 0; i < ((w + 31) / 32) * 4 * h; i++)
            img.push_back(0);   // the mask
    }
    std::vector<unsigned char> f;
    le16(f, 0);
    le16(f, 1);
    le16(f, 1);
    // The directory stores width and height in one byte each, so this helper suits images of up to
    // 255 pixels a side.
    f.push_back((unsigned char)w);
    f.push_back((unsigned char)h);
    f.push_back(0);
    f.push_back(0);
    le16(f, 1);
    le16(f, 32);
    le32(f, (uint32_t)img.size());
    // The image starts right after the 6-byte file header and the single 16-byte directory entry,
    // so its offset is 22.
    le32(f, 22);
    f.insert(f.end(), img.begin(), img.end());
    return f;
}

}  // namespace

TEST(WindowIcon, DecodesIcoImagesAndRefusesBrokenOnes)
{
    std::vector<unsigned char> f = ico(3, 2, {});
    int w = 0, h = 0;
    unsigned char *rgba = window_icon_decode(f.data(), f.size(), &w, &h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            // The decoder must turn the rows the right way up and swap blue and red. Pixel (2, 1)
            // is stored as 20, 10, 103, 200 and has to come out as 103, 10, 20, 200.
            const unsigned char *p = rgba + (y * 3 + x) * 4;
            EXPECT_EQ(p[0], 100 + x + y);
            EXPECT_EQ(p[1], 10 * y);
            EXPECT_EQ(p[2], 10 * x);
            EXPECT_EQ(p[3], 200);
        }
    free(rgba);

    // A PNG image inside the directory, and a bare PNG file.
    Tigr *bmp = tigrBitmap(4, 4);
    for (int i = 0; i < 16; i++)
        bmp->pix[i] = tigrRGBA((uint8_t)(i * 15), 7, 9, 255);
    size_t png_size = 0;
    uint8_t *png = bitmap_png_encode(bmp, &png_size);
    ASSERT_NE(png, nullptr);
    std::vector<unsigned char> png_bytes(png, png + png_size);
    free(png);
    for (const std::vector<unsigned char> &file : {ico(4, 4, png_bytes), png_bytes}) {
        rgba = window_icon_decode(file.data(), file.size(), &w, &h);
        ASSERT_NE(rgba, nullptr);
        EXPECT_EQ(w, 4);
        // Pixel 5 is the second one in the second row, and its red value was set to 5 * 15 = 75.
        EXPECT_EQ(rgba[5 * 4], 75);
        free(rgba);
    }
    bitmap_free(bmp);

    // Cut short anywhere, or pointing outside the file: nothing.
    for (size_t cut : {(size_t)0, (size_t)5, (size_t)21, (size_t)30, f.size() - 1}) {
        // The cuts fall inside the file header, one byte before the directory entry ends, inside
        // the image header and one byte before the end of the mask.
        rgba = window_icon_decode(f.data(), cut, &w, &h);
        EXPECT_EQ(rgba, nullptr) << cut;
        free(rgba);
    }
    // Byte 18 is the low byte of the image offset, at 12 bytes into the entry after the 6-byte
    // header. The offset becomes 255 in a file of 94 bytes.
    std::vector<unsigned char> bad = f;
    bad[18] = 0xFF;   // offset far past the end
    EXPECT_EQ(window_icon_decode(bad.data(), bad.size(), &w, &h), nullptr);
    bad = f;
    bad[4] = 0xFF;    // 255 entries announced, one present
    rgba = window_icon_decode(bad.data(), bad.size(), &w, &h);
    // An overstated count alone is no reason to refuse: the one entry that is really there still
    // decodes.
    EXPECT_NE(rgba, nullptr);
    free(rgba);
    bad = f;
    // These four bytes are the height in the image header, 8 bytes past its start at 22. They make
    // it 0x7FFFFFFF, far more rows than the file can hold.
    bad[22 + 8] = 0xFF; bad[22 + 9] = 0xFF; bad[22 + 10] = 0xFF; bad[22 + 11] = 0x7F;   // huge height
    EXPECT_EQ(window_icon_decode(bad.data(), bad.size(), &w, &h), nullptr);
}
