// Input recordings: the player and the writer. See rzx.h.
#include "media/rzx.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "host/alert.h"
#include "host/file.h"
#include "host/log.h"
#include "host/text.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/loader.h"
#include "media/model_guess.h"
#include "media/snapshot.h"

const rzx_creator_record rzx_creator = {"Vorlunex", 1, 16, NULL, 0};
rzx_file_summary rzx_summary;
int rzx_frame_no;
uint64_t rzx_last_icounter;
uint16_t rzx_icount;
uint8_t rzx_last_in;
int rzx_overruns;

const char *rzx_result_name(int result)
{
    static const char *const names[] = {"RZX_OK",          "RZX_NOTFOUND", "RZX_INVALID", "RZX_FINISHED",
                                        "RZX_UNSUPPORTED", "RZX_NOMEMORY", "RZX_SYNCLOST"};
    return result <= 0 && result >= -6 ? names[-result] : "RZX_UNKNOWN";
}

enum { BLOCK_CREATOR = 0x10, BLOCK_SECURITY = 0x20, BLOCK_SNAPSHOT = 0x30, BLOCK_INPUT = 0x80 };
enum { FLAG_BLOCK_OPEN = 2, FLAG_COMPRESSED = 8 };

static uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// --- the player's state ------------------------------------------------------------

typedef struct rzx_state {
    int mode;                   // 0 idle, 1 playing
    uint8_t *file;              // the player's copy of the recording
    size_t size;
    z_stream stream;            // the open input block's frames while they inflate
    int read_mode;              // 1 while the stream inflates
    int block_id;
    size_t block_start, block_length;
    size_t next;                // the block after the one last read
    size_t data_pos, data_end;  // an uncompressed block's frames
    uint32_t frames_left;       // in the open input block
    uint32_t flags;             // FLAG_BLOCK_OPEN, FLAG_COMPRESSED
    size_t last_input;          // the last input block that holds frames
    uint8_t *in_buf;            // RZX_IN_CAPACITY values
    uint16_t in_count, prev_count, in_pos;
    rzx_creator_record creator;
    int (*callback)(int event, const void *argument);
} rzx_state;
static rzx_state rzx;

// Set while a snapshot block goes through the loader: a recording inside it
// is refused, and a stop asked for meanwhile waits until the block is done
// (the player is still reading its copy of the file).
static int rzx_loading;
static int rzx_stop_asked;

static void rzx_close_block(void)
{
    if (rzx.read_mode) inflateEnd(&rzx.stream);
    rzx.read_mode = 0;
    rzx.flags &= ~(uint32_t)(FLAG_BLOCK_OPEN | FLAG_COMPRESSED);
}

void rzx_finish(void)
{
    if (rzx_loading) {
        rzx_stop_asked = 1;
        return;
    }
    if (rzx.mode) log_printf("rzx: playback ends after %d frames\n", rzx_frame_no);
    rzx_close_block();
    free(rzx.file);
    free(rzx.in_buf);
    rzx.file = NULL;
    rzx.in_buf = NULL;
    rzx.size = 0;
    rzx.in_count = rzx.prev_count = rzx.in_pos = 0;
    rzx.mode = 0;
    rzx.flags = 1;
    machine_rzx_playing = 0;
    machine_rzx_final = 0;
}

void rzx_stop(void)
{
    rzx_finish();
    rzx_frame_no = 0;
    rzx_last_icounter = 0;
    rzx_last_in = 0;
}

// --- reading frames ----------------------------------------------------------------

// Starts inflating the bytes [offset, end) of the file.
static int rzx_zopen(size_t offset, size_t end)
{
    memset(&rzx.stream, 0, sizeof rzx.stream);
    if (end - offset > UINT_MAX || inflateInit2(&rzx.stream, 15) != Z_OK) return 0;
    rzx.stream.next_in = rzx.file + offset;
    rzx.stream.avail_in = (uInt)(end - offset);
    rzx.read_mode = 1;
    return 1;
}

