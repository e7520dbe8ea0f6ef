// Native dialogs over zenity (see dialogs.h).
#include "host/dialogs.h"

#include "host/file.h"
#include "host/textcut.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds zenity command lines, runs them as child processes and turns the printed answer into
// paths, typed text or colours. Each dialog fills a dialog_args list, and dialog_run spawns the
// program, waits for it and hands back its output as heap text, so the calling thread blocks until
// the user answers. Cancel, a failed start and a non-zero exit all look the same to the callers.
// The path, input box and colour dialogs are bracketed by the before and after hooks;
// dialog_prompt and dialog_message run without them.
extern char **environ;

// The pointer this hook returns is handed unchanged to dialog_hook_after once the dialog has
// ended, whatever the outcome.
dialog_before_fn dialog_hook_before;
dialog_after_fn dialog_hook_after;
// X window id the dialogs attach to as modal children; 0 leaves them without an owner.
unsigned long dialog_owner_xid;
void (*dialog_owner_hide_hook)(int hide);

// input_box returns this buffer itself, so the next input_box call overwrites an earlier answer.
static char input_box_result[INPUT_BOX_SIZE];

// DIALOG_ARGS bounds both the argument list and the owned strings; DIALOG_OUTPUT_MAX keeps at most
// 1 MiB of the child's output.
enum { DIALOG_ARGS = 24, DIALOG_OUTPUT_MAX = 1 << 20 };

// --- filter lists -----------------------------------------------------------

static char *dialog_copy(const char *text, size_t n)
{
    char *p = (char *)malloc(n + 1);
    if (!p)
        return NULL;
    memcpy(p, text, n);
    p[n] = 0;
    return p;
}

// "Images:png,bmp;All" gives a filter "Images" with png and bmp, then a filter "All" with no
// extensions. Both lists keep the text's order because link and ext_link point at the slot the
// next node goes into. The caller releases the result with filter_free.
dialog_filter *filter_parse(const char *text)
{
    dialog_filter *head = NULL, **link = &head;
    if (!text)
        return NULL;
    const char *p = text;
    while (*p) {
        // A filter: its name up to ':' (or to ';' or the end when ':' is
        // missing), then extensions separated by ',' up to ';' or the end.
        size_t n = strcspn(p, ":;");
        dialog_filter *f = (dialog_filter *)calloc(1, sizeof *f);
        if (!f)
            break;
        f->name = dialog_copy(p, n);
        *link = f;
        link = &f->next;
        p += n;
        if (*p == ':') {
            p++;
            dialog_ext **ext_link = &f->exts;
            for (;;) {
                size_t e = strcspn(p, ",;");
                // An empty item, as in "png,,bmp", adds no node.
                if (e) {
                    dialog_ext *x = (dialog_ext *)calloc(1, sizeof *x);
                    if (!x)
                        break;
                    x->ext = dialog_copy(p, e);
                    *ext_link = x;
                    ext_link = &x->next;
                }
                p += e;
                if (*p != ',')
                    break;
                p++;
            }
        }
        if (*p == ';')
            p++;
    }
    return head;
}

void filter_free(dialog_filter *list)
{
    while (list) {
        // The next pointer is read before the node that holds it is freed.
        dialog_filter *next = list->next;
        for (dialog_ext *x = list->exts; x;) {
            dialog_ext *nx = x->next;
            free(x->ext);
            free(x);
            x = nx;
        }
        free(list->name);
        free(list);
        list = next;
    }
}

// --- running zenity -----------------------------------------------------------

typedef struct dialog_args {
    // One slot more than DIALOG_ARGS, so the closing NULL fits even when the list is full.
    char *argv[DIALOG_ARGS + 1];
    int count;
    // Only the strings built by dialog_arg_join; literals in argv must not be freed.
    char *owned[DIALOG_ARGS];
    int owned_count;
} dialog_args;

