// The menu toolkit.
#include "host/menu.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/text.h"

// Keeps one menu as a global array of rows and, once per frame, draws it, handles the pointer and
// acts on a choice. The menu_add functions build on menu_add, which copies the strings; menu_clear
// frees them and starts again. menu_run lays the rows out, draws each through ui_label or
// menu_slider, and remembers a click until the loop is over. It then closes the menu unless the
// row stays open, calls the callback and posts the command. Rows hold pointers to the caller's
// bound integers, so those must outlive the menu.
menu_item menu_items[MENU_CAPACITY];
int menu_count = 0;

// Grows towards 1 by 15% of the remainder per frame: after a reset to 0 it goes 0.15, 0.2775,
// 0.386. Drives the panel height and the opacity.
static float menu_fade = 1.0f;
// Frame counter from 0 to 49; the blink changes phase at 25.
static int menu_blink = 0;
// Index of the slider that holds the drag, or -1. It stays set when the pointer leaves the row,
// until the button is released.
static int menu_dragged = -1;
static char menu_choice_label[128];

static const uint32_t MENU_PALE_YELLOW = 0xFFE0FFFFu;
static const uint32_t MENU_CYAN = 0xFFFFFF00u;

// --- formatting -----------------------------------------------------------

void menu_format(char *out, int size, const char *format, int argument)
{
    // Row texts are format strings, but the conversions are checked here before snprintf sees one.
    // Each accepted conversion gets the same argument, so "%d/%d" with 3 gives "3/3". Output is
    // cut to size - 1 bytes and terminated.
    if (!out || size <= 0) return;
    int n = 0;
    const char *p = format ? format : "";
    while (*p && n < size - 1) {
        if (*p != '%') {
            out[n++] = *p++;
            continue;
        }
        if (p[1] == '%') {
            out[n++] = '%';
            p += 2;
            continue;
        }
        // one conversion that takes an int: flags, width, precision, h or hh, diouxXc;
        // width and precision of two digits at most, so a row cannot ask for
        // millions of padding characters
        const char *q = p + 1;
        while (*q && strchr("-+ #0", *q)) q++;
        const char *digits = q;
        while (*q >= '0' && *q <= '9') q++;
        // Flags were skipped first, so "%05d" has the one-digit width 5, while "%100d" counts as
        // too wide and is shown as written.
        int wide = q - digits > 2;
        if (*q == '.') {
            q++;
            digits = q;
            while (*q >= '0' && *q <= '9') q++;
            wide |= q - digits > 2;
        }
        while (*q == 'h') q++;
        // The test for *q comes first because strchr also finds the terminating zero. Flags may
        // repeat without limit, so the length test is what keeps the copy, at most 24 bytes,
        // inside spec.
        if (*q && strchr("diouxXc", *q) && q - p < 24 && !wide) {
            char spec[32], piece[64];
            memcpy(spec, p, (size_t)(q - p + 1));
            spec[q - p + 1] = 0;
            int len = snprintf(piece, sizeof piece, spec, argument);
            // snprintf returns the length it wanted, not what it wrote: "%99d" returns 99 although
            // piece holds 63 characters.
            if (len > (int)sizeof piece - 1) len = (int)sizeof piece - 1;
            for (int i = 0; i < len && n < size - 1; i++) out[n++] = piece[i];
            p = q + 1;
        } else {
            out[n++] = *p++;   // not a conversion this menu honours: shown as written
        }
    }
    out[n] = 0;
}

char *menu_escape(const char *text)
{
    if (!text) text = "";
    size_t extra = 0;
    for (const char *p = text; *p; p++) extra += *p == '%';
    size_t n = strlen(text) + extra;
    // Padding an empty string to n characters asks tmp_format for room for the escaped text: "50%
    // off" grows from 7 to 8. The result is temporary, and menu_add copies it.
    char *out = tmp_format("%*s", (int)n, "");
    char *w = out;
    for (const char *p = text; *p; p++) {
        *w++ = *p;
        if (*p == '%') *w++ = '%';
    }
    *w = 0;
    return out;
}

// --- rows -----------------------------------------------------------------

static char *menu_strdup(const char *s)
{
    if (!s) return NULL;
    size_t n = strlen(s) + 1;
    char *d = (char *)malloc(n);
    if (d) memcpy(d, s, n);
    return d;
}

