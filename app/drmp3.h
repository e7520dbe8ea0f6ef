// The MP3 decoder of the music tracks: an MP3 held in memory decoded to
// interleaved 32-bit float samples at its own channel count and rate, over
// libmpg123. Gapless decoding is on, so the encoder delay and padding that
// LAME records in its info frame are removed. A stream whose channel count
// or rate changes part-way stops there with format_changed set; callers
// treat it as unsupported.
//
// A decoder belongs to one thread; several decoders may run at once on
// different threads.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef struct drmp3 {
    void *handle;             // the libmpg123 decoder
    const uint8_t *data;      // the caller's bytes (not owned)
    size_t size;
    size_t position;          // read position of the memory reader
    uint32_t channels;        // of the first frame: 1 or 2
    uint32_t sampleRate;      // of the first frame, in Hz
    int format_changed;       // the stream changed channels or rate; reading stopped
    int ended;                // the end of the stream (or an error) was reached
} drmp3;

// Opens a decoder over the bytes, which must outlive it, and reads up to the
// first audio frame: channels and sampleRate are set. 1 on success; 0 when
// no MP3 audio was found (the record is then closed).
int drmp3_init_memory(drmp3 *mp3, const void *data, size_t size);
// Decodes up to frames sample frames (channels floats each) into out; the
// number of frames decoded, 0 at the end of the stream.
uint64_t drmp3_read_pcm_frames_f32(drmp3 *mp3, uint64_t frames, float *out);
// The number of sample frames the whole stream holds, as its info frame
// states or as estimated from its size; 0 when unknown.
uint64_t drmp3_length(drmp3 *mp3);
// Closes the decoder (a closed or never opened record: nothing).
void drmp3_uninit(drmp3 *mp3);

// The whole stream at once: a new heap block of frames x channels floats
// (the caller frees it), with the channel count and rate in *channels and
// *rate and the frame count in *frames. At most max_frames frames are read
// (0: no limit). NULL when no audio was found, none decoded, the format
// changed part-way or memory ran out.
float *drmp3_open_memory_and_read_pcm_frames_f32(const void *data, size_t size, uint32_t *channels,
                                                 uint32_t *rate, uint64_t *frames, uint64_t max_frames);
