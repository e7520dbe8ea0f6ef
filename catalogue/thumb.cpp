// Thumbnails of catalogue titles. See thumb.h.
#include "catalogue/thumb.h"

#include <stdlib.h>
#include <string.h>

#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_files.h"
#include "catalogue/zxdb_index.h"
#include "host/label.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/display.h"
#include "stb_image.h"

// Turns catalogue titles into small pictures in the background. The main thread asks through
// thumb_get or thumb_get_slot; the first request marks the title's state word queued and sends a
// job to one of two worker threads, and later calls get NULL until the pictures are ready.
// thumb_work fetches the source, decodes it as a picture or a screen, or falls back to the
// placeholder, fills thumb_pics and stores the ready word last. That word settles who may touch a
// title's pictures: the worker while it says queued, the main thread once it says ready.
uint16_t thumb_state[THUMB_IDS];
thumb_set thumb_pics[THUMB_IDS];
// The worker reallocates or frees what this returns, so a replacement must give a malloc block or
// NULL, and set the size.
uint8_t *(*thumb_fetch_hook)(const zxdb_entry *entry, const char *path, size_t *size) = zxdb_fetch;

// The sizes of pointers 1..3.
static const int thumb_w[4] = {256, 128, 64, 32}, thumb_h[4] = {192, 96, 48, 24};

// --- state words -----------------------------------------------------------------

static int thumb_id_ok(int id) { return id >= 1 && id <= ZXDB_ID_MAX; }

// The acquire load pairs with the release store in thumb_set_state: a reader that sees the ready
// word also sees the pictures written before it.
int thumb_status(int id) { return thumb_id_ok(id) ? __atomic_load_n(&thumb_state[id], __ATOMIC_ACQUIRE) : 0; }

static void thumb_set_state(int id, int value) { __atomic_store_n(&thumb_state[id], (uint16_t)value, __ATOMIC_RELEASE); }

// The ready word of a source length: never 0 or 1 (those mean "not asked"
// and "queued"), never wrapped.
static int thumb_ready_word(size_t length) { return length < 2 ? 2 : length > 65535 ? 65535 : (int)length; }

// The id in a record's first field, 0 when it is none.
static int thumb_record_id(const char *record)
{
    if (!record) return 0;
    // The test inside the loop gives up at the first digit that takes the number past ZXDB_ID_MAX,
    // so a long run of digits cannot overflow. "123|" gives 123, while "12a|" and "|x" give 0.
    long id = 0;
    const char *p = record;
    for (; *p >= '0' && *p <= '9'; p++)
        if ((id = id * 10 + (*p - '0')) > ZXDB_ID_MAX) return 0;
    return p > record && *p == '|' ? (int)id : 0;
}

// --- queues ------------------------------------------------------------------------

static work_queue thumb_queues[2];
static void *thumb_queue_values[2][THUMB_QUEUE];
static int thumb_queue_made[2];   // main thread only

int thumb_queue_of(const char *path)
{
    // No path goes to queue 2, where the worker has nothing to fetch, and an empty path to queue
    // 1. Other paths go by the lowest bit of their hash, so the same path lands in the same queue
    // each time.
    if (!path) return 2;
    if (!*path) return 1;
    return (hash_fnv1a64(path, strlen(path)) & 1) ? 1 : 2;
}

static work_queue *thumb_queue(int n)
{
    // Queue n (1 or 2) is made on first use. It must be initialised before the thread starts,
    // because the worker receives from it at once. After a failed start the made flag stays 0 and
    // the next call tries again.
    work_queue *q = &thumb_queues[n - 1];
    if (!thumb_queue_made[n - 1]) {
        queue_init(q, THUMB_QUEUE, thumb_queue_values[n - 1], 0);
        thread_handle *t = thread_start(worker_fn, q, n == 1 ? "worker_fn" : "worker_fn2", 0);
        if (!t) {
            queue_destroy(q);
            return NULL;
        }
        thread_close(t);   // the worker runs until the program ends
        thumb_queue_made[n - 1] = 1;
    }
    return q;
}

int thumb_queue_count(int queue)
{
    if (queue < 1 || queue > 2 || !thumb_queue_made[queue - 1]) return 0;
    return queue_count(&thumb_queues[queue - 1]);
}

// The free share of queue 1 alone: 1 when it is empty or not yet made, 0.5 when half full, 0 when
// full.
float thumb_queue_room(void) { return thumb_queue_made[0] ? 1.0f - thumb_queue_count(1) / (float)THUMB_QUEUE : 1.0f; }

