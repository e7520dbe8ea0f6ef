// zxheadless: the machine without a window, for tests and diagnosis.
//
// Options run in the order given; each prints stable lines:
//   --model 16|48|128|129|200|210|300   switch model (129: Pentagon 128)
//   --frames N                          run N frames
//   --type TEXT                         type TEXT (see machine/headless.h)
//   --screen-text                       print the 24 screen rows
//   --png FILE                          write the 384 x 303 canvas
//   --state-hash                        print "state-hash HHHHHHHHHHHHHHHH"
//   --snapshot FILE                     load a snapshot (SNA, .z80, SZX, ROM,
//                                       screen) on the model its content asks
//                                       for; prints "snapshot FORMAT model CODE"
//   --flash 0|1                         flash loading of TAP tapes (before --tape)
//   --turbo 0|1                         the turbo loader ROM patch
//   --tape FILE                         insert a tape (TAP, TZX, PZX, CSW); it
//                                       starts when a loader polls (a TAP
//                                       whose first block is no header loads
//                                       when its name ends in .tap)
//   --pulses FILE                       insert a tape and print its pulse records,
//                                       "duration repeat level kind" per line
//   --tape-map                          print "tape-map " and the tape's 1,001
//                                       progress cells as digits (0 a gap,
//                                       1-6 the block colours)
//   --load FILE                         open any media file (plain or in an
//                                       archive) as the program does: model by
//                                       content, name and hint, tapes start by
//                                       themselves; prints "load RESULT model CODE"
//                                       (a refusal's reason goes to standard
//                                       error as a "Warning: " line)
//   --autoload 0|1                      ZX_AUTOLOAD: 0 inserts a disk without booting it
//   --disk-info                         one line per drive holding a disk, or "disk none"
//   --eject                             eject every medium; prints "eject",
//                                       then "disk saved PATH" for each disk
//                                       written back to its file (so does the
//                                       end of the run)
//   --rzx FILE                          open an input recording as --load does
//                                       and start playing it; prints "rzx frames
//                                       N snapshot EXT" (EXT, or "external NAME")
//   --rzx-run                           run frames until playback ends; prints
//                                       "rzx end frames N overruns K"
//   --rzx-record FILE                   record from the next frame boundary
//   --rzx-stop                          write the recording (also at the end of
//                                       the run); prints "rzx recorded FILE frames N"
//   --ay-info FILE                      the AY file's songs: "ay songs N first F",
//                                       "ay author TEXT", "ay misc TEXT", then
//                                       "song I length L fade F name TEXT" each
//   --site URL                          the catalogue site (ZX_SITE)
//   --mirror URL                        the archive mirror (ZX_MIRROR)
//   --catalogue FILE                    load a catalogue file (Vorlunex.db);
//                                       prints "catalogue N keys"
//   --lookup NAME                       the entry a reference, title or file
//                                       name finds: "lookup #ID TITLE" or
//                                       "lookup none"
//   --fetch REF                         fetch the file a catalogue reference
//                                       names (cache, else download):
//                                       "fetch ok N bytes NAME" or
//                                       "fetch failed: REASON"
//   --http-stall S                      give up a download after S seconds
//                                       without data (default 30)
//   --mp3 FILE                          the track rows of a music file (an MP3
//                                       or a ZIP of them), "mp3 track NN NAME"
//                                       each; plays the first row, looping:
//                                       "mp3 play channels C rate R samples N"
//                                       (22,050 Hz samples) or "mp3 refused"
//   --wav FILE                          write the mixed sound output as a
//                                       44,100 Hz 16-bit stereo WAV when the
//                                       program ends
//   --shot TITLE                        a screenshot of the canvas named after
//                                       TITLE in the current folder; prints
//                                       "shot NAME.png NAME.scr"
//   --video FILE                        record the canvas, one frame after each
//                                       frame run, through ffmpeg when PATH has
//                                       it, else the built-in MPEG-1 writer (a
//                                       final .mp4 becomes .mpg); prints "video
//                                       start ffmpeg|mpeg1 FILE"
//   --video-stop                        end it (so does the end of the run);
//                                       prints "video stop FILE frames N"
// The sound is recorded from the start of the run wherever --wav stands, so
// a --wav after the last --frames still holds what those frames played.
// The machine starts as a 48K. Downloads are cached in .Vorlunex/ in the
// current folder. Exit code 0, 1 when an option failed, 2 for a bad command
// line.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/audio.h"
#include "host/bitmap.h"
#include "host/file.h"
#include "host/settings_vars.h"
#include "host/wav.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "media/model_guess.h"
#include "media/snapshot.h"
#include "media/tap.h"
#include "media/tape.h"
#include "media/tape_auto.h"
#include "app/capture.h"
#include "app/loader_hooks.h"
#include "app/mp3.h"
#include "app/videorec.h"
#include "media/ayfile.h"
#include "media/beta_disk.h"
#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_hooks.h"
#include "catalogue/zxdb_index.h"
#include "host/http.h"
#include "host/text.h"
#include "media/dsk.h"
#include "media/loader.h"
#include "media/rzx.h"

