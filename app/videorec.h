// Video recording: raw RGBA frames to an external encoder (an executable
// `ffmpeg` found on PATH, fed through a pipe by a writer thread), or, when
// there is none, to the built-in MPEG-1 writer (app/mpeg1.h) on the main
// thread. Every frame is cropped or padded to the size the recording started
// with. A recording that fails (the encoder ends or cannot be written to, it
// exits with an error, the disk is full) ends with one "Warning" ("Cannot
// record video"); the program runs on.
#pragma once
#include "host/bitmap.h"

enum {
    VIDEOREC_FAILED = 0,     // nothing started
    VIDEOREC_BUILTIN = 1,    // the built-in writer on an opened file
    VIDEOREC_ENCODER = 2,    // the external encoder
    VIDEOREC_NAME_TAKEN = -1 // (exclusive start) the file exists already
};

// Starts recording width x height frames at `rate` frames/s into path,
// after stopping any running recording. The external encoder writes path
// itself (replacing a file of that name); the built-in writer's file is
// path with a final ".mp4" replaced by ".mpg". The built-in writer refuses
// sizes above 4,095 pixels.
int videorec_start(const char *path, int width, int height, int rate);
// The same, but the file must not exist yet: VIDEOREC_NAME_TAKEN when it
// does, so that a caller can try the next name.
int videorec_start_new(const char *path, int width, int height, int rate);
// One frame (cropped or padded to the recording's size). 1 when handed on;
// 0 with no recording, or when the recording failed (it is then stopped
// and reported).
int videorec_frame(const TPixel *pixels, int width, int height);
// Ends the recording: the encoder's pipe is closed and the encoder waited
// for, or the file closed. 1 when it ended well (or none ran); 0 when it
// failed (reported).
int videorec_stop(void);
// 1 while a recording runs.
int videorec_active(void);
// 1 when PATH holds an executable ffmpeg (searched once per PATH value).
int videorec_has_encoder(void);
// The file of the running (or last) recording, "" before the first.
const char *videorec_path(void);
// Frames handed on in the running (or last) recording.
long videorec_frames(void);