// --- jobs --------------------------------------------------------------------------

static thumb_job *thumb_job_make(const char *record, const char *path)
{
    // Zeroed memory lets thumb_job_free take a half-built job. The job gets its own copy of the
    // path, so the caller's entry can be freed while the job still waits.
    thumb_job *job = (thumb_job *)calloc(1, sizeof *job);
    if (!job) return NULL;
    zxdb_entry_parse(&job->entry, record);
    job->path = path ? strdup(path) : NULL;
    if (zxdb_entry_empty(&job->entry) || (path && !job->path)) {
        thumb_job_free(job);
        return NULL;
    }
    return job;
}

thumb_job *thumb_job_new(const char *const *slot, const char *path) { return slot ? thumb_job_make(*slot, path) : NULL; }

void thumb_job_free(thumb_job *job)
{
    if (!job) return;
    zxdb_entry_free(&job->entry);
    free(job->path);
    free(job);
}

int thumb_enqueue(const zxdb_entry *entry, const char *path, int timeout_ms)
{
    if (zxdb_entry_empty(entry)) return 0;
    int n = thumb_queue_of(path);
    work_queue *q = thumb_queue(n);
    if (!q || queue_count(q) >= THUMB_QUEUE) return 0;
    thumb_job *job = thumb_job_make(entry->text, path);
    if (!job) return 0;
    log_printf("queue send%d %s\n", n, path ? path : "");
    // Once sent, the job belongs to the worker, which may already have freed it; only a refused
    // job is freed here.
    if (!queue_send(q, job, timeout_ms)) {
        thumb_job_free(job);
        return 0;
    }
    return 1;
}

// --- requests ----------------------------------------------------------------------

static const void *thumb_picture(int id, int *size_out, int size_index)
{
    int state = thumb_status(id);
    if (state <= THUMB_QUEUED) return NULL;
    if (size_out) *size_out = state;
    // Pointers 0-3 serve the steady phase and 4-7 the flashed one: size 2 in the flashed phase
    // reads pointer 6, a 64 x 48 picture. Size 0 gives the source bytes, and the state word passed
    // to size_out is their length held within 2..65535.
    return thumb_pics[id].pic[(app_flash_phase ? 4 : 0) + (size_index & 3)];
}

// Queues the title's request. The state becomes 1 before the job is sent,
// so a worker that takes the job at once finds it asked for; a refused job
// puts it back to 0 and the next frame asks again.
static void thumb_request(int id, const zxdb_entry *entry)
{
    // When the title has neither picture the path stays NULL, and the worker then uses the
    // placeholder.
    const char *path = zxdb_media_path(entry, "screen");
    if (!path) path = zxdb_media_path(entry, "running");
    thumb_set_state(id, THUMB_QUEUED);
    if (!thumb_enqueue(entry, path, 1)) thumb_set_state(id, THUMB_NOT_ASKED);
}

const void *thumb_get(const char *reference, int *size_out, int size_index)
{
    if (!reference || !*reference || !strcmp(reference, "#") || !strcmp(reference, "0")) return NULL;
    int id = 0, index;
    // A title that is ready or queued needs no lookup.
    if (zxdb_reference(reference, &id, &index) && thumb_status(id) != THUMB_NOT_ASKED)
        return thumb_picture(id, size_out, size_index);
    zxdb_entry entry;
    zxdb_lookup(&entry, reference, 0);
    if (zxdb_entry_empty(&entry)) return NULL;
    id = thumb_record_id(entry.text);
    const void *pic = NULL;
    if (!thumb_id_ok(id)) {
        pic = NULL;
    } else if (thumb_status(id) == THUMB_NOT_ASKED) {
        thumb_request(id, &entry);
    } else {
        pic = thumb_picture(id, size_out, size_index);
    }
    zxdb_entry_free(&entry);
    return pic;
}

const void *thumb_get_slot(const char *const *slot, int *size_out, int size_index)
{
    // The slot leads straight to the record, so the id is read from it without a lookup. The call
    // that queues the request still returns NULL.
    int id = slot ? thumb_record_id(*slot) : 0;
    if (!thumb_id_ok(id)) return NULL;
    if (thumb_status(id) != THUMB_NOT_ASKED) return thumb_picture(id, size_out, size_index);
    zxdb_entry entry;
    zxdb_entry_from_slot(&entry, slot);
    if (!zxdb_entry_empty(&entry)) thumb_request(id, &entry);
    zxdb_entry_free(&entry);
    return NULL;
}

