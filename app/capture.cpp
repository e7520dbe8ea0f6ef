// Screenshots and the start and stop of video recordings.
#include "app/capture.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app/commands.h"
#include "app/shell_hooks.h"
#include "app/videorec.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/file.h"
#include "host/log.h"
#include "host/sfx.h"
#include "host/text.h"
#include "host/textcut.h"
#include "machine/machine.h"

// Writes screenshots as a PNG plus raw screen bytes, and starts, feeds and stops video recordings.
// capture_update is the per-pass entry: it reads the pending app_command, names the output through
// capture_title and capture_file_base, and draws numbers from capture_counters until one is free.
// capture_install sets both the title source and the main loop's hook, so it has to run before the
// loop can reach this code.
enum { CAPTURE_TITLE_MAX = 200, CAPTURE_SCREEN_BYTES = 6912, CAPTURE_NUMBERS = 0x10000 };

uint16_t capture_counters[16];
const char *(*capture_title_hook)(void);
static char capture_shot_name[PATH_MAX];

int capture_counter(int kind)
{
    // The mask keeps any kind inside the 16 entries, so 17 uses entry 1. The uint16_t wraps from
    // 0xFFFF to 0, which keeps names at four digits and makes CAPTURE_NUMBERS tries one full
    // round.
    return capture_counters[kind & 15]++;
}

const char *capture_file_base(const char *title)
{
    char cut[CAPTURE_TITLE_MAX + 1];
    textcut_copy(cut, title, CAPTURE_TITLE_MAX);
    // Bytes are tested as unsigned, so UTF-8 bytes from 0x80 up are kept even where char is
    // signed; "A/B: C" becomes "A-B- C".
    for (char *p = cut; *p; p++)
        if (*p == ':' || *p == '/' || *p == '\\' || (unsigned char)*p < 0x20 || *p == 0x7F) *p = '-';
    return tmp_format("%s", cut);
}

// Creates the file empty, failing when it exists: a claim on the name.
static int capture_claim(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The result is 1 for a claimed name, -1 for one already in use and 0 for any other error, so
    // the caller can tell when to try the next number and when to give up.
    if (fd < 0) return errno == EEXIST ? -1 : 0;
    close(fd);
    return 1;
}

int capture_screenshot(const char *title, const Tigr *bitmap)
{
    if (!bitmap) return 0;
    const char *base = capture_file_base(title ? title : "");
    char png_path[PATH_MAX], scr_path[PATH_MAX];
    for (int tries = 0; tries < CAPTURE_NUMBERS; tries++) {
        int n = capture_counter(CAPTURE_SHOTS);
        snprintf(png_path, sizeof png_path, "%s-%04x.png", base, n);
        snprintf(scr_path, sizeof scr_path, "%s-%04x.scr", base, n);
        int png_claim = capture_claim(png_path);
        if (png_claim < 0) continue;
        int scr_claim = png_claim ? capture_claim(scr_path) : 0;
        // Both files must share a number: if 0003.scr exists but 0003.png does not, the new empty
        // PNG is removed and 0004 is tried.
        if (scr_claim <= 0 && png_claim) unlink(png_path);
        if (scr_claim < 0) continue;
        if (!png_claim || !scr_claim) {
            log_printf("capture: cannot create %s: %s\n", png_claim ? scr_path : png_path, strerror(errno));
            return 0;
        }
        // The screen the ULA shows: the shadow screen in bank 7 while bit 3
        // of the last 0x7FFD value is set, else bank 5.
        const uint8_t *screen = machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
        size_t size = 0;
        uint8_t *png = bitmap_png_encode(bitmap, &size);
        int ok = png && file_write(png_path, png, size) && file_write(scr_path, screen, CAPTURE_SCREEN_BYTES);
        free(png);
        if (!ok) {
            log_printf("capture: writing %s failed\n", png_path);
            unlink(png_path);
            unlink(scr_path);
            return 0;
        }
        // Set only after both writes, so a failed shot leaves the previous name in place.
        snprintf(capture_shot_name, sizeof capture_shot_name, "%s-%04x", base, n);
        return 1;
    }
    return 0;
}

const char *capture_last_shot(void) { return capture_shot_name; }

int capture_record(const char *title, int width, int height)
{
    const char *base = capture_file_base(title ? title : "");
    int result = VIDEOREC_FAILED;
    for (int tries = 0; tries < CAPTURE_NUMBERS; tries++) {
        char path[PATH_MAX];
        snprintf(path, sizeof path, "%s-%04x.mp4", base, capture_counter(CAPTURE_VIDEOS));
        result = videorec_start_new(path, width, height, CAPTURE_RATE);
        if (result != VIDEOREC_NAME_TAKEN) break;
    }
    if (result == VIDEOREC_BUILTIN)
        alert("Warning", "FFMPEG.exe not found.\nUsing suboptimal MPEG1 encoder.\n");
    else if (result != VIDEOREC_ENCODER)
        alert("Warning", "Cannot record video");
    return result;
}

static const char *capture_title(void)
{
    const char *title = capture_title_hook ? capture_title_hook() : NULL;
    return title ? title : "Vorlunex";
}

int capture_update(Tigr *picture)
{
    // The word is read but not cleared here; app_dispatch empties the slot on its next call.
    if (app_command == CW("PIC2")) {
        if (picture && capture_screenshot(capture_title(), picture)) sfx_play(SFX_CAM, 1);
    } else if (app_command == CW("REC2")) {
        if (videorec_active())
            videorec_stop();
        else if (picture)
            capture_record(capture_title(), picture->w, picture->h);
    }
    // Runs after the command, so a recording started above gets this same picture as its first
    // frame.
    if (videorec_active() && picture) videorec_frame(picture->pix, picture->w, picture->h);
    return 1;
}

static void capture_update_pass(Tigr *picture) { capture_update(picture); }

void capture_install(const char *(*title)(void))
{
    capture_title_hook = title;
    app_capture_update_hook = capture_update_pass;
    app_video_recording_hook = videorec_active;
}