typedef struct headless_option {
    const char *name;
    int takes_value;
    int (*run)(const char *value);  // 0 ok, 1 failed
} headless_option;

static int parse_count(const char *text, long *out)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0) return 0;
    *out = v;
    return 1;
}

static int opt_model(const char *value)
{
    long code;
    // 0 would only reconfigure the current model; a value beyond int would
    // wrap to another code.
    if (!parse_count(value, &code) || code <= 0 || code > 0xFFFF || !machine_set_model((int)code, 0)) {
        fprintf(stderr, "zxheadless: model %s is not available\n", value);
        return 1;
    }
    // A new model installs fresh ROMs: the turbo patch goes on again.
    if (ZX_TURBOROM) tape_turbo_rom_patch();
    return 0;
}

static int opt_frames(const char *value)
{
    long n;
    if (!parse_count(value, &n)) {
        fprintf(stderr, "zxheadless: --frames needs a count, not \"%s\"\n", value);
        return 1;
    }
    for (long i = 0; i < n; i++) {
        if (typing_busy()) typing_frame();
        machine_frame(1, 1);
        if (videorec_active() && !videorec_frame(app_screen->pix, app_screen->w, app_screen->h) && !videorec_active())
            return 1;   // the recording failed (reported)
    }
    return 0;
}

static int opt_type(const char *value)
{
    typing_start(value);
    typing_run(1 << 30);
    return 0;
}

static int opt_screen_text(const char *value)
{
    char rows[24][33];
    screen_text(rows);
    // The character set's pound and copyright signs print as UTF-8.
    for (int r = 0; r < 24; r++) {
        for (const char *c = rows[r]; *c; c++) {
            if (*c == 0x60) {
                fputs("\xC2\xA3", stdout);
            } else if (*c == 0x7F) {
                fputs("\xC2\xA9", stdout);
            } else {
                putchar(*c);
            }
        }
        putchar('\n');
    }
    fflush(stdout);
    return 0;
}

static int opt_png(const char *value)
{
    // Through a temporary file, so a failed write leaves the old picture.
    size_t size = 0;
    uint8_t *png = bitmap_png_encode(app_screen, &size);
    int ok = png && file_write(value, png, size);
    int error = errno;
    free(png);
    if (!ok) {
        fprintf(stderr, "zxheadless: cannot write %s: %s\n", value, strerror(error));
        return 1;
    }
    return 0;
}

static int opt_state_hash(const char *value)
{
    printf("state-hash %016llx\n", (unsigned long long)machine_state_hash());
    fflush(stdout);
    return 0;
}

// The whole file, at most as large as the loader reads; NULL after a message.
static char *read_input(const char *path, size_t *size)
{
    char *data = file_read_max(path, MEDIA_UNWRAP_TOTAL, size);
    if (data) return data;
    if (*size > MEDIA_UNWRAP_TOTAL) {
        fprintf(stderr, "zxheadless: %s is %s long, and files above %s are not read\n", path,
                media_size_text(*size), media_size_text(MEDIA_UNWRAP_TOTAL));
    }
    fprintf(stderr, "zxheadless: cannot read %s\n", path);
    return NULL;
}

