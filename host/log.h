// Log hooks and the debug console.
//
// Every module writes progress and diagnostics with log_puts and log_printf.
// They are silent until the console is switched on (console_enable), which
// points them at the standard output. The hooks behind them are atomic:
// workers may log while the main thread switches the console.
//
// Console text may carry colour bytes 1..7 (1 blue, 2 red, 3 magenta,
// 4 green, 5 cyan, 6 yellow, 7 bold black); console_print and console_puts
// turn them into ANSI escape sequences. Outside text goes through "%s",
// never as the format itself.
#pragma once
#include <stdarg.h>

typedef int (*log_puts_fn)(const char *text);
typedef int (*log_vprintf_fn)(const char *format, va_list args);

// Write one line (text and a line feed). Silent: returns 1.
int log_puts(const char *text);
// printf through the hook. Silent: returns 0.
int log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The silent hooks (the defaults) and the standard-output ones.
int log_puts_off(const char *text);
int log_printf_off(const char *format, va_list args);
int log_puts_stdout(const char *text);
int log_printf_stdout(const char *format, va_list args);

// Installs both hooks (NULL for either means its silent default). The console
// uses it; tests install capturing hooks.
void log_set_hooks(log_puts_fn puts_hook, log_vprintf_fn printf_hook);

// Mutes log_puts and log_printf on the calling thread while on (calls nest:
// each 1 is undone by a 0). For work done a second time over data that was
// logged the first time.
void log_mute(int on);

// 1 when the standard output is a terminal (the program was started from a
// console): start-up then sets ZX_CONSOLE.
int console_present(void);

// Switches the hooks to the standard output (on) or to silence (off). On:
// unbuffered standard output and error, the banner, then "open console".
void console_enable(int on);
// The coloured logo with the version, through log_printf.
void console_banner(void);
// Prints the text byte by byte through log_printf, colour bytes 1..7 as
// escape sequences; the number of bytes printed as characters.
int console_print(const char *text);
// The same for the text and a line feed; 1 when it printed a character.
int console_puts(const char *text);
// First use only: registers the colour reset (ESC "[m") at exit.
void console_colors_init(void);
