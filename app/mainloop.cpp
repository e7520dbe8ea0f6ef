// The main loop: one pass per emulated video frame.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "app/app.h"
#include "app/display.h"
#include "app/frame.h"
#include "app/joystick.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/file.h"
#include "host/font.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/presenter.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "host/text.h"
#include "host/timing.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/patches.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/loader.h"

// Carries the emulator through one pass per call of app_frame: it presents the previous picture,
// reads focus and input, decides on fast-forward, runs the machine, puts the new picture together
// and waits for the next frame. The status line, user interface, dropped files and the pending
// command follow. The loop_ variables remember the previous pass, so that changes of window size,
// pads or screen can be noticed. Other modules join in through hooks, which may be null.
int app_typed[APP_TYPED];
char app_status_text[APP_STATUS_BYTES];
float app_fps;
int app_pause_toggle;
int app_unfocused_passes;
int app_disk_busy;
double app_tape_time;
int app_runahead_level;

// -1 matches no real size, so the first unpaused pass builds the layers.
static int loop_prev_w = -1, loop_prev_h = -1;   // window bitmap size of the previous pass
static int loop_seen_joy;                   // joy_device of the previous pass
static int loop_pads_taken, loop_pads_seen; // connected pads of the previous pass
static void *loop_xinput_handle;            // window the pads were last opened for
static int loop_fps_passes;
static double loop_fps_seconds;
static int loop_first_done;                 // the command line was taken
static uint8_t loop_screen_copy[6912];      // displayed screen of the previous pass
static int loop_screen_changes, loop_screen_shown;
static float loop_screen_seconds;

// A command word is four ASCII letters, the first in the top byte: 52 4A 4F 59 is RJOY.
static const int CMD_RJOY = 0x524A4F59, CMD_GAME = 0x47414D45, CMD_JOY0 = 0x4A4F5930, CMD_JOY1 = 0x4A4F5931,
                 CMD_SCAN = 0x5343414E;

// The first unfocused pass dims the picture and labels it.
static void loop_pause_picture(Tigr *win)
{
    uint32_t *p = (uint32_t *)win->pix;
    // Divides each channel by 8 (0xFF becomes 0x1F). The mask drops the bits shifted in from the
    // neighbouring channel, and alpha is set back to opaque.
    for (int i = 0, n = win->w * win->h; i < n; i++) p[i] = ((p[i] >> 3) & 0x1F1F1F) | 0xFF000000u;
    TPixel colours[2] = {tigrRGBA(0, 0, 0, 255), tigrRGBA(255, 255, 255, 255)};
    font_mono = 1;
    font_print(win, (win->w - 96) / 2, win->h / 2, colours, "- P A U S E -");
}

// The ROM number, 0 to 3: bit 4 of 7FFD is the low bit, and bit 2 of 1FFD adds 2 unless bit 0
// (special paging) is set. 7FFD = 0x10 with 1FFD = 0x04 gives 3.
static int loop_rom_index(void) { return ((machine_7ffd >> 4) & 1) + (((machine_1ffd & 5) == 4) ? 2 : 0); }

static int loop_sfx_repeats(int voice, uint32_t *id)
{
    *id = sfx_voices[voice].id;
    return sfx_voices[voice].repeats;
}

// Asks the drive hooks first, then looks at where the program runs: +3DOS is ROM 2 of the +3, and
// TR-DOS is entered at 3D00-3DFF with ROM 1 paged in. Last, a read or seek sound still repeating
// on a voice counts as activity too.
static int loop_disk_busy(void)
{
    int pc = machine_cpu.pc;
    if (app_disk_active_hook && app_disk_active_hook()) return 1;
    if (app_beta_active_hook && app_beta_active_hook()) return 1;
    if (ZX == 300 && pc <= 0x3FFF && loop_rom_index() == 2) return 1;
    if (machine_pentagon && (pc >> 8) == 0x3D && loop_rom_index() == 1) return 1;
    for (int v = 0; v < 4; v++) {
        uint32_t id;
        if (loop_sfx_repeats(v, &id) && (id == SFX_READ || id == SFX_SEEK)) return 1;
    }
    return 0;
}

static void loop_gamepads(Tigr *win)
{
    // Catches changes from the menu's selector as well as those made further down in the previous
    // pass.
    if (joy_device != loop_seen_joy) {
        loop_seen_joy = joy_device;
        command_post(CMD_RJOY, NULL);
    }
    if (win->handle != loop_xinput_handle) {
        xinput_load();
        loop_xinput_handle = win->handle;
    }
    int count = 0;
    for (int i = 0; i < PAD_COUNT; i++) count += pad_masks[0][i] != 0;
    // The first pass only records the count, so pads present from the start leave joy_device as it
    // is.
    if (!loop_pads_taken) {
        loop_pads_taken = 1;
        loop_pads_seen = count;
        return;
    }
    if (count > loop_pads_seen) command_post(CMD_RJOY, NULL);
    // A lost pad posts nothing here; if joy_device changes, the comparison at the top posts RJOY
    // on the next pass.
    if (count != loop_pads_seen) {
        joy_device = count;
        loop_pads_seen = count;
    }
}

