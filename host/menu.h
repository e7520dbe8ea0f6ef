// The menu toolkit: one global list of rows that a caller fills and that
// menu_run draws and operates once per frame. Rows are text lines, clickable
// text, check boxes and sliders bound to integers, and sliders over a list of
// named choices. A click calls the row's callback, posts its command word
// (command_post) and closes the menu unless the row stays open.
//
// A row's text is a printf format with one int argument (flags & 1), so "%%"
// shows one percent sign and "%d" shows 1 for a clickable row. Only int
// conversions are honoured; any other conversion is shown as written. Text
// from outside (file names, titles, cheat names, nicks) goes in through
// menu_add_text or menu_escape so that it can never act as a format.
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

enum {
    MENU_CLICKABLE = 1,   // the row can be clicked
    MENU_BLINK = 2,       // a blinking cursor glyph (U+2581/U+2582) in the text
    MENU_STAY = 4,        // the menu stays open after a click on the row
    MENU_CHOICE = 8,      // slider over a choice list
};

enum { MENU_CHECKBOX = 0x43484258 /* 'CHBX' */, MENU_SLIDER = 0x534C4944 /* 'SLID' */ };
enum { MENU_CAPACITY = 256 };

typedef void (*menu_callback)(char *argument);

typedef struct menu_item {
    char *text;               // owned; the row text (a format, see above)
    char *tooltip;            // owned, may be NULL
    int flags;                // MENU_* bits
    menu_callback callback;   // may be NULL
    char *argument;           // owned, may be NULL
    int command;              // command word posted on a click; 0 none
    int width;                // measured width of the text
    int height;               // row height: 11 for one line
    int multiline;            // 1 when the text holds a line feed: the row ends a line
    int centred;              // 0 when the text began with '<'
    int scroll;               // vertical scroll of the menu (first row only)
    int hovered;              // 1 when the row's text was under the pointer this frame
    float min, max;           // slider range
    int *bound;               // integer shown and changed by a check box or slider
    int kind;                 // MENU_CHECKBOX, MENU_SLIDER or 0
} menu_item;

extern menu_item menu_items[MENU_CAPACITY];
extern int menu_count;

// Each menu_add* returns 0, or -1 when the row was refused (list full, or no
// memory); a refused row leaves the list as it was.
int menu_add(int flags, const char *text, const char *tooltip, menu_callback callback, const char *argument);
// menu_add with the text's '%' doubled: for text from outside.
int menu_add_text(int flags, const char *text, const char *tooltip, menu_callback callback, const char *argument);
int menu_add_command(int flags, const char *text, const char *tooltip, int command, const char *argument);
int menu_add_checkbox(int *bound, const char *text, const char *tooltip, int command, const char *argument);
int menu_add_checkbox_call(int *bound, const char *text, const char *tooltip, menu_callback callback);
int menu_add_slider(int flags, const char *text, const char *tooltip, int *bound, int min, int max);
// Positions min..max named by the '|'-separated entries of the list.
int menu_add_choice(int flags, const char *list, const char *tooltip, int *bound, int min, int max);
int menu_add_spacer(void);
int menu_add_cancel(void);
int menu_add_ok(void);

// Replaces the text of row index (a row format, as menu_add takes it, without
// the alignment mark) and measures it again; 0, or -1 for a row that does not
// exist or when memory runs out (the old text stays). An equal text is kept
// as it is.
int menu_set_text(int index, const char *text);

// The text with every '%' doubled, in a ring string (tmp_format); "" for NULL.
char *menu_escape(const char *text);

// Frees every row and empties the list (the fade starts again); with a title,
// adds the title row and an empty line. The title is a row format too.
void menu_clear(const char *title);

// Draws and runs the menu into the layer for this frame; returns the rows left
// (0: no menu). wheel is this frame's mouse wheel value.
int menu_run(Tigr *layer, float wheel);

// Start and end offsets of the n-th entry (from 0) of a '|'-separated list;
// the last entry's when the list has fewer.
void menu_choice_segment(const char *list, int n, int *start, int *end);

// Formats a row text with its int argument into out (always terminated):
// "%%" and int conversions are formatted, anything else is copied as written.
void menu_format(char *out, int size, const char *format, int argument);
