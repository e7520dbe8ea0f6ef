// The media loader. See loader.h.
#include "media/loader.h"

#include <stdlib.h>
#include <string.h>

#include "host/alert.h"
#include "host/file.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/debug.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/roms.h"
#include "machine/upd765.h"
#include "machine/z80.h"
#include "media/archive_path.h"
#include "media/ayfile.h"
#include "media/beta_disk.h"
#include "media/model_guess.h"
#include "media/poke.h"
#include "media/rar.h"
#include "media/rzx.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "media/tape_auto.h"
#include "media/zip.h"

media_store_record media_store;
int load_resets = 1;
zxdb_entry *media_entry;

int (*media_shader_open)(const char *path);
int (*media_palette_open)(const char *path);
zxdb_entry *(*media_catalogue_lookup)(const char *path);
int (*media_catalogue_model)(const zxdb_entry *entry);
uint8_t *(*media_catalogue_fetch)(const char *reference, size_t *size, const char **path);
void (*media_catalogue_free)(zxdb_entry *entry);
int (*media_ay_load)(const uint8_t *data, size_t size) = ayfile_load;
int (*media_rzx_play)(const uint8_t *data, size_t size) = rzx_play_buffer;
int (*media_dsk_load)(const uint8_t *data, size_t size);
int (*media_dsk_check)(const uint8_t *data, size_t size);
int (*media_beta_load)(const uint8_t *data, size_t size, int format);
int (*media_beta_readable)(const uint8_t *data, size_t size, int format);
media_disk_origin media_beta_origin = {NULL, NULL, -1, {0}};
void (*media_disks_eject)(void);
int (*media_plus3_describe)(int drive, char *line, size_t size);
int (*media_beta_describe)(int drive, char *line, size_t size);
void (*media_rzx_stop)(void) = rzx_stop;
const uint8_t *media_trdos_boot_data;
size_t media_trdos_boot_size;
const uint8_t *media_plus3_boot_data;
size_t media_plus3_boot_size;

static char *media_store_name;   // owned copy behind media_store.name
static char *media_store_path;   // owned copy behind media_store.path
static int media_explained;      // the loader told the user why the file did not load

// A "Warning" from the loader, which then counts as the reason given.
static void media_warn(const char *text)
{
    media_explained = 1;
    alert("Warning", text);
}

int media_refusal_explained(void) { return media_explained; }
static int media_unknown;        // the last media_load_data met data no reader takes
static int media_load_retry_named(const char *name, const uint8_t *data, size_t size, int autoload);
static int media_check(const char *name, const uint8_t *data, size_t size, const char **why);
static const char media_disk_exts[] = ".IMG.MGT.TRD.FDI.SCL.$B .$C .";

// The reader media_load_data hands the data to, as its checks choose it.
enum {
    READ_NONE = 0,
    READ_AY, READ_DSK, READ_TAPE, READ_RZX, READ_SZX, READ_SCR, READ_ROM, READ_SNA, READ_POKE, READ_Z80,
    READ_DISK,  // a Beta disk image, by its name (media_insert's own path)
};
// media_load_file's check of the bytes it hands on (media_store's buffer,
// alive until the next media_load_file): media_load_data does not check
// the same bytes again.
static const uint8_t *media_checked_data;
static size_t media_checked_size;
static int media_checked_reader;
static uint8_t *media_tape_copy; // a tape loaded from a caller's buffer

static int begins(const uint8_t *data, size_t size, const char *text)
{
    size_t n = strlen(text);
    return size >= n && !memcmp(data, text, n);
}

// --- eject -------------------------------------------------------------------

void media_eject(int forget_path)
{
    upd765_clear();
    beta_eject_all();
    if (media_disks_eject) media_disks_eject();
    tape_clear();
    if (forget_path && ZX_MEDIA) {
        free(ZX_MEDIA);
        ZX_MEDIA = NULL;
    }
    if (machine_rzx_playing && media_rzx_stop) media_rzx_stop();
    if (media_entry) {
        if (media_catalogue_free) media_catalogue_free(media_entry);
        media_entry = NULL;
    }
}