// Exactly n inflated bytes, or 0 when the stream ends or its block runs out.
static int rzx_zread(uint8_t *out, size_t n)
{
    rzx.stream.next_out = out;
    rzx.stream.avail_out = (uInt)n;
    while (rzx.stream.avail_out) {
        int r = inflate(&rzx.stream, Z_NO_FLUSH);
        if (r != Z_OK) break;
    }
    return rzx.stream.avail_out == 0;
}

// n bytes of the open input block's frames.
static int rzx_read(uint8_t *out, size_t n)
{
    if (rzx.flags & FLAG_COMPRESSED) return rzx_zread(out, n);
    if (n > rzx.data_end - rzx.data_pos) return 0;
    memcpy(out, rzx.file + rzx.data_pos, n);
    rzx.data_pos += n;
    return 1;
}

// A name the file gives for an external snapshot: only a plain file name in
// the current folder.
static int rzx_plain_name(const char *name)
{
    if (!name[0] || !strcmp(name, ".") || !strcmp(name, "..")) return 0;
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\' || (unsigned char)*c < 0x20) return 0;
    return 1;
}

// An embedded snapshot's extension: 1 to 4 letters and digits, NUL-padded.
static int rzx_extension(const uint8_t *field, char out[5])
{
    int n = 0;
    while (n < 4 && field[n]) {
        char c = (char)field[n];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
        out[n++] = c;
    }
    out[n] = 0;
    return n > 0;
}

// A snapshot block at `at` of `length` bytes: extracted (or named) and handed
// to the callback.
static int rzx_snapshot_block(size_t at, size_t length)
{
    if (length < 17) return RZX_INVALID;
    const uint8_t *p = rzx.file + at;
    uint32_t flags = le32(p + 5), stated = le32(p + 13);
    size_t body = at + 17, end = at + length;
    char name[300];
    rzx_snapshot_event ev = {name, NULL, stated, flags};
    uint8_t *inflated = NULL;
    if (flags & 1) {
        // The checksum, then the file name.
        if (end - body < 5) return RZX_INVALID;
        size_t n = 0;
        for (size_t i = body + 4; i < end && rzx.file[i] && n < sizeof name - 1; i++) name[n++] = (char)rzx.file[i];
        name[n] = 0;
        if (!rzx_plain_name(name)) {
            log_printf("rzx: external snapshot name refused\n");
            return RZX_UNSUPPORTED;
        }
    } else {
        char ext[5];
        if (!rzx_extension(p + 9, ext) || !stated || stated > RZX_SNAPSHOT_MAX) return RZX_INVALID;
        snprintf(name, sizeof name, "rzxtemp.%s", ext);
        if (flags & 2) {
            inflated = (uint8_t *)malloc(stated);
            if (!inflated) return RZX_NOMEMORY;
            z_stream z;
            memset(&z, 0, sizeof z);
            if (end - body > UINT_MAX || inflateInit2(&z, 15) != Z_OK) {
                free(inflated);
                return RZX_NOMEMORY;
            }
            z.next_in = rzx.file + body;
            z.avail_in = (uInt)(end - body);
            z.next_out = inflated;
            z.avail_out = stated;
            while (z.avail_out && inflate(&z, Z_NO_FLUSH) == Z_OK) {}
            int whole = z.avail_out == 0;
            inflateEnd(&z);
            if (!whole) {
                free(inflated);
                return RZX_INVALID;
            }
            ev.data = inflated;
        } else {
            if (stated > end - body) return RZX_INVALID;
            ev.data = rzx.file + body;
        }
    }
    int r = rzx.callback ? rzx.callback(RZX_EVENT_SNAPSHOT, &ev) : RZX_OK;
    free(inflated);
    return r;
}

