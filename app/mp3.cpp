// Music tracks: the track table and menu, the decode worker and the 'mp3'
// voice.
#include "app/mp3.h"

#include <stdlib.h>
#include <string.h>

#include "app/commands.h"
#include "app/drmp3.h"
#include "app/shell_hooks.h"
#include "host/alert.h"
#include "host/log.h"
#include "host/menu.h"
#include "host/sfx.h"
#include "host/text.h"
#include "host/thread.h"
#include "host/timing.h"
#include "media/zip.h"

mp3_outcome mp3_result;
int mp3_limit_samples = MP3_MAX_SAMPLES;
mp3_track mp3_tracks[MP3_ROWS_MAX];
int mp3_track_count;
int mp3_table_serial;

// The bytes of the catalogue's "mp3" file, shared by the table and the
// decodes under way; freed when the last of them lets go (on either thread).
typedef struct mp3_source {
    int refs;            // atomic
    uint8_t *data;
    size_t size;
} mp3_source;

static mp3_source *mp3_table_source;

// What a decode came to.
enum { JOB_DECODED, JOB_NO_AUDIO, JOB_UNSUPPORTED, JOB_NO_MEMORY, JOB_CANCELLED };

typedef struct mp3_job {
    mp3_source *source;
    int member;          // archive entry, -1 for the bytes themselves
    int cancel;          // atomic: set by the main thread
    // Written by the worker before it hands the job back.
    int status;
    int channels, rate;
    float *samples;      // mono, 22,050 Hz
    int count;
    int cut;
} mp3_job;

enum { MP3_QUEUE = 16, MP3_PIECE = 4096 };
static void *mp3_job_slots[MP3_QUEUE];
static void *mp3_done_slots[MP3_QUEUE];
static work_queue mp3_jobs;    // main thread -> worker
static work_queue mp3_done;    // worker -> main thread
static int mp3_worker_state;   // 0 not started, 1 running, -1 could not start
static mp3_job *mp3_current;   // the decode whose samples will play
static int mp3_outstanding;    // jobs sent and not yet back
static float *mp3_samples;     // the samples the voice was given

// --- shared bytes --------------------------------------------------------------

static mp3_source *mp3_source_hold(mp3_source *s)
{
    atomic32_inc(&s->refs);
    return s;
}

static void mp3_source_release(mp3_source *s)
{
    if (!s || atomic32_dec(&s->refs) != 1) return;
    free(s->data);
    free(s);
}

// --- decoding (worker thread) ------------------------------------------------------

// Mixes to mono and halves 44,100 Hz as the pieces arrive, so the largest
// block is the 22,050 Hz result.
static void mp3_decode_bytes(mp3_job *job, const uint8_t *bytes, size_t size)
{
    drmp3 mp3;
    if (!drmp3_init_memory(&mp3, bytes, size)) {
        job->status = JOB_NO_AUDIO;
        return;
    }
    job->channels = (int)mp3.channels;
    job->rate = (int)mp3.sampleRate;
    if (mp3.channels > 2 || (mp3.sampleRate != 22050 && mp3.sampleRate != 44100)) {
        job->status = JOB_UNSUPPORTED;
        drmp3_uninit(&mp3);
        return;
    }
    const int halve = mp3.sampleRate == 44100, stereo = mp3.channels == 2;
    const size_t most = mp3_limit_samples > 0 ? (size_t)mp3_limit_samples : 1;
    uint64_t hint = drmp3_length(&mp3) / (halve ? 2 : 1) + MP3_PIECE;
    size_t capacity = 0, count = 0;
    float *out = NULL, carry = 0, piece[MP3_PIECE * 2];
    int have_carry = 0;
    job->status = JOB_DECODED;
    for (;;) {
        if (atomic32_load(&job->cancel)) {
            job->status = JOB_CANCELLED;
            break;
        }
        uint64_t n = drmp3_read_pcm_frames_f32(&mp3, MP3_PIECE, piece);
        if (!n) break;
        for (uint64_t i = 0; i < n && !job->cut; i++) {
            float s = stereo ? 0.5f * (piece[2 * i] + piece[2 * i + 1]) : piece[i];
            if (halve) {
                if (!have_carry) {
                    carry = s;
                    have_carry = 1;
                    continue;
                }
                s = 0.5f * (carry + s);
                have_carry = 0;
            }
            if (count == most) {
                job->cut = 1;
                break;
            }
            if (count == capacity) {
                // The stated length first, then by half again, never past 30 minutes.
                size_t grown = capacity ? capacity + capacity / 2 : (size_t)(hint < most ? hint : most);
                if (grown > most) grown = most;
                float *bigger = (float *)realloc(out, grown * sizeof(float));
                if (!bigger) {
                    job->status = JOB_NO_MEMORY;
                    break;
                }
                out = bigger;
                capacity = grown;
            }
            out[count++] = s;
        }
        if (job->cut || job->status != JOB_DECODED) break;
    }
    if (job->status == JOB_DECODED && mp3.format_changed) {
        // A stream that changes its format part-way is not one track.
        job->status = JOB_UNSUPPORTED;
        job->channels = (int)mp3.channels;
        job->rate = (int)mp3.sampleRate;
    }
    drmp3_uninit(&mp3);
    if (job->status == JOB_DECODED && count == 0) job->status = JOB_NO_AUDIO;
    if (job->status != JOB_DECODED) {
        free(out);
        return;
    }
    float *fitted = (float *)realloc(out, count * sizeof(float));
    job->samples = fitted ? fitted : out;
    job->count = (int)count;
}