static int opt_snapshot(const char *value)
{
    size_t size = 0;
    uint8_t *data = (uint8_t *)read_input(value, &size);
    if (!data) return 1;
    int model = media_guess_model(data, size);
    if (model && model != machine_model_code() && !machine_set_model(model, 0)) {
        fprintf(stderr, "zxheadless: model %d for %s is not available\n", model, value);
        free(data);
        return 1;
    }
    const char *format = snapshot_load_any(data, size);
    free(data);
    if (!format) {
        fprintf(stderr, "zxheadless: %s is not a snapshot that can be loaded\n", value);
        return 1;
    }
    printf("snapshot %s model %d\n", format, machine_model_code());
    fflush(stdout);
    return 0;
}

static int parse_flag(const char *name, const char *value, int *out)
{
    if (strcmp(value, "0") && strcmp(value, "1")) {
        fprintf(stderr, "zxheadless: %s needs 0 or 1, not \"%s\"\n", name, value);
        return 1;
    }
    *out = value[0] == '1';
    return 0;
}

static int opt_flash(const char *value) { return parse_flag("--flash", value, &ZX_FLASHLOAD); }

static int opt_turbo(const char *value)
{
    if (parse_flag("--turbo", value, &ZX_TURBOROM)) return 1;
    if (ZX_TURBOROM) tape_turbo_rom_patch();
    return 0;
}

// The inserted tape's bytes: a TAP in flash-load mode is read from them.
static char *tape_bytes = NULL;

static int insert_tape(const char *path)
{
    size_t size = 0;
    char *data = read_input(path, &size);
    if (!data) return 1;
    int kind = tape_load_data_named((const uint8_t *)data, size, path);
    if (!kind) {
        fprintf(stderr, "zxheadless: %s is not a tape\n", path);
        free(data);
        return 1;
    }
    free(tape_bytes);
    tape_bytes = data;
    // As the media loader arms automation for a loaded tape.
    tape_autoplay_on = 1;
    tape_autostop_on = kind == 'C' || (size >= 65536 && (kind == 'T' || tape_deck.stops < 2));
    return 0;
}

static int opt_tape(const char *value) { return insert_tape(value); }

static int opt_pulses(const char *value)
{
    if (insert_tape(value)) return 1;
    for (int i = 0; i < tape_deck.count; i++) {
        tape_pulse p = tape_deck.pulses[i];
        printf("%u %u %u %c\n", tape_duration(p), tape_repeat(p), p.level, p.kind ? p.kind : '-');
    }
    fflush(stdout);
    return 0;
}

static int opt_tape_map(const char *value)
{
    char line[TAPE_PROGRESS_CELLS + 1];
    for (int i = 0; i < TAPE_PROGRESS_CELLS; i++) line[i] = (char)('0' + tape_deck.progress[i] % 10);
    line[TAPE_PROGRESS_CELLS] = 0;
    printf("tape-map %s\n", line);
    fflush(stdout);
    return 0;
}

// Five minutes of sound at most.
enum { WAV_MAX_FRAMES = 300 * AUDIO_RATE };
static const char *wav_path = NULL;

static int opt_wav(const char *value)
{
    wav_path = value;
    return 0;
}

static int write_wav(void)
{
    audio_capture_drain();
    int count;
    const float *frames = audio_capture_frames(&count);
    if (audio_capture_dropped()) fprintf(stderr, "zxheadless: --wav keeps only the first %d s of sound\n", (int)WAV_MAX_FRAMES / (int)AUDIO_RATE);
    if (!wav_write(wav_path, frames, count)) {
        fprintf(stderr, "zxheadless: writing %s failed\n", wav_path);
        return 1;
    }
    return 0;
}

static int opt_load(const char *value)
{
    int result = media_open(value, 0);
    printf("load %d model %d\n", result, machine_model_code());
    fflush(stdout);
    if (!result) {
        fprintf(stderr, "zxheadless: %s could not be loaded\n", value);
        return 1;
    }
    return 0;
}

static int opt_autoload(const char *value) { return parse_flag("--autoload", value, &ZX_AUTOLOAD); }

