// Main-loop passes on a real window: pause on focus loss, typed text, the
// close key, dropped files, centring on a resized window, the end of the loop.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/display.h"
#include "app/frame.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "media/loader.h"
#include "media/tape.h"
#include "rom_guard.h"

namespace {

void push(SDL_Event &e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

void push_window_event(Uint8 what)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_get(app_window)->sdl_id;
    e.window.event = what;
    push(e);
}

void push_key(SDL_Scancode sc, SDL_Keycode sym, bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_get(app_window)->sdl_id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    push(e);
}

void push_text(const char *text)
{
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_get(app_window)->sdl_id;
    strncpy(e.text.text, text, sizeof e.text.text - 1);
    push(e);
}

void push_drop(const char *path)
{
    SDL_Event e = {};
    e.type = SDL_DROPFILE;
    e.drop.windowID = window_get(app_window)->sdl_id;
    e.drop.file = SDL_strdup(path);
    push(e);
}

std::vector<std::string> alerts;
int record_alert(const char *caption, const char *text)
{
    alerts.push_back(std::string(caption) + ": " + text);
    return 1;
}

// A small TAP file: a header block and a data block.
void write_tap(const std::string &path)
{
    std::vector<uint8_t> tap;
    auto block = [&](std::vector<uint8_t> body) {
        uint8_t x = 0;
        for (uint8_t b : body) x ^= b;
        body.push_back(x);
        tap.push_back((uint8_t)body.size());
        tap.push_back((uint8_t)(body.size() >> 8));
        tap.insert(tap.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> header = {0x00, 0x03};
    for (char ch : std::string("screen    ")) header.push_back((uint8_t)ch);
    header.insert(header.end(), {0x04, 0x00, 0x00, 0x40, 0x00, 0x80});
    block(header);
    block({0xFF, 1, 2, 3, 4});
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(tap.data(), 1, tap.size(), f);
    fclose(f);
}

int layer_rebuilds;
void count_layers(void) { layer_rebuilds++; }

char arg0[] = "vorlunex";
char *args[] = {arg0, NULL};

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ROM_GUARD_BOOTS(48);
        app_argv = args;
        app_argc = 1;
        app_embedded = 0;
        app_running = 1;
        ZX_ZOOM = 0;
        ZX_FULLSCREEN = 0;
        ZX_CRT = ZX_RF = ZX_SHADED = 0;
        ZX_FPSMUL = 0;  // unpaced: the passes run as fast as they can
        ZX_PAUSE = 1;
        alerts.clear();
        alert_hook = record_alert;
        ASSERT_NE(app_window_open("Vorlunex test", 0, 2), 0);
        if (!app_screen) app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
        ASSERT_TRUE(machine_set_model(48, 0));
        command_clear();
        push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
        app_frame();
    }
    void TearDown() override
    {
        app_ui_layers_create_hook = NULL;
        app_ui_compose_hook = NULL;
        menu_clear(NULL);
        command_clear();
        if (app_window) bitmap_free(app_window);
        app_window = NULL;
        alert_hook = alert_stderr;
    }
};

// Losing focus with ZX_PAUSE set dims the picture once and stops the
// machine; focus back, it runs on.
TEST_F(MainLoop, PausesWhileUnfocused)
{
    for (int i = 0; i < 60; i++) app_frame();
    std::vector<uint32_t> before((uint32_t *)app_window->pix, (uint32_t *)app_window->pix + app_window->w * app_window->h);
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    uint64_t t = machine_tstates;
    app_frame();
    EXPECT_EQ(app_unfocused_passes, 1);
    EXPECT_EQ(machine_tstates, t);
    uint32_t corner = ((uint32_t *)app_window->pix)[5 * app_window->w + 5];
    EXPECT_EQ(corner, ((before[5 * app_window->w + 5] >> 3) & 0x1F1F1F) | 0xFF000000u);
    // The label sits in the middle: some pixel there is white.
    int labelled = 0;
    int y = app_window->h / 2 + 3;
    for (int x = 0; x < app_window->w; x++)
        labelled |= ((uint32_t *)app_window->pix)[y * app_window->w + x] == 0xFFFFFFFFu;
    EXPECT_TRUE(labelled);
    app_frame();  // later unfocused passes idle
    EXPECT_EQ(app_unfocused_passes, 2);
    EXPECT_EQ(machine_tstates, t);
    push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    app_frame();
    EXPECT_EQ(app_unfocused_passes, 0);
    EXPECT_GT(machine_tstates, t);

    // A playing tape keeps the machine running in the background.
    char folder[] = "/tmp/vorlunex-pause-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string tap = std::string(folder) + "/x.tap";
    write_tap(tap);
    ZX_FLASHLOAD = 0;
    ASSERT_TRUE(media_open(tap.c_str(), 0));
    tape_play(1);
    ASSERT_TRUE(tape_is_playing());
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    t = machine_tstates;
    app_frame();
    EXPECT_EQ(app_unfocused_passes, 0);
    EXPECT_GT(machine_tstates, t);
    media_eject(1);
    ZX_FLASHLOAD = 1;
    unlink(tap.c_str());
    rmdir(folder);
}

// The developer status line, built while the debug overlay is on.
TEST_F(MainLoop, StatusLine)
{
    app_frame();
    EXPECT_STREQ(app_status_text, "");
    app_debug_overlay = 1;
    app_frame();
    app_debug_overlay = 0;
    std::regex line("\\d\\d/ *\\d+\\.\\d\\dfps 48\f\f\f\fmem0520       20!80 [0-9A-F]{4} 0000  [ U]0 \\d+Hz \n0m00s ");
    EXPECT_TRUE(std::regex_match(std::string(app_status_text), line)) << app_status_text;
}

TEST_F(MainLoop, TypedTextReachesAppTyped)
{
    push_text("q");
    app_frame();
    EXPECT_EQ(app_typed[0], 'q');
    EXPECT_EQ(app_typed[1], 0);
    app_frame();
    EXPECT_EQ(app_typed[0], 0);
}

// Escape closes an open menu first; with nothing open it posts GAME.
TEST_F(MainLoop, EscapeClosesTheMenuElsePostsGame)
{
    menu_clear("Title");
    ASSERT_GT(menu_count, 0);
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    app_frame();
    EXPECT_EQ(menu_count, 0);
    EXPECT_EQ(app_command, 0);
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    app_frame();
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    app_frame();
    EXPECT_EQ(app_command, command_word("GAME"));
}

// Dropped files: one that cannot be opened shows one message and the rest
// are still tried; a folder posts SCAN; of the files that load, the last one
// becomes ZX_MEDIA and the title.
TEST_F(MainLoop, DroppedFiles)
{
    char folder[] = "/tmp/vorlunex-drop-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string first = std::string(folder) + "/first.tap", second = std::string(folder) + "/second.tap";
    std::string sub = std::string(folder) + "/games";
    write_tap(first);
    write_tap(second);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string missing = std::string(folder) + "/missing.sna";
    push_drop(missing.c_str());
    push_drop(first.c_str());
    push_drop((second + "\r\n").c_str());
    push_drop(sub.c_str());
    app_frame();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Warning: cannot open '" + missing + "' file\n");
    EXPECT_STREQ(ZX_MEDIA, second.c_str());
    EXPECT_STREQ(ZX_TITLE, "second.tap");
    EXPECT_STREQ(window_title(app_window, NULL), "Vorlunex 48 - second.tap");
    EXPECT_EQ(app_command, command_word("SCAN"));
    ASSERT_TRUE(app_command_arg);
    EXPECT_EQ(strncmp(app_command_arg, sub.c_str(), sub.size()), 0);
    media_eject(1);
    unlink(first.c_str());
    unlink(second.c_str());
    rmdir(sub.c_str());
    rmdir(folder);
}

// The canvas is centred in a larger window, the UI layers are rebuilt once
// for the new size, and the border reaches the edges (ULAplus ultrawide).
TEST_F(MainLoop, CentresTheCanvasInAResizedWindow)
{
    app_ui_layers_create_hook = count_layers;
    layer_rebuilds = 0;
    ZX_ULAPLUS = 2;
    SDL_SetWindowSize((SDL_Window *)app_window->handle, 1000, 700);
    for (int i = 0; i < 50 && app_window->w == APP_SCREEN_W; i++) {
        SDL_Delay(20);
        app_frame();
    }
    ASSERT_EQ(app_window->w, 500);
    ASSERT_EQ(app_window->h, 350);
    app_frame();
    app_frame();
    EXPECT_EQ(app_screen_origin.x, -58);
    EXPECT_EQ(app_screen_origin.y, -23);
    EXPECT_EQ(layer_rebuilds, 1);
    TPixel *row = app_window->pix + (size_t)(23 + 10) * app_window->w;
    EXPECT_EQ(tigr_to_u32(row[0]), tigr_to_u32(app_screen->pix[10 * APP_SCREEN_W]));
    EXPECT_EQ(tigr_to_u32(row[499]), tigr_to_u32(app_screen->pix[10 * APP_SCREEN_W + APP_SCREEN_W - 1]));
    EXPECT_EQ(tigr_to_u32(row[58]), tigr_to_u32(app_screen->pix[10 * APP_SCREEN_W]));
}

// One pixel wider or narrower leaves the canvas where it was ((W - 384) / 2
// is 0 for 383 to 385), yet the layers must follow: a menu up while the
// window changes size by one pixel each way is drawn into layers of the new
// size.
int layers_made;
void make_layers(void)
{
    layers_made++;
    ui_layers_create();
}

TEST_F(MainLoop, LayersFollowEveryOnePixelChange)
{
    ui_compose_install();
    app_ui_layers_create_hook = make_layers;
    layers_made = 0;
    menu_clear("- Bind command to F5 key -");
    menu_add_ok();
    const int sizes[][2] = {{385, 303}, {383, 303}, {384, 304}, {384, 302}, {16, 16}, {384, 303}};
    for (const auto &size : sizes) {
        SDL_SetWindowSize((SDL_Window *)app_window->handle, size[0] * 2, size[1] * 2);
        for (int i = 0; i < 50 && (app_window->w != size[0] || app_window->h != size[1]); i++) {
            SDL_Delay(20);
            app_frame();
        }
        ASSERT_EQ(app_window->w, size[0]);
        ASSERT_EQ(app_window->h, size[1]);
        app_frame();
        for (Tigr *layer : {ui_layer, menu_layer, debug_layer}) {
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->w, app_window->w);
            EXPECT_EQ(layer->h, app_window->h);
        }
        EXPECT_GT(menu_count, 0);
    }
    EXPECT_EQ(layers_made, 6);   // once for each new size, by the loop itself
}