// Stores the pointer, not a copy, so the text must outlive dialog_run. Arguments beyond the limit
// are dropped.
static void dialog_arg(dialog_args *a, const char *text)
{
    if (a->count < DIALOG_ARGS)
        a->argv[a->count++] = (char *)text;
}

// An argument "prefix" followed by value, kept until dialog_args_free.
static void dialog_arg_join(dialog_args *a, const char *prefix, const char *value)
{
    size_t n = strlen(prefix), m = value ? strlen(value) : 0;
    char *p = (char *)malloc(n + m + 1);
    if (!p || a->owned_count >= DIALOG_ARGS || a->count >= DIALOG_ARGS) {
        free(p);
        return;
    }
    memcpy(p, prefix, n);
    if (m)
        memcpy(p + n, value, m);
    p[n + m] = 0;
    a->owned[a->owned_count++] = p;
    dialog_arg(a, p);
}

static void dialog_args_free(dialog_args *a)
{
    for (int i = 0; i < a->owned_count; i++)
        free(a->owned[i]);
}

static void dialog_args_common(dialog_args *a, const char *kind, const char *title)
{
    dialog_arg(a, "zenity");
    dialog_arg(a, kind);
    if (title)
        dialog_arg_join(a, "--title=", title);
    if (dialog_owner_xid) {
        char id[32];
        // The id text lives in this block only, which is why it goes through dialog_arg_join,
        // which copies it.
        snprintf(id, sizeof id, "%lu", dialog_owner_xid);
        dialog_arg(a, "--modal");
        dialog_arg_join(a, "--attach=", id);
    }
}

// Starts zenity with the arguments and collects what it prints. 1 when it ran
// and exited with 0 (OK), *out then a heap text without its final line feed;
// 0 for Cancel, a failure or a missing program.
static int dialog_run(dialog_args *a, char **out)
{
    *out = NULL;
    a->argv[a->count] = NULL;
    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the child; only the duplicate made on
    // descriptor 1 survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid;
    int rc = posix_spawnp(&pid, a->argv[0], &fa, NULL, a->argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must be closed before reading, or read would never report the end of
    // the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return 0;
    }
    char *buf = NULL;
    size_t size = 0, cap = 0;
    for (;;) {
        // Keeps room for a full 4096-byte read plus the terminator. With 4096 bytes stored, 8193
        // are needed, so the 8192-byte buffer doubles to 16384.
        if (size + 4096 + 1 > cap) {
            size_t ncap = cap ? cap * 2 : 8192;
            char *p = (char *)realloc(buf, ncap);
            if (!p)
                break;
            buf = p;
            cap = ncap;
        }
        ssize_t n = read(fds[0], buf + size, 4096);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // size stays put here, so the next read overwrites the same tail. Stopping instead could
        // leave the child blocked on a full pipe while waitpid waits for it.
        if (size + (size_t)n > DIALOG_OUTPUT_MAX)
            continue;   // keep draining, drop the excess
        size += (size_t)n;
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child so no zombie remains; a signal interrupting the wait only restarts it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !buf) {
        free(buf);
        return 0;
    }
    // Drops one line feed only, the one zenity adds after its answer.
    if (size && buf[size - 1] == '\n')
        size--;
    buf[size] = 0;
    *out = buf;
    return 1;
}

// --- file and folder dialogs ----------------------------------------------------

