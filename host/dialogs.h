// Native dialogs: file, folder and save choosers, the input box, a message
// box, a prompt and a colour picker, shown by the "zenity" program (started
// with an argument vector, never through a shell). A cancelled dialog, a
// failing or missing zenity all give the "no answer" result of each call.
#pragma once
#include <stdint.h>

// Filter list, parsed from "Name:ext,ext;Name2:ext". Every text is owned.
typedef struct dialog_ext {
    char *ext;
    struct dialog_ext *next;
} dialog_ext;

typedef struct dialog_filter {
    char *name;
    dialog_ext *exts;
    struct dialog_filter *next;
} dialog_filter;

dialog_filter *filter_parse(const char *text);
void filter_free(dialog_filter *list);

enum { DIALOG_OPEN = 0, DIALOG_FOLDER = 1, DIALOG_SAVE = 2 };

// Asks for a file to open, a folder, or a file to save (a new name is fine;
// an existing one asks before it is overwritten). start: the folder to start
// in (NULL: the current one); name: a default file name or NULL; filters or
// NULL. The chosen path as a new heap text that the caller frees; NULL when
// cancelled.
char *dialog_choose_path(int action, const char *start, const char *name, const dialog_filter *filters);

// The file dialogs started in a folder (NULL, and for folders also "", mean
// the current folder). Heap results, NULL when cancelled.
char *dialog_open_file(const char *start);
char *dialog_save_file(void);
char *dialog_choose_folder(const char *start);

// One line of text. Returns a static buffer (at most 2,047 bytes, cut at a
// character boundary, and a NUL) holding the entered text, or the default
// when cancelled or when no dialog can be shown; never NULL.
enum { INPUT_BOX_SIZE = 2048 };
const char *input_box(const char *title, const char *prompt, const char *text);

// A message box. kind: 0 information, 1 warning, 2 error; buttons: 0 OK,
// 1 OK and Cancel, 2 Yes and No. 1 for OK or Yes, else 0.
int dialog_message(int kind, int buttons, const char *text);

// A prompt: the entered text as a new heap text, NULL when cancelled.
char *dialog_prompt(const char *title, const char *prompt, const char *text);

// The colour picker, starting from the red, green and blue of *pixel (a
// 0xAABBGGRR word). On OK writes the chosen colour with alpha 255 and returns
// 1; else 0 and *pixel is unchanged.
int dialog_color(uint32_t *pixel);

// Called around every dialog when set (never set by the program itself): the
// before hook gets the dialog's action (DIALOG_OPEN, DIALOG_FOLDER,
// DIALOG_SAVE; -1 for the input box with its title and default text, -2 for
// the colour picker with its start colour) and texts, its result goes to the after
// hook once the dialog has closed.
typedef void *(*dialog_before_fn)(int action, const char *start, const char *name);
typedef void (*dialog_after_fn)(void *token);
extern dialog_before_fn dialog_hook_before;
extern dialog_after_fn dialog_hook_after;

// Filled by the window layer: the X11 id of the window that owns the
// dialogs (0 for none), and a call made with 1 before and 0 after a box that
// must not be hidden behind a full-screen window.
extern unsigned long dialog_owner_xid;
extern void (*dialog_owner_hide_hook)(int hide);
