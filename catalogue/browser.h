// The game browser: while it is open (browser_open), one pass a frame draws
// over the frozen picture either the catalogue screen (a row of 30 tabs,
// the titles of the current tab as a list or a grid of thumbnails, the
// filter terms as chips and the Find box) or the local screen (the game
// files of one folder with their sidecars). A pick on the catalogue screen
// posts ZXDB with the title's reference and closes the browser; a pick on
// the local screen hands the file back to the main loop.
//
// The browser reads the keys, the wheel and the typed characters through
// browser_host, which the shell fills at start-up, and the pointer through
// the ui state; it draws into the layer browser_host gives.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/bitmap.h"

enum {
    BROWSER_TABS = 30,
    BROWSER_TAB_LOCAL = 0,
    BROWSER_TAB_OTHER = 1,        // '#': titles that begin with a digit or a sign
    BROWSER_TAB_A = 2,            // 'A'..'Z' at 2..27
    BROWSER_TAB_BOOKMARKS = 28,
    BROWSER_TAB_SEARCH = 29,
    BROWSER_FILTERS = 16,
    BROWSER_FIND_MAX = 31,        // code points the Find box keeps
};
// browser_flags bits.
enum { BROWSER_REFILTER_LOCAL = 1, BROWSER_REBUILD = 2, BROWSER_OPEN_FIND = 4 };

// What the browser needs of the window and input layers (filled by the
// shell; the defaults report no keys, no wheel, nothing typed and no
// window). Key codes are those of host/window.h; 0..16 name the first
// gamepad's buttons.
typedef struct browser_host_hooks {
    int (*key_down)(int code);
    int (*key_pressed)(int code);
    int (*key_long_press)(int code);   // true on the 40th frame held
    float (*wheel)(void);              // this frame's wheel, positive towards the user
    const int *(*typed)(void);         // this frame's typed characters, up to 16, 0-ended
    Tigr *(*window)(void);             // the window picture
    Tigr *(*layer)(void);              // the UI layer the browser draws into
    void (*overlay_hide)(void);        // clears and hides the overlay picture
    // The input box (title, prompt, default); the entered text, or the default.
    const char *(*input_box)(const char *title, const char *prompt, const char *text);
    int (*embedded)(void);             // 1 in embedded-game mode
} browser_host_hooks;

extern browser_host_hooks browser_host;

// --- catalogue screen state ---------------------------------------------------------------

extern const char browser_tab_row[BROWSER_TABS];
extern int browser_tab;              // index into browser_tab_row; -1 before the first pass
extern int browser_view;             // 0 list, 3, 6 or 12 (grids)
extern const char ***browser_list;   // value slots of the listed titles
extern int browser_list_count;
extern int browser_selection, browser_scroll;
extern int browser_flags;
extern char *browser_filters[BROWSER_FILTERS];
extern Tigr *browser_preview;        // 256 x 192, drawn centred while it exists

// The Find box: the code points typed so far and, behind "Find:", their
// UTF-8 form.
extern uint32_t browser_find_points[BROWSER_FIND_MAX + 1];
extern int browser_find_count;
extern char browser_find_buffer[5 + 4 * BROWSER_FIND_MAX + 1];
static inline const char *browser_find_text(void) { return browser_find_buffer + 5; }

// One frame of the catalogue screen: the local screen's pick while the
// local tab is current, else NULL. Nothing without a catalogue.
const char *browser_catalogue(void);

// Adds a copy of the term (ignored: NULL, "", "?", a term already there
// and any term while 16 are held) and asks for a rebuild and a refilter.
void browser_filter_add(const char *term);
// Removes every term.
void browser_filters_clear(void);
// Draws the terms as chips from (x, y); a click removes its term.
void browser_filter_chips(Tigr *bitmap, int x, int y);
// Feeds this frame's typed characters into the Find box; 1 when the box
// changed or was asked to open.
int browser_find_box(void);
// Moves the selection and scroll by keys, pad and wheel, runs the Find box;
// the selected row when activated (Return, Tab, pad A) with no menu open at
// the start of the call, else -1.
int browser_list_nav(int page_size, int row_count);
// Copies a width x height block of pixels to (x, y), clipped to the bitmap's
// clip rectangle.
void browser_blit(Tigr *bitmap, const uint32_t *pixels, int x, int y, int width, int height);
// The sort order of browser_list (a qsort comparator over value slots) for
// the current tab.
int browser_title_compare(const void *a, const void *b);

// The list of a tab with the current terms, as the screen builds it:
// a new array of value slots (caller frees) and its length.
const char ***browser_build_list(int tab, int *count);
// The row text of a record on a tab (" NAME (YEAR)(PUBLISHER)"), a ring
// string, and the name the record is shown and sorted under.
const char *browser_row_text(const char *record, int tab);
// The catalogue site's page of an id (ZX_SITE + "/entry/" + id), a ring string.
const char *browser_entry_address(int id);

// Forgets the screen's state: list, tab, view, terms, Find box, preview
// (tests).
void browser_reset(void);

// --- local folders and the frame ----------------------------------------------------------

// Rows of the local list: row 0 the parent entry (the folder's path and
// "/../"), then the sub-folders (ending in '/'), then the game files; each
// with its sidecar value (0 for the parent and folders).
extern char **browser_local_paths;
extern int *browser_local_values;
extern int browser_local_count;
// Sidecars of the folder in state 1 (fail), 3 (good) and 2 (warn).
extern int browser_local_totals[3];
extern char browser_local_folder[260];
enum { BROWSER_FOLDER_MAX = 259 };

// One pass of the browser (the caller passes ZX_BROWSER): the path of a file
// to load, or NULL.
const char *browser_frame(int catalogue);
// Rebuilds the local list from the folder; nothing for NULL or in
// embedded-game mode, and a folder whose absolute path is longer than 259
// characters is refused with a log line.
void browser_scan_folder(const char *folder);
// One frame of the local screen: the picked row's path (a file, or a folder
// ending in '/'), or NULL.
const char *browser_local(void);
// Rows of the local list other than the parent entry.
int browser_local_games(void);
// Renames row `row`'s file to the name (in its folder) and its sidecar with
// it: 1 when renamed. Refused: an empty name, ".", "..", a name holding '/'
// or '\', a name that exists already; the file is renamed first, and back
// again when its sidecar cannot follow.
int browser_local_rename(int row, const char *name);
// Frees the local list; browser_local_forget also forgets the folder and
// the frame's first scan (tests).
void browser_local_reset(void);
void browser_local_forget(void);