// --- screens and pictures ---------------------------------------------------------------

int thumb_is_screen_length(size_t length) { return length == 6912 || length == 6976 || length == 9216 || length == 12288; }

uint32_t *thumb_render_screen(const uint8_t *screen, size_t length, int step, int flash, uint32_t *out,
                              const TPixel *palette)
{
    if (!screen || !out || !palette || !thumb_is_screen_length(length)) return out;
    if (step != 1 && step != 2 && step != 4 && step != 8) return out;
    uint32_t colours[16];
    for (int i = 0; i < 16; i++) colours[i] = tigr_to_u32(palette[i]);
    const int per_byte = 8 / step, width = 256 / step;
    uint32_t *row_out = out;
    for (int y = 0; y < 192; y += step, row_out += width) {
        // Screen rows are stored by third, then by pixel line within the cell, then by cell row.
        // For y = 100 that is 1 * 2048 + 4 * 256 + 4 * 32 = 3200, and the attributes start at 6144
        // + 12 * 32 = 6528.
        const uint8_t *pixels = screen + (y / 64) * 2048 + (y % 8) * 256 + ((y % 64) / 8) * 32;
        const uint8_t *attrs = screen + 6144 + (y / 8) * 32;
        uint32_t *o = row_out;
        for (int col = 0; col < 32; col++) {
            int byte = pixels[col], attr = attrs[col];
            if (flash && (attr & 0x80)) byte ^= 0xFF;
            int bright = (attr & 0x40) ? 8 : 0;
            // Bits 0-2 choose the ink, bits 3-5 the paper, and bit 6 moves both to the bright
            // half: 0x46 gives ink 14 on paper 8. With step 4 the loop below tests masks 0x80 and
            // 0x08, two pixels a byte.
            uint32_t ink = colours[(attr & 7) + bright], paper = colours[((attr >> 3) & 7) + bright];
            for (int k = 0; k < per_byte; k++) *o++ = (byte & (0x80 >> (k * step))) ? ink : paper;
        }
    }
    return out;
}

const TPixel *thumb_palette(void)
{
    int row = ZX_PALETTE >= 0 && ZX_PALETTE < PALETTE_ROWS ? ZX_PALETTE : 0;
    return palette_table[row];
}

uint32_t *thumb_render_screen_alloc(const uint8_t *screen, size_t length, int step, int flash)
{
    // The arguments are tested before the allocation because thumb_render_screen returns the
    // buffer unfilled when it refuses them. The caller frees the result; step 4 gives 64 x 48
    // pixels.
    if (!screen || !thumb_is_screen_length(length) || (step != 1 && step != 2 && step != 4 && step != 8)) return NULL;
    uint32_t *out = (uint32_t *)malloc((size_t)(256 / step) * (192 / step) * sizeof *out);
    return out ? thumb_render_screen(screen, length, step, flash, out, thumb_palette()) : NULL;
}

int thumb_screen_flashes(const uint8_t *screen, size_t length)
{
    if (!screen || length < THUMB_SCREEN) return 0;
    for (int i = 6144; i < THUMB_SCREEN; i++)
        if (screen[i] & 0x80) return 1;
    return 0;
}

void thumb_snap(uint32_t *pixels, size_t count, const TPixel *palette)
{
    if (palette) image_snap_to(pixels, count, palette);
}

uint32_t *thumb_decode_picture(const uint8_t *bytes, size_t length, int *width, int *height)
{
    if (width) *width = 0;
    if (height) *height = 0;
    int w = 0, h = 0, channels = 0;
    // The header's size first: a few bytes can claim gigabytes.
    if (!image_probe_size(bytes, length, &w, &h)) return NULL;
    if (w <= 0 || h <= 0 || w > THUMB_PICTURE_MAX_SIDE || h > THUMB_PICTURE_MAX_SIDE) return NULL;
    int dw = 0, dh = 0;
    // Four channels are forced so that each pixel fills one uint32_t. A decoded size that differs
    // from the header's is refused, since the side limit was tested on the header's.
    unsigned char *pixels = stbi_load_from_memory(bytes, (int)length, &dw, &dh, &channels, 4);
    if (!pixels) return NULL;
    if (dw != w || dh != h) {
        stbi_image_free(pixels);
        return NULL;
    }
    // stb_image allocates with malloc: the caller frees with free().
    if (width) *width = w;
    if (height) *height = h;
    return (uint32_t *)pixels;
}