static void media_eject_on_reset(void) { media_eject(0); }

void media_install_hooks(void)
{
    machine_media_eject = media_eject_on_reset;
    beta_install_hooks();
}

// --- name hints ----------------------------------------------------------------

int media_name_hint(const char *name, int *weak)
{
    if (weak) *weak = 0;
    if (!name || !name[0]) return 0;
    const char *t = name + 1;  // "48K Game.tap" gives nothing from its leading digits
    if (strstr(t, "48")) return 48;
    if (strstr(t, "128")) return 128;
    if (text_find_nocase(t, "pentagon")) return 129;
    if (text_find_nocase(t, ".dsk")) return 300;
    static const char *const beta[] = {".$b", ".$c", ".scl", ".img", ".mgt", ".fdi", ".trd"};
    for (const char *ext : beta)
        if (text_find_nocase(t, ext)) return 129;
    if (weak && strstr(t, "ZX7")) *weak = 128;
    return 0;
}

// --- reading and unwrapping ----------------------------------------------------

static void media_store_clear(void)
{
    media_store.path = NULL;
    media_store.name = NULL;
    media_store.data = NULL;
    media_store.size = 0;
}

// The member of an opened archive to load: pass 1 takes the first member
// with a loadable extension (containers and media without shaders, palettes,
// pokes, screens and AY music), pass 2 any media extension; each must read
// whole and not be empty.
typedef const char *(*member_name_fn)(void *archive, int index);
typedef uint8_t *(*member_read_fn)(void *archive, int index, size_t *size);
typedef int (*member_is_file_fn)(void *archive, int index);

// When no member is taken, *why says why: the first candidate that failed
// to unpack (its name and the reason), else that there was none.
static uint8_t *media_pick_member(void *archive, int count, member_name_fn name_of, member_is_file_fn is_file,
                                  member_read_fn read, int (*last_error)(void), size_t *size, const char **name,
                                  const char **why)
{
    static const int offsets[2] = {ARCHIVE_EXT_LOADABLE, 0};
    *why = NULL;
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < count; i++) {
            const char *n = name_of(archive, i);
            if (!n || !is_file(archive, i) || !archive_is_media_ext(n, offsets[pass])) continue;
            uint8_t *data = read(archive, i, size);
            if (data && *size) {
                *name = tmp_format("%s", name_of(archive, i));
                return data;
            }
            free(data);
            int error = last_error();
            if (error != UNPACK_OK && !*why)
                *why = tmp_format("its member %s %s", name_of(archive, i), unpack_error_text(error));
        }
    }
    if (!*why) *why = "it holds no file this program can load";
    return NULL;
}

static const char *zip_member_name(void *z, int i) { return zip_name((zip_archive *)z, i); }
static int zip_member_is_file(void *z, int i) { return zip_is_file((zip_archive *)z, i); }
static uint8_t *zip_member_read(void *z, int i, size_t *size) { return zip_extract((zip_archive *)z, i, size); }
static const char *rar_member_name(void *r, int i) { return rar_name((rar_archive *)r, i); }
static int rar_member_is_file(void *r, int i) { return rar_is_file((rar_archive *)r, i); }
static uint8_t *rar_member_read(void *r, int i, size_t *size) { return rar_extract((rar_archive *)r, i, size); }

static int is_zip(const uint8_t *d, size_t n)
{
    static const uint8_t local[4] = {0x50, 0x4B, 0x03, 0x04}, spanned[4] = {0x50, 0x4B, 0x30, 0x30};
    if (n < 9) return 0;
    return !memcmp(d, local, 4) || (!memcmp(d, spanned, 4) && !memcmp(d + 4, local, 4));
}

// Replaces the working buffer with unpacked data.
static void media_work_replace(uint8_t *data, size_t size)
{
    free(media_store.work_data);
    media_store.work_data = data;
    media_store.work_size = size;
}

// The name a gzip member's contents go by: its stored name, else the outer
// name without ".gz".
static const char *gzip_inner_name(const uint8_t *data, size_t size, const char *outer)
{
    const char *stored = gzip_name(data, size);
    if (stored) return stored;
    const char *gz = text_ends_nocase(outer, ".gz");
    if (gz && gz > outer) return tmp_format("%.*s", (int)(gz - outer), outer);
    return tmp_format("%s", outer);
}

