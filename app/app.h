// The program: start-up, the main loop and shutdown, and the application
// globals every other shell module reads. The canvas, its origin, the flash
// phase, the visible-frame flag, maximum speed and the browser flag live on
// the machine's floor (machine/display.h), the window in host/window.h, the
// pending command in host/command_slot.h, the mirror flag in host/font.h.
#pragma once
#include <stdint.h>

enum { APP_TYPED = 16, APP_STATUS_BYTES = 256 };

// The program's name and version, and its home address (the build setting
// VORLUNEX_HOME); the usage text and the about box show both.
#define APP_NAME_VERSION "Vorlunex v1.16"
#define APP_HOME VORLUNEX_HOME

extern int app_running;         // 1 at start; the loop ends at 0 (QUIT, a signal)
extern int app_embedded;        // a game is appended to the executable: play it only
// The process arguments after start-up: every argument from 1 on that does
// not begin with '-' is an absolute path; [0] is the executable's file name
// without its folder.
extern int app_argc;
extern char **app_argv;

// Characters typed since the previous pass, ended by 0.
extern int app_typed[APP_TYPED];
// The developer status line of this pass (empty unless the debug overlay is on).
extern char app_status_text[APP_STATUS_BYTES];
extern float app_fps;           // passes per second over the last whole second
extern int app_pause_toggle;    // embedded games: paused by Escape
extern int app_unfocused_passes;
extern int app_disk_busy;       // a disk drive was active in this pass
extern double app_tape_time;    // seconds of real time a tape played
extern int app_runahead_level;  // run-ahead level of this pass

// The plug points of the shell modules (tape, media, commands, the composer
// and the palette strip, shaders, the machine's cursor and mouse capture).
// Part of app_init.
void app_install_services(void);
// The window for the title, the input hooks, the canvas and audio output.
// Part of app_init; ends the program when no window can be made.
void app_open_display(const char *title);

// Start-up: console, arguments, work folder, catalogue, settings, window and
// canvas, audio, the model, the embedded game or the resumed session, shader.
void app_init(int argc, char **argv);
// One pass of the main loop.
void app_frame(void);
// 1 while the loop goes on: app_running set, the window not closed and no
// SIGTERM, SIGINT or SIGHUP received.
int app_loop_continues(void);
// Shutdown: session state, model, last media and settings written; window
// closed.
void app_shutdown(void);
// The whole program: app_init, passes while app_loop_continues, app_shutdown.
int app_main(int argc, char **argv);
