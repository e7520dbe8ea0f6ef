// The game browser's local screen (one folder's game files with their
// sidecars), the folder scan and the browser frame. See browser.h.
#define _GNU_SOURCE 1
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "catalogue/browser.h"
#include "catalogue/fav.h"
#include "catalogue/zxdb_index.h"
#include "host/command_slot.h"
#include "host/file.h"
#include "host/font.h"
#include "host/label.h"
#include "host/log.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/timing.h"
#include "host/window.h"
#include "machine/display.h"
#include "media/archive_path.h"

// Builds and draws the list of one folder's game files and decides what a pick leads to.
// browser_scan_folder fills browser_local_paths and browser_local_values, parallel arrays with one
// entry a row; browser_local draws them, changes bookmarks and ratings, and returns the path of a
// picked row. browser_frame sits on top: it makes a first scan when there is no catalogue, hands a
// picked file to its caller and turns a picked folder into a new scan. The list owns its strings,
// so a path taken from it lasts only until the next scan or a rename of its row.
char **browser_local_paths;
int *browser_local_values;
int browser_local_count;
int browser_local_totals[3];
char browser_local_folder[260];

static int browser_first_scan_done;   // the frame's own scan without a catalogue
static const int CMD_ZXDB = 0x5A584442;

// --- the folder scan -----------------------------------------------------------------

void browser_local_reset(void)
{
    for (int i = 0; i < browser_local_count; i++) free(browser_local_paths[i]);
    free(browser_local_paths);
    free(browser_local_values);
    browser_local_paths = NULL;
    browser_local_values = NULL;
    browser_local_count = 0;
    memset(browser_local_totals, 0, sizeof browser_local_totals);
}

void browser_local_forget(void)
{
    browser_local_reset();
    browser_first_scan_done = 0;
    browser_local_folder[0] = 0;
}

// Row 0 is the parent entry, so 5 rows give 4; an empty list gives 0 rather than -1.
int browser_local_games(void) { return browser_local_count > 1 ? browser_local_count - 1 : 0; }

// Appends a copy of the path and grows both arrays together, from 64 rows to 128, 256 and so on.
// Each new block is stored as soon as realloc returns it and the capacity rises only after both
// succeeded, so a failure leaves the rows already held valid.
static int browser_local_add(const char *path, int value, int *capacity)
{
    if (browser_local_count == *capacity) {
        int grown = *capacity ? *capacity * 2 : 64;
        char **paths = (char **)realloc(browser_local_paths, sizeof *paths * (size_t)grown);
        if (!paths) return 0;
        browser_local_paths = paths;
        int *values = (int *)realloc(browser_local_values, sizeof *values * (size_t)grown);
        if (!values) return 0;
        browser_local_values = values;
        *capacity = grown;
    }
    char *copy = strdup(path);
    if (!copy) return 0;
    browser_local_paths[browser_local_count] = copy;
    browser_local_values[browser_local_count++] = value;
    return 1;
}

// A file name that holds every filter term (the class switches count as
// ordinary terms here).
static int browser_local_passes(const char *name)
{
    // Empty slots are skipped, so without terms each name passes. The term `man` is matched as
    // `*man*`, and a single term that does not match drops the name.
    for (char *t : browser_filters)
        if (t && !wildcard_matchi(name, tmp_format("*%s*", t))) return 0;
    return 1;
}