// The text after the last '/' and then after the last '\'.
static const char *media_base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const char *back = strrchr(name, '\\');
    return back ? back + 1 : name;
}

// The previous load's buffer while the next file is read: its media stay in
// the machine (a flash-loading tape reads from it) until the new file has
// been taken, and go on playing when it is refused.
static uint8_t *media_previous_data;
static size_t media_previous_size;

// A refused file: the new bytes go, the previous buffer comes back. With a
// reason, the user is told: "NAME could not be loaded: WHY."
static int media_load_fail(const char *name, const char *why)
{
    if (why) media_warn(tmp_format("%s could not be loaded: %s.", name, why));
    free(media_store.work_data);
    media_store.work_data = media_previous_data;
    media_store.work_size = media_previous_size;
    media_previous_data = NULL;
    media_previous_size = 0;
    media_store_clear();
    media_store.model = 0;
    return 0;
}

static void media_forget_entry(zxdb_entry *entry)
{
    if (entry && media_catalogue_free) media_catalogue_free(entry);
}

const char *media_size_text(size_t size)
{
    if (size >= ((size_t)1 << 30)) return tmp_format("%.1f GiB", (double)size / (double)((size_t)1 << 30));
    return tmp_format("%.0f MiB", (double)size / (double)(1 << 20));
}

static const char *media_too_large(size_t size)
{
    return tmp_format("it is %s long, and files above %s are not loaded", media_size_text(size),
                      media_size_text(MEDIA_UNWRAP_TOTAL));
}

