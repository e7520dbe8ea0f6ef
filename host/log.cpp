// Log hooks and the debug console on the standard output.
#include "host/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "host/text.h"

int log_puts_off(const char *text) { return 1; }
int log_printf_off(const char *format, va_list args) { return 0; }

int log_puts_stdout(const char *text) { return puts(text ? text : ""); }
int log_printf_stdout(const char *format, va_list args) { return vprintf(format, args); }

// Swapped on the main thread while workers call them.
static std::atomic<log_puts_fn> log_puts_hook{log_puts_off};
static std::atomic<log_vprintf_fn> log_printf_hook{log_printf_off};

// Depth of log_mute on this thread.
static thread_local int log_muted;

void log_mute(int on) { log_muted += on ? 1 : log_muted > 0 ? -1 : 0; }

int log_puts(const char *text)
{
    if (log_muted) return 1;
    return log_puts_hook.load(std::memory_order_acquire)(text);
}

int log_printf(const char *format, ...)
{
    if (log_muted) return 0;
    va_list args;
    va_start(args, format);
    int n = log_printf_hook.load(std::memory_order_acquire)(format, args);
    va_end(args);
    return n;
}

void log_set_hooks(log_puts_fn puts_hook, log_vprintf_fn printf_hook)
{
    log_puts_hook.store(puts_hook ? puts_hook : log_puts_off, std::memory_order_release);
    log_printf_hook.store(printf_hook ? printf_hook : log_printf_off, std::memory_order_release);
}

int console_present(void) { return isatty(STDOUT_FILENO) ? 1 : 0; }

static int console_colors_ready;

static void console_colors_reset(void) { log_printf("\x1b[m"); }

void console_colors_init(void)
{
    // A terminal takes ANSI colours and UTF-8 as it is; only the reset at exit
    // is left to arrange.
    if (console_colors_ready) return;
    console_colors_ready = 1;
    atexit(console_colors_reset);
}

static const char *const console_color_codes[8] = {
    "", "\x1b[34;1m", "\x1b[31;1m", "\x1b[35;1m", "\x1b[32;1m", "\x1b[36;1m", "\x1b[33;1m", "\x1b[30;1m",
};

int console_print(const char *text)
{
    console_colors_init();
    int printed = 0;
    if (!text) return 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p >= 1 && *p <= 7) {
            log_printf("%s", console_color_codes[*p]);
        } else {
            log_printf("%c", *p);
            printed++;
        }
    }
    return printed;
}

int console_puts(const char *text)
{
    return console_print(tmp_format("%s\n", text ? text : "")) > 0 ? 1 : 0;
}

// The logo, one string per row: '#' a full block, '^' an upper half block.
static const char *const console_logo[5] = {
    "#   # ### ###  #   #  # #  # ### #   #",
    "#   # # # #  # #   #  # ## # #    # # ",
    "^# #^ # # ###  #   #  # # ## ##    #  ",
    " ^#^  # # #  # #   #  # #  # #    # # ",
    "  ^   ### #  # ### #### #  # ### #   #",
};
static const char console_bands[6] = {3, 2, 6, 4, 5, 1};

void console_banner(void)
{
    console_colors_init();
    console_print(tmp_format("%s\n", ""));
    const int width = (int)strlen(console_logo[0]);
    for (int row = 0; row < 5; row++) {
        // Diagonal bands: the colour follows column + row, left to right.
        char line[512];
        size_t k = 0;
        int band = -1;
        for (const char *c = console_logo[row]; *c; c++) {
            int x = (int)(c - console_logo[row]);
            int b = (x + row) * 6 / (width + 5);
            if (b != band) {
                band = b;
                line[k++] = console_bands[b];
            }
            const char *cell = *c == '#' ? "\xe2\x96\x88" : *c == '^' ? "\xe2\x96\x80" : " ";
            size_t n = strlen(cell);
            memcpy(line + k, cell, n);
            k += n;
        }
        line[k] = 0;
        if (row == 3) console_print(tmp_format("%s\x07 v1.16\n", line));
        else if (row == 4) console_print(tmp_format("%s\x1b[m\n", line));
        else console_print(tmp_format("%s\n", line));
    }
}

static int console_first_call = 1;
static int console_had_terminal;

void console_enable(int on)
{
    log_set_hooks(on ? log_puts_stdout : log_puts_off, on ? log_printf_stdout : log_printf_off);
    if (console_first_call) {
        console_first_call = 0;
        console_had_terminal = console_present();
    }
    // There is no console window to create or free here: the standard output
    // is the console, whether a terminal or a pipe.
    if (!on) return;
    setvbuf(stdout, NULL, _IONBF, 0);
    setvbuf(stderr, NULL, _IONBF, 0);
    console_banner();
    log_puts("open console");
}
