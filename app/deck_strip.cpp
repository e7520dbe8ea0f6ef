// The strip of saved states, the tape counter and the tape bar (see deck_strip.h).
#include "app/deck_strip.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/display.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/input.h"
#include "host/label.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "media/tape.h"

enum { STRIP_SLOTS = 10, THUMB_W = 64, THUMB_H = 48 };
static const float THUMB_HF = 48.0f;
// Colours are packed with alpha in the top byte, then blue, green and red, so 0xFFE0FFFF is full
// red and green with slightly less blue.
static const uint32_t PALE_YELLOW = 0xFFE0FFFFu, OPAQUE_BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu;

static float mouse_wheel(void)
{
    if (!app_window) return 0;
    mouse_state m;
    memset(&m, 0, sizeof m);
    return mouse_read(&m)->wheel;
}

float (*deck_wheel_read)(void) = mouse_wheel;

// Strip.
static Tigr *thumbs[STRIP_SLOTS];
static float strip_fold = 0.8f;
static int strip_saves;
// The left button as the strip last saw it; a click is the change from up to down.
static int strip_prev_left;
// Counter.
static int counter_countdown, counter_target;
// Bar.
static float bar_level;
static int bar_seen, bar_held;

// The thumbnail bitmaps, the saved machine states and tape_deck.counter_shown are left alone; only
// the variables of this section go back to their starting values.
void deck_strip_reset(void)
{
    strip_fold = 0.8f;
    strip_saves = 0;
    strip_prev_left = 0;
    counter_countdown = counter_target = 0;
    bar_level = 0;
    bar_seen = bar_held = 0;
}

float deck_strip_fold(void) { return strip_fold; }
int deck_strip_saves(void) { return strip_saves; }
Tigr *deck_strip_thumbnail(int k) { return k >= 0 && k < STRIP_SLOTS ? thumbs[k] : NULL; }

// A pixel written as it is, only inside the bitmap (recorded as drawn unless
// it is cleared).
static inline void put(Tigr *bmp, int x, int y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= bmp->w || y >= bmp->h) return;
    ((uint32_t *)bmp->pix)[(size_t)y * bmp->w + x] = colour;
    if (colour) bitmap_dirty_rect(bmp, x, y, 1, 1);
}

// Reading outside the bitmap gives 0, which matches no drawn colour, so callers need no bounds
// test.
static inline uint32_t get(const Tigr *bmp, int x, int y)
{
    if (x < 0 || y < 0 || x >= bmp->w || y >= bmp->h) return 0;
    return ((const uint32_t *)bmp->pix)[(size_t)y * bmp->w + x];
}

// --- the strip ---------------------------------------------------------------

