// Music tracks: the MP3 soundtrack of the loaded catalogue entry offered in a
// menu (MP3L), a chosen track decoded to mono 22,050 Hz and played, looping,
// through the sound-effect voice 'mp3' (MP3P), and stopped (MP3M).
//
// The track table: MP3L asks the catalogue (app_entry_file_hook) for the
// entry's "mp3" file; a plain MP3 gives one row, a ZIP archive one row per
// ".mp3" member. A row's argument names the table and the row ("SERIAL
// ROW"); an argument of an older table, or one that names no row, does
// nothing. A new table frees the previous one's bytes.
//
// Decoding runs on a worker thread: MP3P hands it a job and returns; each
// main-loop pass (mp3_poll) takes a finished decode and starts the voice. A
// later MP3P or MP3M cancels a decode still running. A track plays at most
// 30 minutes; a longer one is cut with a "Warning". The voice's samples are
// freed once no voice plays them any more (stopped, replaced, or cleared by
// a machine reset). Everything here runs on the main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    MP3_RATE = 22050,                          // the voice's rate
    MP3_MAX_SAMPLES = 30 * 60 * MP3_RATE,      // 30 minutes
    MP3_FILE_LIMIT = 96 << 20,                 // largest MP3 read from an archive
    MP3_ROWS_MAX = 200,                        // track rows one menu offers
};

// What the last decode that was not cancelled came to (mp3_result).
enum {
    MP3_NONE = 0,       // nothing finished yet
    MP3_PLAYING,        // the voice took the samples
    MP3_NO_AUDIO,       // no MP3 audio in the row's bytes, or they could not be read
    MP3_UNSUPPORTED,    // channels or rate refused ("Warning" shown)
    MP3_NOT_PLAYED,     // all four voices busy, or out of memory
};

typedef struct mp3_outcome {
    int status;         // MP3_*
    int channels;       // of the stream (MP3_PLAYING, MP3_UNSUPPORTED)
    int rate;
    int samples;        // 22,050 Hz samples the voice plays
    int cut;            // the track was longer than 30 minutes
} mp3_outcome;
extern mp3_outcome mp3_result;
// The longest track in 22,050 Hz samples (MP3_MAX_SAMPLES; tests lower it).
extern int mp3_limit_samples;

// One row of the track table.
typedef struct mp3_track {
    char *name;         // the member's or file's name (the row's tooltip)
    int number;         // the row's "Track NN": the member's place in the archive, from 1
    int member;         // archive entry index; -1: the bytes are the MP3
} mp3_track;

extern mp3_track mp3_tracks[MP3_ROWS_MAX];
extern int mp3_track_count;
extern int mp3_table_serial;   // grows with every table

// MP3L: the track menu from the catalogue's "mp3" file of the loaded entry.
void mp3_menu(void);
// The track menu from an "mp3" file's bytes (a heap block the table takes
// over) and its name (its path: the part after the last '/' is shown). NULL
// data gives the menu with only "Cancel".
void mp3_menu_from(uint8_t *data, size_t size, const char *name);
// MP3P: plays the row the argument names.
void mp3_play(const char *argument);
// MP3M: stops the track and cancels a decode under way.
void mp3_stop(void);
// Once per main-loop pass: frees samples no voice plays any more and starts
// a finished decode.
void mp3_poll(void);
// Waits up to timeout_ms (negative: no limit) for the decode under way,
// polling; 1 when none is left.
int mp3_wait(int timeout_ms);
// The argument of row n of the table, in a ring string; NULL past the rows.
const char *mp3_row_argument(int row);
// Stops the track, cancels and waits for the decodes, frees the table.
void mp3_reset(void);