int media_load_file(const char *path)
{
    media_store_clear();
    media_checked_data = NULL;
    media_checked_reader = READ_NONE;
    if (!path) return 0;
    // Nothing is ejected until the new file is taken, but disks TR-DOS wrote
    // go back to their files first: the file read below may be one of them.
    beta_flush_all();
    free(media_previous_data);
    media_previous_data = media_store.work_data;
    media_previous_size = media_store.work_size;
    media_store.work_data = NULL;
    media_store.work_size = 0;
    int model = 0, weak = 0;
    const char *shown = tmp_format("%s", media_base_name(path));

    // Catalogue: the entry gives a first hint; a reference also names the file.
    zxdb_entry *entry = media_catalogue_lookup ? media_catalogue_lookup(path) : NULL;
    if (entry && media_catalogue_model) model = media_catalogue_model(entry);
    if (path[0] == '#') {
        if (!media_catalogue_fetch) {
            media_warn("Catalogue references cannot be opened: this build has no catalogue yet.");
            media_forget_entry(entry);
            return media_load_fail(shown, NULL);
        }
        size_t n = 0;
        const char *file_path = NULL;
        uint8_t *data = media_catalogue_fetch(path, &n, &file_path);
        if (!data || !n) {
            free(data);
            log_printf("media: catalogue fetch failed\n");
            media_forget_entry(entry);
            return media_load_fail(shown, NULL);
        }
        if (n > MEDIA_UNWRAP_TOTAL) {
            free(data);
            media_forget_entry(entry);
            return media_load_fail(shown, media_too_large(n));
        }
        media_work_replace(data, n);
        path = file_path ? file_path : path;
    }
    const char *plain = NULL;  // the plain file the bytes are, as long as nothing unwraps them
    if (!media_store.work_data) {
        // Files larger than everything unwrapping may hold are not read at all.
        size_t n = 0;
        uint8_t *data = (uint8_t *)file_read_max(path, MEDIA_UNWRAP_TOTAL, &n);
        if (!data && n > MEDIA_UNWRAP_TOTAL) {
            media_forget_entry(entry);
            return media_load_fail(shown, media_too_large(n));
        }
        if (data) plain = tmp_format("%s", path);
        if (!data && archive_is_path(path)) {
            const char *member = NULL;
            data = archive_read(path, &n, &member);
            if (data) path = member;
        }
        if (!data) {
            media_forget_entry(entry);
            return media_load_fail(shown, NULL);
        }
        media_work_replace(data, n);
    }

    const char *current = tmp_format("%s", path);
    size_t unwrapped = 0;
    for (int depth = 0;; depth++) {
        const char *name = media_base_name(current);
        int w = 0, hint = media_name_hint(name, &w);
        if (hint) model = hint;
        if (w) weak = w;
        uint8_t *d = media_store.work_data;
        size_t n = media_store.work_size;
        int gzip = n >= 3 && d[0] == 0x1F && d[1] == 0x8B && d[2] == 8;
        int zip = !gzip && is_zip(d, n), rar = !gzip && !zip && n >= 5 && begins(d, n, "Rar!");
        if (!gzip && !zip && !rar) break;
        const char *why = NULL;
        if (depth >= MEDIA_UNWRAP_DEPTH) why = tmp_format("archives are nested more than %d deep", MEDIA_UNWRAP_DEPTH);

        uint8_t *inner = NULL;
        size_t inner_size = 0;
        const char *inner_name = NULL;
        if (why) {
            // refused below
        } else if (gzip) {
            inner = gzip_unpack(d, n, &inner_size);
            if (!inner) why = tmp_format("its gzip data %s", unpack_error_text(zip_last_error()));
            else inner_name = gzip_inner_name(d, n, name);
        } else if (zip) {
            zip_archive *z = zip_open_memory(d, n);
            if (!z) {
                why = "it is not a ZIP archive that can be read";
            } else {
                inner = media_pick_member(z, zip_count(z), zip_member_name, zip_member_is_file, zip_member_read,
                                          zip_last_error, &inner_size, &inner_name, &why);
                zip_close(z);
            }
        } else {
            rar_archive *r = rar_open_memory(d, n);
            if (!r) {
                why = "it is not a RAR archive that can be read";
            } else {
                inner = media_pick_member(r, rar_count(r), rar_member_name, rar_member_is_file, rar_member_read,
                                          rar_last_error, &inner_size, &inner_name, &why);
                rar_close(r);
            }
        }
        unwrapped += inner_size;
        if (inner && unwrapped > MEDIA_UNWRAP_TOTAL) {
            free(inner);
            inner = NULL;
            why = tmp_format("it unpacks to more than %s", media_size_text(MEDIA_UNWRAP_TOTAL));
        }
        if (!inner) {
            media_forget_entry(entry);
            return media_load_fail(shown, why);
        }
        media_work_replace(inner, inner_size);
        plain = NULL;
        current = tmp_format("%s", inner_name);
    }

    // Data no reader takes is refused here, with the reader's reason when
    // it gave one, before anything is ejected or the model switched.
    const char *final_name = media_base_name(current);
    const char *why = NULL;
    int reader = media_check(final_name, media_store.work_data, media_store.work_size, &why);
    if (!reader) {
        media_warn(why ? why : media_not_loadable(final_name));
        media_forget_entry(entry);
        return media_load_fail(shown, NULL);
    }

    int guess = media_guess_model(media_store.work_data, media_store.work_size);
    if (guess) model = guess;
    else if (weak && !model) model = weak;

    char *stored_name = strdup(final_name);
    if (!stored_name) {
        media_forget_entry(entry);
        return media_load_fail(shown, NULL);
    }
    // Taken: the previous media go now (a TAP's view into the old buffer
    // with them), then the old buffer.
    media_eject(0);
    free(media_previous_data);
    media_previous_data = NULL;
    media_previous_size = 0;
    media_entry = entry;
    free(media_store_name);
    media_store_name = stored_name;
    media_store.name = media_store_name;
    free(media_store_path);
    media_store_path = plain ? strdup(plain) : NULL;
    media_store.path = media_store_path;
    media_store.data = media_store.work_data;
    media_store.size = media_store.work_size;
    media_store.model = model;
    media_checked_data = media_store.data;
    media_checked_size = media_store.size;
    media_checked_reader = reader;
    return model;
}

// --- opening ---------------------------------------------------------------------