static void loop_close_key(Tigr *win)
{
    int buttons = 0;
    window_mouse(win, NULL, NULL, &buttons);
    int right = (buttons & 4) != 0;
    // Start counts only on the pass it goes down, and not while a joystick menu word is pending.
    int start = (pad_masks[0][0] & PAD_START) && !(pad_masks[1][0] & PAD_START) && app_command != CMD_JOY0 &&
                app_command != CMD_JOY1;
    if (!key_pressed(win, KEY_ESCAPE) && !start && !right) return;
    // One press closes one thing: the menu first, then the overlay. With neither, Escape or Start
    // asks for GAME, while the right button does nothing.
    if (menu_count > 0 && window_cursor(win, -1) != 2) {
        menu_clear(NULL);
    } else if (overlay_shown) {
        overlay_shown = 0;
        if (overlay_image) memset(overlay_image->pix, 0, (size_t)overlay_image->w * overlay_image->h * sizeof(TPixel));
    } else if (!right) {
        command_post(CMD_GAME, NULL);
    }
}

// Widens the border to the window's edges (ULAplus ultrawide).
static void loop_ultrawide(Tigr *win, int x0, int y0)
{
    if (ZX_ULAPLUS < 2 || win->w < APP_SCREEN_W + 2) return;
    for (int y = 0; y < APP_SCREEN_H; y++) {
        int wy = y0 + y;
        // y0 is negative when the window is lower than the canvas, so rows outside it are skipped.
        if (wy < 0 || wy >= win->h) continue;
        TPixel *row = win->pix + (size_t)wy * win->w;
        TPixel first = app_screen->pix[(size_t)y * APP_SCREEN_W];
        TPixel last = app_screen->pix[(size_t)y * APP_SCREEN_W + APP_SCREEN_W - 1];
        for (int x = 0; x < x0 && x < win->w; x++) row[x] = first;
        for (int x = x0 + APP_SCREEN_W; x < win->w; x++)
            if (x >= 0) row[x] = last;
    }
}

static void loop_browser(Tigr *win, int focused)
{
    if (!app_browser_frame_hook) return;
    // Null until the browser has a path to open.
    const char *r = app_browser_frame_hook(ZX_BROWSER);
    if (!r) return;
    browser_open = 0;
    int keep = app_keep_running(r, ZX_TITLE);
    // Shift asks for the other kind of machine: 128 when ZX is 48, 48 when ZX is 128 or 300. 0
    // leaves the choice open.
    int hint = focused && key_down(win, KEY_SHIFT) ? (ZX < 128 ? 128 : 48) : 0;
    load_resets = keep || text_find_nocase(r, ".pok") ? 0 : 1;
    if (!media_open(r, hint)) return;
    app_title(r);
    // When r is ZX_MEDIA itself the setting already holds it, and it must not be set from its own
    // string.
    if (r != ZX_MEDIA) settings_set_string(&ZX_MEDIA, r);
    window_state *ws = window_get(win);
    // Both tables are emptied so that keys used in the browser are not taken as input to the new
    // program.
    memset(ws->keys, 0, sizeof ws->keys);
    memset(ws->prev_keys, 0, sizeof ws->prev_keys);
}