// Reads blocks from the current position up to the next input block that
// holds frames, loading the snapshots on the way: RZX_OK with that block
// open, RZX_FINISHED at the end of the file, or the error.
static int rzx_next_block(void)
{
    while (rzx.next < rzx.size) {
        size_t at = rzx.next;
        if (rzx.size - at < 5) return RZX_INVALID;
        const uint8_t *p = rzx.file + at;
        uint32_t length = le32(p + 1);
        if (length < 5 || length > rzx.size - at) return RZX_INVALID;
        rzx.next = at + length;
        rzx.block_id = p[0];
        rzx.block_start = at;
        rzx.block_length = length;
        if (p[0] == BLOCK_SNAPSHOT) {
            int r = rzx_snapshot_block(at, length);
            if (r) return r;
        } else if (p[0] == BLOCK_INPUT) {
            if (length < 18) return RZX_INVALID;
            uint32_t frames = le32(p + 5), flags = le32(p + 14);
            rzx_input_event ev = {frames, le32(p + 10), (flags & 1) | (flags & 2 ? 0x10 : 0)};
            if (rzx.callback) rzx.callback(RZX_EVENT_INPUT, &ev);
            if (!frames) continue;
            rzx.frames_left = frames;
            rzx.flags |= FLAG_BLOCK_OPEN;
            if (flags & 2) {
                rzx.flags |= FLAG_COMPRESSED;
                if (!rzx_zopen(at + 18, at + length)) return RZX_NOMEMORY;
            } else {
                rzx.data_pos = at + 18;
                rzx.data_end = at + length;
            }
            return RZX_OK;
        }
    }
    return RZX_FINISHED;
}

// The next frame: its fetches into *fetches, its IN values into in_buf (an
// IN count of 65,535 or 0 keeps the previous frame's).
static int rzx_frame_step(uint16_t *fetches)
{
    if ((rzx.flags & FLAG_BLOCK_OPEN) && !rzx.frames_left) rzx_close_block();
    if (!(rzx.flags & FLAG_BLOCK_OPEN)) {
        int r = rzx_next_block();
        if (r) return r;
    }
    rzx.prev_count = rzx.in_count;
    uint8_t h[4];
    if (!rzx_read(h, 4)) return RZX_INVALID;
    *fetches = le16(h);
    uint16_t n = le16(h + 2);
    if (n == 0 || n == 0xFFFF) {
        rzx.in_count = rzx.prev_count;
    } else {
        if (!rzx_read(rzx.in_buf, n)) return RZX_INVALID;
        rzx.in_count = n;
    }
    rzx.in_pos = 0;
    rzx.frames_left--;
    return RZX_OK;
}

uint8_t rzx_next_in(void)
{
    if (rzx.in_pos >= rzx.in_count || !rzx.in_buf) {
        rzx_overruns++;
        rzx_last_in = 250;
    } else {
        rzx_last_in = rzx.in_buf[rzx.in_pos++];
    }
    return rzx_last_in;
}

// Reads the next frame for the machine; 0 or the result that ends playback.
static int rzx_next_frame(void)
{
    uint16_t fetches = 0;
    int r = rzx_frame_step(&fetches);
    if (r) return r;
    machine_rzx_fetches = fetches;
    machine_rzx_final = !rzx.frames_left && rzx.block_start == rzx.last_input;
    return RZX_OK;
}

// --- opening -----------------------------------------------------------------------