static int media_switch_model(int m)
{
    if (m == 129) {
        ZX = 128;
        machine_pentagon = 1;
        machine_configure(255);
        if (!machine_pentagon) {
            machine_pentagon = 1;
            machine_install_roms();
        }
    } else if (m == 16 || m == 128 || m == 200 || m == 210 || m == 300) {
        ZX = m;
        machine_pentagon = 0;
        machine_configure(255);
    } else {
        ZX = 48;
        machine_pentagon = 0;
        machine_configure(255);
    }
    return m;
}

// The Beta disk format a name's extension gives (1 IMG, 2 MGT, 3 TRD, 4 FDI,
// 5 SCL, 6 Hobeta), 0 for none.
static int media_disk_format(const char *name)
{
    int p = name ? archive_ext_find(name, media_disk_exts) : -1;
    if (p < 0) return 0;
    return p / 4 + 1 < 6 ? p / 4 + 1 : 6;
}

// A +3 image its reader refused with that error code (a ring string); a
// nameless image of the loader's own buffer goes by the file's name.
static const char *media_dsk_refusal(const char *name, const uint8_t *data, int error)
{
    const char *shown = name && *name ? name : data == media_store.data && media_store.name ? media_store.name
                                                                                          : "The file";
    return tmp_format("%s is not a +3 disk image that can be read (error %d).", shown, error);
}

static const char *media_disk_refusal(const char *name)
{
    return tmp_format("%s is not a TR-DOS disk image that can be read.", name ? name : "The file");
}

int media_open(const char *path, int model_hint)
{
    media_explained = 0;
    if (path) {
        size_t n = strlen(path);
        if (n >= 3 && text_ends_nocase(path, ".fx") && media_shader_open && media_shader_open(path)) return 1;
        if (n >= 4 && text_ends_nocase(path, ".pal") && media_palette_open && media_palette_open(path)) return 1;
    }
    // The file is read and checked whole (a disk image read on trial, a
    // tape into a scratch deck, a snapshot unpacked aside): one that is
    // refused leaves the machine, its media and the model as they were.
    int guess = media_load_file(path);
    if (!media_store.name) {
        load_resets = 1;
        return 0;
    }
    int m = model_hint ? model_hint : guess ? guess : machine_model_code();
    // A poke file holds cheats for the program that is running: switching the
    // model would reset the machine and lose that program.
    int pokes = !guess && media_store.size && media_store.data[0] == 'N';
    if (m > 0 && load_resets && ZX_AUTOLOAD && !pokes) media_switch_model(m);
    int resets = load_resets;
    load_resets = 1;
    if (media_store.name && media_store.data && media_store.size)
        return media_insert(media_store.name, media_store.data, media_store.size, resets != 0);
    return 0;
}

int media_reopen(int model, int use_model) { return media_open(ZX_MEDIA, use_model ? model : 0); }

// --- inserting -------------------------------------------------------------------

int media_boot_patch(uint8_t *data, size_t size, int is_trd)
{
    int entry;
    uint8_t old[9];
    return media_boot_patch_entry(data, size, is_trd, &entry, old);
}

int media_boot_patch_entry(uint8_t *data, size_t size, int is_trd, int *entry_index, uint8_t old[9])
{
    static const char boot[9] = {'b', 'o', 'o', 't', ' ', ' ', ' ', ' ', 'B'};
    *entry_index = -1;
    if (!data) return 0;
    if (mem_find(data, size, boot, 9)) return 1;
    uint8_t *entry = NULL;
    if (size >= 9 && !memcmp(data, "SINCLAIR", 8)) {
        // Entries of 14 bytes follow the count: name, type, ... as far as both go.
        for (size_t i = 0; i < data[8] && 9 + 14 * (i + 1) <= size && !entry; i++) {
            uint8_t *e = data + 9 + 14 * i;
            if (e[8] == 0 || e[8] == 'B' || e[8] == 'b') entry = e;
        }
    } else if (is_trd && size >= 1025) {
        // 64 entries of 16 bytes; a first byte of 0 ends the catalogue.
        for (int i = 0; i < 64 && !entry; i++) {
            uint8_t *e = data + 16 * i;
            if (e[0] == 0) break;
            if (e[8] == 0 || e[8] == 'B' || e[8] == 'b') entry = e;
        }
    }
    if (!entry) return 0;
    size_t first = size >= 9 && !memcmp(data, "SINCLAIR", 8) ? 9 : 0, step = first ? 14 : 16;
    *entry_index = (int)((size_t)(entry - data - first) / step);
    memcpy(old, entry, 9);
    memcpy(entry, boot, 9);
    return 1;
}