static void loop_status(const app_tape_view *t)
{
    // Emptied first, so no old text stays when the overlay is off.
    app_status_text[0] = 0;
    if (!app_debug_overlay || browser_open) return;
    // Bit 3 of 7FFD selects which bank is displayed. Passes in which its 6912 bytes changed are
    // counted, and the count is shown once a second.
    int bank = (machine_7ffd & 8) ? 7 : 5;
    const uint8_t *screen = machine_ram + bank * MACHINE_BANK;
    if (memcmp(screen, loop_screen_copy, sizeof loop_screen_copy)) {
        loop_screen_changes++;
        memcpy(loop_screen_copy, screen, sizeof loop_screen_copy);
    }
    loop_screen_seconds += app_frame_dt;
    if (loop_screen_seconds >= 1.0f) {
        // Keeps the fraction: 1.02 seconds leaves 0.02 for the next count.
        loop_screen_seconds -= (float)(int)loop_screen_seconds;
        loop_screen_shown = loop_screen_changes;
        loop_screen_changes = 0;
    }
    char voices[8];
    for (int v = 0; v < 4; v++) {
        uint32_t id;
        int n = loop_sfx_repeats(v, &id);
        voices[v] = "0123456789abcdef"[n < 0 ? 0 : n > 15 ? 15 : n];
    }
    voices[4] = 0;
    char ear = !t->inserted ? ' ' : t->flash ? '+' : t->ear_high ? '-' : '+';
    char kind = t->flash ? 'U' : !t->kind ? ' ' : (char)(t->kind >= 'a' && t->kind <= 'z' ? t->kind - 32 : t->kind);
    int seconds = (int)app_tape_time;
    // The four digits after "mem" are the ROM, the displayed bank, 2 and the bank at C000: 7FFD =
    // 0x17 with 1FFD = 0 shows 1527. A "!" between the two port values means bit 5 has locked
    // paging.
    snprintf(app_status_text, sizeof app_status_text,
             "%02d/%5.2ffps%s%3d\f\f\f\fmem%s%d%d%d%d       %02X%c%02X %04X %s %c%c%d %dHz \n%dm%02ds ",
             loop_screen_shown, app_fps, app_runahead_level > 0 ? "!" : "", ZX, machine_rom_patches ? "!" : "",
             loop_rom_index(), bank, 2, machine_7ffd & 7, machine_7ffd, (machine_7ffd & 0x20) ? '!' : ' ',
             machine_1ffd, machine_cpu.pc, voices, ear, kind, t->playing, app_disk_busy ? 1 : app_loader_fe_rate(),
             seconds / 60, seconds % 60);
}

static void loop_dropped(Tigr *win)
{
    char **paths = window_dropped_files(win, NULL, NULL);
    for (int i = 0; paths && paths[i]; i++) {
        char *path = paths[i];
        // Line ends are cut from the path in place, before it is used as a file name.
        size_t n = strlen(path);
        while (n && (path[n - 1] == '\n' || path[n - 1] == '\r')) path[--n] = 0;
        // Tried as media first, then as a folder to scan. The alert appears only if the loader has
        // not already explained its refusal.
        if (media_open(path, 0)) {
            app_title(path);
            settings_set_string(&ZX_MEDIA, path);
        } else if (path_is_dir(path)) {
            command_post(CMD_SCAN, path);
        } else if (!media_refusal_explained()) {
            alert("Warning", tmp_format("cannot open '%s' file\n", path));
        }
    }
}

