// The MP3 decoder over libmpg123, reading from memory.
#include "app/drmp3.h"

#include <mpg123.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

// Decodes an MP3 held in memory by letting libmpg123 pull bytes through two callbacks, which get
// the drmp3 record as their handle and move its position. The decoder keeps the record's address
// from opening to closing, so an open record must not be moved or copied. Opening settles the
// float format, reading fills the caller's buffer and sets ended or format_changed, and closing
// frees the handle. The whole-stream call runs that sequence on a record of its own.
static pthread_once_t drmp3_once = PTHREAD_ONCE_INIT;
// Set inside pthread_once, which runs its callback a single time: a failed library start is not
// retried, and later opens give 0.
static int drmp3_library_ok = 0;

static void drmp3_library_init(void) { drmp3_library_ok = mpg123_init() == MPG123_OK; }

// --- the memory reader -------------------------------------------------------

static mpg123_ssize_t drmp3_reader_read(void *handle, void *buffer, size_t bytes)
{
    drmp3 *mp3 = (drmp3 *)handle;
    // At or past the end this is 0, so nothing is copied and the returned 0 tells libmpg123 the
    // input is over.
    size_t left = mp3->position < mp3->size ? mp3->size - mp3->position : 0;
    if (bytes > left) bytes = left;
    memcpy(buffer, mp3->data + mp3->position, bytes);
    mp3->position += bytes;
    return (mpg123_ssize_t)bytes;
}

static off_t drmp3_reader_seek(void *handle, off_t offset, int whence)
{
    drmp3 *mp3 = (drmp3 *)handle;
    // An unknown whence gives -1 and is refused. With 1000 bytes, SEEK_END and offset -128 start
    // from base 1000 and set position 872.
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)mp3->position
                   : whence == SEEK_END ? (long long)mp3->size : -1;
    if (base < 0) return -1;
    // Positions outside the bytes are refused, so the reader never leaves them.
    if (offset < -base || offset > (long long)mp3->size - base) return -1;
    mp3->position = (size_t)(base + offset);
    return (off_t)mp3->position;
}

// --- the decoder ---------------------------------------------------------------

static void drmp3_close_handle(drmp3 *mp3)
{
    if (!mp3->handle) return;
    mpg123_handle *mh = (mpg123_handle *)mp3->handle;
    mpg123_close(mh);
    mpg123_delete(mh);
    mp3->handle = NULL;
}

int drmp3_init_memory(drmp3 *mp3, const void *data, size_t size)
{
    if (!mp3) return 0;
    // Cleared before the other checks, so a record whose opening fails can still go to
    // drmp3_uninit. A record that is still open must be closed first, or its handle is lost.
    memset(mp3, 0, sizeof *mp3);
    if (!data || !size) return 0;
    pthread_once(&drmp3_once, drmp3_library_init);
    if (!drmp3_library_ok) return 0;
    int error = 0;
    mpg123_handle *mh = mpg123_new(NULL, &error);
    if (!mh) return 0;
    mp3->handle = mh;
    mp3->data = (const uint8_t *)data;
    mp3->size = size;
    // Float output at the stream's own rate and channels: no resampling, no
    // messages on standard error, tags skipped, encoder delay and padding
    // removed.
    long flags = MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2;
    // All formats are switched off first; the loop then allows float alone at each rate the
    // library lists.
    int ok = mpg123_param(mh, MPG123_FLAGS, flags, 0) == MPG123_OK && mpg123_format_none(mh) == MPG123_OK;
    const long *rates = NULL;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; ok && i < rate_count; i++)
        ok = mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK;
    ok = ok && mpg123_replace_reader_handle(mh, drmp3_reader_read, drmp3_reader_seek, NULL) == MPG123_OK;
    // The reader callbacks must be in place before this call, which hands them mp3 as their
    // handle.
    ok = ok && mpg123_open_handle(mh, mp3) == MPG123_OK;
    long rate = 0;
    int channels = 0, encoding = 0;
    ok = ok && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK;
    if (!ok || rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32) {
        drmp3_close_handle(mp3);
        return 0;
    }
    mp3->channels = (uint32_t)channels;
    mp3->sampleRate = (uint32_t)rate;
    return 1;
}

