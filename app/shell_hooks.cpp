// Storage of the shell's plug points (see app/shell_hooks.h).
#include "app/shell_hooks.h"

// Holds the pointers and flags through which start-up and the main loop reach other modules.
// Having no initialisers, the hooks start as NULL and the flags as 0, so an install function must
// fill a hook before the step that uses it.
int app_debug_overlay;
int app_capture_ui;

int (*app_catalogue_load_hook)(char *data, size_t size);
int (*app_catalogue_builtin_hook)(void);
// app_load_catalogue counts n up from 0 and stops at the first NULL or empty item.
const uint8_t *(*app_payload_hook)(int n, size_t *size);
uint8_t *(*app_entry_file_hook)(const char *kind, size_t *size, const char **name);


void (*app_input_update_hook)(void);
void (*app_ui_layers_create_hook)(void);
void (*app_ui_compose_hook)(const char *status);
void (*app_capture_update_hook)(Tigr *source);
const char *(*app_browser_frame_hook)(int mode);
void (*app_palette_preview_hook)(void);
void (*app_command_line_hook)(void);
void (*app_dispatch_hook)(void);
int (*app_disk_active_hook)(void);
int (*app_beta_active_hook)(void);
int (*app_video_recording_hook)(void);
void (*app_deck_entry_hook)(float xL, float yL);
void (*app_zoom_view_hook)(Tigr *window, Tigr *image, int x, int y, int buttons, float wheel);
void (*app_zoom_view_reset_hook)(void);
void (*app_lobby_panel_hook)(Tigr *window);
void (*app_browser_local_totals_hook)(int totals[3]);
int (*app_browser_local_count_hook)(void);