static void menu_free_rows(void)
{
    for (int i = 0; i < menu_count; i++) {
        free(menu_items[i].text);
        free(menu_items[i].tooltip);
        free(menu_items[i].argument);
    }
    // Zeroing also resets the scroll offset, which is kept in row 0. The fade restarts for the
    // next menu, and the drag is dropped because its index would point at another row.
    memset(menu_items, 0, sizeof(menu_item) * (size_t)menu_count);
    menu_count = 0;
    menu_fade = 0;
    menu_dragged = -1;
}

static void menu_measure(menu_item *row)
{
    uint32_t size = font_print(NULL, 0, 0, NULL, row->text);
    int n = text_count_char(row->text, '\n');
    row->width = font_size_width(size);
    // The first line feed ends the display line and adds nothing here; each further one adds 8
    // pixels. Only multiline rows move the drawing position down, so rows without a line feed
    // share a line with the next.
    row->height = font_size_height(size) + (n > 0 ? 8 * n - 8 : 0) + 3;
    row->multiline = n > 0;
}

// Adds a row that owns copies of its strings; 0 on success, -1 when the menu is full or memory
// runs out. A leading '<' clears centring and is removed, and null text becomes one space.
int menu_add(int flags, const char *text, const char *tooltip, menu_callback callback, const char *argument)
{
    if (menu_count >= MENU_CAPACITY) return -1;
    if (!text) text = " ";
    char swapped[256];
    if (text[0] && text[1] == '<') {
        // a colour byte may precede the alignment mark: swap them
        size_t n = strlen(text);
        if (n > 254) {
            n = 254;
            while (n > 2 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;   // whole UTF-8 sequences only
        }
        memcpy(swapped, text, n);
        swapped[n] = 0;
        // Puts the mark first so that the test below can strip it: byte 5, '<', "Go" becomes '<',
        // byte 5, "Go".
        swapped[0] = text[1];
        swapped[1] = text[0];
        text = swapped;
    }
    int centred = 1;
    if (text[0] == '<') {
        centred = 0;
        text++;
    }
    menu_item row;
    memset(&row, 0, sizeof row);
    row.text = menu_strdup(text);
    row.tooltip = menu_strdup(tooltip);
    row.argument = menu_strdup(argument);
    // Null tooltips and arguments are valid, so only a failed copy of a real string counts. The
    // row is still local at this point, so the menu is unchanged on failure.
    if (!row.text || (tooltip && !row.tooltip) || (argument && !row.argument)) {
        free(row.text), free(row.tooltip), free(row.argument);
        return -1;
    }
    row.flags = flags;
    row.callback = callback;
    row.centred = centred;
    menu_measure(&row);
    menu_items[menu_count++] = row;
    return 0;
}

int menu_add_text(int flags, const char *text, const char *tooltip, menu_callback callback, const char *argument)
{
    // Escaping makes any '%' in the text appear literally when the row is drawn. A leading '<'
    // still sets the alignment.
    return menu_add(flags, menu_escape(text), tooltip, callback, argument);
}

int menu_add_command(int flags, const char *text, const char *tooltip, int command, const char *argument)
{
    if (menu_add(flags, text, tooltip, NULL, argument)) return -1;
    // The new row is the last one, so it can be completed after menu_add. Command 0 means none, as
    // menu_run posts only other values.
    menu_items[menu_count - 1].command = command;
    return 0;
}

int menu_add_checkbox(int *bound, const char *text, const char *tooltip, int command, const char *argument)
{
    // MENU_STAY keeps the menu open, so several boxes can be switched in a row.
    if (menu_add(MENU_CLICKABLE | MENU_STAY, text, tooltip, NULL, argument)) return -1;
    menu_item *row = &menu_items[menu_count - 1];
    row->kind = MENU_CHECKBOX;
    row->command = command;
    row->bound = bound;
    return 0;
}

// The bound value is flipped before the callback runs, so the callback sees the new state. It
// receives a null argument.
int menu_add_checkbox_call(int *bound, const char *text, const char *tooltip, menu_callback callback)
{
    if (menu_add(MENU_CLICKABLE | MENU_STAY, text, tooltip, callback, NULL)) return -1;
    menu_item *row = &menu_items[menu_count - 1];
    row->kind = MENU_CHECKBOX;
    row->bound = bound;
    return 0;
}

int menu_add_slider(int flags, const char *text, const char *tooltip, int *bound, int min, int max)
{
    // A slider is never clickable: a press on it starts a drag instead of choosing the row and
    // closing the menu. Both limits are inclusive.
    if (menu_add(flags & ~MENU_CLICKABLE, text, tooltip, NULL, NULL)) return -1;
    menu_item *row = &menu_items[menu_count - 1];
    row->kind = MENU_SLIDER;
    row->bound = bound;
    row->min = (float)min;
    row->max = (float)max;
    return 0;
}

void menu_choice_segment(const char *list, int n, int *start, int *end)
{
    // Finds entry n as the half-open range from start to end. In "Off|On|Auto", n = 1 gives 4 and
    // 6. An n beyond the last entry, or a negative one, gives the last entry; a null list gives 0
    // and 0.
    int s = 0, i = 0, k = 0;
    if (list) {
        for (;; i++) {
            if (list[i] == '|' || !list[i]) {
                if (k == n || !list[i]) break;
                k++;
                s = i + 1;
            }
        }
    }
    if (start) *start = s;
    if (end) *end = i;
}

int menu_add_choice(int flags, const char *list, const char *tooltip, int *bound, int min, int max)
{
    if (!list) list = "";
    if (*list == '<') list++;
    // the row is left aligned and as wide as its widest entry
    if (menu_add_slider((flags & ~MENU_CLICKABLE) | MENU_CHOICE, "<", tooltip, bound, min, max)) return -1;
    menu_item *row = &menu_items[menu_count - 1];
    char *copy = menu_strdup(list);
    // Takes back the row just added. Its argument is null, so only the text and the tooltip need
    // freeing.
    if (!copy) {
        menu_count--;
        free(row->text), free(row->tooltip);
        memset(row, 0, sizeof *row);
        return -1;
    }
    // The list replaces the empty text left by the "<" placeholder without a new measurement. The
    // row therefore does not count as multiline, and a following row with a line feed is needed to
    // end its line.
    free(row->text);
    row->text = copy;
    int widest = 0;
    char entry[256];
    for (int n = 0;; n++) {
        int s, e;
        menu_choice_segment(list, n, &s, &e);
        int len = e - s < (int)sizeof entry - 1 ? e - s : (int)sizeof entry - 1;
        memcpy(entry, list + s, (size_t)len);
        entry[len] = 0;
        char shown[256];
        // Measured after formatting, as the entry will be drawn, so "%%" counts as one character.
        menu_format(shown, sizeof shown, entry, 0);
        int w = font_size_width(font_print(NULL, 0, 0, NULL, shown));
        if (w > widest) widest = w;
        if (!list[e]) break;
    }
    row->width = widest;
    return 0;
}

int menu_add_spacer(void) { return menu_add(0, "\n", NULL, NULL, NULL); }
// With no callback, no command and no MENU_STAY, a click does nothing but close the menu.
int menu_add_cancel(void) { return menu_add(MENU_CLICKABLE, "Cancel\n", NULL, NULL, NULL); }
int menu_add_ok(void) { return menu_add(MENU_CLICKABLE, "OK\n", NULL, NULL, NULL); }

int menu_set_text(int index, const char *text)
{
    // Replaces the text and measures again, but leaves the alignment alone: a '<' passed here is
    // shown as text. The copy is made before the old text is freed, so a failure keeps the row as
    // it was.
    if (index < 0 || index >= menu_count || !text) return -1;
    menu_item *row = &menu_items[index];
    if (row->text && !strcmp(row->text, text)) return 0;
    char *copy = menu_strdup(text);
    if (!copy) return -1;
    free(row->text);
    row->text = copy;
    menu_measure(row);
    return 0;
}

void menu_clear(const char *title)
{
    menu_free_rows();
    if (title) {
        // The title is still a row text and goes through menu_format when drawn, so a literal '%'
        // must be escaped by the caller.
        menu_add(0, tmp_format("%s\n", title), NULL, NULL, NULL);
        menu_add_spacer();
    }
}

// --- drawing --------------------------------------------------------------

// Writes one pixel without blending, only inside the bitmap.
static void menu_put(Tigr *bmp, int x, int y, TPixel c)
{
    if (x < 0 || y < 0 || x >= bmp->w || y >= bmp->h) return;
    bmp->pix[(size_t)y * bmp->w + x] = c;
    // The pixel is written straight into the bitmap, so it must be marked by hand; otherwise
    // bitmap_clear_dirty would not know to wipe it in the next frame.
    bitmap_dirty_rect(bmp, x, y, 1, 1);
}

static void menu_tick(Tigr *bmp, int x, int y, TPixel c)
{
    menu_put(bmp, x, y, c);
    menu_put(bmp, x - 1, y, c);
    menu_put(bmp, x + 1, y, c);
    menu_put(bmp, x, y - 1, c);
    menu_put(bmp, x, y + 1, c);
}

// Swaps the two characters in place by changing their third byte. The length stays the same, so
// the row needs no new allocation.
static void menu_blink_text(char *text, int on)
{
    // U+2581 and U+2582 share their first two bytes
    for (char *p = text; (p = strstr(p, on ? "\xE2\x96\x82" : "\xE2\x96\x81")) != NULL; p += 3)
        p[2] = on ? '\x81' : '\x82';
}

// Rounds halves away from zero, since the cast alone truncates: 2.5 gives 3 and -2.5 gives -3.
static int menu_round(float v) { return (int)(v < 0 ? v - 0.5f : v + 0.5f); }

// Draws a slider row and handles its drag; returns 1 when the pointer is over it.
static int menu_slider(Tigr *bmp, int index, int x, int y, int B, const ui_pointer *ptr)
{
    menu_item *row = &menu_items[index];
    int h = row->height, T = B + 3;
    int lo = (int)row->min, hi = (int)row->max;
    if (hi < lo) hi = lo;
    int over = ptr->x >= x - 16 && ptr->x < x + B + 17 && ptr->y >= y + h - 16 && ptr->y < y + h + 6;
    // The track runs from x - 1 to x + B + 2, which is T pixels. Clamping the pointer to it keeps
    // t between 0 and 1, so a drag beyond either end holds the limit.
    int cx = ptr->x < x - 1 ? x - 1 : ptr->x > x + B + 2 ? x + B + 2 : ptr->x;
    float t = (float)(cx - (x - 1)) / (float)T;
    int value = row->bound ? *row->bound : lo;
    int choice = (row->flags & MENU_CHOICE) != 0;
    int candidate;
    if (choice) {
        // A choice splits the track into equal shares, one per entry: for 0 to 2, t = 0.5 gives
        // 1.5 and so entry 1, and t = 1 gives 3, clamped to 2. A plain slider rounds to the
        // nearest value instead.
        float v = (float)lo + (float)(hi - lo + 1) * t;
        if (v > (float)hi) v = (float)hi;
        if (v < (float)lo) v = (float)lo;
        candidate = (int)v;
    } else {
        candidate = menu_round((float)lo + (float)(hi - lo) * t);
        if (candidate > hi) candidate = hi;
        if (candidate < lo) candidate = lo;
    }
    // Only one slider can hold the drag. Once it does, the value follows the pointer even outside
    // the row.
    if (ptr->left && menu_dragged < 0 && over) menu_dragged = index;
    if (menu_dragged == index && row->bound) *row->bound = value = candidate;
    if (over || menu_dragged == index) ui_host.cursor(2);

    TPixel pale = tigr_from_u32(MENU_PALE_YELLOW), cyan = tigr_from_u32(MENU_CYAN);
    int ty = y + h - 1, x0 = x - 1, x_end = x + B + 1;
    if (!choice) {
        char text[1024];
        menu_format(text, sizeof text, row->text, 0);
        ui_label(row->tooltip, text);
        ui_print(tmp_format("%3d", value));
        // Only the knob position is clamped; the number printed above is the bound value as it
        // stands.
        int shown = value < lo ? lo : value > hi ? hi : value;
        // With T = 103, a range of 0 to 10 and value 5 the knob sits 51 pixels along. An empty
        // range would divide by zero, so it stays at the start.
        int k = hi > lo ? x0 + (int)((int64_t)T * (shown - lo) / (hi - lo)) : x0;
        for (int px = x0; px < k; px++) menu_put(bmp, px, ty, pale);
        // Starts on an even column so that the dots do not shift as the knob moves.
        for (int px = k + (k & 1); px <= x_end; px += 2) menu_put(bmp, px, ty, pale);
        TPixel knob = ptr->left && over ? cyan : pale;
        for (int r = 0; r < 3; r++)
            for (int dx = -r; dx <= r; dx++) tigrPlot(bmp, k + dx, y + h + r, knob);
    } else {
        // Pointing at a choice previews the entry under the pointer without storing it. Its colour
        // bytes all become 7 below, which sets the preview apart from the current entry.
        int shown = over ? candidate : value;
        int s, e;
        menu_choice_segment(row->text, shown - lo, &s, &e);
        int len = e - s < (int)sizeof menu_choice_label - 1 ? e - s : (int)sizeof menu_choice_label - 1;
        memcpy(menu_choice_label, row->text + s, (size_t)len);
        menu_choice_label[len] = 0;
        if (shown != value)
            for (char *p = menu_choice_label; *p; p++)
                if (*p >= 1 && *p <= 7) *p = 7;
        char text[sizeof menu_choice_label];
        menu_format(text, sizeof text, menu_choice_label, 0);   // entries may hold "%%"
        ui_label(row->tooltip, text);
        int n = hi - lo + 1;
        int seg = T / n;
        // Even segments put all the starts on columns of equal parity, matching the dots: T = 53
        // with 3 entries gives 18, so the starts are 0, 18 and 36. Rounding up can push a later
        // start past the end, hence the clamps.
        if (seg & 1) seg++;
        for (int i = 0; i < n; i++) {
            int a = x0 + i * seg, b = i == n - 1 ? x0 + T : x0 + (i + 1) * seg;
            if (a > x0 + T) a = x0 + T;
            if (b > x0 + T) b = x0 + T;
            int pointed = over && ptr->x >= a && ptr->x < b;
            if (lo + i == value) {
                for (int px = a; px < b; px++) menu_put(bmp, px, ty, cyan);
            } else {
                for (int px = a + (a & 1); px < b; px += 2) menu_put(bmp, px, ty, pointed ? cyan : pale);
            }
            menu_tick(bmp, a, ty, pale);
        }
        menu_tick(bmp, x0 + T, ty, pale);
    }
    return over;
}

int menu_run(Tigr *bmp, float wheel)
{
    menu_fade = menu_fade * 0.85f + 0.15f;
    if (menu_count <= 0 || !bmp) return menu_count;
    const float f = menu_fade;
    const int W = bmp->w, H = bmp->h;

    menu_blink = (menu_blink + 1) % 50;
    for (int i = 0; i < menu_count; i++)
        if (menu_items[i].flags & MENU_BLINK) menu_blink_text(menu_items[i].text, menu_blink > 24);

    // One offset, kept in row 0, scrolls the whole menu, and only when there are more rows than H
    // / 11: at H = 240, from 22 rows on. The cast drops fractions of a wheel step.
    if (wheel != 0 && menu_count > H / 11) menu_items[0].scroll += (int)wheel;

    int S = 19;
    for (int i = 0; i < menu_count; i++)
        if (menu_items[i].multiline) S += menu_items[i].height;
    int yc = H / 2 + menu_items[0].scroll;
    // The panel shrinks from the full bitmap height to the menu height as it fades in: S = 100 and
    // H = 300 at f = 0.15 give about 270.
    int P = (int)(f * (float)S + (1 - f) * (float)H);
    int yt = yc - P / 2, yb = yc + P / 2;

    bitmap_clear_dirty(bmp);   // every pixel becomes transparent (only what was drawn needs it)
    tigrFillRect(bmp, -1, yt, W + 2, yb - yt + 1, tigrRGBA(0, 0, 0, (uint8_t)(f * 224)));
    tigrFillRect(bmp, -1, yt, W + 3, 1, tigrRGBA(255, 255, 255, 255));
    tigrFillRect(bmp, -1, yb, W + 3, 1, tigrRGBA(255, 255, 255, 255));

    // Finds the common width for the left edge and the slider tracks. Rows without a line feed are
    // summed with 8 pixels between them, so 40 and 30 make 78; a row with one counts alone as its
    // width plus 8.
    int B = 0;
    for (int i = 0; i < menu_count; i++) {
        int sum = 0;
        for (int j = i; j < menu_count && !menu_items[j].multiline; j++)
            sum += menu_items[j].width + (j > i ? 8 : 0);
        int candidate = sum ? sum : menu_items[i].width + 8;
        if (menu_items[i].kind == MENU_CHECKBOX) candidate += 10;
        if (candidate > B) B = candidate;
    }
    int bx = (W - B) / 2;

    ui_pointer ptr;
    memset(&ptr, 0, sizeof ptr);
    ui_host.mouse(&ptr);
    // Done before the rows are drawn, so a released slider no longer follows the pointer in this
    // frame.
    if (!ptr.left) menu_dragged = -1;

    ui_state saved;
    ui_save(&saved);
    ui.shadow.a = (uint8_t)(f * 255);
    TPixel row_ink = tigrRGBA(255, 255, 255, (uint8_t)(f * 255));

    // Only noted inside the loop: freeing the rows there would pull them away from under the
    // drawing.
    int clicked = -1;
    int y = yc - S / 2 + 12, carried = 0, have_carry = 0;
    char text[1024];
    for (int i = 0; i < menu_count; i++) {
        menu_item *row = &menu_items[i];
        int x;
        if (!row->centred) {
            x = bx;
        } else if (have_carry) {
            x = carried;
        } else {
            int s = 0, m = 0;
            for (int j = i; j < menu_count; j++) {
                s += menu_items[j].width, m++;
                if (menu_items[j].multiline) break;
            }
            // The first centred row of a line places the whole line: widths 40 and 60 in W = 320
            // give (320 - 100 - 16) / 2 = 102, and the second row is then carried to 102 + 40 + 8
            // = 150.
            x = m >= 2 ? (W - s - 8 * m) / 2 : (W - s) / 2;
        }
        ui_at(bmp, x, y);
        int clickable = row->flags & MENU_CLICKABLE;
        if (row->kind == MENU_CHECKBOX) {
            int on = row->bound && *row->bound;
            // The eight backspaces step back 8 pixels so that the tick lands on the box; the form
            // feeds add a small gap before the text.
            const char *box = on ? "\xE2\x96\xA1\b\b\b\b\b\b\b\b\x05\xE2\x88\x9A\x07\f\f\f" : "\xE2\x96\xA1\f\f";
            if (ui_label(NULL, box) && ui.click) {
                if (clickable) clicked = i;
                if (row->bound) *row->bound = !*row->bound;
            }
        }
        // The box label left its own colour in ui.ink, so the ink is set again for the text.
        ui.ink = row_ink;
        // Turns off the underline and the tooltip for other rows, but ui_label still reports the
        // hover, so clickable is tested again before a click is accepted.
        label_highlight = clickable ? 1 : 0;
        if (row->kind == MENU_SLIDER) {
            menu_slider(bmp, i, x, y, B, &ptr);
        } else {
            // Bit 0 of the flags is the number a conversion in the row text prints.
            menu_format(text, sizeof text, row->text, row->flags & 1);
            if (ui_label(row->tooltip, text) && ui.click) {
                if (clickable) clicked = i;
                if (row->kind == MENU_CHECKBOX && row->bound) *row->bound = !*row->bound;
            }
        }
        label_highlight = 1;
        row->hovered = ui.hovered;
        if (row->multiline) {
            y += row->height;
            // After a left-aligned row the next line also starts at bx, even without its own mark;
            // after a centred row the next line is centred afresh.
            have_carry = !row->centred;
            carried = bx;
        } else {
            have_carry = 1;
            carried = x + row->width + 8;
        }
    }
    ui_restore(&saved);

    if (clicked >= 0) {
        menu_item *row = &menu_items[clicked];
        // Everything needed is copied out first, because menu_free_rows releases the row and the
        // callback may already fill menu_items with a new menu.
        menu_callback callback = row->callback;
        int command = row->command;
        char *argument = row->argument ? tmp_format("%s", row->argument) : NULL;
        if (!(row->flags & MENU_STAY)) menu_free_rows();
        if (callback) callback(argument);
        if (command) command_post(command, argument);
    } else if (ui_host.escape_held() || ui.right || (ui_host.pad_buttons() & (1 << 5 | 1 << 15))) {
        // Reached only when no row was clicked: the menu closes without a callback or a command.
        menu_free_rows();
    }
    // 0 tells the caller that the menu is closed; a callback that has just built another menu
    // makes this its row count.
    return menu_count;
}