// A replacement ROM image for the running model, when the data is one.
static int media_insert_rom(const uint8_t *data, size_t size)
{
    if (!size || data[0] != 0xF3) return 0;
    int code = ZX | machine_pentagon, which = -1;
    if (size == 16384 && ZX < 49) which = ROM_48;
    else if (size == 32768 && code == 128) which = ROM_128;
    else if (size == 32768 && ZX == 200) which = ROM_PLUS2;
    else if (size == 32768 && code == 129) which = ROM_PENTAGON;
    else if (size == 65536 && ZX >= 210) which = ROM_PLUS3;
    if (which < 0 || rom_image_sizes[which] != (int)size) return 0;
    uint8_t *image = rom_image_writable(which);
    if (!image) return 0;
    memcpy(image, data, size);
    machine_install_roms();
    z80_jump(&machine_cpu, 0);
    return 1;
}

int media_insert(const char *name, const uint8_t *data, size_t size, int reset)
{
    if (!data) return 0;
    int p = name ? archive_ext_find(name, media_disk_exts) : -1;
    if (p >= 0) {
        log_printf("found ext: %d\n", p);
        int format = media_disk_format(name);
        log_printf("FMT_IMG = %d\nFMT_MGT = %d\nFMT_TRD = %d\nFMT_FDI = %d\nFMT_SCL = %d\nFMT_HOB = %d\nformat = %d\n", 1,
                   2, 3, 4, 5, 6, format);
        if (!media_beta_load) {
            media_warn("TR-DOS disk images cannot be loaded yet: this build has no Beta 128 disk drive.");
            return 0;
        }
        uint8_t *copy = (uint8_t *)malloc(size + 1);
        if (!copy) return 0;
        memcpy(copy, data, size);
        copy[size] = 0;
        // The disk boots only where it may reset the machine and loading
        // starts by itself; the boot snapshot is a Pentagon's.
        int boot = reset && ZX_AUTOLOAD;
        media_beta_origin.name = name;
        media_beta_origin.path = data == media_store.data ? media_store.path : NULL;
        int has_boot = boot && media_boot_patch_entry(copy, size, format == 3, &media_beta_origin.patch_entry,
                                                      media_beta_origin.patch_old);
        if (!boot) media_beta_origin.patch_entry = -1;
        int r = media_beta_load(copy, size, format);
        free(copy);
        media_beta_origin.name = media_beta_origin.path = NULL;
        media_beta_origin.patch_entry = -1;
        if (!r) {
            media_warn(media_disk_refusal(name));
            return 0;
        }
        if (boot && has_boot && media_trdos_boot_data && ZX == 128 && machine_pentagon)
            return media_load_data_retry(media_trdos_boot_data, media_trdos_boot_size, 0);
        return r;
    }
    if (media_insert_rom(data, size)) return 1;
    if (!size) return 0;
    int r = media_load_retry_named(name, data, size, reset);
    if (r == MEDIA_NONE && media_unknown) media_warn(media_not_loadable(name));
    return r;
}

// --- recognising data ------------------------------------------------------------

int media_loader_slot(void)
{
    int slot = ZX == 16 ? 0 : ZX == 128 ? 2 : ZX == 200 ? 3 : ZX == 210 ? 4 : ZX == 300 ? 5 : 1;
    return tape_deck.first_type == 3 ? slot + 6 : slot;
}

static void media_loader_snapshot(void)
{
    int slot = media_loader_slot();
    const uint8_t *data = media_loader_snapshot_data[slot];
    size_t size = media_loader_snapshot_size[slot];
    if (!data || !size) {
        log_printf("no loader snapshot for slot %d\n", slot);
        return;
    }
    if (!snapshot_load_sna(data, size)) snapshot_load_z80(data, size);
}