static void mp3_decode(mp3_job *job)
{
    if (atomic32_load(&job->cancel)) {
        job->status = JOB_CANCELLED;
        return;
    }
    const mp3_source *s = job->source;
    if (job->member < 0) {
        mp3_decode_bytes(job, s->data, s->size);
        return;
    }
    // An archive member is read now, from the archive in memory; its stated
    // size is checked before any buffer is made.
    uint8_t *member = NULL;
    size_t size = 0;
    zip_archive *z = zip_open_memory(s->data, s->size);
    if (z && job->member < zip_count(z) && zip_size(z, job->member) <= MP3_FILE_LIMIT)
        member = zip_extract(z, job->member, &size);
    zip_close(z);
    if (!member) {
        job->status = JOB_NO_AUDIO;
        return;
    }
    mp3_decode_bytes(job, member, size);
    free(member);
}

static int mp3_worker(void *user)
{
    for (;;) {
        mp3_job *job = (mp3_job *)queue_recv(&mp3_jobs, -1);
        if (!job) continue;
        mp3_decode(job);
        // Never blocks: at most MP3_QUEUE jobs are out at once.
        queue_send(&mp3_done, job, -1);
    }
    return 0;
}

static int mp3_worker_start(void)
{
    if (mp3_worker_state) return mp3_worker_state > 0;
    queue_init(&mp3_jobs, MP3_QUEUE, mp3_job_slots, 0);
    queue_init(&mp3_done, MP3_QUEUE, mp3_done_slots, 0);
    thread_handle *t = thread_start(mp3_worker, NULL, "mp3_worker", 0);
    if (!t) {
        queue_destroy(&mp3_jobs);
        queue_destroy(&mp3_done);
        mp3_worker_state = -1;
        return 0;
    }
    thread_close(t);   // runs until the process ends
    mp3_worker_state = 1;
    return 1;
}

// --- the voice (main thread) -------------------------------------------------------

// Frees the samples once no voice plays them (stopped, replaced or cleared
// by a machine reset): the mix runs on this thread, so nothing reads them
// after that.
static void mp3_release_samples(void)
{
    if (!mp3_samples) return;
    for (int i = 0; i < SFX_VOICES; i++)
        if (sfx_voices[i].repeats != 0 && sfx_voices[i].samples == mp3_samples) return;
    free(mp3_samples);
    mp3_samples = NULL;
}

static void mp3_stop_voice(void)
{
    while (sfx_stream(SFX_MP3, NULL, 0, 0)) {
    }
    mp3_release_samples();
}

static void mp3_job_free(mp3_job *job)
{
    free(job->samples);
    mp3_source_release(job->source);
    free(job);
}

static void mp3_finish(mp3_job *job)
{
    mp3_outstanding--;
    if (job != mp3_current || job->status == JOB_CANCELLED) {
        mp3_job_free(job);
        return;
    }
    mp3_current = NULL;
    mp3_outcome r = {MP3_NOT_PLAYED, job->channels, job->rate, 0, job->cut};
    switch (job->status) {
    case JOB_DECODED:
        mp3_stop_voice();
        if (sfx_stream(SFX_MP3, job->samples, job->count, -1)) {
            mp3_samples = job->samples;
            job->samples = NULL;
            r.status = MP3_PLAYING;
            r.samples = job->count;
            log_printf("mp3.play %dch %dHz, %d samples\n", r.channels, r.rate, r.samples);
        }
        if (job->cut) alert("Warning", "This track is longer than 30 minutes: only its first 30 minutes play.");
        break;
    case JOB_UNSUPPORTED:
        r.status = MP3_UNSUPPORTED;
        alert("Warning", tmp_format("Unsupported MP3 audio stream, %dch %dHz", job->channels, job->rate));
        break;
    case JOB_NO_AUDIO:
        r.status = MP3_NO_AUDIO;
        log_puts("mp3.play: no MP3 audio in the track");
        break;
    default:
        break;
    }
    mp3_result = r;
    mp3_job_free(job);
}

static void mp3_cancel_current(void)
{
    if (!mp3_current) return;
    atomic32_store(&mp3_current->cancel, 1);
    mp3_current = NULL;   // comes back through the done queue and is freed
}

void mp3_poll(void)
{
    mp3_release_samples();
    if (mp3_worker_state <= 0) return;
    while (mp3_job *job = (mp3_job *)queue_recv(&mp3_done, 0)) mp3_finish(job);
}