uint64_t drmp3_read_pcm_frames_f32(drmp3 *mp3, uint64_t frames, float *out)
{
    if (!mp3 || !mp3->handle || mp3->ended || !frames || !out) return 0;
    mpg123_handle *mh = (mpg123_handle *)mp3->handle;
    const size_t frame_bytes = sizeof(float) * mp3->channels;
    // One call decodes at most this much, so the byte count stays far from
    // any limit.
    if (frames > (1u << 24)) frames = 1u << 24;
    size_t want = (size_t)frames * frame_bytes, got = 0;
    while (got < want) {
        size_t done = 0;
        int r = mpg123_read(mh, (uint8_t *)out + got, want - got, &done);
        // Counted before r is looked at, because a call can deliver samples along with the end of
        // the stream.
        got += done;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate != (long)mp3->sampleRate ||
                channels != (int)mp3->channels || encoding != MPG123_ENC_FLOAT_32) {
                mp3->format_changed = 1;
                mp3->ended = 1;
                if (rate > 0 && channels > 0) {
                    mp3->sampleRate = (uint32_t)rate;
                    mp3->channels = (uint32_t)channels;
                }
                break;
            }
            continue;
        }
        // An OK result with no bytes leaves the loop, which could otherwise spin; ended stays 0,
        // so a later call tries again.
        if (r != MPG123_OK || done == 0) {
            // The end of the stream, or damage the decoder cannot get past.
            if (r != MPG123_OK) mp3->ended = 1;
            break;
        }
    }
    // frame_bytes still has the channel count from before a format change, which is the layout of
    // these samples.
    return got / frame_bytes;
}

uint64_t drmp3_length(drmp3 *mp3)
{
    if (!mp3 || !mp3->handle) return 0;
    off_t n = mpg123_length((mpg123_handle *)mp3->handle);
    return n > 0 ? (uint64_t)n : 0;
}

void drmp3_uninit(drmp3 *mp3)
{
    if (mp3) drmp3_close_handle(mp3);
}

float *drmp3_open_memory_and_read_pcm_frames_f32(const void *data, size_t size, uint32_t *channels,
                                                 uint32_t *rate, uint64_t *frames, uint64_t max_frames)
{
    drmp3 mp3;
    if (!drmp3_init_memory(&mp3, data, size)) return NULL;
    const uint64_t piece = 4096;
    // The extra piece spares a growth for the last, empty read: a stated 10000 gives 14096, and at
    // count 10000 exactly 4096 are still free.
    uint64_t hint = drmp3_length(&mp3) + piece, capacity = 0, count = 0;
    float *out = NULL;
    int failed = 0;
    while (!max_frames || count < max_frames) {
        if (capacity - count < piece) {
            // The stated length first, then by half again.
            uint64_t grown = capacity ? capacity + capacity / 2 + piece : hint;
            if (max_frames && grown > max_frames) grown = max_frames;
            // The limit leaves room for two channels, so the byte count cannot wrap. A failed
            // realloc leaves the old block allocated, so out keeps it until it is freed below.
            float *bigger = grown < SIZE_MAX / sizeof(float) / 2
                                ? (float *)realloc(out, (size_t)grown * mp3.channels * sizeof(float)) : NULL;
            if (!bigger) {
                failed = 1;
                break;
            }
            out = bigger;
            capacity = grown;
        }
        uint64_t room = capacity - count < piece ? capacity - count : piece;
        uint64_t n = drmp3_read_pcm_frames_f32(&mp3, room, out + count * mp3.channels);
        if (!n) break;
        count += n;
    }
    // An error after some frames is no failure: what came before it is returned. A format change
    // drops everything, since channels and sampleRate may then describe the new format and not the
    // block.
    failed = failed || mp3.format_changed || count == 0;
    if (!failed) {
        *channels = mp3.channels;
        *rate = mp3.sampleRate;
        *frames = count;
    }
    drmp3_uninit(&mp3);
    if (failed) {
        free(out);
        return NULL;
    }
    return out;
}