static int opt_disk_info(const char *value)
{
    char line[256];
    int shown = 0;
    for (int d = 0; d < 2; d++)
        if (media_plus3_describe && media_plus3_describe(d, line, sizeof line)) printf("%s\n", line), shown++;
    for (int d = 0; d < 4; d++)
        if (media_beta_describe && media_beta_describe(d, line, sizeof line)) printf("%s\n", line), shown++;
    if (!shown) printf("disk none\n");
    fflush(stdout);
    return 0;
}

// A disk written back to its file.
static void print_disk_saved(const char *path)
{
    printf("disk saved %s\n", path);
    fflush(stdout);
}

static int opt_eject(const char *value)
{
    printf("eject\n");
    fflush(stdout);
    media_eject(1);
    return 0;
}

// --- input recordings and AY files ----------------------------------------------

static int opt_rzx(const char *value)
{
    int result = media_open(value, 0);
    if (!result || !machine_rzx_playing) {
        fprintf(stderr, "zxheadless: %s could not be played\n", value);
        return 1;
    }
    const rzx_file_summary *s = &rzx_summary;
    if (s->snapshot == 2) {
        printf("rzx frames %llu snapshot external %s\n", (unsigned long long)s->frames, s->name);
    } else {
        printf("rzx frames %llu snapshot %s\n", (unsigned long long)s->frames, s->snapshot ? s->extension : "none");
    }
    fflush(stdout);
    return 0;
}

static int opt_rzx_run(const char *value)
{
    while (machine_rzx_playing) machine_frame(1, 1);
    printf("rzx end frames %d overruns %d\n", rzx_frame_no, rzx_overruns);
    fflush(stdout);
    return 0;
}

static char *rzx_record_path = NULL;

static int opt_rzx_record(const char *value)
{
    free(rzx_record_path);
    rzx_record_path = strdup(value);
    if (!rzx_record_path || !rzx_record_start(value)) {
        fprintf(stderr, "zxheadless: cannot record while a recording plays\n");
        return 1;
    }
    return 0;
}

static int opt_rzx_stop(const char *value)
{
    if (!rzx_recording()) {
        fprintf(stderr, "zxheadless: --rzx-stop without --rzx-record\n");
        return 1;
    }
    int frames = 0;
    if (!rzx_record_stop(&frames)) return 1;
    printf("rzx recorded %s frames %d\n", rzx_record_path, frames);
    fflush(stdout);
    return 0;
}

// A text of the file on one line: printable ASCII kept, other bytes '?'.
static void print_ay_text(const char *text)
{
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) putchar(*c >= 0x20 && *c < 0x7F ? *c : '?');
    putchar('\n');
}

static int opt_ay_info(const char *value)
{
    size_t size = 0;
    uint8_t *data = (uint8_t *)file_read(value, &size);
    int ok = data && ayfile_index(data, size);
    free(data);
    if (!ok) {
        fprintf(stderr, "zxheadless: %s is not an AY file that can be played\n", value);
        return 1;
    }
    printf("ay songs %d first %d\n", ayfile.songs, ayfile.first);
    printf("ay author ");
    print_ay_text(ayfile_text(ayfile.author));
    printf("ay misc ");
    print_ay_text(ayfile_text(ayfile.misc));
    for (int i = 0; i < ayfile.songs; i++) {
        const ayfile_song *s = &ayfile.song[i];
        printf("song %d length %u fade %u name ", i, (unsigned)s->length, (unsigned)s->fade);
        print_ay_text(ayfile_text(s->name));
    }
    fflush(stdout);
    return 0;
}

static int opt_site(const char *value)
{
    settings_set_string(&ZX_SITE, value);
    return 0;
}

static int opt_mirror(const char *value)
{
    settings_set_string(&ZX_MIRROR, value);
    return 0;
}

static int opt_catalogue(const char *value)
{
    size_t size = 0;
    char *data = file_read(value, &size);
    if (!data) {
        fprintf(stderr, "zxheadless: cannot read %s\n", value);
        return 1;
    }
    int loaded = zxdb_load(data, size);
    free(data);
    if (!loaded) {
        fprintf(stderr, "zxheadless: %s is not a catalogue (or one is loaded already)\n", value);
        return 1;
    }
    printf("catalogue %d keys\n", zxdb_count());
    fflush(stdout);
    return 0;
}

