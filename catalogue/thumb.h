// Thumbnails of catalogue titles: the picture of every title the browser
// shows, in three sizes and both flash phases, made by two worker threads
// from the title's loading screen (a Spectrum screen or a picture file),
// fetched through the catalogue cache or downloaded.
//
// The main thread asks once per title (thumb_get) and polls every frame
// until the pictures are there. Per title a 16-bit state word says how far
// it is: 0 never asked, 1 queued or being made, any other value ready (the
// source length, clamped to 2..65535). A worker writes the title's pictures
// first and stores the state last with release order; the main thread loads
// the state with acquire order and touches the pictures only once it says
// ready. Pictures are kept for the run.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "catalogue/zxdb_entry.h"
#include "host/bitmap.h"
#include "host/thread.h"

enum {
    THUMB_IDS = 65536,
    THUMB_QUEUE = 144,                 // jobs one queue holds
    THUMB_SCREEN = 6912,               // a Spectrum screen, and the placeholder
    THUMB_PICTURE_MAX_SIDE = 4096,     // larger pictures are refused unread
};
enum { THUMB_NOT_ASKED = 0, THUMB_QUEUED = 1 };

// Pointers [phase * 4 + size]: size 0 the source bytes, 1 a 128 x 96
// picture, 2 64 x 48, 3 32 x 24 (RGBA pixels); phase 1 shows FLASH
// attributes inverted. NULL where making a picture failed.
typedef struct thumb_set {
    void *pic[8];
} thumb_set;

extern uint16_t thumb_state[THUMB_IDS];
extern thumb_set thumb_pics[THUMB_IDS];

typedef struct thumb_job {
    zxdb_entry entry;   // its own texts
    char *path;         // the file to fetch (owned), may be NULL
} thumb_job;

// The built-in placeholder: a black screen with a large white question mark.
extern const uint8_t thumb_placeholder[THUMB_SCREEN];

// The state of an id, read with acquire order (0 outside 1..65535).
int thumb_status(int id);

// The picture of a title for the current flash phase, or NULL. The reference
// is "#id" or any text the catalogue lookup accepts; size index 0..3 (two low
// bits). When ready, *size_out (when given) gets the state word. The first
// call queues the title's request and returns NULL.
const void *thumb_get(const char *reference, int *size_out, int size_index);
// The same for the record an index value slot points at (the browser's rows).
const void *thumb_get_slot(const char *const *slot, int *size_out, int size_index);

// Queues a job for a copy of the entry and the path (NULL: no file) on the
// queue the path chooses; 1 when queued, 0 when that queue is full (at once)
// or the send timed out. Logs "queue send1 PATH" / "queue send2 PATH".
int thumb_enqueue(const zxdb_entry *entry, const char *path, int timeout_ms);
// The queue a path goes to: 2 for NULL, 1 for "", else 1 for an odd
// FNV-1a 64 hash of its bytes and 2 for an even one.
int thumb_queue_of(const char *path);
// A job for the record a value slot points at; NULL without memory.
thumb_job *thumb_job_new(const char *const *slot, const char *path);
void thumb_job_free(thumb_job *job);
// Makes one job's pictures (what a worker does with each job it takes):
// nothing when the title's state is not 1. Frees the job.
void thumb_work(thumb_job *job);
// Frees a ready title's pictures and marks it never asked (tests and the
// fuzz targets; only while no worker has a job of that title).
void thumb_forget(int id);
// The routine of both workers: takes jobs from its queue for ever.
int worker_fn(void *queue);
// The free share of queue 1 (1 - count / 144), 1 while it does not exist.
float thumb_queue_room(void);
// Jobs waiting in queue 1 or 2 (0 while it does not exist).
int thumb_queue_count(int queue);

// Draws a Spectrum screen (6912, 6976, 9216 or 12288 bytes; only the first
// 6912 are read) into out at (256 / step) x (192 / step) pixels, step 1, 2,
// 4 or 8, with FLASH cells inverted when flash is set, in the 16 colours of
// the palette. Other lengths or steps draw nothing. Returns out.
uint32_t *thumb_render_screen(const uint8_t *screen, size_t length, int step, int flash, uint32_t *out,
                              const TPixel *palette);
// The same into a new buffer (the caller frees it) in the current palette;
// NULL for a length or step it does not draw, or without memory.
uint32_t *thumb_render_screen_alloc(const uint8_t *screen, size_t length, int step, int flash);
// 1 when the length is one of the four screen lengths.
int thumb_is_screen_length(size_t length);
// 1 when any of the 768 attributes of a screen has FLASH set.
int thumb_screen_flashes(const uint8_t *screen, size_t length);

// A downloaded picture decoded to RGBA with its size read first: NULL when
// the bytes are no picture or a side is over 4096 pixels (refused before
// decoding). The caller frees the pixels with free().
uint32_t *thumb_decode_picture(const uint8_t *bytes, size_t length, int *width, int *height);

// The fetch a worker runs (zxdb_fetch; tests put a stand-in here). It
// returns a heap block the worker owns, or NULL.
extern uint8_t *(*thumb_fetch_hook)(const zxdb_entry *entry, const char *path, size_t *size);

// The 16 colours of the current palette (palette_table row ZX_PALETTE).
const TPixel *thumb_palette(void);
// Replaces every pixel by the nearest of the 16 colours (299 dR² + 587 dG² +
// 114 dB², the lowest index winning ties), alpha included.
void thumb_snap(uint32_t *pixels, size_t count, const TPixel *palette);
