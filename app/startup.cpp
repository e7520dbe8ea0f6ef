// Start-up and shutdown, and the application globals.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/commands.h"
#include "host/datafolder.h"
#include "app/display.h"
#include "app/frame.h"
#include "app/loader_hooks.h"
#include "app/lobby_panel.h"
#include "app/palette_strip.h"
#include "app/palette.h"
#include "app/payload.h"
#include "app/settings.h"
#include "app/session.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "catalogue/zxdb_hooks.h"
#include "host/alert.h"
#include "host/audio.h"
#include "host/file.h"
#include "host/http.h"
#include "host/input.h"
#include "host/log.h"
#include "host/saudio.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/ui_input.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/wd1793.h"
#include "media/beta_disk.h"
#include "media/dsk.h"
#include "media/loader.h"
#include "media/model_guess.h"
#include "media/tape.h"

int app_running = 1;
int app_embedded;
int app_argc;
char **app_argv;

static volatile sig_atomic_t app_stop_signal;
// This copy holds the data folder's lock: it saves the session and the
// settings at shutdown.
static int app_saves = 1;

static void app_on_signal(int sig)
{
    (void)sig;
    app_stop_signal = 1;
}

// SIGTERM, SIGINT and SIGHUP end the loop normally, so shutdown still writes
// the session. Installed before the window layer starts, which then leaves
// them alone.
static void app_signals_install(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = app_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
}

int app_loop_continues(void)
{
    return app_running && !app_stop_signal && app_window && !window_get(app_window)->closed;
}

static void app_machine_cursor(int shape)
{
    if (app_window) window_cursor(app_window, shape);
}

// Arguments: absolute paths (resolved before the work folder changes) and the
// program's own name without its folder.
static void app_arguments(int argc, char **argv)
{
    app_argc = argc > 0 ? argc : 1;
    app_argv = (char **)calloc((size_t)app_argc + 1, sizeof *app_argv);
    if (!app_argv) die("out of memory");
    for (int i = 0; i < app_argc; i++) {
        const char *a = i < argc && argv[i] ? argv[i] : "";
        if (i == 0) {
            a = path_basename(a);
            if (!*a) a = "vorlunex";
        } else if (a[0] != '-' && a[0]) {
            const char *full = path_absolute(a);
            if (*full) a = full;
        }
        app_argv[i] = strdup(a);
        if (!app_argv[i]) die("out of memory");
    }
}

static void app_offer_catalogue(char *data, size_t size)
{
    if (!data) return;
    if (!app_catalogue_load_hook || !app_catalogue_load_hook(data, size)) free(data);
}

// The catalogue from the first source that loads; a game item appended to
// the executable makes the mode embedded.
static void app_load_catalogue(void)
{
    size_t size = 0;
    app_offer_catalogue(file_read("Vorlunex.db", &size), size);
    for (int n = 0; app_payload_hook; n++) {
        const uint8_t *item = app_payload_hook(n, &size);
        if (!item || !size) break;
        if (payload_is_catalogue(item, size)) {
            char *copy = (char *)malloc(size + 1);
            if (!copy) continue;
            memcpy(copy, item, size);
            copy[size] = 0;
            app_offer_catalogue(copy, size);
        } else {
            app_embedded = 1;
        }
    }
    if (!app_embedded && app_catalogue_builtin_hook) app_catalogue_builtin_hook();
}

// Installs a model code (ZX with the Pentagon bit); a code whose ROM is not
// built in falls back as machine_configure does. The current model without
// its ROM goes straight to machine_configure, which warns once and starts
// the 48K: machine_set_model would warn about it first, a second alert.
static void app_install_model(int code)
{
    int current = code == (ZX | machine_pentagon);
    if (!code || (current && !machine_model_available(code)) || !machine_set_model(code, 0)) machine_configure(0);
}

