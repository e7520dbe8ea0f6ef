// Screenshots and video recording of the canvas or the window. PIC and REC
// (and their opposites) post PIC2 and REC2; once per pass the main loop
// hands the chosen picture to capture_update, which takes the pending word.
//
// Files go to the current folder, named after the window title (':', '/',
// '\' and control characters made '-') with a running number in four
// hexadecimal digits: "TITLE-0000.png" and "TITLE-0000.scr" (the PNG and
// the 6,912 bytes of the screen being shown), "TITLE-0000.mp4" from the
// external encoder or "TITLE-0000.mpg" from the built-in writer. A number
// whose file exists already is skipped, so no capture replaces another.
#pragma once
#include <stdint.h>

#include "host/bitmap.h"

enum {
    CAPTURE_SHOTS = 0,    // counter kinds
    CAPTURE_VIDEOS = 1,
    CAPTURE_RATE = 50,    // video frames per second: one per pass
};

// 16 counters, one per kind of capture, starting at 0 each run.
extern uint16_t capture_counters[16];

// The current value of counter (kind AND 15), which is then incremented.
int capture_counter(int kind);
// The title as the first part of a file name (a ring string): at most 200
// bytes of it (cut on a UTF-8 boundary), ':', '/', '\' and control
// characters replaced by '-'.
const char *capture_file_base(const char *title);
// A screenshot: the PNG of the bitmap and the screen memory being shown.
// 1 when both files were written (neither is left otherwise).
int capture_screenshot(const char *title, const Tigr *bitmap);
// The name of the last screenshot written, without ".png" or ".scr".
const char *capture_last_shot(void);
// Starts a recording of width x height frames under the next free video
// number; the warnings of the program (the built-in writer chosen, or
// "Cannot record video"). The recording's result (app/videorec.h).
int capture_record(const char *title, int width, int height);
// One pass: PIC2 takes a screenshot (with the camera sound when it was
// written), REC2 starts or stops a recording, and a running recording gets
// the picture. Returns 1.
int capture_update(Tigr *picture);

// The window title captures are named after; NULL gives "Vorlunex".
extern const char *(*capture_title_hook)(void);
// Plugs capture into the main loop (and the deck's record mark).
void capture_install(const char *(*title)(void));