// Slot 0's picture: the shown screen at a quarter of its size (every fourth
// line, two pixels of each byte).
static void thumb_render_live(Tigr *thumb)
{
    // Bit 3 of machine_7ffd selects which of banks 7 and 5 is on display.
    const uint8_t *screen = machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
    uint32_t *out = (uint32_t *)thumb->pix;
    for (int n = 0; n < THUMB_H; n++) {
        int y = 4 * n;
        // Screen lines are interleaved: bits 6-7 of y pick the third, bits 0-2 the pixel line,
        // bits 3-5 the character row. For y = 100 that is 0x800 + 0x400 + 0x80 = 0xC80.
        const uint8_t *line = screen + (((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2));
        // Two thumbnail rows cover one 8-line character row, hence n / 2.
        const uint8_t *attrs = screen + 0x1800 + (n / 2) * 32;
        for (int c = 0; c < 32; c++) {
            uint8_t p = line[c], a = attrs[c];
            // Inverting the pixels swaps ink and paper, which is how a flashing cell looks in its
            // second phase.
            if ((a & 0x80) && app_flash_phase) p = (uint8_t)~p;
            int bright = (a & 0x40) ? 8 : 0;
            uint32_t ink = tigr_to_u32(palette_live[(a & 7) + bright]);
            uint32_t paper = tigr_to_u32(palette_live[((a >> 3) & 7) + bright]);
            // Bits 7 and 3 are the first and fifth pixels of the byte, so 32 bytes give the 64
            // columns.
            out[n * THUMB_W + 2 * c] = (p & 0x80) ? ink : paper;
            out[n * THUMB_W + 2 * c + 1] = (p & 0x08) ? ink : paper;
        }
    }
}

static int strip_ready(void)
{
    // Bitmaps are made on first use and kept. If one cannot be created the strip is skipped this
    // frame, and the next call goes on from those already made.
    for (int k = 0; k < STRIP_SLOTS; k++)
        if (!thumbs[k] && !(thumbs[k] = tigrBitmap(THUMB_W, THUMB_H))) return 0;
    return 1;
}

// Saves into slot 0 and shifts every saved state and its picture one place
// down the strip: the new save is slot 1 (and still slot 0), the oldest is gone.
static void strip_save(void)
{
    strip_saves++;
    machine_slot_save(0);
    sfx_play(SFX_CAM, 1);
    // Working downwards moves each state before it is overwritten: 8 to 9, 7 to 8, and finally 0
    // to 1. Upwards, slot 0 would be copied into every place.
    for (int k = STRIP_SLOTS - 1; k >= 1; k--) {
        // A failed state copy skips its picture too, so a thumbnail stays paired with its slot.
        if (!machine_slot_copy(k, k - 1)) continue;
        memcpy(thumbs[k]->pix, thumbs[k - 1]->pix, sizeof(TPixel) * THUMB_W * THUMB_H);
    }
}

static void strip_load(int k)
{
    int before = machine_model_code();
    if (!machine_slot_load(k)) return;
    // A state of another machine: the title names the model running now.
    if (machine_model_code() != before) app_title(ZX_TITLE);
}

void deck_strip_update(void)
{
    Tigr *layer = ui_layer;
    if (!layer) return;
    const int x = ui.x, y = ui.y;
    if (x + 10 >= layer->w || !strip_ready()) return;
    const int mx = ui.mouse_x, my = ui.mouse_y;
    int hovered = -1;
    // Drawing runs from the last slot to the first, so nearer slots cover later ones, and the
    // lowest slot under the pointer ends up in hovered. At fold 0.8 slots are 38.4 pixels apart;
    // 40 pixels down, slots 0 and 1 both match and slot 0, the visible one, wins.
    for (int k = STRIP_SLOTS - 1; k >= 0; k--) {
        if (k > 0 && !machine_slots[k].model) continue;
        float yk = (float)y + (float)k * THUMB_HF * strip_fold;
        int over = mx >= x && mx < x + THUMB_W && my >= yk && my < yk + THUMB_HF;
        if (over) hovered = k;
        Tigr *thumb = thumbs[k];
        // Slot 0 carries the live picture only under the pointer. strip_save depends on this: a
        // click there comes after the rendering in the same frame, and those pixels are copied to
        // slot 1.
        if (k == 0) {
            if (over)
                thumb_render_live(thumb);
            else
                fill_u32((uint32_t *)thumb->pix, OPAQUE_BLACK, THUMB_W * THUMB_H);
        }
        tigrRect(thumb, 0, 0, THUMB_W, THUMB_H, tigr_from_u32(PALE_YELLOW));
        const uint32_t grey = 0xFF808080u;
        put(thumb, 0, 0, grey);
        put(thumb, THUMB_W - 1, 0, grey);
        put(thumb, 0, THUMB_H - 1, grey);
        put(thumb, THUMB_W - 1, THUMB_H - 1, grey);
        tigrBlit(layer, thumb, x, (int)yk, 0, 0, THUMB_W, THUMB_H);
        if (k == 0)
            tigrPrint(layer, tfont, x + 29, (int)(yk + 20), tigr_from_u32(PALE_YELLOW), "+");
        else
            tigrPrint(layer, tfont, x + 29, (int)(yk + 20), tigr_from_u32(PALE_YELLOW), "%d", strip_saves - k + 1);
    }
    if (hovered >= 0) {
        float wheel = deck_wheel_read ? deck_wheel_read() : 0;
        // Repeated steps approach a fold of 1 one way and 0.1 the other, without passing them.
        // From 0.8 one step gives 0.81 or 0.765.
        if (wheel > 0.01f) strip_fold = strip_fold * 0.95f + 0.05f;
        else if (wheel < -0.01f) strip_fold = strip_fold * 0.95f + 0.005f;
        if (hovered > 0) {
            char tip[96];
            // Slot 1 bears the newest number: after 12 saves it shows 12 and slot 3 shows 10.
            snprintf(tip, sizeof tip, "- Quickload %d -\n(Mouse w\fheel collapses deck)", strip_saves - hovered + 1);
            ui_tooltip(tip);
        } else {
            ui_tooltip("- Quicksave -\n(Mouse w\fheel collapses deck)");
        }
        ui_host.cursor(2);
    }
    int pressed = ui.left && !strip_prev_left;
    // Stored before the return below, so a button pressed beside the strip and dragged onto it
    // does not count as a click.
    strip_prev_left = ui.left;
    if (!pressed || hovered < 0) return;
    if (hovered == 0)
        strip_save();
    else
        strip_load(hovered);
}

// --- the tape counter ----------------------------------------------------------

enum { COUNTER_SPAN = 24 };
static const double COUNTER_UNIT = 2887.5;       // pulse records per counter unit
static const double COUNTER_ROLL_IN = 1923.075;  // 999 to 000 after a click

void deck_counter_reading(double records, int digits[3], int rolls[3])
{
    double v = fmod(records / COUNTER_UNIT, 1000.0);
    // fmod keeps the sign of its input, so readings before the origin wrap round: -1 becomes 999.
    // Adding 1000 to a tiny negative value can round to 1000 itself, which the next line turns
    // into 0.
    if (v < 0) v += 1000.0;
    if (v >= 1000.0) v = 0;
    int n = (int)v;
    int tenths = (int)(v * 10) % 10;
    int roll = (int)(tenths / 9.0 * 7);
    digits[0] = n / 100 % 10;
    digits[1] = n / 10 % 10;
    digits[2] = n % 10;
    rolls[2] = roll;
    // A column rolls only while every column to its right shows 9. At 576057 records the value is
    // about 199.5, so the digits are 1, 9, 9 and all three roll by 3 pixels.
    rolls[1] = digits[2] == 9 ? roll : 0;
    rolls[0] = digits[2] == 9 && digits[1] == 9 ? roll : 0;
}

static void deck_counter(Tigr *layer)
{
    const int W = layer->w, H = layer->h;
    const int base = 13 * H / 14, x0 = (int)(W / 2 - 13.5);
    // Stop/play button.
    ui_at(layer, x0 - 16, base);
    int playing = tape_is_playing();
    if (ui_label(NULL, playing ? "\u25A0" : "\x14") && ui.click) command_post(command_word(playing ? "STOP" : "PLAY"), NULL);

    // The shown origin eases towards a clicked target.
    if (counter_countdown > 0) {
        int was = counter_countdown--;
        // Each frame halves the distance. Truncation to int can leave the value one short of the
        // target for good, so the last of the 50 steps assigns it exactly.
        tape_deck.counter_shown =
            was == 1 ? counter_target : (int)(counter_target * 0.5 + tape_deck.counter_shown * 0.5);
    }
    int digits[3], rolls[3];
    deck_counter_reading((double)tape_deck.index - tape_deck.counter_shown, digits, rolls);
    char text[8];
    for (int c = 0; c < 3; c++) {
        int cx = x0 + 8 * c;
        // The next digit, with 9 followed by 0, is drawn 8 pixels below the current one, and both
        // move up by the roll.
        snprintf(text, sizeof text, "%d\f", (digits[c] + 1) % 10);
        ui.x = cx;
        ui.y = base + 8 - rolls[c];
        label_highlight = 0;
        ui_label(NULL, text);
        snprintf(text, sizeof text, "%d\f", digits[c]);
        ui.x = cx;
        ui.y = base - rolls[c];
        label_highlight = 0;
        ui_label(NULL, text);
    }
    // An 8-pixel window through which the digits scroll.
    for (int x = x0; x < x0 + COUNTER_SPAN; x++)
        for (int r = 0; r < 8; r++) {
            // Clearing the 8 rows above and below cuts off whatever the digits drew outside the
            // window.
            put(layer, x, base - 8 + r, 0);
            put(layer, x, base + 8 + r, 0);
        }
    for (int x = x0; x < x0 + COUNTER_SPAN; x++)
        if (get(layer, x, base + 7) == PALE_YELLOW) put(layer, x + 1, base + 8, OPAQUE_BLACK);

    // A click sets the origin so that the counter rolls over to 000.
    int mx = ui.mouse_x, my = ui.mouse_y;
    if (mx >= x0 && mx < x0 + COUNTER_SPAN && my >= base && my < base + 8) {
        ui_host.cursor(2);
        for (int x = x0; x < x0 + COUNTER_SPAN; x++) {
            put(layer, x, base + 8, PALE_YELLOW);
            put(layer, x + 1, base + 9, OPAQUE_BLACK);
        }
        if (ui.left) {
            // The new origin lies 1923 records ahead of the tape, about two thirds of a unit, so
            // the counter settles near 999.33 and then rolls over to 000. Holding the button
            // renews the target every frame.
            counter_target = (int)(tape_deck.index + COUNTER_ROLL_IN);
            counter_countdown = 50;
        }
    }
}

// --- the tape bar ------------------------------------------------------------------

static void deck_bar(Tigr *layer, int present)
{
    const int W = layer->w, H = layer->h;
    const int mx = ui.mouse_x, my = ui.mouse_y;
    // The sensitive band starts 8 rows above the bottom edge, but only 6 in the right sixth of the
    // width, and reaches past the edge.
    int in_band = my >= (mx >= 5 * W / 6 ? H - 6 : H - 8) && my < H + 11;
    int trigger = 0;
    if (!browser_open && !overlay_shown && present)
        trigger = in_band || (tape_progress() <= 1 && tape_deck.playing) ? 1 : 0;
    // The first frame takes the level straight from the trigger; later frames ease a quarter of
    // the way, 0 to 0.25 to 0.4375.
    if (!bar_seen) {
        bar_seen = 1;
        bar_level = (float)trigger;
    } else {
        bar_level = bar_level * 0.75f + trigger * 0.25f;
    }
    if (bar_level <= 0.01f) return;

    // Level 0 puts y 7 rows below the bottom edge and level 1 puts it 7 rows above.
    int y = (int)(H - (14 * (bar_level < 1 ? bar_level : 1) - 7));
    if (ZX_CRT && y > H / 2) y -= 2;
    int px = (int)(tape_progress() * W);
    for (int dx = -2; dx <= 2; dx++) put(layer, px + dx, y + 1, WHITE);
    for (int dx = -1; dx <= 1; dx++) put(layer, px + dx, y + 2, WHITE);
    put(layer, px, y + 3, WHITE);

    // The row is written without put, so its bounds are tested here. Unless the CRT setting lifts
    // the bar, y reaches H - 7 only above level 13/14, so the row appears when the slide is almost
    // done.
    if (y <= H - 7 && y + 6 >= 0 && y + 6 < H) {
        uint32_t *row = (uint32_t *)layer->pix + (size_t)(y + 6) * W;
        bitmap_dirty_rect(layer, 0, y + 6, W, 1);
        int high = my <= H - 5;
        for (int x = 0; x < W; x++) {
            // x stays below W, so the index stays within 0..999: at W = 320 the last column reads
            // entry 996.
            int m = tape_deck.progress[(long long)x * 1000 / W];
            uint32_t c;
            // With the pointer in the lowest rows the played part is not painted solid, so the
            // block pattern shows along the whole tape. Odd values light every second column, even
            // non-zero ones six columns in eight.
            if (m == 0)
                c = x <= px && high ? WHITE : 0;
            else if (x < px && high)
                c = WHITE;
            else
                c = ((m & 1) ? (x & 1) : (x & 5)) ? WHITE : 0;
            row[x] = c;
        }
    }

    // Seeking: a held button puts the tape under the pointer; letting go plays.
    if (in_band && mx >= 0 && mx < W) {
        ui_host.cursor(2);
        if (ui.buttons && !tape_flash_mode()) tape_seek_fraction((double)mx / W);
        // Play is posted on the first frame without a button after one that held it, so the tape
        // restarts where the seek left it.
        if (!ui.buttons && bar_held) command_post(command_word("PLAY"), NULL);
        bar_held = ui.buttons != 0;
    }
}

void deck_tape_update(void)
{
    Tigr *layer = ui_layer;
    if (!layer || layer->w <= 0 || layer->h <= 0) return;
    int present = tape_inserted();
    if (ZX_TAPECOUNTER && !browser_open && !overlay_shown && present && tape_progress() <= 1 && tape_deck.playing)
        deck_counter(layer);
    // The bar is updated even without a tape, so that its level can ease back down.
    deck_bar(layer, present);
}