const char *media_not_loadable(const char *name)
{
    return tmp_format("%s is not a file this program can load.", name && *name ? name : "This");
}

// The reader that takes the data, chosen as media_load_data tries them in
// turn, by each reader's own checks without loading anything (a tape is read
// on trial into a scratch deck). READ_NONE when none takes it: *why is then
// the reason a reader that knew the data gave for refusing it, NULL when it
// gave none.
static int media_pick_reader(const char *name, const uint8_t *data, size_t size, const char **why)
{
    *why = NULL;
    if (!data || size < 11) return READ_NONE;
    if (begins(data, size, "ZXAYEMUL")) {
        if (media_ay_load && ayfile_check(data, size, why)) return READ_AY;
        // A damaged AY file would otherwise end as a .z80 snapshot.
        if (!*why) log_puts("AY file refused");
        return READ_NONE;
    }
    if (begins(data, size, "MV - CPC") || begins(data, size, "EXTENDED")) {
        if (!media_dsk_load) {
            *why = "+3 disk images cannot be loaded yet: this build has no +3 disk drive.";
            return READ_NONE;
        }
        int error = media_dsk_check ? media_dsk_check(data, size) : 0;
        if (error) {
            *why = media_dsk_refusal(name, data, error);
            return READ_NONE;
        }
        return READ_DSK;
    }
    // A tape that its reader refuses (a TZX block it does not know, a tape
    // too long to load) is no snapshot either.
    int refused = 0;
    if (tape_check_data_named(data, size, name, &refused, why)) return READ_TAPE;
    if (refused) return READ_NONE;
    if (begins(data, size, "RZX!")) {
        if (media_rzx_play && rzx_check(data, size)) return READ_RZX;
        *why = "Unable to start playback";
        return READ_NONE;
    }
    if (snapshot_szx_valid(data, size)) return READ_SZX;
    if (size == SCR_SIZE) return READ_SCR;
    if (data[0] == 0xF3 && (size == 0x4000 || size == 0x8000 || size == 0x10000)) return READ_ROM;
    if (size == SNA_48K_SIZE || size == SNA_128K_SIZE || size == SNA_128K_LONG_SIZE) return READ_SNA;
    if (data[0] == 'N' && pok_check((const char *)data, size)) return READ_POKE;
    // Only a file that passes the .z80 reader's own checks is one: anything
    // else (a WAV, a cut-short SNA, random bytes) would run as garbage.
    if (size >= 88 && snapshot_z80_valid(data, size)) return READ_Z80;
    log_puts("unknown file format");
    return READ_NONE;
}

// What media_insert does with the data: a disk image by its name, else
// the reader media_load_data picks.
static int media_check(const char *name, const uint8_t *data, size_t size, const char **why)
{
    *why = NULL;
    if (!data || !size) return READ_NONE;
    int format = media_disk_format(name);
    if (format) {
        if (!media_beta_load) {
            *why = "TR-DOS disk images cannot be loaded yet: this build has no Beta 128 disk drive.";
            return READ_NONE;
        }
        if (media_beta_readable && !media_beta_readable(data, size, format)) {
            *why = media_disk_refusal(name);
            return READ_NONE;
        }
        return READ_DISK;
    }
    // (A replacement ROM for the running model is a ROM file to the readers.)
    return media_pick_reader(name, data, size, why);
}

int media_can_load(const char *name, const uint8_t *data, size_t size)
{
    const char *why;
    return media_check(name, data, size, &why) != READ_NONE;
}

int media_loads_state(const char *name, const uint8_t *data, size_t size)
{
    const char *why;
    // A recording inside a recording is refused by the player.
    if (begins(data, size, "RZX!")) return 0;
    switch (media_check(name, data, size, &why)) {
    case READ_SZX: case READ_SCR: case READ_ROM: case READ_SNA: case READ_POKE: case READ_Z80: return 1;
    default: return 0;
    }
}