char *dialog_choose_path(int action, const char *start, const char *name, const dialog_filter *filters)
{
    // Runs before any argument is built and is paired with the call after dialog_run, which is
    // made on Cancel too.
    void *token = dialog_hook_before ? dialog_hook_before(action, start, name) : NULL;
    dialog_args a = {};
    dialog_args_common(&a, "--file-selection", action == DIALOG_FOLDER ? "Choose a folder"
                                               : action == DIALOG_SAVE ? "Save file" : "Open file");
    if (action == DIALOG_FOLDER) {
        dialog_arg(&a, "--directory");
    } else if (action == DIALOG_SAVE) {
        dialog_arg(&a, "--save");
        dialog_arg(&a, "--confirm-overwrite");
    }
    // The start folder ends in '/' so the chooser opens inside it; a default
    // name follows it.
    if ((start && *start) || (name && *name)) {
        const char *folder = start && *start ? path_absolute(start) : "";
        if (!*folder)
            folder = start && *start ? start : ".";
        size_t n = strlen(folder);
        int slash = n && folder[n - 1] == '/';
        size_t m = name ? strlen(name) : 0;
        // Two extra bytes: one for a slash that may be added, one for the terminator. Start
        // "/roms" and name "a.rom" give "--filename=/roms/a.rom"; a name alone gives "./a.rom".
        char *path = (char *)malloc(n + m + 2);
        if (path) {
            memcpy(path, folder, n);
            if (!slash)
                path[n++] = '/';
            if (m)
                memcpy(path + n, name, m);
            path[n + m] = 0;
            dialog_arg_join(&a, "--filename=", path);
            free(path);
        }
    }
    if (action != DIALOG_FOLDER)
        for (const dialog_filter *f = filters; f; f = f->next) {
            // "Name | *.a *.b"
            size_t n = strlen(f->name ? f->name : "") + 4;
            for (const dialog_ext *x = f->exts; x; x = x->next)
                n += strlen(x->ext) + 3;
            char *spec = (char *)malloc(n + 1);
            if (!spec)
                break;
            char *q = spec;
            q += sprintf(q, "%s |", f->name ? f->name : "");
            for (const dialog_ext *x = f->exts; x; x = x->next)
                q += sprintf(q, " *.%s", x->ext);
            dialog_arg_join(&a, "--file-filter=", spec);
            free(spec);
        }
    char *out = NULL;
    int ok = dialog_run(&a, &out);
    dialog_args_free(&a);
    if (dialog_hook_after)
        dialog_hook_after(token);
    // An OK with no path counts as Cancel. The caller frees a returned path.
    if (!ok || !out[0]) {
        free(out);
        return NULL;
    }
    return out;
}

static char *dialog_cwd(void)
{
    // Static, so the pointer stays valid until the next call; on failure NULL simply leaves out
    // the start folder.
    static char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return NULL;
    return cwd;
}

char *dialog_open_file(const char *start)
{
    // Only NULL falls back to the current folder here; dialog_choose_folder treats an empty string
    // that way as well.
    return dialog_choose_path(DIALOG_OPEN, start ? start : dialog_cwd(), NULL, NULL);
}

char *dialog_save_file(void)
{
    return dialog_choose_path(DIALOG_SAVE, dialog_cwd(), NULL, NULL);
}

char *dialog_choose_folder(const char *start)
{
    return dialog_choose_path(DIALOG_FOLDER, start && *start ? start : dialog_cwd(), NULL, NULL);
}

// --- text entry -----------------------------------------------------------------

// Runs an entry dialog; 1 with the typed line in *out on OK.
static int dialog_entry(const char *title, const char *prompt, const char *text, char **out)
{
    dialog_args a = {};
    dialog_args_common(&a, "--entry", title ? title : "");
    // The entry dialog shows its text as it is (no markup).
    dialog_arg_join(&a, "--text=", prompt ? prompt : "");
    dialog_arg_join(&a, "--entry-text=", text ? text : "");
    int ok = dialog_run(&a, out);
    dialog_args_free(&a);
    return ok;
}

const char *input_box(const char *title, const char *prompt, const char *text)
{
    // Filled before the dialog runs, so Cancel or a failure returns the default text, cut to fit.
    textcut_copy(input_box_result, text ? text : "", INPUT_BOX_SIZE - 1);
    void *token = dialog_hook_before ? dialog_hook_before(-1, title, text) : NULL;
    // The owner is hidden only while the dialog is up; the call with 0 follows on every path.
    if (dialog_owner_hide_hook)
        dialog_owner_hide_hook(1);
    char *out = NULL;
    // The line shown is the default as it stands in the result buffer, so an
    // unchanged answer gives back exactly those bytes.
    if (dialog_entry(title, prompt, input_box_result, &out))
        textcut_copy(input_box_result, out, INPUT_BOX_SIZE - 1);
    free(out);
    if (dialog_owner_hide_hook)
        dialog_owner_hide_hook(0);
    if (dialog_hook_after)
        dialog_hook_after(token);
    return input_box_result;
}