// The header and every block's length checked; the creator, the summary
// and the last input block that holds frames found (0: none).
static int rzx_scan(const uint8_t *file, size_t size, rzx_file_summary *summary, rzx_creator_record *creator,
                    size_t *last_input)
{
    if (size < 10 || memcmp(file, "RZX!", 4)) return RZX_INVALID;
    memset(summary, 0, sizeof *summary);
    memset(creator, 0, sizeof *creator);
    *last_input = 0;
    for (size_t at = 10; at < size;) {
        if (size - at < 5) return RZX_INVALID;
        const uint8_t *p = file + at;
        uint32_t length = le32(p + 1);
        if (length < 5 || length > size - at) return RZX_INVALID;
        if (p[0] == BLOCK_CREATOR) {
            if (length < 29) return RZX_INVALID;
            memcpy(creator->id, p + 5, 19);
            creator->id[19] = 0;
            creator->major = le16(p + 25);
            creator->minor = le16(p + 27);
            creator->custom = p + 29;
            creator->custom_length = length - 29;
        } else if (p[0] == BLOCK_SECURITY) {
            log_printf("rzx: security block\n");
        } else if (p[0] == BLOCK_SNAPSHOT) {
            if (length < 17) return RZX_INVALID;
            if (!summary->snapshot) {
                if (le32(p + 5) & 1) {
                    size_t n = 0;
                    for (size_t i = 21; i < length && p[i] && n < sizeof summary->name - 1; i++)
                        summary->name[n++] = (char)p[i];
                    summary->snapshot = 2;
                } else {
                    char ext[5];
                    if (rzx_extension(p + 9, ext)) {
                        for (int i = 0; ext[i]; i++) ext[i] = (char)tolower((unsigned char)ext[i]);
                        memcpy(summary->extension, ext, sizeof ext);
                    }
                    summary->snapshot = 1;
                }
            }
        } else if (p[0] == BLOCK_INPUT) {
            if (length < 18) return RZX_INVALID;
            uint32_t frames = le32(p + 5);
            summary->frames += frames;
            if (frames) *last_input = at;
        }
        at += length;
    }
    return RZX_OK;
}

// The bytes of a snapshot block: held in the recording, or read from the
// external file it names (*read then owns them, else NULL). 0 when that
// file cannot be read.
static int rzx_snapshot_bytes(const rzx_snapshot_event *ev, const uint8_t **data, size_t *size, char **read)
{
    *data = ev->data;
    *size = ev->length;
    *read = NULL;
    if (!(ev->flags & 1)) return 1;
    *read = file_read(ev->name, size);
    *data = (const uint8_t *)*read;
    return *read != NULL;
}

// The check's stand-in for rzx_on_event: a snapshot block must hold one the
// loader loads as a machine state, for a model this build has.
static int rzx_check_event(int event, const void *argument)
{
    if (event != RZX_EVENT_SNAPSHOT) return RZX_OK;
    const rzx_snapshot_event *ev = (const rzx_snapshot_event *)argument;
    const uint8_t *data;
    size_t size;
    char *read;
    if (!rzx_snapshot_bytes(ev, &data, &size, &read)) return RZX_NOTFOUND;
    // (The model is asked of a snapshot that checked out: the guess warns
    // about .z80 headers it does not know.)
    int r = RZX_INVALID;
    if (media_loads_state(ev->name, data, size)) {
        int model = media_guess_model(data, size);
        r = model && !machine_model_available(model) ? RZX_UNSUPPORTED : RZX_OK;
    }
    free(read);
    return r;
}

int rzx_check(const uint8_t *data, size_t size)
{
    if (!data) return 0;
    // The player's own reading, up to its first frame, on a state of its
    // own: a recording that plays goes on as it was.
    rzx_state playing = rzx;
    memset(&rzx, 0, sizeof rzx);
    rzx.file = (uint8_t *)data;  // only read
    rzx.size = size;
    rzx.flags = 1;
    rzx.callback = rzx_check_event;
    rzx.in_buf = (uint8_t *)calloc(RZX_IN_CAPACITY, 1);
    rzx_file_summary summary;
    int r = rzx.in_buf ? rzx_scan(data, size, &summary, &rzx.creator, &rzx.last_input) : RZX_NOMEMORY;
    if (!r && !rzx.last_input) r = RZX_FINISHED;
    rzx.next = 10;
    uint16_t fetches = 0;
    if (!r) r = rzx_frame_step(&fetches);
    rzx_close_block();
    free(rzx.in_buf);
    rzx = playing;
    return r == RZX_OK;
}

