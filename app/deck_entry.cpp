// The deck's left column for the catalogue entry of the loaded media: one
// row per field (each a short word whose tooltip shows the value) and the
// toggles of the title's extra files. See deck_entry.h.
#include "app/deck_entry.h"

#include <stdlib.h>
#include <string.h>

#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "catalogue/browser.h"
#include "catalogue/thumb.h"
#include "catalogue/zoom.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_files.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/sfx.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/machine.h"
#include "media/loader.h"

static const int CMD_LINK = 0x4C494E4B, CMD_LIST = 0x4C495354, CMD_MP3L = 0x4D50334C;

static int deck_entry_bounce;   // 0..99, once per frame: the bonus note hops

// The label call stands first so that the row is drawn on every call; with the operands swapped it
// would show only on frames with a click.
static int deck_entry_button(const char *tooltip, const char *text) { return ui_label(tooltip, text) && ui.click; }

// The letter is the first character of an author string, which the callers skip when they print
// the name. An unlisted letter, or the NUL of an empty string, gives no prefix.
static const char *deck_role_prefix(char role)
{
    switch (role) {
    case 'A': return "Inlay: ";
    case 'C': return "Code: ";
    case 'D': return "Design: ";
    case 'G': return "Graphics: ";
    case 'M': return "Music: ";
    case 'S': return "Screen: ";
    case 'T': return "Translation: ";
    case 'V': return "Levels: ";
    case 'W': return "Story Writing: ";
    case 'X': return "Sound Effects: ";
    default: return "";
    }
}

// A missing field reads as "", so the column can dereference the result or pass it to atoi and
// strchr without a NULL test.
static const char *deck_field(const zxdb_entry *e, int f) { return e->field[f] ? e->field[f] : ""; }

// The fetched bytes of a kind's file (heap, caller frees), NULL when the
// entry has none or it cannot be had.
static uint8_t *deck_fetch_kind(const zxdb_entry *e, const char *kind, size_t *size)
{
    *size = 0;
    const char *path = zxdb_media_path(e, kind);
    return path ? zxdb_fetch(e, path, size) : NULL;
}

static void deck_overlay_clear(uint32_t value)
{
    if (overlay_image)
        fill_u32((uint32_t *)overlay_image->pix, value, overlay_image->w * overlay_image->h);
}

static void deck_overlay_hide(void)
{
    overlay_shown = 0;
    deck_overlay_clear(0);
}

// Inlay and map: the picture is shown only when it decodes; a file that is
// no picture leaves the overlay hidden (it would veil the keyboard).
static void deck_toggle_picture(const zxdb_entry *e, const char *kind, const char *fallback)
{
    // An open overlay is closed whatever picture it holds, before anything is fetched, so a second
    // click on any picture row just hides it.
    if (overlay_shown) {
        deck_overlay_hide();
        return;
    }
    size_t size;
    uint8_t *bytes = deck_fetch_kind(e, kind, &size);
    // The fallback is tried only when the first kind yields no bytes. A file that arrives but does
    // not decode does not lead to a second fetch.
    if (!bytes && fallback) bytes = deck_fetch_kind(e, fallback, &size);
    if (bytes && overlay_show_image(bytes, size)) overlay_shown = 1;
    free(bytes);
}

static void deck_toggle_screen(const zxdb_entry *e)
{
    size_t size;
    uint8_t *bytes = deck_fetch_kind(e, "screen", &size);
    // The renderer is handed a file of exactly THUMB_SCREEN bytes or nothing; a file of another
    // size leaves the overlay as it was.
    if (bytes && size == THUMB_SCREEN) {
        if (overlay_shown) {
            deck_overlay_hide();
        } else {
            uint32_t *pixels = thumb_render_screen_alloc(bytes, size, 1, 0);
            if (pixels && overlay_show_pixels(pixels, 256, 192)) {
                overlay_shown = 1;
                zoom_view_reset();
            }
            free(pixels);
        }
    }
    free(bytes);
}

// Fetched, unwrapped and loaded as the media loader takes it.
static void deck_load_kind(const zxdb_entry *e, const char *kind)
{
    size_t size;
    uint8_t *bytes = deck_fetch_kind(e, kind, &size);
    // Unpacking takes the addresses of both variables and may change them, so the load and the
    // free below must use the values it leaves, not copies taken earlier.
    if (bytes && zxdb_unpack(&bytes, &size)) media_load_data_retry(bytes, size, 0);
    free(bytes);
}

