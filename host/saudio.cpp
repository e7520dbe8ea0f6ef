// The audio-output layer over SDL2.
#include "host/saudio.h"

#include <SDL.h>
#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "host/log.h"

// The queue: a ring of interleaved frames between the main thread (push) and
// the device's callback thread (pull). One writer and one reader, so two
// running counters are enough: the writer alone moves `written`, the reader
// alone moves `taken`, and neither side ever waits on the other.
typedef struct saudio_queue {
    // Two floats per frame, so the block holds capacity * 2 floats. Allocated by saudio_setup and
    // freed by saudio_shutdown.
    float *frames;
    int capacity;                      // frames
    // The counters run on without being reduced to the capacity, and their unsigned difference
    // stays right when they wrap: written 5 minus taken 4294967290 gives 11 queued frames.
    std::atomic<unsigned> written;     // frames ever queued
    std::atomic<unsigned> taken;       // frames ever played
    // Not atomic, because while the device runs each position is used by one thread alone.
    int write_at;                      // the writer's position
    int read_at;                       // the reader's position
} saudio_queue;

static saudio_queue saudio_q;
static SDL_AudioDeviceID saudio_device = 0;
static int saudio_valid = 0;
static int saudio_rate = 0;
static int saudio_chans = 0;

static void saudio_callback(void *user, Uint8 *stream, int bytes)
{
    (void)user;
    float *out = (float *)stream;
    // A stereo float frame is 8 bytes, so a request of 8192 bytes asks for 1024 frames.
    int want = bytes / (int)(2 * sizeof(float));
    unsigned taken = saudio_q.taken.load(std::memory_order_relaxed);
    // The acquire pairs with the release in saudio_push: frames counted here have their samples
    // already in the ring.
    int count = (int)(saudio_q.written.load(std::memory_order_acquire) - taken);
    int take = count < want ? count : want;
    int read = saudio_q.read_at;
    int done = 0;
    while (done < take) {
        // Copies up to the end of the ring, then goes on from its start. With capacity 1000, read
        // 900 and take 300 the runs are 100 and 200 frames, and read ends at 200.
        int run = saudio_q.capacity - read;
        if (run > take - done) run = take - done;
        memcpy(out + 2 * done, saudio_q.frames + 2 * read, (size_t)run * 2 * sizeof(float));
        read = (read + run) % saudio_q.capacity;
        done += run;
    }
    saudio_q.read_at = read;
    // Published after the copies, so the writer cannot reuse these slots while they are still
    // being read.
    saudio_q.taken.store(taken + (unsigned)take, std::memory_order_release);
    // Nothing queued: silence.
    if (take < want) memset(out + 2 * take, 0, (size_t)(want - take) * 2 * sizeof(float));
}

int saudio_setup(const saudio_desc *desc)
{
    // Stops a running device and frees the previous queue, including one left by a set-up that
    // failed.
    saudio_shutdown();
    if (!desc || desc->sample_rate <= 0 || desc->num_channels != 2 || desc->packet_frames <= 0 || desc->num_packets <= 0)
        return 0;
    saudio_q.capacity = desc->packet_frames * desc->num_packets;
    saudio_q.frames = (float *)calloc((size_t)saudio_q.capacity * 2, sizeof(float));
    // Plain resets are enough, because no callback runs until the device has been opened and
    // unpaused below.
    saudio_q.written.store(0);
    saudio_q.taken.store(0);
    saudio_q.write_at = saudio_q.read_at = 0;
    if (!saudio_q.frames) {
        log_printf("saudio: out of memory\n");
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("saudio: no audio: %s\n", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = desc->sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // The field has 16 bits, so a size of 0 or less, or of 65536 or more, falls back to 1024.
    want.samples = (Uint16)(desc->buffer_frames > 0 && desc->buffer_frames < 65536 ? desc->buffer_frames : 1024);
    want.callback = saudio_callback;
    // No changes allowed: SDL converts to whatever the device plays.
    saudio_device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (!saudio_device) {
        log_printf("saudio: cannot open a device: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    saudio_rate = have.freq;
    saudio_chans = have.channels;
    saudio_valid = 1;
    log_printf("saudio: %s, %d Hz, %d channels, %d-frame buffer\n", SDL_GetCurrentAudioDriver(), have.freq,
               have.channels, have.samples);
    // SDL opens a device paused. Starting it comes last, when the queue and the state are
    // complete.
    SDL_PauseAudioDevice(saudio_device, 0);
    return 1;
}

int saudio_isvalid(void) { return saudio_valid; }
int saudio_sample_rate(void) { return saudio_valid ? saudio_rate : 0; }
int saudio_channels(void) { return saudio_valid ? saudio_chans : 0; }

static int saudio_queued(void)
{
    // Called from the writer's side: its own counter needs no ordering, while the acquire on taken
    // makes sure the callback has finished with the slots it gave back.
    return (int)(saudio_q.written.load(std::memory_order_relaxed) - saudio_q.taken.load(std::memory_order_acquire));
}

int saudio_expect(void)
{
    if (!saudio_valid) return 0;
    return saudio_q.capacity - saudio_queued();
}

int saudio_push(const float *frames, int count)
{
    if (!saudio_valid || !frames || count <= 0) return 0;
    // The callback can only add room after this reading, so the value is never too large. What
    // does not fit is left to the caller, who learns the accepted count from the result.
    int room = saudio_q.capacity - saudio_queued();
    int take = count < room ? count : room;
    unsigned written = saudio_q.written.load(std::memory_order_relaxed);
    int write = saudio_q.write_at;
    int done = 0;
    while (done < take) {
        int run = saudio_q.capacity - write;
        if (run > take - done) run = take - done;
        memcpy(saudio_q.frames + 2 * write, frames + 2 * done, (size_t)run * 2 * sizeof(float));
        write = (write + run) % saudio_q.capacity;
        done += run;
    }
    saudio_q.write_at = write;
    // The release makes the samples visible to the callback before the new count is.
    saudio_q.written.store(written + (unsigned)take, std::memory_order_release);
    return take;
}

void saudio_shutdown(void)
{
    if (saudio_device) {
        // Once SDL has shut its audio down the device is already closed, and just the handle is
        // dropped.
        if (SDL_WasInit(SDL_INIT_AUDIO)) {
            SDL_CloseAudioDevice(saudio_device);    // waits for the callback to end
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        saudio_device = 0;
    }
    saudio_valid = 0;
    saudio_rate = saudio_chans = 0;
    // Must follow the closing of the device, as the callback reads from this block.
    free(saudio_q.frames);
    saudio_q.frames = NULL;
    saudio_q.capacity = saudio_q.write_at = saudio_q.read_at = 0;
    saudio_q.written.store(0);
    saudio_q.taken.store(0);
}

void saudio_install(void)
{
    audio_kit = audio_kit_ops{saudio_setup,  saudio_isvalid, saudio_sample_rate, saudio_channels,
                              saudio_expect, saudio_push,    saudio_shutdown};
}
