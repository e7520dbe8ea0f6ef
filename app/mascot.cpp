// The screen mascot (see mascot.h).
#include "app/mascot.h"

#include <math.h>
#include <string.h>

#include "app/fnkeys.h"
#include "app/frame.h"
#include "host/font.h"
#include "host/input.h"
#include "host/settings_vars.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/patches.h"
#include "machine/z80.h"
#include "media/tape.h"

enum { MASCOT_KEY_LEFT = 1, MASCOT_KEY_RIGHT = 2, MASCOT_KEY_UP = 4, MASCOT_KEY_DOWN = 8, MASCOT_KEY_FIRE = 16 };
enum { MASCOT_SAMPLES = 8 };

// The pixel the mascot may stand on while a tape loads: the UI's own ink.
static const uint32_t MASCOT_UI_INK = 0xFFE0FFFFu;

static struct {
    float x, y;                  // y is the row of its feet
    float ground, speed;
    int airborne, crouching, walking, looking_up, facing_left;
    int dragging, grab_x, grab_y;
    int keys;                    // key bits of the previous step
    uint32_t samples[MASCOT_SAMPLES];   // colours it drops through (0 = empty)
    int key_wait;                // grows while the ROM waits for a key
    int started;
} mascot;

static int mascot_keys(void)
{
    int k = 0;
    if (key_history[0][KEY_LEFT]) k |= MASCOT_KEY_LEFT;
    if (key_history[0][KEY_RIGHT]) k |= MASCOT_KEY_RIGHT;
    if (key_history[0][KEY_UP]) k |= MASCOT_KEY_UP;
    if (key_history[0][KEY_DOWN]) k |= MASCOT_KEY_DOWN;
    if (key_history[0][KEY_TAB]) k |= MASCOT_KEY_FIRE;
    return k;
}

// A window pixel; 0 (an empty sample, and background in the search) outside it.
static uint32_t mascot_pixel(const Tigr *win, int x, int y)
{
    if (x < 0 || y < 0 || x >= win->w || y >= win->h) return 0;
    return tigr_to_u32(win->pix[(size_t)y * win->w + x]);
}

static int mascot_near(uint32_t a, uint32_t b)
{
    int dr = (int)(a & 255) - (int)(b & 255);
    int dg = (int)((a >> 8) & 255) - (int)((b >> 8) & 255);
    int db = (int)((a >> 16) & 255) - (int)((b >> 16) & 255);
    return dr * dr + dg * dg + db * db <= 1600;
}

// The colours that count as background: the border's, the paper of the
// BASIC system variable ATTR_P while the ROM waits for keys, and the colours
// the mascot is dropping through. n of them into refs.
static int mascot_references(uint32_t refs[2 + MASCOT_SAMPLES])
{
    int n = 0;
    uint32_t border = tigr_to_u32(palette_live[machine_border & 7]);
    if (border) refs[n++] = border;
    if (mascot.key_wait) {
        uint8_t attr = machine_read_page[0x5C8D >> 14][0x5C8D & 0x3FFF];
        uint32_t paper = tigr_to_u32(palette_live[((attr >> 3) & 7) + ((attr & 0x40) ? 8 : 0)]);
        if (paper) refs[n++] = paper;
    }
    for (int i = 0; i < MASCOT_SAMPLES; i++)
        if (mascot.samples[i]) refs[n++] = mascot.samples[i];
    return n;
}

static int mascot_loading(void)
{
    if (!tape_is_playing()) return 0;
    int started = tape_flash_mode() ? tape_deck.tap_cursor > tape_deck.tap_begin : tape_deck.count != 0;
    return started && app_loader_fe_rate() >= 201;
}

// The row the mascot comes to rest on below it; the pixel found there (0 for none).
static uint32_t mascot_ground_search(const Tigr *win, float L)
{
    if (machine_cpu.pc <= 0x3FFF && machine_rom_waits_key())
        mascot.key_wait++;
    else
        mascot.key_wait = (int)(mascot.key_wait * 0.95);
    if (mascot.y >= L) return 0;
    uint32_t refs[2 + MASCOT_SAMPLES];
    int n = mascot_references(refs);
    int x = (int)mascot.x, last = (int)L - 1;
    int row = (int)mascot.y;
    for (; row <= last; row++) {
        // Rows above the window are all background.
        if (row < 0) continue;
        for (int c = x - 4; c <= x + 3; c++) {
            if (c < 0 || c >= win->w || row >= win->h) continue;
            uint32_t p = mascot_pixel(win, c, row);
            int background = 0;
            for (int i = 0; i < n && !background; i++) background = mascot_near(p, refs[i]);
            if (!background) {
                mascot.ground = (float)row;
                return p;
            }
        }
    }
    mascot.ground = (float)last;
    return 0;
}

static void mascot_drag(const mouse_state *m)
{
    if (!mascot.dragging && m->left && fabsf(m->x - mascot.x) < 8 && fabsf(m->y - mascot.y + 8) < 8) {
        mascot.dragging = 1;
        mascot.grab_x = (int)(m->x - mascot.x);
        mascot.grab_y = (int)(m->y - mascot.y);
    }
    if (!mascot.dragging) return;
    if (!m->left) {
        mascot.dragging = 0;
        return;
    }
    mouse_cursor(2);
    float nx = (float)(m->x - mascot.grab_x);
    if (nx != mascot.x) mascot.facing_left = nx < mascot.x;
    mascot.x = nx;
    mascot.y = (float)(m->y - mascot.grab_y);
    mascot.crouching = 1;
    mascot.speed = 0;
    mascot.airborne = 0;
}