static int opt_lookup(const char *value)
{
    zxdb_entry entry;
    zxdb_lookup(&entry, value, 0);
    if (zxdb_entry_empty(&entry)) printf("lookup none\n");
    else printf("lookup #%s %s\n", entry.field[ZXDB_F_ID], entry.field[ZXDB_F_TITLE] ? entry.field[ZXDB_F_TITLE] : "");
    zxdb_entry_free(&entry);
    fflush(stdout);
    return 0;
}

static int opt_fetch(const char *value)
{
    size_t size = 0;
    const char *path = NULL;
    uint8_t *data = zxdb_fetch_ref(value, &size, &path);
    if (!data) {
        printf("fetch failed: %s\n", zxdb_reason());
        fflush(stdout);
        return 1;
    }
    printf("fetch ok %zu bytes %s\n", size, path_basename(path));
    fflush(stdout);
    free(data);
    return 0;
}

static int opt_http_stall(const char *value)
{
    long seconds;
    if (!parse_count(value, &seconds) || seconds < 1 || seconds > 3600) {
        fprintf(stderr, "zxheadless: --http-stall needs 1 to 3600 seconds, not \"%s\"\n", value);
        return 1;
    }
    http_stall_seconds = (int)seconds;
    return 0;
}

static int opt_shot(const char *value)
{
    if (!capture_screenshot(value, app_screen)) {
        fprintf(stderr, "zxheadless: cannot write a screenshot named after \"%s\"\n", value);
        return 1;
    }
    printf("shot %s.png %s.scr\n", capture_last_shot(), capture_last_shot());
    fflush(stdout);
    return 0;
}

static int opt_video(const char *value)
{
    int kind = videorec_start(value, app_screen->w, app_screen->h, CAPTURE_RATE);
    if (kind == VIDEOREC_FAILED) {
        fprintf(stderr, "zxheadless: cannot record %s\n", value);
        return 1;
    }
    printf("video start %s %s\n", kind == VIDEOREC_ENCODER ? "ffmpeg" : "mpeg1", videorec_path());
    fflush(stdout);
    return 0;
}

static int opt_video_stop(const char *value)
{
    if (!videorec_active()) {
        fprintf(stderr, "zxheadless: no video is being recorded\n");
        return 1;
    }
    long frames = videorec_frames();
    if (!videorec_stop()) return 1;
    printf("video stop %s frames %ld\n", videorec_path(), frames);
    fflush(stdout);
    return 0;
}

static int opt_mp3(const char *value)
{
    size_t size = 0;
    char *data = file_read(value, &size);
    if (!data) {
        fprintf(stderr, "zxheadless: cannot read %s\n", value);
        return 1;
    }
    // The rows as the track menu builds them from a fetched file.
    mp3_menu_from((uint8_t *)data, size, value);
    for (int i = 0; i < mp3_track_count; i++)
        printf("mp3 track %02d %s\n", mp3_tracks[i].number, mp3_tracks[i].name ? mp3_tracks[i].name : "");
    mp3_result = mp3_outcome{};
    if (mp3_track_count) {
        mp3_play(mp3_row_argument(0));
        mp3_wait(-1);
    }
    const mp3_outcome r = mp3_result;
    if (r.status == MP3_PLAYING) {
        printf("mp3 play channels %d rate %d samples %d\n", r.channels, r.rate, r.samples);
    } else {
        printf("mp3 refused\n");
        if (!mp3_track_count) fprintf(stderr, "zxheadless: %s holds no MP3 track\n", value);
        else if (r.status == MP3_NO_AUDIO) fprintf(stderr, "zxheadless: no MP3 audio in the first track of %s\n", value);
    }
    fflush(stdout);
    return r.status == MP3_PLAYING ? 0 : 1;
}