static void app_start_embedded(void)
{
    const char *name = app_argv[0];
    size_t size = 0;
    for (int n = 0; app_payload_hook; n++) {
        const uint8_t *item = app_payload_hook(n, &size);
        if (!item || !size) break;
        if (payload_is_catalogue(item, size)) continue;
        int model = strstr(name, "48") ? 48 : strstr(name, "128") ? 128 : media_guess_model(item, size);
        if (model) app_install_model(model);
        media_load_data_retry(item, size, 1);
    }
}

void app_install_services(void)
{
    tape_install_hooks();
    media_install_hooks();
    dsk_install_hooks();
    loader_hooks_install();
    commands_install();
    ui_compose_install();
    lobby_install();
    palette_strip_install();
    shader_compile_hook = app_shader_compile;
    shader_build_hook = app_shader_build;
    machine_window_cursor = app_machine_cursor;
    machine_mouse_capture = mouse_capture;
    app_beta_active_hook = wd1793_active;
}

void app_open_display(const char *title)
{
    if (!app_window_open(title, ZX_FULLSCREEN, ZX_ZOOM)) die("cannot create app window");
    app_present_rate(window_refresh_rate(app_window));
    ui_input_install();

    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    if (!app_screen) die("out of memory");

    syskeys_guard(0);
    saudio_install();
    audio_init();
}

void app_init(int argc, char **argv)
{
    app_signals_install();
    log_printf("\n");
    window_hook_install();
    http_init();
    app_arguments(argc, argv);
    arg_init(app_argc, app_argv);
    path_work_folder();
    data_folder_choose();
    // Asking for help needs no window: the usage text, README.txt, and out
    // (a README.txt that cannot be written has been named on standard error).
    if (cmdline_wants_usage(app_argc, app_argv)) {
        app_usage(stdout);
        exit(0);
    }
    zxdb_install_hooks();
    payload_install();
    app_load_catalogue();
    if (!app_embedded) {
        settings_load();
        app_saves = data_folder_lock();
    }
    if (console_present()) ZX_CONSOLE = 1;
    if (app_embedded) {
        ZX_RARURO = 0;
        ZX_PALETTE = 17;
        ZX_CONSOLE = 0;
        ZX_ULAPLUS = 0;
        ZX_SHADED = 0;
        const char *upper = tmp_format("%s", app_argv[0]);
        for (char *p = (char *)upper; *p; p++)
            if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
        ZX_RF = strstr(upper, "-RF") != NULL;
        ZX_CRT = strstr(upper, "-CRT") != NULL;
    }
    console_enable(ZX_CONSOLE);
    app_install_services();

    char title[256];
    snprintf(title, sizeof title, "%s", app_argv[0]);
    char *dot = strrchr(title, '.');
    if (dot) *dot = 0;
    app_open_display(title);

    int code = ZX | machine_pentagon;
    app_install_model(code);

    if (app_embedded) {
        app_start_embedded();
    } else {
        app_title(ZX_RESUME ? ZX_TITLE : NULL);
        if (ZX_RESUME) app_session_resume(data_work_path(APP_SESSION_FILE));
    }
    shader_apply();
    if (!app_saves) {
        // Said once, on the terminal and in the window.
        fprintf(stderr, "%s\n", DATA_FOLDER_BUSY_TEXT);
        fflush(stderr);
        commands_notice(NULL, DATA_FOLDER_BUSY_TEXT);
    }
}

void app_shutdown(void)
{
    syskeys_guard(1);
    if (!app_embedded && app_saves) {
        // Written beside the target and renamed over it; a failure has been
        // reported with the file and the reason.
        const char *session = data_work_path(APP_SESSION_FILE);
        if (app_session_export(session))
            log_printf("saved %s: model %d, state hash %016llx\n", session, machine_model_code(),
                       (unsigned long long)machine_state_hash());
        ZX |= machine_pentagon;
        app_session_store_media();
        settings_save();
    }
    // Disks TR-DOS wrote to go back to their files, embedded games' too.
    beta_flush_all();
    if (app_window) {
        bitmap_free(app_window);
        app_window = NULL;
    }
}

int app_main(int argc, char **argv)
{
    app_init(argc, argv);
    while (app_loop_continues()) app_frame();
    app_shutdown();
    return 0;
}