static int rzx_open_playback(const uint8_t *data, size_t size)
{
    if (!data) return RZX_INVALID;
    rzx.file = (uint8_t *)malloc(size);
    rzx.in_buf = (uint8_t *)calloc(RZX_IN_CAPACITY, 1);
    if (!rzx.file || !rzx.in_buf) return RZX_NOMEMORY;
    memcpy(rzx.file, data, size);
    rzx.size = size;
    rzx.flags = 1;
    rzx.in_count = rzx.prev_count = rzx.in_pos = 0;
    rzx.frames_left = 0;
    rzx.callback = rzx_on_event;
    int r = rzx_scan(rzx.file, rzx.size, &rzx_summary, &rzx.creator, &rzx.last_input);
    if (r) return r;
    r = rzx.callback(RZX_EVENT_CREATOR, &rzx.creator);
    if (r) return r;
    rzx.mode = 1;
    rzx.next = 10;
    return rzx_next_frame();
}

int rzx_play_buffer(const uint8_t *data, size_t size)
{
    if (!data || size < 4 || memcmp(data, "RZX!", 4)) return 0;
    if (rzx_loading) {
        log_printf("rzx: a recording inside a recording's snapshot is refused\n");
        return 0;
    }
    // Checked whole first: a refused file leaves the machine, and a
    // recording that plays or records, as they were.
    if (!rzx_check(data, size)) {
        log_printf("rzx: cannot play: the file does not check out\n");
        alert("Warning", "Unable to start playback");
        return 0;
    }
    if (rzx_recording()) rzx_record_stop(NULL);
    rzx_stop();
    rzx_overruns = 0;
    int r = rzx_open_playback(data, size);
    if (r) {
        log_printf("rzx: cannot play: %s\n", rzx_result_name(r));
        rzx_finish();
        alert("Warning", "Unable to start playback");
        return 0;
    }
    // The recording begins between two frames, the interrupt line low.
    machine_pins &= ~PIN_INT;
    machine_cpu.last_pins &= ~PIN_INT;
    machine_int_countdown = 0;
    machine_int_request = 0;
    machine_rzx_counted = 0;
    machine_rzx_in = rzx_next_in;
    machine_rzx_frame = rzx_frame;
    machine_rzx_stop = rzx_stop;
    machine_rzx_playing = 1;
    return 1;
}

// --- events ------------------------------------------------------------------------

// A snapshot goes to the loader from memory, on the model it asks for.
static int rzx_load_snapshot(const rzx_snapshot_event *ev)
{
    const uint8_t *data;
    size_t size;
    char *read;
    if (!rzx_snapshot_bytes(ev, &data, &size, &read)) return RZX_NOTFOUND;
    int r = RZX_OK;
    int model = media_guess_model(data, size);
    if (model && model != machine_model_code() && !machine_set_model(model, 1)) r = RZX_UNSUPPORTED;
    if (!r) {
        rzx_loading = 1;
        int loaded = media_insert(ev->name, data, size, 0);
        rzx_loading = 0;
        if (loaded != MEDIA_STATE) r = RZX_INVALID;
        if (rzx_stop_asked) {
            rzx_stop_asked = 0;
            r = RZX_FINISHED;   // the snapshot itself ended the recording
        }
    }
    free(read);
    return r;
}

int rzx_on_event(int event, const void *argument)
{
    switch (event) {
    case RZX_EVENT_CREATOR:
        return RZX_OK;
    case RZX_EVENT_SNAPSHOT: {
        const rzx_snapshot_event *ev = (const rzx_snapshot_event *)argument;
        log_printf("> LOADSNAP: '%s' (%i bytes) %s %s\n", ev->name, (int)ev->length,
                   ev->flags & 1 ? "#external" : "#embedded", ev->flags & 2 ? "#compressed" : "#uncompressed");
        return rzx_load_snapshot(ev);
    }
    case RZX_EVENT_INPUT: {
        const rzx_input_event *ev = (const rzx_input_event *)argument;
        rzx_last_icounter = 0;
        log_printf("> IRB notify: frames=%i tstates=%i %s\n", (int)ev->frames, (int)ev->tstates,
                   ev->flags & 0x10 ? "#compressed" : "#uncompressed");
        return RZX_OK;
    }
    default:
        log_printf("> MSG #%02X\n", event);
        return RZX_INVALID;
    }
}

// --- the recorder ------------------------------------------------------------------

