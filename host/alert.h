// Message boxes for the user and the fatal stop. Every floor may call these.
// The box itself is drawn by the platform layer, which fills `alert_hook` at
// start-up; until then, in tools and tests, and whenever VORLUNEX_HEADLESS=1 is
// set, the text goes to standard error and nothing blocks.
#pragma once

// Shows text under caption and returns 1 once it is dismissed.
int alert(const char *caption, const char *text);

// Writes text and a line feed to standard error, shows it in a "Warning" box,
// breaks into an attached debugger and ends the process with exit code -1.
[[noreturn]] void die(const char *text);

// What `alert` calls. Defaults to `alert_stderr`; the platform's box falls
// back to it by itself when headless. Tests may install their own.
typedef int (*alert_fn)(const char *caption, const char *text);
extern alert_fn alert_hook;

// The standard-error form: "caption: text" and a line feed; returns 1.
int alert_stderr(const char *caption, const char *text);

// An alert that could not be shown as a box (headless, no window manager, no
// message-box support): the standard-error form, then alert_unshown_hook when
// set (the program puts the text in its window's message menu, so a user who
// started it without a terminal still sees it). Returns 1.
int alert_unshown(const char *caption, const char *text);
typedef void (*alert_notice_fn)(const char *caption, const char *text);
extern alert_notice_fn alert_unshown_hook;

// 1 when the environment variable VORLUNEX_HEADLESS is set to anything but
// "" or "0": no box may be shown, no window need exist.
int alert_headless(void);