// A standalone game pauses and resumes on Escape, whatever the focus.
// Passes whose frame drew the canvas (a marker pixel in the border
// overwritten), and the seconds they took.
int drawn_passes(int passes, double *seconds)
{
    int drawn = 0;
    int64_t start = SDL_GetPerformanceCounter();
    for (int i = 0; i < passes; i++) {
        app_screen->pix[0] = tigrRGBA(1, 2, 3, 255);
        app_frame();
        TPixel p = app_screen->pix[0];
        drawn += !(p.r == 1 && p.g == 2 && p.b == 3);
    }
    *seconds = (double)(SDL_GetPerformanceCounter() - start) / (double)SDL_GetPerformanceFrequency();
    return drawn;
}

int recording_always(void) { return 1; }

TEST_F(MainLoop, UnpacedPassesDrawOnlyThePicturesShownUnlessAVideoRecords)
{
    // ZX_FPSMUL 0: unpaced. At most one picture a display refresh (60 a
    // second) is drawn and presented.
    app_present_rate(60);
    double seconds = 0;
    int drawn = drawn_passes(300, &seconds);
    EXPECT_LE(drawn, (int)(seconds * 60) + 2) << "in " << seconds << " s";
    EXPECT_GE(drawn, 1);
    // A video being recorded needs every frame.
    app_video_recording_hook = recording_always;
    drawn = drawn_passes(50, &seconds);
    app_video_recording_hook = NULL;
    EXPECT_EQ(drawn, 50);
}

TEST_F(MainLoop, EmbeddedGamePausesOnEscape)
{
    app_embedded = 1;
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    app_frame();
    EXPECT_EQ(app_pause_toggle, 1);
    EXPECT_EQ(app_unfocused_passes, 1);
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    app_frame();
    push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    uint64_t t = machine_tstates;
    app_frame();
    EXPECT_EQ(app_pause_toggle, 0);
    EXPECT_GT(machine_tstates, t);
    app_embedded = 0;
}

// The loop ends when the window is asked to close or app_running is cleared.
TEST_F(MainLoop, LoopEndsOnCloseOrQuit)
{
    EXPECT_TRUE(app_loop_continues());
    app_running = 0;
    EXPECT_FALSE(app_loop_continues());
    app_running = 1;
    SDL_Event e = {};
    e.type = SDL_QUIT;
    push(e);
    app_frame();
    EXPECT_FALSE(app_loop_continues());
}

}  // namespace