typedef struct rzx_writer {
    int state;                  // 0 off, 1 waiting for a frame boundary, 2 recording
    char *path;
    uint8_t *snapshot;          // the .z80 taken at the first boundary
    size_t snapshot_size;
    uint32_t tstates;           // frame T-state of that boundary
    uint8_t *frames;            // the frames written so far
    size_t frames_size, frames_capacity;
    uint32_t frame_count;
    uint8_t *in, *prev;         // this frame's IN values and the previous frame's
    size_t in_count, prev_count;
    const char *failed;         // why the recording cannot be written
} rzx_writer;
static rzx_writer rw;

static void rzx_writer_free(void)
{
    free(rw.path);
    free(rw.snapshot);
    free(rw.frames);
    free(rw.in);
    free(rw.prev);
    memset(&rw, 0, sizeof rw);
    machine_rzx_recording = 0;
}

static void rzx_record_in(uint8_t value)
{
    if (rw.state != 2) return;
    if (rw.in_count < RZX_IN_CAPACITY - 1) {
        rw.in[rw.in_count++] = value;
    } else if (!rw.failed) {
        rw.failed = "a frame read the ports more than 65,534 times";
    }
}

static int rzx_writer_put(const void *data, size_t n)
{
    if (rw.frames_capacity - rw.frames_size < n) {
        size_t capacity = rw.frames_capacity ? rw.frames_capacity : 65536;
        while (capacity - rw.frames_size < n) capacity *= 2;
        uint8_t *grown = (uint8_t *)realloc(rw.frames, capacity);
        if (!grown) return 0;
        rw.frames = grown;
        rw.frames_capacity = capacity;
    }
    memcpy(rw.frames + rw.frames_size, data, n);
    rw.frames_size += n;
    return 1;
}

// One frame: its fetches and this frame's IN values (65,535 when they are
// the previous frame's again).
static void rzx_writer_frame(uint32_t fetches)
{
    if (rw.failed) return;
    if (fetches > 0xFFFF) {
        rw.failed = "a frame made more than 65,535 fetches";
        return;
    }
    int same = rw.in_count && rw.in_count == rw.prev_count && !memcmp(rw.in, rw.prev, rw.in_count);
    uint16_t count = same ? 0xFFFF : (uint16_t)rw.in_count;
    uint8_t h[4] = {(uint8_t)fetches, (uint8_t)(fetches >> 8), (uint8_t)count, (uint8_t)(count >> 8)};
    if (!rzx_writer_put(h, 4) || (!same && !rzx_writer_put(rw.in, rw.in_count))) {
        rw.failed = "out of memory";
        return;
    }
    rw.frame_count++;
    uint8_t *t = rw.prev;
    rw.prev = rw.in;
    rw.in = t;
    rw.prev_count = rw.in_count;
    rw.in_count = 0;
}

static void rzx_writer_boundary(uint32_t fetches)
{
    if (rw.state == 1) {
        rw.snapshot = snapshot_write_z80(&rw.snapshot_size);
        if (!rw.snapshot) rw.failed = "the start state could not be written";
        rw.tstates = (uint32_t)machine_frame_t;
        rw.state = 2;
        rw.in_count = rw.prev_count = 0;
        return;
    }
    if (rw.state == 2) rzx_writer_frame(fetches);
}

void rzx_frame(uint32_t fetches)
{
    if (!rzx.mode || !machine_rzx_playing) {
        if (rw.state) rzx_writer_boundary(fetches);
        return;
    }
    rzx_icount = (uint16_t)fetches;
    rzx_last_icounter += fetches;
    int r = fetches < machine_rzx_fetches ? RZX_SYNCLOST : RZX_OK;
    if (!r) {
        log_printf("frame %04i: rzx_icount=%05i(%04X)\n", rzx_frame_no, (int)rzx_icount, (unsigned)rzx_icount);
        rzx_frame_no++;
        r = rzx_next_frame();
    }
    if (r == RZX_FINISHED) {
        rzx_finish();
    } else if (r) {
        char text[64];
        snprintf(text, sizeof text, "rzx playback err: %d", r);
        rzx_finish();
        alert("Warning", text);
    }
}