void browser_scan_folder(const char *folder)
{
    if (!folder || browser_host.embedded()) return;
    settings_set_string(&ZX_FOLDER, folder);
    log_printf("scanning `%s` folder...\n", ZX_FOLDER);
    const char *absolute = path_absolute(ZX_FOLDER);
    size_t n = strlen(absolute);
    while (n > 1 && absolute[n - 1] == '/') n--;
    // The path is kept whole or not at all: a cut path would name another folder.
    if (n == 0 || n > BROWSER_FOLDER_MAX) {
        log_printf("cannot scan `%s`: the folder path is empty or longer than %d characters\n", ZX_FOLDER,
                   BROWSER_FOLDER_MAX);
        return;
    }
    char base[BROWSER_FOLDER_MAX + 1];
    memcpy(base, absolute, n);
    base[n] = 0;

    browser_local_reset();
    int capacity = 0;
    // The trailing slashes are gone from base, but the root is still "/". "/games" gives
    // "/games/../", while the root gives "/../" instead of a doubled slash.
    browser_local_add(tmp_format("%s/../", strcmp(base, "/") ? base : ""), 0, &capacity);
    dir_list *list = dir_open(base, "");
    // Two passes put the sub-folders ahead of the files. Folders skip the filter terms, so they
    // stay reachable whatever the terms are.
    int count = dir_count(list);
    for (int i = 0; i < count; i++)
        if (!dir_is_file(list, i)) browser_local_add(dir_name(list, i), 0, &capacity);
    for (int i = 0; i < count; i++) {
        if (!dir_is_file(list, i)) continue;
        const char *path = dir_name(list, i);
        const char *name = path_basename(path);
        // Sidecars are counted without a look at the terms, so the totals include games that the
        // terms hide.
        if (text_ends_nocase(name, ".db")) {
            // Only the first bytes of a sidecar are read for the totals.
            int v = db_read_path(path) & 0xFF;
            if (v == 1) browser_local_totals[0]++;
            else if (v == 3) browser_local_totals[1]++;
            else if (v == 2) browser_local_totals[2]++;
        }
        if (archive_is_media_ext(name, 0) && browser_local_passes(name))
            browser_local_add(path, sidecar_read(path), &capacity);
    }
    dir_close(list);
    log_printf("%d games\n", browser_local_count);
    memcpy(browser_local_folder, base, n + 1);
}

// --- renaming ----------------------------------------------------------------------

