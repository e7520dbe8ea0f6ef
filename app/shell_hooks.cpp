// Storage of the shell's plug points (see app/shell_hooks.h).
#include "app/shell_hooks.h"

int overlay_shown;
Tigr *overlay_image;
Tigr *ui_layer;
int joy_device;
int app_debug_overlay;
int app_capture_ui;

int (*app_catalogue_load_hook)(char *data, size_t size);
int (*app_catalogue_builtin_hook)(void);
const uint8_t *(*app_payload_hook)(int n, size_t *size);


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