// The figure, and above it the labels of the bound keys that are held.
static void mascot_draw(Tigr *win, int pads)
{
    uint32_t glyph;
    if (mascot.crouching) glyph = 0xE007;
    else if (mascot.airborne) glyph = mascot.speed < 0 ? 0xE009 : 0xE008;
    else if (mascot.walking) glyph = 0xE003 + ((int)(mascot.x / 6) % 4);
    else glyph = mascot.looking_up ? 0xE002 : 0xE001;
    char text[8];
    // The glyphs are all U+E000 .. U+E00F: three bytes of UTF-8.
    text[0] = (char)0xEE;
    text[1] = (char)(0x80 | ((glyph >> 6) & 0x3F));
    text[2] = (char)(0x80 | (glyph & 0x3F));
    text[3] = 0;
    int x = (int)mascot.x, y = (int)mascot.y;
    font_mirror = mascot.facing_left;
    font_print(win, (int)(mascot.x - 4), (int)(mascot.y - 8), ui.colours, text);

    const char *const *labels = input_key_labels();
    const int *row = ZX_GAMEPAD[pads < SETTINGS_DEVICES ? pads : SETTINGS_DEVICES - 1];
    uint8_t shown[256];
    memset(shown, 0, sizeof shown);
    int k = 0;
    for (int s = 0; s < SETTINGS_PAD_SLOTS; s++) {
        int code = row[s];
        if (code <= 0 || code > 255 || shown[code] || !key_history[0][code]) continue;
        shown[code] = 1;
        if (!labels[code]) continue;
        font_print(win, x + 4 + 8 * k, y - 16, ui.colours, labels[code]);
        k++;
    }
}

void mascot_update(Tigr *win)
{
    // While the passes run unpaced only some pictures are put together; in
    // the others the window still holds an older one, with the mascot's own
    // earlier figures on it. It steps with the pictures shown.
    if (!win || win->w <= 0 || win->h <= 0 || !app_frame_is_shown()) return;
    const int W = win->w, H = win->h;
    // The pads were opened again for this window by the main loop already.
    int pads = 0;
    for (int i = 0; i < PAD_COUNT; i++) pads += pad_masks[0][i] != 0;
    int keys = mascot_keys();
    float L = (float)(H - 2 * ZX_CRT);
    if (!mascot.started) {
        mascot.started = 1;
        mascot.x = (float)(W / 4);
        mascot.y = -10;
        mascot.ground = L;
    }
    mascot.walking = mascot.crouching = 0;

    mouse_state m;
    mouse_read(&m);
    mascot_drag(&m);

    mascot.looking_up = (keys & MASCOT_KEY_UP) != 0;
    if (keys & MASCOT_KEY_DOWN) mascot.crouching = 1;
    if (!mascot.crouching) {
        if (keys & MASCOT_KEY_LEFT) {
            mascot.x -= 2;
            mascot.walking = 1;
            mascot.facing_left = 1;
        }
        if (keys & MASCOT_KEY_RIGHT) {
            mascot.x += 2;
            mascot.walking = 1;
            mascot.facing_left = 0;
        }
    }

    int fire = (keys & MASCOT_KEY_FIRE) && !(mascot.keys & MASCOT_KEY_FIRE);
    mascot.keys = keys;
    if (fire && !mascot.airborne && mascot.y >= mascot.ground) {
        memset(mascot.samples, 0, sizeof mascot.samples);
        if (mascot.crouching) {
            // Drop through: the colours under its feet stop being a floor.
            for (int i = 0; i < MASCOT_SAMPLES; i++)
                mascot.samples[i] = mascot_pixel(win, (int)mascot.x - 4 + i, (int)mascot.y);
        } else {
            mascot.airborne = 1;
            mascot.speed = -6;
        }
    }

    if (mascot.airborne) {
        mascot.speed += 0.25f;
        mascot.y += mascot.speed;
        if (mascot.y >= mascot.ground) {
            mascot.y = mascot.ground;
            mascot.speed = 0;
            mascot.airborne = 0;
        }
    }

    if (browser_open) {
        mascot.ground = L;
        mascot.airborne = mascot.y != L;
    } else if (!(mascot.airborne && mascot.speed < 0)) {
        uint32_t found = mascot_ground_search(win, L);
        if (mascot_loading() && found != MASCOT_UI_INK) {
            // The loading stripes of the border are no floor.
            if (mascot.y >= H - 55) mascot.ground = L;
            if (mascot.y < 55) mascot.ground = 55;
            if (mascot.x < 64 || mascot.x >= W - 64) mascot.ground = L;
        }
        if (mascot.ground > mascot.y)
            mascot.airborne = 1;
        else
            memset(mascot.samples, 0, sizeof mascot.samples);
    }

    mascot.x = fmodf((float)W + fmodf(mascot.x, (float)W), (float)W);
    if (!(mascot.y >= 0)) mascot.y = 0;
    if (mascot.y > H) mascot.y = (float)H;
    mascot_draw(win, pads);
}
