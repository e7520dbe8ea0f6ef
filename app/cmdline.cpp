// The command line and the usage text.
#include "app/cmdline.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "app/commands.h"
#include "host/datafolder.h"
#include "app/display.h"
#include "app/fnkeys.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/file.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "media/loader.h"

// Turns the process arguments into loaded media and a pending command, and builds the usage text
// from command_table. app_cmdline runs cmdline_take once: files first, then options, each option
// looking up its value through cmdline_value. Both stages post to the same command slot, so an
// option replaces a SCAN posted for a folder. The usage path is separate: app_usage_text formats
// the text, and app_usage prints and saves it.
enum { CMDLINE_NAME_MAX = 127 };

#define CMDLINE_USAGE_FILE "README.txt"

static int cmdline_taken;

static int cmdline_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// "-h", "--help", "-v", "--version", alone or followed by '='.
static int cmdline_asks_usage(const char *arg)
{
    static const char *const asks[] = {"-h", "--help", "-v", "--version"};
    for (const char *a : asks) {
        const char *rest = text_begins_nocase(arg, a) ? arg + strlen(a) : NULL;
        // rest points just past the matched name, so "--help=x" counts while "--helpme" and
        // "-hor1" do not.
        if (rest && (!*rest || *rest == '=')) return 1;
    }
    return 0;
}

const char *cmdline_value(int argc, char **argv, const char *name)
{
    size_t n = strlen(name);
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a || a[0] != '-') continue;
        size_t k = 0;
        while (k < n && a[k] && cmdline_lower((unsigned char)a[k]) == cmdline_lower((unsigned char)name[k])) k++;
        // Names are compared with their dashes, so "-zoom" does not answer for "--zoom". A longer
        // option such as "--zoomed" passes this test but meets neither condition below, and the
        // search goes on.
        if (k < n) continue;
        if (!a[n]) return "";
        if (a[n] == '=') return a + n + 1;
    }
    return NULL;
}

static void cmdline_files(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *path = argv[i];
        if (!path || path[0] == '-') continue;
        // Opening is tried first; only a path that media_open refuses is tested as a folder, and a
        // refusal that was already explained gets no second alert.
        if (media_open(path, 0)) {
            app_title(path);
            settings_set_string(&ZX_MEDIA, path);
        } else if (path_is_dir(path)) {
            command_post(CW("SCAN"), path);
        } else if (!media_refusal_explained()) {
            alert("Warning", tmp_format("cannot open '%s' file\n", path));
        }
    }
}

static void cmdline_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!a || a[0] != '-') continue;
        char name[CMDLINE_NAME_MAX + 1];
        size_t n = strcspn(a, "=");
        if (n > CMDLINE_NAME_MAX) n = CMDLINE_NAME_MAX;
        memcpy(name, a, n);
        name[n] = 0;
        // The lookup goes by name, not position: with --zoom=2 --zoom=3 both rounds get "2".
        const char *value = cmdline_value(argc, argv, name);
        const char *word_text = name + strspn(name, "-");
        if (!*word_text) continue;   // dashes only: no command
        unsigned word = 0;
        // Packs up to four characters, the first one highest: "--zoom" gives 0x5A4F4F4D, and a
        // shorter name such as "--ay" gives 0x4159 with zero bytes above.
        for (int k = 0; k < 4 && word_text[k]; k++) {
            int c = (unsigned char)word_text[k];
            word = word << 8 | (unsigned)(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        // An unknown word is only reported here; it is still posted below.
        if (!commands_known((int)word)) {
            fprintf(stderr, "unknown option %s\n", name);
            fflush(stderr);
        }
        command_post((int)word, value ? value : "");
    }
}

int cmdline_wants_usage(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (argv[i] && cmdline_asks_usage(argv[i])) return 1;
    return 0;
}

void cmdline_take(int argc, char **argv)
{
    cmdline_files(argc, argv);
    cmdline_options(argc, argv);
}

void app_cmdline(void)
{
    if (cmdline_taken || app_embedded) return;
    cmdline_taken = 1;
    cmdline_take(app_argc, app_argv);
}

// --- the usage text ------------------------------------------------------------

char *app_usage_text(const char *program)
{
    size_t cap = 8192, len = 0;
    char *text = (char *)malloc(cap);
    if (!text) return NULL;
    len += (size_t)snprintf(text + len, cap - len, "%s\n%s\n\n%s [options] [file]\n", APP_NAME_VERSION, APP_HOME,
                            program ? program : "vorlunex");
    // snprintf returns the length it wanted, not what fitted, so len can pass cap. Pulling it back
    // to the terminator keeps cap - len from wrapping in the next call.
    if (len >= cap) len = cap - 1;
    for (int r = 0; r < COMMAND_ROWS && len < cap; r++) {
        // A row is parsed as code, ':', help and optionally a newline and the values; one without
        // ':' is left out. " CPU:Speed\n50" would print as "--CPU=X" with "(50)" after the help.
        const char *row = command_table[2 * r + 1];
        const char *colon = strchr(row, ':');
        if (!colon) continue;
        const char *code = row + strspn(row, " ");
        int code_len = (int)(colon - code);
        const char *help = colon + 1;
        int help_len = (int)strcspn(help, "\n");
        const char *values = help[help_len] == '\n' ? help + help_len + 1 : "";
        int values_len = (int)strcspn(values, "\n");
        char option[16];
        snprintf(option, sizeof option, "%.*s%s", code_len, code, values_len ? "=X" : "");
        if (values_len)
            len += (size_t)snprintf(text + len, cap - len, "  --%-6s  %.*s (%.*s)\n", option, help_len, help,
                                    values_len, values);
        else
            len += (size_t)snprintf(text + len, cap - len, "  --%-6s  %.*s\n", option, help_len, help);
        if (len >= cap) len = cap - 1;   // cut (the table fits with room to spare)
    }
    return text;
}

int app_usage(FILE *out)
{
    char *text = app_usage_text(app_argc > 0 && app_argv ? app_argv[0] : NULL);
    if (!text) return 0;
    if (out) {
        fputs(text, out);
        fflush(out);
    }
    const char *path = data_work_path(CMDLINE_USAGE_FILE);
    int written = (!data_folder_moved() || data_folder_make()) && file_write(path, text, strlen(text));
    if (!written) {
        // errno may be 0 if the failing step set none; EIO then stands in so that a reason is
        // still printed.
        fprintf(stderr, "Cannot write %s: %s\n", path, strerror(errno ? errno : EIO));
        fflush(stderr);
    }
    free(text);
    return written;
}
