// Plug points of start-up and the main loop for shell modules that are not
// there yet: the catalogue, embedded items, input mapping, UI composer,
// capture, the browser, the zoom viewer, the lobby, the palette strip, the
// command line and dispatcher, the disk controllers. Each is a function pointer, NULL meaning "the step
// does nothing", or a shared variable that its module takes over when it
// lands. The owners fill the pointers in install functions that start-up
// calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/bitmap.h"

// --- shared state of later modules (they take these definitions over) ------
extern int app_debug_overlay;   // the developer status line is on
extern int app_capture_ui;      // captures take the window, not the canvas

// --- start-up ----------------------------------------------------------------
// Offers catalogue bytes (a heap block); 1 when taken (the catalogue keeps
// them), 0 when refused (the caller frees them). Later offers after one was
// taken return 1 at once.
extern int (*app_catalogue_load_hook)(char *data, size_t size);
// Loads the catalogue built into the program; 1 when loaded.
extern int (*app_catalogue_builtin_hook)(void);
// Item n (from 0) appended to the executable; NULL (size 0) past the last.
extern const uint8_t *(*app_payload_hook)(int n, size_t *size);
// The file of a kind ("mp3": the soundtrack) that the catalogue entry of the
// media loaded last (media_entry) lists, from the cache or downloaded: a new
// heap block that the caller owns and frees, its size in *size and the
// file's catalogue path in *name (a ring string). NULL when no entry is
// loaded, it lists no file of that kind or the fetch failed. The catalogue
// fills it; the music tracks (MP3L) call it.
extern uint8_t *(*app_entry_file_hook)(const char *kind, size_t *size, const char **name);

// --- the pass --------------------------------------------------------------------
extern void (*app_input_update_hook)(void);         // keyboard, joysticks, pads onto the machine
extern void (*app_ui_layers_create_hook)(void);     // the window size changed
extern void (*app_ui_compose_hook)(const char *status);
extern void (*app_capture_update_hook)(Tigr *source);
// The browser's pick (path or catalogue reference), NULL when none.
extern const char *(*app_browser_frame_hook)(int mode);
// While ZX_PALETTE_PREVIEW is on: draws the current palette's strip and
// applies a change made in it (palette_live, ZX_BLOOM).
extern void (*app_palette_preview_hook)(void);
extern void (*app_command_line_hook)(void);         // first pass: the command line
extern void (*app_dispatch_hook)(void);             // runs the pending command
// 1 while a video recording runs (the deck's record mark).
extern int (*app_video_recording_hook)(void);

// --- the overlay deck and the composer ----------------------------------------
// The left column's rows for the catalogue entry of the loaded media and its
// media toggles, drawn from the ui cursor at the column's anchor (xL, yL).
extern void (*app_deck_entry_hook)(float xL, float yL);
// The zoom viewer of the overlay picture (wheel positive away from the user),
// and its reset when a new picture is set.
extern void (*app_zoom_view_hook)(Tigr *window, Tigr *image, int x, int y, int buttons, float wheel);
extern void (*app_zoom_view_reset_hook)(void);
// The chat lobby's panel, drawn into the window.
extern void (*app_lobby_panel_hook)(Tigr *window);
// The local library's rated files in state 1, 3 and 2, in this order.
extern void (*app_browser_local_totals_hook)(int totals[3]);
// The number of games in the local game list.
extern int (*app_browser_local_count_hook)(void);
// 1 while a disk controller of the emulated machine is busy: the +3's
// execution countdown (app_disk_active_hook) and the WD1793 having just
// moved a byte (app_beta_active_hook); each disk module fills its own.
extern int (*app_disk_active_hook)(void);
extern int (*app_beta_active_hook)(void);