int rzx_recording(void) { return rw.state != 0; }

int rzx_record_start(const char *path)
{
    if (!path || rzx.mode) return 0;
    rzx_writer_free();
    rw.path = strdup(path);
    rw.in = (uint8_t *)malloc(RZX_IN_CAPACITY);
    rw.prev = (uint8_t *)malloc(RZX_IN_CAPACITY);
    if (!rw.path || !rw.in || !rw.prev) {
        rzx_writer_free();
        return 0;
    }
    rw.state = 1;
    machine_rzx_counted = 0;
    machine_rzx_frame = rzx_frame;
    machine_rzx_record_in = rzx_record_in;
    machine_rzx_recording = 1;
    return 1;
}

// A zlib stream of the bytes into out (capacity compressBound); its length.
static size_t rzx_pack(const uint8_t *data, size_t size, uint8_t *out, size_t capacity)
{
    uLongf n = (uLongf)capacity;
    return compress2(out, &n, data, (uLong)size, 9) == Z_OK ? (size_t)n : 0;
}

static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

// The whole file: header, creator, the snapshot, one input block.
static uint8_t *rzx_build(size_t *size)
{
    size_t snap_max = compressBound((uLong)rw.snapshot_size), frames_max = compressBound((uLong)rw.frames_size);
    size_t capacity = 10 + 29 + 17 + snap_max + 18 + frames_max;
    uint8_t *out = (uint8_t *)calloc(capacity, 1);
    if (!out) return NULL;
    memcpy(out, "RZX!\x00\x0D", 6);
    uint8_t *p = out + 10;
    p[0] = BLOCK_CREATOR;
    put32(p + 1, 29);
    memcpy(p + 5, rzx_creator.id, 20);
    p[25] = (uint8_t)rzx_creator.major, p[26] = (uint8_t)(rzx_creator.major >> 8);
    p[27] = (uint8_t)rzx_creator.minor, p[28] = (uint8_t)(rzx_creator.minor >> 8);
    p += 29;
    size_t n = rzx_pack(rw.snapshot, rw.snapshot_size, p + 17, snap_max);
    if (!n) {
        free(out);
        return NULL;
    }
    p[0] = BLOCK_SNAPSHOT;
    put32(p + 1, (uint32_t)(17 + n));
    put32(p + 5, 2);
    memcpy(p + 9, "z80", 3);
    put32(p + 13, (uint32_t)rw.snapshot_size);
    p += 17 + n;
    n = rzx_pack(rw.frames, rw.frames_size, p + 18, frames_max);
    if (!n) {
        free(out);
        return NULL;
    }
    p[0] = BLOCK_INPUT;
    put32(p + 1, (uint32_t)(18 + n));
    put32(p + 5, rw.frame_count);
    p[9] = 0;
    put32(p + 10, rw.tstates);
    put32(p + 14, 2);
    p += 18 + n;
    *size = (size_t)(p - out);
    return out;
}

int rzx_record_stop(int *frames)
{
    if (frames) *frames = 0;
    if (!rw.state) return 0;
    machine_rzx_recording = 0;
    int ok = 0;
    if (rw.state != 2) {
        alert("Warning", "Nothing was recorded: the recording stopped before its first frame.");
    } else {
        // The frame under way ends here, at the boundary the last frame ended at.
        if (machine_rzx_counted || rw.in_count) rzx_writer_frame(machine_rzx_counted);
        machine_rzx_counted = 0;
        size_t size = 0;
        uint8_t *file = rw.failed ? NULL : rzx_build(&size);
        if (!rw.failed && !file) rw.failed = "out of memory";
        if (file && !file_write(rw.path, file, size)) rw.failed = "the file could not be written";
        free(file);
        if (rw.failed) {
            alert("Warning", tmp_format("The recording was not saved: %s.", rw.failed));
        } else {
            ok = 1;
            if (frames) *frames = (int)rw.frame_count;
        }
    }
    rzx_writer_free();
    return ok;
}