static void deck_tunes(const zxdb_entry *e)
{
    size_t screen_size;
    uint8_t *screen = deck_fetch_kind(e, "screen", &screen_size);
    deck_load_kind(e, "ay");
    // The picture is copied after the tune has loaded, so the load cannot overwrite it, and the
    // bank is chosen from the paging state at that point: bit 3 of machine_7ffd shows bank 7,
    // otherwise bank 5.
    if (screen && screen_size == THUMB_SCREEN)
        memcpy(machine_ram + ((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK, screen, THUMB_SCREEN);
    free(screen);
}

// Largest picture the instructions are printed into: wide enough for any
// sensible text, and never the gigabytes a long one-line file would ask.
enum { DECK_HELP_MAX_W = 2048, DECK_HELP_MAX_PIXELS = 8 << 20 };

static void deck_help(const zxdb_entry *e)
{
    if (overlay_shown) {
        deck_overlay_hide();
        return;
    }
    size_t size;
    uint8_t *bytes = deck_fetch_kind(e, "instructions", &size);
    // The window is tested here because its size is the minimum page size further down. Any
    // failure leaves through the one free.
    if (!bytes || !zxdb_unpack(&bytes, &size) || !app_window) {
        free(bytes);
        return;
    }
    // The bytes as text: up to the first NUL, made UTF-8, tabs as spaces.
    char *text = (char *)malloc(size + 1);
    if (text) {
        memcpy(text, bytes, size);
        text[size] = 0;
        const char *utf8 = text_valid_utf8(text);
        // Tabs are replaced in place, which needs a writable copy because text_valid_utf8 returns
        // const text.
        char *shown = strdup(utf8);
        if (shown) {
            for (char *p = shown; *p; p++)
                if (*p == '\t') *p = ' ';
            font_mono = 1;
            // With no bitmap this pass only measures. The 8 added pixels are the margin of 4 on
            // each side, matching the print position 4, 4.
            uint32_t measured = font_print(NULL, 4, 4, NULL, shown);
            int tw = font_size_width(measured) + 8, th = font_size_height(measured) + 8;
            int w = app_window->w, h = app_window->h;
            // Oversized text grows the page to the next multiple of 16 above it: 1000 becomes
            // 1008, and an exact 1008 becomes 1024. Smaller text keeps the window's size.
            if (tw > w) w = tw / 16 * 16 + 16;
            if (th > h) h = th / 16 * 16 + 16;
            if (w > DECK_HELP_MAX_W) w = DECK_HELP_MAX_W;
            // The width is limited first because the height limit is derived from it: at 2048
            // wide, 8388608 pixels allow 4096 rows.
            if ((long)w * h > DECK_HELP_MAX_PIXELS) h = DECK_HELP_MAX_PIXELS / w;
            Tigr *page = tigrBitmap(w, h);
            if (page) {
                TPixel colours[2] = {ui.shadow, ui.ink};
                // font_mono is set before the measuring pass and again before this one, so both
                // lay the text out with the same glyph widths.
                font_mono = 1;
                font_print(page, 4, 4, colours, shown);
                if (overlay_show_pixels((const uint32_t *)page->pix, w, h)) {
                    overlay_shown = 1;
                    zoom_view_reset();
                }
                bitmap_free(page);
            }
            free(shown);
        }
        free(text);
    }
    free(bytes);
}

// Drawing and click handling happen in one pass: each row is a label, and a click on it acts at
// once or posts a command.
void deck_entry_column(float xL, float yL)
{
    // The counter advances before the early return, so it also runs while no entry is loaded.
    deck_entry_bounce = (deck_entry_bounce + 1) % 100;
    zxdb_entry *e = media_entry;
    if (!e || zxdb_entry_empty(e)) return;
    const char *id = deck_field(e, ZXDB_F_ID);

    ui_label(tmp_format("- %s -", id), "ZXDB");
    const char *address = browser_entry_address(atoi(id));
    if (deck_entry_button(tmp_format("- Visit game page -\n%s", address), "\f\f\x19\n")) command_post(CMD_LINK, address);
    ui_label(tmp_format("- %s -", deck_field(e, ZXDB_F_TITLE)), "Title\n");
    if (*deck_field(e, ZXDB_F_ALIAS)) ui_label(tmp_format("- %s -", deck_field(e, ZXDB_F_ALIAS)), "Alias\n");
    ui_label(tmp_format("- %s -", deck_field(e, ZXDB_F_YEAR)), "Year\n");
    ui_label(tmp_format("- %s -", deck_field(e, ZXDB_F_PUBLISHER)), "Brand\n");
    // Leading digits of the genre are dropped, so "12Arcade" shows as "Arcade".
    const char *genre = deck_field(e, ZXDB_F_GENRE);
    while (*genre >= '0' && *genre <= '9') genre++;
    ui_label(tmp_format("- %s -", genre), "Genre\n");
    if (*deck_field(e, ZXDB_F_RATING)) ui_label(tmp_format("- %s -", deck_field(e, ZXDB_F_RATING)), "Score\n");
    int authors = 0;
    while (authors < ZXDB_AUTHORS && e->author[authors]) authors++;
    if (authors >= 2) {
        char *credits = tmp_format("- Credits -\n");
        // At most nine names are listed. The first character of each is its role letter: "Mabc"
        // gives "Music: abc". An empty string is not advanced, which would step past its
        // terminator.
        for (int i = 0; i < authors && i < 9; i++)
            credits = tmp_format("%s%s%s\n", credits, deck_role_prefix(e->author[i][0]), e->author[i] + (e->author[i][0] ? 1 : 0));
        ui_label(credits, "Team\n");
    } else if (authors == 1) {
        ui_label(tmp_format("- %s%s -", deck_role_prefix(e->author[0][0]), e->author[0] + (e->author[0][0] ? 1 : 0)),
                 "Author\n");
    }
    if (e->field[ZXDB_F_TAGS] && *e->field[ZXDB_F_TAGS]) ui_label(e->field[ZXDB_F_TAGS], "Tags\n");
    const char *machine = deck_field(e, ZXDB_F_MACHINE);
    // Only the part after the first comma is shown, "3,48K" giving "48K"; a value without a comma
    // is shown whole.
    const char *comma = strchr(machine, ',');
    ui_label(tmp_format("- %s -", comma ? comma + 1 : machine), "Model\n");
    if (deck_entry_button("- Select media -", "Media\n")) command_post(CMD_LIST, tmp_format("#%s", id));

    // The extra files, each only when the entry has one of its kind.
    if (zxdb_media_path(e, "inlay") && deck_entry_button("- Toggle Inlay -", "Inlay\n"))
        deck_toggle_picture(e, "inlay", NULL);
    if (zxdb_media_path(e, "screen") && deck_entry_button("- Toggle Screen$ -", "Screen\n")) deck_toggle_screen(e);
    if (zxdb_media_path(e, "ay") && deck_entry_button("- Toggle Music Tracks -", "Tunes\n")) deck_tunes(e);
    if (zxdb_media_path(e, "mp3")) {
        int playing = 0;
        // A voice counts as playing while it carries the MP3 id and has repeats left.
        for (const sfx_voice &v : sfx_voices) playing |= v.id == SFX_MP3 && v.repeats != 0;
        // For 51 of every 100 frames four form feeds precede the note, for the other 49 two, which
        // makes it hop.
        const char *note = !playing ? "" : deck_entry_bounce >= 51 ? "\f\f\xE2\x99\xAC" : "\f\f\f\f\xE2\x99\xAC";
        if (deck_entry_button("- Toggle Bonus Track(s) -", tmp_format("Bonus%s\n", note))) command_post(CMD_MP3L, NULL);
    }
    if (zxdb_media_path(e, "poke") && deck_entry_button("- Enable Cheats -", "Cheats\n")) deck_load_kind(e, "poke");
    // The row depends on the "map" kind alone, but the fetch asks for "png|map" first and falls
    // back to "map".
    if (zxdb_media_path(e, "map") && deck_entry_button("- Toggle Game Map -", "Maps\n"))
        deck_toggle_picture(e, "png|map", "map");
    if (zxdb_media_path(e, "instructions") && deck_entry_button("- Toggle Instructions -", "Help\n")) deck_help(e);
}