// --- the worker --------------------------------------------------------------------

// Reduces a picture to the three thumbnail sizes into pointers base + 1..3.
static void thumb_reduce(thumb_set *set, int base, uint32_t *pixels, int w, int h)
{
    for (int s = 1; s <= 3; s++) set->pic[base + s] = image_fit_pixels(pixels, w, h, thumb_w[s], thumb_h[s], 0, 0);
}

void thumb_work(thumb_job *job)
{
    if (!job) return;
    int id = thumb_record_id(job->entry.text);
    // Only a title still marked queued is worked on. A second job for a title that is already
    // ready would otherwise overwrite pointers the main thread may be reading.
    if (!thumb_id_ok(id) || thumb_status(id) != THUMB_QUEUED) {
        thumb_job_free(job);
        return;
    }
    size_t n = 0;
    uint8_t *source = job->path ? thumb_fetch_hook(&job->entry, job->path, &n) : NULL;
    if (!source || !n) {
        free(source);
        source = (uint8_t *)thumb_placeholder;
        n = THUMB_SCREEN;
    } else if (n == 1) {
        // The ready word says 2 bytes: a second (zero) byte makes it true for
        // the callers that read the source by it.
        uint8_t *two = (uint8_t *)realloc(source, 2);
        if (!two) {
            free(source);
            thumb_set_state(id, THUMB_NOT_ASKED);
            thumb_job_free(job);
            return;
        }
        source = two;
        source[1] = 0;
    }
    thumb_set *set = &thumb_pics[id];
    for (int i = 0; i < 8; i++) set->pic[i] = NULL;
    set->pic[0] = set->pic[4] = source;
    const TPixel *palette = thumb_palette();
    int w = 0, h = 0;
    uint32_t *picture = thumb_decode_picture(source, n, &w, &h);
    if (picture) {
        thumb_snap(picture, (size_t)w * h, palette);
        thumb_reduce(set, 0, picture, w, h);
        free(picture);
    } else {
        // Bytes that are neither a picture nor a screen show the placeholder.
        const uint8_t *screen = thumb_is_screen_length(n) ? source : thumb_placeholder;
        size_t screen_length = thumb_is_screen_length(n) ? n : (size_t)THUMB_SCREEN;
        uint32_t *canvas = (uint32_t *)malloc(256 * 192 * sizeof *canvas);
        if (canvas) {
            thumb_render_screen(screen, screen_length, 1, 0, canvas, palette);
            thumb_reduce(set, 0, canvas, 256, 192);
            // The second render swaps ink and paper in the flashing cells and fills pointers 5-7.
            // Without such cells, or for a decoded picture, the loop below lets both phases share
            // the same three pictures.
            if (thumb_screen_flashes(screen, screen_length)) {
                thumb_render_screen(screen, screen_length, 1, 1, canvas, palette);
                thumb_reduce(set, 4, canvas, 256, 192);
            }
            free(canvas);
        }
    }
    for (int s = 1; s <= 3; s++)
        if (!set->pic[4 + s]) set->pic[4 + s] = set->pic[s];
    // Last: the main thread reads the pictures only once this says ready.
    thumb_set_state(id, thumb_ready_word(n));
    thumb_job_free(job);
}

void thumb_forget(int id)
{
    // A queued title is left alone because its worker may be filling the set. Pointers handed out
    // earlier by thumb_get become invalid here, so the caller must no longer use them.
    if (!thumb_id_ok(id) || thumb_status(id) <= THUMB_QUEUED) return;
    thumb_set *set = &thumb_pics[id];
    for (int i = 0; i < 8; i++) {
        void *p = set->pic[i];
        if (!p) continue;
        for (int k = i; k < 8; k++)
            if (set->pic[k] == p) set->pic[k] = NULL;   // shared by both phases, or the placeholder
        if (p != (void *)thumb_placeholder) free(p);
    }
    thumb_set_state(id, THUMB_NOT_ASKED);
}

int worker_fn(void *queue)
{
    work_queue *q = (work_queue *)queue;
    for (;;) {
        // A timeout of -1 waits for a job, and an empty result just waits again. thumb_work frees
        // the job, so it must not be used after that call.
        thumb_job *job = (thumb_job *)queue_recv(q, -1);
        if (!job) continue;
        log_printf("queue recv %s\n", job->path ? job->path : "");
        thumb_work(job);
    }
    return 0;
}