int media_load_data(const uint8_t *data, size_t size, int autoload)
{
    return media_load_data_named(NULL, data, size, autoload);
}

int media_load_data_named(const char *name, const uint8_t *data, size_t size, int autoload)
{
    int a = ZX_AUTOLOAD ? autoload : 0;
    tape_autoplay_on = 1;
    tape_autostop_on = 0;
    media_unknown = 0;
    if (!data || size < 11) {
        media_unknown = data && size;
        return MEDIA_NONE;
    }
    // Every reader is checked before one loads: a file that is refused
    // changes nothing.
    const char *why = NULL;
    int reader = data == media_checked_data && size == media_checked_size ? media_checked_reader : READ_NONE;
    if (reader == READ_NONE || reader == READ_DISK) reader = media_pick_reader(name, data, size, &why);
    switch (reader) {
    case READ_NONE:
        if (why) media_warn(why);
        else media_unknown = 1;
        return MEDIA_NONE;
    case READ_AY:
        return media_ay_load(data, size) ? MEDIA_MUSIC : MEDIA_NONE;
    case READ_DSK: {
        // The image was checked before the boot snapshot replaces the running program.
        if (a && media_plus3_boot_data) snapshot_load_z80(media_plus3_boot_data, media_plus3_boot_size);
        int error = media_dsk_load(data, size);
        if (error) {
            media_warn(media_dsk_refusal(name, data, error));
            return MEDIA_NONE;
        }
        return MEDIA_DISK;
    }
    case READ_TAPE: {
        // A TAP keeps a view of its bytes, so bytes that are not the
        // loader's own are copied first. The trial read logged the tape.
        const uint8_t *tape = data;
        if (data != media_store.data) {
            uint8_t *copy = (uint8_t *)malloc(size);
            if (!copy) return MEDIA_NONE;
            memcpy(copy, data, size);
            tape = copy;
        }
        log_mute(1);
        int kind = tape_load_data_named(tape, size, name);
        log_mute(0);
        if (!kind) {
            if (tape != data) free((void *)tape);
            return MEDIA_NONE;
        }
        if (tape != data) {
            free(media_tape_copy);
            media_tape_copy = (uint8_t *)tape;
        }
        if (a) media_loader_snapshot();
        if (kind == 'P' || kind == 'Z') tape_autostop_on = tape_deck.stops < 2 && size >= 65536;
        else if (kind == 'T') tape_autostop_on = size >= 65536;
        else tape_autostop_on = 1;
        return MEDIA_TAPE;
    }
    case READ_RZX:
        if (media_rzx_play(data, size)) return MEDIA_STATE;
        media_explained = 1;  // the player said why
        return MEDIA_NONE;
    case READ_SZX:
        return snapshot_load_szx(data, size) ? MEDIA_STATE : MEDIA_NONE;
    case READ_SCR:
        return snapshot_load_scr(data, size) ? MEDIA_STATE : MEDIA_NONE;
    case READ_ROM:
        return snapshot_load_rom(data, size) ? MEDIA_STATE : MEDIA_NONE;
    case READ_SNA:
        if (!snapshot_load_sna(data, size)) return MEDIA_NONE;
        debug_dump_state("load .sna");
        return MEDIA_STATE;
    case READ_POKE:
        return pok_load((const char *)data, size) ? MEDIA_STATE : MEDIA_NONE;
    case READ_Z80:
        if (!snapshot_load_z80(data, size)) return MEDIA_NONE;
        debug_dump_state("load .z80");
        return MEDIA_STATE;
    default:
        return MEDIA_NONE;
    }
}

static int media_load_retry_named(const char *name, const uint8_t *data, size_t size, int autoload)
{
    if (!data || !size) return MEDIA_NONE;
    int r = media_load_data_named(name, data, size, autoload);
    if (r != MEDIA_NONE && r != MEDIA_TAPE) {
        media_load_data_named(name, data, size, autoload);
        r = media_load_data_named(name, data, size, autoload);
    }
    return r;
}

int media_load_data_retry(const uint8_t *data, size_t size, int autoload)
{
    return media_load_retry_named(NULL, data, size, autoload);
}