static int browser_rename_new(const char *from, const char *to)
{
    // RENAME_NOREPLACE makes the kernel refuse an existing target as part of the rename, so a file
    // that appears after the path_exists checks is not overwritten.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

int browser_local_rename(int row, const char *name)
{
    if (row <= 0 || row >= browser_local_count || !name) return 0;
    const char *old_path = browser_local_paths[row];
    size_t len = strlen(old_path);
    if (!len || old_path[len - 1] == '/') return 0;   // folders and the parent are not renamed
    if (!*name || !strcmp(name, ".") || !strcmp(name, "..") || strchr(name, '/') || strchr(name, '\\')) return 0;
    const char *old_name = path_basename(old_path);
    if (!strcmp(old_name, name)) return 0;
    char folder[4096];
    snprintf(folder, sizeof folder, "%.*s", (int)(old_name - old_path), old_path);
    char *new_path = strdup(tmp_format("%s%s", folder, name));
    if (!new_path) return 0;
    // A leftover sidecar under the new name blocks the rename too; otherwise the game would take
    // on a bookmark and rating that were not its own.
    const char *old_side = tmp_format("%s.db", old_path), *new_side = tmp_format("%s.db", new_path);
    int ok = 0;
    if (!path_exists(new_path) && !path_exists(new_side) && browser_rename_new(old_path, new_path)) {
        ok = 1;
        // The sidecar follows the file; when it cannot, the file goes back.
        if (path_exists(old_side) && !browser_rename_new(old_side, new_side)) {
            rename(new_path, old_path);
            ok = 0;
        }
    }
    if (!ok) {
        log_printf("cannot rename `%s` to `%s`\n", old_path, name);
        free(new_path);
        return 0;
    }
    // The list now owns new_path. The old string had to live until here because old_name and the
    // log line read from it. The row keeps its place and its value; nothing is sorted again.
    free(browser_local_paths[row]);
    browser_local_paths[row] = new_path;
    return 1;
}

// --- the local screen ------------------------------------------------------------------

static const char *const browser_local_compat_tip =
    "-Toggle compatibility flags-\n\x02" "fail\x07, \x06warn\x07, \x04good";

// A row's name: the last path element, a folder's without its '/'.
static const char *browser_local_name(const char *path, int *len)
{
    // "/games/a.tap" gives "a.tap" with length 5, and "/games/sub/" gives "sub" with length 3. The
    // result points into the path, so a folder's slash still follows it and callers must print by
    // length.
    size_t n = strlen(path);
    size_t end = n && path[n - 1] == '/' ? n - 1 : n;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') start--;
    *len = (int)(end - start);
    return path + start;
}

static void browser_local_change(int row, int toggle, int advance)
{
    // A value of 3 (good, no bookmark) becomes 3 + 256 * 66 = 16899 when the bookmark is toggled,
    // and a rating step then makes it 16898 (warn). Row and sidecar are changed together, so the
    // next scan reads back what the screen shows.
    int value = browser_local_values[row];
    int state = value & 0x7F, mark = (value >> 8) & 0xFF;
    if (advance) state = fav_state_next(state);
    if (toggle) mark = mark == SIDECAR_BOOKMARK ? 0 : SIDECAR_BOOKMARK;
    value = state + 256 * mark;
    browser_local_values[row] = value;
    sidecar_write(browser_local_paths[row], value);
}

static void browser_local_rename_asked(int row)
{
    int len;
    const char *name = browser_local_name(browser_local_paths[row], &len);
    const char *old = tmp_format("%.*s", len, name);
    const char *answer = browser_host.input_box("Rename", "Rename file to...", old);
    if (answer && strcmp(answer, old)) browser_local_rename(row, answer);
}

const char *browser_local(void)
{
    Tigr *layer = browser_host.layer();
    if (!layer) layer = ui.target;
    if (!layer) return NULL;
    const int H = layer->h;
    // Backspace and the menu state are sampled before browser_list_nav runs, so the tests below
    // use the state from the start of the frame.
    int backspace = browser_host.key_pressed(KEY_BACKSPACE);
    int menu_open = menu_count > 0;
    // Rows are 11 pixels high and start at y = 26. A layer 240 high gives 21 - 2 = 19 rows, the
    // last from 224 to 234. At least one row is kept so that a tiny layer still gives a valid page
    // size.
    int page = H / 11 - 2;
    if (page < 1) page = 1;
    int picked = browser_list_nav(page, browser_local_count);
    if (backspace && !menu_open && browser_local_count > 0) {
        browser_selection = browser_scroll = 0;
        return browser_local_paths[0];
    }
    if (picked >= 0 && picked < browser_local_count) {
        const char *path = browser_local_paths[picked];
        if (path[strlen(path) - 1] == '/') browser_selection = browser_scroll = 0;
        return path;
    }
    if (browser_flags & BROWSER_REFILTER_LOCAL) {
        // The flag is cleared first, so one request causes one scan. The folder name goes in as a
        // copy because the scan rewrites browser_local_folder.
        browser_flags &= ~BROWSER_REFILTER_LOCAL;
        if (browser_local_folder[0]) browser_scan_folder(tmp_format("%s", browser_local_folder));
    }
    if (H <= 32) return NULL;

    static const char state_colour[4] = {7, 2, 6, 4};
    const char *typed = browser_find_text();
    int saved_alpha = ui.alpha;
    picked = -1;
    for (int r = 0; r < page && browser_scroll + r < browser_local_count; r++) {
        int row = browser_scroll + r;
        const char *path = browser_local_paths[row];
        int folder = path[strlen(path) - 1] == '/';
        int len;
        const char *name = browser_local_name(path, &len);
        const char *shown = tmp_format("%.*s", len, name);
        // Text in the Find box only dims the rows that do not match, to alpha 128; unlike a filter
        // term it removes none.
        int alpha = *typed && !wildcard_matchi(shown, tmp_format("*%s*", typed)) ? 128 : 255;
        ui.alpha = alpha;
        ui.ink.a = ui.shadow.a = (uint8_t)alpha;
        int current = !folder && row > 0 && len > 0 && ZX_TITLE && text_ends_nocase(ZX_TITLE, shown);
        char colour = current && app_flash_phase ? 5 : 7;
        ui_at(layer, 0, 26 + 11 * r);
        ui_label(NULL, tmp_format("%c %c%3d.%s", colour, current ? '*' : ' ', row + 1,
                                  row == browser_selection ? ">" : " "));
        int toggle = 0, advance = 0, pick = 0;
        if (!folder && row > 0) {
            int value = browser_local_values[row], state = value & 0x7F;
            if (ui_label("-Toggle bookmark-", value > 255 ? "\x12" : "\x10") && ui.click) toggle = 1;
            const char *glyph = state == 1 || state == 2 ? "\xE2\x95\xB3" : "\xE2\x9C\x93";
            // An unrated row keeps the title colour, so it flashes with a loaded game. The mask
            // keeps larger stored states inside the four-entry table.
            char c = state == 0 ? colour : state_colour[state & 3];
            if (ui_label(browser_local_compat_tip, tmp_format("%c%s", c, glyph)) && ui.click) advance = 1;
            if (ui_label(NULL, tmp_format(" %c%s\n", c, shown)) && ui.click) pick = 1;
            if (row == browser_selection && !menu_open) {
                if (browser_host.key_pressed(KEY_SPACE)) {
                    if (browser_host.key_down(KEY_SHIFT)) advance = 1;
                    else toggle = 1;
                }
                if (browser_host.key_pressed(KEY_F1 + 1)) browser_local_rename_asked(row);
            }
            // This comes after a possible rename, so the sidecar is written beside the row's
            // current path.
            if (toggle || advance) browser_local_change(row, toggle, advance);
        } else {
            ui_label(NULL, "\x06\x17\f");
            if (ui_label(NULL, tmp_format("%s\n", row == 0 ? ".." : shown)) && ui.click) pick = 1;
        }
        // The pick is only noted here, so the remaining rows are still drawn and the ui alpha is
        // put back before the return.
        if (pick) {
            browser_selection = row;
            picked = row;
        }
    }
    ui.alpha = saved_alpha;
    ui.ink.a = ui.shadow.a = 255;
    if (picked >= 0) {
        const char *path = browser_local_paths[picked];
        if (path[strlen(path) - 1] == '/') browser_selection = browser_scroll = 0;
        return path;
    }
    return NULL;
}

// --- the frame -------------------------------------------------------------------------

const char *browser_frame(int catalogue)
{
    if (browser_local_games() == 0) {
        // Without a catalogue this scan runs even while the browser is closed. The flag keeps an
        // empty folder from being scanned again on each frame.
        if (!zxdb_loaded() && !browser_first_scan_done) {
            browser_first_scan_done = 1;
            int64_t t0 = time_ns();
            browser_scan_folder(ZX_FOLDER && *ZX_FOLDER ? ZX_FOLDER : "./");   // empty: the work folder
            log_printf("%5.2fs rescan\n", (time_ns() - t0) / 1e9);
        }
        if (browser_local_games() == 0 && !zxdb_loaded()) return NULL;
    }
    if (!browser_open) return NULL;
    browser_host.overlay_hide();
    ui_host.cursor(1);
    // Without a catalogue the catalogue screen would show nothing at all.
    const char *picked = NULL;
    if (catalogue && zxdb_loaded()) {
        picked = browser_catalogue();
    } else {
        picked = browser_local();
        // The local screen alone shows the terms too, so a term can be removed.
        Tigr *layer = browser_host.layer();
        if (layer) browser_filter_chips(layer, (layer->w - 330) / 2, 15);
    }
    // A catalogue pick shows up as the ZXDB command and no path, so either sign clears the menus,
    // but only a path goes further.
    if (!picked && app_command != CMD_ZXDB) return NULL;
    menu_clear(NULL);
    if (!picked) return NULL;
    size_t n = strlen(picked);
    if (n && picked[n - 1] == '/') {
        // The picked path is a string of the list that the scan frees, hence the copy. Returning
        // NULL keeps a folder from reaching the caller as a file to load.
        browser_scan_folder(tmp_format("%s", picked));
        return NULL;
    }
    return picked;
}