int mp3_wait(int timeout_ms)
{
    int64_t deadline = time_ns() + (int64_t)timeout_ms * 1000000;
    for (;;) {
        mp3_poll();
        if (!mp3_outstanding) return 1;
        int wait = -1;
        if (timeout_ms >= 0) {
            int64_t left = deadline - time_ns();
            if (left <= 0) return 0;
            wait = (int)(left / 1000000) + 1;
        }
        mp3_job *job = (mp3_job *)queue_recv(&mp3_done, wait);
        if (job) mp3_finish(job);
    }
}

// --- the track table -----------------------------------------------------------------

static void mp3_table_free(void)
{
    for (int i = 0; i < mp3_track_count; i++) free(mp3_tracks[i].name);
    memset(mp3_tracks, 0, sizeof mp3_tracks);
    mp3_track_count = 0;
    mp3_source_release(mp3_table_source);
    mp3_table_source = NULL;
}

const char *mp3_row_argument(int row)
{
    if (row < 0 || row >= mp3_track_count) return NULL;
    return tmp_format("%d %d", mp3_table_serial, row);
}

static void mp3_add_row(int number, const char *name, int member)
{
    if (mp3_track_count >= MP3_ROWS_MAX) return;
    mp3_track *t = &mp3_tracks[mp3_track_count];
    t->name = name ? strdup(name) : NULL;
    t->member = member;
    t->number = number;
    if (name && !t->name) return;
    const char *argument = mp3_row_argument(mp3_track_count++);
    menu_add_command(MENU_CLICKABLE, tmp_format("Track %02d\n", number), name, CW("MP3P"), argument);
}

void mp3_menu_from(uint8_t *data, size_t size, const char *name)
{
    mp3_table_free();
    mp3_table_serial++;
    menu_clear("-Select track-");
    mp3_source *s = data ? (mp3_source *)calloc(1, sizeof *s) : NULL;
    if (s) {
        s->refs = 1;
        s->data = data;
        s->size = size;
        mp3_table_source = s;
        if (size >= 3 && data[0] == 'P' && data[1] == 'K') {
            // A row for each ".mp3" member, numbered by its place in the archive.
            zip_archive *z = zip_open_memory(data, size);
            int n = zip_count(z);
            for (int i = 0; i < n; i++) {
                const char *member = zip_name(z, i);
                if (member && strlen(member) > 3 && text_ends_nocase(member, ".mp3")) mp3_add_row(i + 1, member, i);
            }
            zip_close(z);
        } else {
            const char *slash = name ? strrchr(name, '/') : NULL;
            mp3_add_row(1, slash ? slash + 1 : name, -1);
        }
        // Nothing to play: the bytes go now.
        if (!mp3_track_count) mp3_table_free();
    } else {
        free(data);
    }
    menu_add_spacer();
    menu_add_command(MENU_CLICKABLE, "Cancel\n", NULL, CW("MP3M"), NULL);
}

void mp3_menu(void)
{
    size_t size = 0;
    const char *name = NULL;
    uint8_t *data = app_entry_file_hook ? app_entry_file_hook("mp3", &size, &name) : NULL;
    mp3_menu_from(data, size, name);
}

// "SERIAL ROW": two decimal numbers and one space, nothing else.
static int mp3_parse_argument(const char *text, int *serial, int *row)
{
    int *out[2] = {serial, row};
    const char *p = text;
    if (!p) return 0;
    for (int k = 0; k < 2; k++) {
        if (k && *p++ != ' ') return 0;
        long v = 0;
        const char *start = p;
        for (; *p >= '0' && *p <= '9'; p++) {
            v = v * 10 + (*p - '0');
            if (v > 1000000000L) return 0;
        }
        if (p == start) return 0;
        *out[k] = (int)v;
    }
    return *p == 0;
}

void mp3_play(const char *argument)
{
    int serial = 0, row = 0;
    if (!mp3_parse_argument(argument, &serial, &row) || serial != mp3_table_serial || row >= mp3_track_count ||
        !mp3_table_source) {
        log_puts("mp3.play: no such track");
        return;
    }
    mp3_poll();
    mp3_cancel_current();
    if (mp3_outstanding >= MP3_QUEUE) return;   // cancelled decodes still winding down
    mp3_job *job = (mp3_job *)calloc(1, sizeof *job);
    if (!job) return;
    job->source = mp3_source_hold(mp3_table_source);
    job->member = mp3_tracks[row].member;
    mp3_current = job;
    mp3_outstanding++;
    if (mp3_worker_start() && queue_send(&mp3_jobs, job, 0)) return;
    // Without a worker the decode runs here.
    mp3_decode(job);
    mp3_finish(job);
}

void mp3_stop(void)
{
    mp3_cancel_current();
    mp3_stop_voice();
}

void mp3_reset(void)
{
    mp3_stop();
    mp3_wait(-1);
    mp3_table_free();
    mp3_result = mp3_outcome{};
}