void app_frame(void)
{
    Tigr *win = app_window;

    // Present the previous picture (while unpaced, only the shown ones), take
    // the window's messages.
    window_update_present(win, app_present_due());
    int has_focus = window_has_focus(win);
    app_tape_view tape;
    // Read once before the machine runs, so the whole pass, status line included, works from the
    // same tape state.
    app_tape_read(&tape);

    // Focus and pause.
    int focused;
    if (app_embedded) {
        if (key_pressed(win, KEY_ESCAPE)) app_pause_toggle ^= 1;
        focused = !app_pause_toggle;
    } else {
        // A playing tape counts as focus, so loading goes on in the background.
        focused = win->handle && (has_focus || tape.playing);
    }
    app_unfocused_passes = focused ? 0 : app_unfocused_passes + 1;
    if ((app_embedded || ZX_PAUSE) && app_unfocused_passes) {
        // The picture is dimmed just once, as a second time would darken it further. Later passes
        // sleep half a second each.
        if (app_unfocused_passes == 1)
            loop_pause_picture(win);
        else
            usleep(500 * 1000);
        app_pace_reset();
        return;
    }

    // Shader inputs of the next present.
    float bloom = ZX_BLOOM / 100.0f;
    // app_screen_origin holds the canvas corner negated, so negating it again gives the corner's
    // place in the window as the previous pass left it.
    window_set_fx_params(win, (float)(machine_tstates / 3494400.0), (float)-app_screen_origin.x,
                         (float)-app_screen_origin.y, 0);
    // A ZX_BLOOM of 50 gives 1.25, and 0 gives 1.
    window_set_fx_params2(win, 1 + bloom * bloom, ZX_BLUR / 100.0f, 0, 0);
    window_clear_rgba[0] = window_clear_rgba[1] = window_clear_rgba[2] = 0;
    window_clear_rgba[3] = 1;

    // Typed text, the pointer, the input mapping.
    memset(app_typed, 0, sizeof app_typed);
    // Uses has_focus, not focused, which a playing tape can also set. Reading stops at the first
    // 0, so the unused entries stay 0.
    for (int i = 0; i < APP_TYPED && has_focus; i++)
        if (!(app_typed[i] = (int)window_read_char(win))) break;
    ui_mouse_update();
    if (app_input_update_hook) app_input_update_hook();
    // Must follow the input hook, or keys mapped there would stay pressed in the machine behind
    // the overlay.
    if (overlay_shown) app_keyboard_release();

    // Gamepads and the close key.
    loop_gamepads(win);
    loop_close_key(win);

    // Disk activity and fast-forward.
    app_disk_busy = loop_disk_busy();
    int right_shift = has_focus && key_down(win, KEY_RSHIFT);
    app_fast_inputs fi;
    fi.max_speed = app_max_speed;
    fi.embedded = app_embedded;
    fi.focused = has_focus;
    fi.right_shift = right_shift;
    fi.pulse_records = tape.pulse_records;
    fi.at_stop = tape.kind == 'o';
    fi.flash = tape.flash;
    fi.fast_tape = ZX_FASTTAPE;
    fi.tape_playing = tape.playing;
    fi.pc = machine_cpu.pc;
    fi.fe_rate = app_loader_fe_rate();
    fi.disk_busy = app_disk_busy;
    fi.browser = browser_open;
    int fast = app_fast_forward(&fi);
    // Run-ahead is switched off during fast-forward.
    app_runahead_level = fast ? 0 : ZX_RUNAHEAD;

    // ROM patches.
    app_turbo_rom();
    if (kl_pending && !machine_pentagon) patch_kl_rom(machine_cpu.pc);

    // Flash phase, then the machine: while unpaced it draws only the frames
    // shown, at most one per display refresh.
    app_flash_tick(fast);
    int paced = browser_open || (!fast && ZX_FPSMUL != 0 && !app_max_speed && !right_shift);
    // A video being recorded takes every frame's picture.
    int recording = app_video_recording_hook && app_video_recording_hook();
    // Recording makes every frame shown but leaves the pacing as it is.
    int shown = app_frame_shown(paced || recording, time_ns());
    app_emulate_shown(app_runahead_level, !browser_open, shown);

    // The canvas, centred in the window (a picture that is not shown is not
    // put together).
    if (shown) tigrClear(win, tigrRGBA(0, 0, 0, 255));
    if (ui_layer) {
        if (overlay_shown || browser_open)
            tigrClear(ui_layer, tigr_from_u32(0x80000000u));
        else
            bitmap_clear_dirty(ui_layer);   // only what was drawn last pass
    }
    // The layers follow the window bitmap's size: any change rebuilds them
    // (the canvas origin alone misses every other one-pixel change).
    if (win->w != loop_prev_w || win->h != loop_prev_h) {
        loop_prev_w = win->w;
        loop_prev_h = win->h;
        if (app_ui_layers_create_hook) app_ui_layers_create_hook();
    }
    int x0 = (win->w - APP_SCREEN_W) / 2, y0 = (win->h - APP_SCREEN_H) / 2;
    if (shown) {
        tigrBlit(win, app_screen, x0, y0, 0, 0, APP_SCREEN_W, APP_SCREEN_H);
        loop_ultrawide(win, x0, y0);
    }
    // Stored negated: a canvas starting 20 pixels in gives -20. The next pass hands it to the
    // shader.
    app_screen_origin.x = -x0;
    app_screen_origin.y = -y0;

    // The game browser.
    loop_browser(win, has_focus);

    // Pacing.
    paced = browser_open || (!fast && ZX_FPSMUL != 0 && !app_max_speed && !right_shift);
    window_timer_resolution(1);
    app_pace(paced, browser_open);
    window_timer_resolution(0);

    // Embedded games run the emulation half only.
    if (app_embedded) return;

    // Frame rate, tape time, status line.
    loop_fps_passes++;
    loop_fps_seconds += app_frame_dt;
    if (loop_fps_seconds >= 1.0) {
        // 51 passes in 1.02 seconds give 50.
        app_fps = (float)(loop_fps_passes / loop_fps_seconds);
        loop_fps_passes = 0;
        loop_fps_seconds = 0;
    }
    if (tape.playing) app_tape_time += app_frame_dt;
    loop_status(&tape);

    // Cursor, palette strip, UI, capture.
    if (!browser_open) window_cursor(win, ZX_MOUSE == 2 ? 4 : 1);
    if (ZX_PALETTE_PREVIEW && app_palette_preview_hook) app_palette_preview_hook();
    if (app_ui_compose_hook) app_ui_compose_hook(app_status_text);
    // Runs after the compose hook, so a capture of the window includes the user interface;
    // otherwise the bare canvas is taken.
    if (app_capture_update_hook) app_capture_update_hook(app_capture_ui ? win : app_screen);

    // Dropped files; the command line and the date check once.
    loop_dropped(win);
    if (!loop_first_done) {
        loop_first_done = 1;
        if (app_command_line_hook) app_command_line_hook();
        time_t now = time(NULL);
        struct tm local;
        // tm_mon counts from 0, so this is 1 February.
        if (localtime_r(&now, &local) && local.tm_mon == 1 && local.tm_mday == 1) app_text_mirror = 1;
    }

    // The pending command.
    if (app_dispatch_hook) app_dispatch_hook();
}
