// The Beta 128 drives as media. See beta_disk.h.
#include "media/beta_disk.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/alert.h"
#include "host/file.h"
#include "host/log.h"
#include "host/text.h"
#include "machine/wd1793.h"
#include "media/fdi_load.h"
#include "media/loader.h"

// Puts disk images into the Beta 128 drives and writes changed disks back to the files they came
// from. Each drive has a record in sources beside its image in machine_beta_disks, and a save
// takes its file, format and old length from that record. beta_insert decodes the new image,
// flushes the outgoing disk and only then replaces image and record, so the two must always be
// changed together. The media loader reaches drive A through the hooks set at the end.
void (*beta_saved_hook)(const char *path);

// Where each drive's disk came from.
typedef struct beta_source {
    char *name;
    char *path;            // the plain file to write back to; NULL when none
    int kind;              // the format code the loader read it as (1-6)
    size_t old_size;       // the file's length
    long patch_at;         // offset in the sector data of the entry the boot patch renamed, -1 none
    uint8_t patch_old[9];
} beta_source;

static beta_source sources[WD1793_DRIVES];
static const uint8_t boot_entry[9] = {'b', 'o', 'o', 't', ' ', ' ', ' ', ' ', 'B'};

static void source_clear(beta_source *s)
{
    free(s->name);
    free(s->path);
    memset(s, 0, sizeof *s);
    // 0 is a valid offset (catalogue entry 0), so the zeroed field would claim a patch.
    s->patch_at = -1;
}

// The record owns its strings and source_clear frees them. A NULL path stays NULL, which
// beta_flush reads as "no file to write".
static char *copy_text(const char *text) { return text ? strdup(text) : NULL; }

int beta_insert(int drive, const uint8_t *data, size_t size, int format, const char *name, const char *path,
                int patch_entry, const uint8_t *patch_old)
{
    if (drive < 0 || drive >= WD1793_DRIVES || !data) return 0;
    FDIImage scratch;
    memset(&scratch, 0, sizeof scratch);
    // Decoded into a scratch image first, so a refused file leaves the drive and its disk alone.
    int code = fdi_load_data(&scratch, data, size, format);
    if (!code) return 0;
    FDIImage *disk = &machine_beta_disks[drive];
    // Has to come before MoveFDI and source_clear: the save needs the old image, path and format.
    beta_flush(drive);
    MoveFDI(disk, &scratch);
    if (disk->verbose)
        log_printf("LoadFDI(): Loaded '%s', %d sides x %d tracks x %d sectors x %d bytes\n", name ? name : "",
                   disk->sides, disk->tracks, disk->sectors, disk->sector_size);
    beta_source *s = &sources[drive];
    source_clear(s);
    s->name = copy_text(name ? name : "the disk");
    s->path = copy_text(path);
    s->kind = format;
    s->old_size = size;
    // The boot patch renames entries of TRD and SCL images only; both keep
    // their catalogue at the start of the sector data.
    if (patch_entry >= 0 && patch_entry < 128 && patch_old && (format == FMT_TRD || format == FMT_SCL)) {
        // Catalogue entries are 16 bytes each: entry 3 starts at offset 48.
        s->patch_at = 16L * patch_entry;
        memcpy(s->patch_old, patch_old, 9);
    }
    wd1793_disk_changed(drive);
    return code;
}

// The boot patch's entry, when it still holds the name the patch gave it.
static uint8_t *patched_entry(int drive)
{
    const beta_source *s = &sources[drive];
    uint8_t *sd = fdi_sector_data(&machine_beta_disks[drive]);
    if (s->patch_at < 0 || !sd || sd + s->patch_at + 9 > machine_beta_disks[drive].data + machine_beta_disks[drive].data_size)
        return NULL;
    uint8_t *e = sd + s->patch_at;
    // An entry that was renamed or deleted since the patch no longer matches, and its new contents
    // must not be overwritten with the old name.
    return memcmp(e, boot_entry, 9) ? NULL : e;
}

static void warn(const char *text) { alert("Warning", text); }

int beta_flush(int drive)
{
    if (drive < 0 || drive >= WD1793_DRIVES) return 0;
    FDIImage *disk = &machine_beta_disks[drive];
    beta_source *s = &sources[drive];
    if (!disk->data || !machine_beta_modified[drive]) return 0;
    const char *name = s->name ? s->name : "the disk";
    if (!s->path || s->kind == FMT_HOB) {
        // With the flag cleared, the warning is given once for these changes and not at each later
        // flush.
        machine_beta_modified[drive] = 0;
        warn(tmp_format("Changes to %s were not saved: it did not come from a disk image file.", name));
        return -1;
    }
    // The written file keeps the entry's own name.
    uint8_t *entry = patched_entry(drive);
    // The old name is in the image only while fdi_save_data runs. The boot name goes back before
    // the result is looked at, so a failed save keeps it too.
    if (entry) memcpy(entry, s->patch_old, 9);
    size_t size = 0;
    uint8_t *bytes = fdi_save_data(disk, s->kind, s->old_size, &size);
    if (entry) memcpy(entry, boot_entry, 9);
    // Cleared so that an older error is not reported for this write; the value is saved before
    // free can change it.
    errno = 0;
    int ok = bytes && file_write(s->path, bytes, size);
    int error = errno;
    free(bytes);
    if (!ok) {
        const char *reason = !bytes ? "the disk no longer fits its file's format"
                             : error ? strerror(error)
                                     : "the file could not be replaced";
        warn(tmp_format("Writing %s failed: %s. The file is unchanged.", name, reason));
        // The modified flag stays set here, so the next flush tries again.
        return -1;
    }
    machine_beta_modified[drive] = 0;
    // The next save has to start from the length the file has now.
    s->old_size = size;
    log_printf("disk saved %s\n", s->path);
    if (beta_saved_hook) beta_saved_hook(s->path);
    return 1;
}

void beta_flush_all(void)
{
    for (int d = 0; d < WD1793_DRIVES; d++) beta_flush(d);
}

void beta_eject_all(void)
{
    for (int d = 0; d < WD1793_DRIVES; d++) {
        // The flush reads the path and format that source_clear then frees.
        beta_flush(d);
        source_clear(&sources[d]);
    }
    wd1793_reset(&machine_wd1793, machine_beta_disks, 2);
}

int beta_describe(int drive, char *line, size_t size)
{
    if (drive < 0 || drive >= WD1793_DRIVES || !line || !size) return 0;
    const FDIImage *d = &machine_beta_disks[drive];
    if (!d->data) return 0;
    snprintf(line, size, "disk beta %c format %d sides %d tracks %d sectors %d size %d modified %d", 'A' + drive,
             d->format, d->sides, d->tracks, d->sectors, d->sector_size, machine_beta_modified[drive]);
    return 1;
}

// --- the media loader's plug points ---------------------------------------------------

static int load_into_a(const uint8_t *data, size_t size, int format)
{
    // The name, path and patch come from media_beta_origin, which must describe this image before
    // the hook is called.
    const media_disk_origin *o = &media_beta_origin;
    return beta_insert(0, data, size, format, o->name, o->path, o->patch_entry, o->patch_old);
}

static int readable(const uint8_t *data, size_t size, int format)
{
    FDIImage scratch;
    memset(&scratch, 0, sizeof scratch);
    int code = fdi_load_data(&scratch, data, size, format);
    // The image was decoded only as a test and enters no drive, so its data is freed here.
    free(scratch.data);
    return code != 0;
}

void beta_install_hooks(void)
{
    wd1793_install();
    media_beta_load = load_into_a;
    media_beta_readable = readable;
    media_beta_describe = beta_describe;
}