// Unlike input_box, tells Cancel (NULL) from an empty answer (an empty heap string), and the
// caller frees the result.
char *dialog_prompt(const char *title, const char *prompt, const char *text)
{
    char *out = NULL;
    if (!dialog_entry(title, prompt, text, &out))
        return NULL;
    return out;
}

// Returns 1 for OK or Yes, and 0 for Cancel, No or a dialog that could not run. With buttons 1 or
// 2 the question form is used and kind is ignored.
int dialog_message(int kind, int buttons, const char *text)
{
    dialog_args a = {};
    const char *k = buttons == 2 ? "--question" : buttons == 1 ? "--question"
                  : kind == 2 ? "--error" : kind == 1 ? "--warning" : "--info";
    dialog_args_common(&a, k, "");
    if (buttons == 1) {
        dialog_arg(&a, "--ok-label=OK");
        dialog_arg(&a, "--cancel-label=Cancel");
    }
    if (buttons == 2) {
        dialog_arg(&a, "--ok-label=Yes");
        dialog_arg(&a, "--cancel-label=No");
    }
    // Shows characters such as '<' and '&' literally instead of parsing them as Pango markup.
    dialog_arg(&a, "--no-markup");
    dialog_arg_join(&a, "--text=", text ? text : "");
    char *out = NULL;
    int ok = dialog_run(&a, &out);
    free(out);
    dialog_args_free(&a);
    return ok;
}

// --- colour -------------------------------------------------------------------

// Reads "rgb(r,g,b)", "rgba(r,g,b,a)" or "#rrggbb"; 1 when it is one of them.
static int dialog_parse_color(const char *s, int rgb[3])
{
    int a = 0;
    float alpha;
    if (sscanf(s, "rgb(%d,%d,%d)", &rgb[0], &rgb[1], &rgb[2]) == 3 ||
        sscanf(s, "rgba(%d,%d,%d,%f)", &rgb[0], &rgb[1], &rgb[2], &alpha) == 4)
        a = 1;
    else if (s[0] == '#' && strlen(s) == 7) {
        unsigned v;
        if (sscanf(s + 1, "%6x", &v) == 1) {
            rgb[0] = (v >> 16) & 255;
            rgb[1] = (v >> 8) & 255;
            rgb[2] = v & 255;
            a = 1;
        }
    }
    if (!a)
        return 0;
    for (int i = 0; i < 3; i++)
        if (rgb[i] < 0 || rgb[i] > 255)
            return 0;
    return 1;
}

int dialog_color(uint32_t *pixel)
{
    if (!pixel)
        return 0;
    char start[48];
    uint32_t p = *pixel;
    // Red sits in the lowest byte: 0xFF3366CC becomes "rgb(204,102,51)".
    snprintf(start, sizeof start, "rgb(%u,%u,%u)", p & 255, (p >> 8) & 255, (p >> 16) & 255);
    void *token = dialog_hook_before ? dialog_hook_before(-2, start, NULL) : NULL;
    dialog_args a = {};
    dialog_args_common(&a, "--color-selection", "Colour");
    dialog_arg(&a, "--show-palette");
    dialog_arg_join(&a, "--color=", start);
    char *out = NULL;
    int ok = dialog_run(&a, &out);
    dialog_args_free(&a);
    if (dialog_hook_after)
        dialog_hook_after(token);
    int rgb[3];
    // The pixel changes only on a readable answer, and its alpha is then set to 255 whatever it
    // was before.
    if (ok && dialog_parse_color(out, rgb)) {
        *pixel = 0xFF000000u | (uint32_t)rgb[2] << 16 | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[0];
        free(out);
        return 1;
    }
    free(out);
    return 0;
}