static const headless_option options[] = {
    {"--model", 1, opt_model},
    {"--frames", 1, opt_frames},
    {"--type", 1, opt_type},
    {"--screen-text", 0, opt_screen_text},
    {"--png", 1, opt_png},
    {"--state-hash", 0, opt_state_hash},
    {"--snapshot", 1, opt_snapshot},
    {"--flash", 1, opt_flash},
    {"--turbo", 1, opt_turbo},
    {"--tape", 1, opt_tape},
    {"--pulses", 1, opt_pulses},
    {"--tape-map", 0, opt_tape_map},
    {"--wav", 1, opt_wav},
    {"--load", 1, opt_load},
    {"--autoload", 1, opt_autoload},
    {"--disk-info", 0, opt_disk_info},
    {"--eject", 0, opt_eject},
    {"--rzx", 1, opt_rzx},
    {"--rzx-run", 0, opt_rzx_run},
    {"--rzx-record", 1, opt_rzx_record},
    {"--rzx-stop", 0, opt_rzx_stop},
    {"--ay-info", 1, opt_ay_info},
    {"--site", 1, opt_site},
    {"--mirror", 1, opt_mirror},
    {"--catalogue", 1, opt_catalogue},
    {"--lookup", 1, opt_lookup},
    {"--fetch", 1, opt_fetch},
    {"--http-stall", 1, opt_http_stall},
    {"--shot", 1, opt_shot},
    {"--video", 1, opt_video},
    {"--video-stop", 0, opt_video_stop},
    {"--mp3", 1, opt_mp3},
};

static void usage(void)
{
    fprintf(stderr,
            "usage: zxheadless [option ...]\n"
            "  --model 16|48|128|129|200|210|300  --frames N  --type TEXT\n"
            "  --screen-text  --png FILE  --state-hash  --snapshot FILE\n"
            "  --flash 0|1  --turbo 0|1  --tape FILE  --pulses FILE  --tape-map  --wav FILE\n"
            "  --load FILE  --autoload 0|1  --disk-info  --eject\n"
            "  --rzx FILE  --rzx-run  --rzx-record FILE  --rzx-stop  --ay-info FILE\n"
            "  --site URL  --mirror URL  --catalogue FILE  --lookup NAME  --fetch REF\n"
            "  --http-stall S  --shot TITLE  --video FILE  --video-stop  --mp3 FILE\n");
}

int main(int argc, char **argv)
{
    const int count = (int)(sizeof options / sizeof options[0]);
    // Check the whole command line before running anything.
    int recording = 0;
    for (int i = 1; i < argc; i++) {
        int k = 0;
        while (k < count && strcmp(argv[i], options[k].name) != 0) k++;
        if (k == count || (options[k].takes_value && i + 1 >= argc)) {
            fprintf(stderr, "zxheadless: bad option \"%s\"\n", argv[i]);
            usage();
            return 2;
        }
        if (options[k].run == opt_wav) recording = 1;
        if (options[k].takes_value) i++;
    }
    if (recording && !audio_capture_start(WAV_MAX_FRAMES)) {
        fprintf(stderr, "zxheadless: out of memory\n");
        return 1;
    }
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    if (!app_screen) {
        fprintf(stderr, "zxheadless: out of memory\n");
        return 1;
    }
    ZX = 48;
    machine_pentagon = 0;
    tape_install_hooks();
    media_install_hooks();
    dsk_install_hooks();
    loader_hooks_install();
    beta_saved_hook = print_disk_saved;
    zxdb_install_hooks();
    machine_configure(0);
    int status = 0;
    for (int i = 1; i < argc; i++) {
        int k = 0;
        while (strcmp(argv[i], options[k].name) != 0) k++;
        const char *value = options[k].takes_value ? argv[++i] : NULL;
        if (options[k].run(value)) {
            status = 1;
            break;
        }
    }
    if (videorec_active() && opt_video_stop(NULL)) status = 1;
    if (rzx_recording() && opt_rzx_stop(NULL)) status = 1;
    free(rzx_record_path);
    beta_flush_all();
    if (wav_path && write_wav()) status = 1;
    mp3_reset();
    audio_capture_stop();
    bitmap_free(app_screen);
    free(tape_bytes);
    return status;
}
