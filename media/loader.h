// The media loader: every file that reaches the emulator goes through here.
// media_open takes a path (or a catalogue reference "#id#n"), hands shader
// and palette files to their importers, reads everything else with
// media_load_file (which unwraps gzip, ZIP and RAR containers in memory and
// gathers model hints), switches the machine to the guessed model and passes
// the bytes to media_insert, which mounts disk images, installs replacement
// ROMs and hands all other data to media_load_data. That one recognises the
// format by its content and calls its reader. Every file is checked whole
// before anything is ejected or the model switched: a refused file leaves
// the machine, the tape in the deck (at its position), the disks and
// ZX_MEDIA as they were, with one warning that says why.
//
// Readers of later modules (disk images, the catalogue) and the shell's
// palette and shader importers plug in through the hooks below; while a hook
// is empty, its files are refused with a message saying so. AY music and
// input recordings are played by media/ayfile and media/rzx, which the hooks
// name from the start.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Results of media_load_data.
enum {
    MEDIA_NONE = 0,   // no reader took the data
    MEDIA_STATE = 1,  // machine state replaced or an action started (snapshot, ROM, screen, pokes, recording)
    MEDIA_TAPE = 2,
    MEDIA_DISK = 3,   // a +3 disk
    MEDIA_MUSIC = 4,  // AY music
};

// Containers inside each other are unwrapped at most this deep, and all
// unwrapped layers together may not exceed the size limit.
enum { MEDIA_UNWRAP_DEPTH = 8 };
#define MEDIA_UNWRAP_TOTAL ((size_t)256 << 20)

// The file media_load_file read last, handed on to media_insert. The loader
// owns the buffer until the next media_load_file (readers that keep
// pointers into it rely on that).
typedef struct media_store_record {
    const char *name;     // file or member name without folders; NULL after a failed load
    uint8_t *data;        // the bytes, followed by one NUL
    size_t size;
    size_t work_size;     // the working buffer while containers are unwrapped
    uint8_t *work_data;
    int model;            // the model guess (129 Pentagon 128; 0 none)
    const char *path;     // the plain file the bytes are, as they are; NULL when they came
                          // out of a container or from the catalogue
} media_store_record;
extern media_store_record media_store;

// 1: loading may reset and reconfigure the machine. The shell sets it to 0
// before it opens the other side of a disk set; media_open reads it once and
// sets it back to 1.
extern int load_resets;

// The catalogue entry of the media loaded last, NULL when the catalogue did
// not know it. The catalogue defines the record; the loader only keeps it.
typedef struct zxdb_entry zxdb_entry;
extern zxdb_entry *media_entry;

// 1 when the file was taken. The hint is 0 or a model code (129 Pentagon).
int media_open(const char *path, int model_hint);
// 1 when the last media_open showed a "Warning" saying why the file did not
// load (callers then need not show their own message).
int media_refusal_explained(void);
// Reads the file (a path, an archive path "x.zip/member", or a catalogue
// reference), unwraps containers and fills media_store. The model guess, 0
// for none or when the file could not be read (the store's name then NULL).
// A file above the unwrapping limit is refused before it is read; a refused
// container, a file too large and data no reader takes are refused with a
// "Warning" that says why. Only a file that is taken ejects the media in
// the machine: after a refusal they stay as they were.
int media_load_file(const char *path);
// Mounts a disk image (by extension), installs a replacement ROM, or loads
// the data with media_load_data_retry. Non-zero on success.
int media_insert(const char *name, const uint8_t *data, size_t size, int reset);
// Recognises the data by content; a result code above. With the autoload
// flag (and ZX_AUTOLOAD on) a tape also gets the loader snapshot.
int media_load_data(const uint8_t *data, size_t size, int autoload);
// The same for a file of that name (NULL: none): a name ending in ".tap"
// lets a TAP whose first block is no header load.
int media_load_data_named(const char *name, const uint8_t *data, size_t size, int autoload);
// 1 when some reader would take the data of a file of that name: judged by
// the name and by each reader's own checks, the whole data read (a disk
// image on trial, a tape into a scratch deck, a snapshot's pages unpacked
// aside), nothing loaded. Data that fails it is refused by media_load_file
// before anything changes, with the reader's reason when it gave one ("The
// tape is too long to load.", "Unable to start playback", ...), else "NAME
// is not a file this program can load.". media_load_data checks the same
// way before it loads.
int media_can_load(const char *name, const uint8_t *data, size_t size);
// 1 when media_insert would load the data as a machine state (a snapshot,
// a screen, a ROM file, pokes); a recording is not one. Nothing is loaded.
int media_loads_state(const char *name, const uint8_t *data, size_t size);
// "NAME is not a file this program can load." (a ring string).
const char *media_not_loadable(const char *name);
// A size as "300 MiB" or "3.0 GiB" (a ring string).
const char *media_size_text(size_t size);
// The repeat rule: when the first result is neither 0 nor 2 the load is made
// twice more and the third result counts. 0 for NULL data or size 0.
int media_load_data_retry(const uint8_t *data, size_t size, int autoload);
// Removes every medium; a non-zero argument also forgets ZX_MEDIA.
void media_eject(int forget_path);
// media_open (ZX_MEDIA, the model when use_model is non-zero, else 0).
int media_reopen(int model, int use_model);

// Fills the machine's media-eject plug point (the reset without kept media
// ejects everything). Called once at start-up, after tape_install_hooks.
void media_install_hooks(void);

// The model code a name's hints give (0 none), the "ZX7" fallback in *weak
// (128 or 0): the rules media_load_file applies to every name it sees.
int media_name_hint(const char *name, int *weak);

// --- the built-in loader snapshots ---------------------------------------
// Version 3 .z80 files of machines that wait in the ROM's tape loader, made
// at build time by tools/gen/loader_snapshots.cpp: slots 0-5 after LOAD ""
// (or the menu's tape loader) on the 16K, 48K, 128K, +2, +2A, +3; slots 6-11
// the same models after LOAD "" CODE. An empty slot (NULL, size 0) belongs
// to a model whose ROM image the build lacks.
enum { MEDIA_LOADER_SLOTS = 12 };
extern const uint8_t *const media_loader_snapshot_data[MEDIA_LOADER_SLOTS];
extern const size_t media_loader_snapshot_size[MEDIA_LOADER_SLOTS];
// The slot for the running model (the Pentagon takes the 128K's), plus 6
// when the tape in the deck begins with a code header.
int media_loader_slot(void);
// The +3 disk boot snapshot, made by the same generator: the start-up menu's
// Loader chosen, stopped just before the loader's first access to the disk
// controller, so that it boots the disk in drive A. NULL (0) without the +3 ROM.
extern const uint8_t *const media_plus3_boot_snapshot;
extern const size_t media_plus3_boot_snapshot_size;

// --- plug points ---------------------------------------------------------
// Shader (".fx") and palette (".pal") files: 1 when the importer took the
// file. Filled by the shell (app/loader_hooks).
extern int (*media_shader_open)(const char *path);
extern int (*media_palette_open)(const char *path);

// The catalogue: an entry for a path or reference (a parsed copy the loader
// keeps in media_entry and frees with free_entry), its model, and the file
// a catalogue reference names (its bytes in a new heap block, *path its path
// in the catalogue as a ring string).
extern zxdb_entry *(*media_catalogue_lookup)(const char *path);
extern int (*media_catalogue_model)(const zxdb_entry *entry);
extern uint8_t *(*media_catalogue_fetch)(const char *reference, size_t *size, const char **path);
extern void (*media_catalogue_free)(zxdb_entry *entry);

// Readers: 1 when they took the data (ayfile_load, rzx_play_buffer).
extern int (*media_ay_load)(const uint8_t *data, size_t size);
extern int (*media_rzx_play)(const uint8_t *data, size_t size);
// +3 DSK images: 0 when the image went into drive A, else the reader's
// error code (22 not readable, 23 bad side count, 24 too many sectors). The
// check gives the same code without touching the drive, so a refused image
// leaves the running machine alone (no model switch, no boot snapshot).
extern int (*media_dsk_load)(const uint8_t *data, size_t size);
extern int (*media_dsk_check)(const uint8_t *data, size_t size);
// Beta 128 images into drive A: format 1 IMG, 2 MGT, 3 TRD, 4 FDI, 5 SCL,
// 6 Hobeta; non-zero (the format) on success. The data is the loader's.
extern int (*media_beta_load)(const uint8_t *data, size_t size, int format);
// Checks that an image can be read as the format, without touching the
// drives: media_open asks before it switches the model for a disk.
extern int (*media_beta_readable)(const uint8_t *data, size_t size, int format);
// What media_insert knows of the image it hands to media_beta_load.
typedef struct media_disk_origin {
    const char *name;      // the image's file or member name
    const char *path;      // the plain file the bytes came straight from, else NULL
    int patch_entry;       // the catalogue entry the boot patch renamed, -1 none
    uint8_t patch_old[9];  // that entry's name and type before
} media_disk_origin;
extern media_disk_origin media_beta_origin;
// Resets both disk controllers with their drives ejected.
extern void (*media_disks_eject)(void);
// Ends a playing input recording (rzx_stop).
extern void (*media_rzx_stop)(void);
// One line describing the disk in a drive (zxheadless --disk-info): 1 and
// the line (no line feed) when the drive holds a disk, else 0. The +3 drives
// are 0-1, the Beta drives 0-3.
extern int (*media_plus3_describe)(int drive, char *line, size_t size);
extern int (*media_beta_describe)(int drive, char *line, size_t size);
// Boot snapshots of the disk module: the TR-DOS one runs the disk's "boot"
// file, the +3 one boots the disk in drive A. NULL: none.
extern const uint8_t *media_trdos_boot_data;
extern size_t media_trdos_boot_size;
extern const uint8_t *media_plus3_boot_data;
extern size_t media_plus3_boot_size;

// Patches a TR-DOS image so that the TR-DOS boot snapshot runs it: when the
// data holds no "boot    B" file, the first BASIC catalogue entry (type 0,
// 'B' or 'b') of an SCL image (from "SINCLAIR") or of a ".trd" image of
// 1,025 bytes or more is renamed "boot    " of type 'B'. Writes only inside
// the data and inside the catalogue. 1 when the data (then) has a boot file.
int media_boot_patch(uint8_t *data, size_t size, int is_trd);
// The same; *entry the index of the catalogue entry it renamed (-1 none) and
// old its 9 bytes before.
int media_boot_patch_entry(uint8_t *data, size_t size, int is_trd, int *entry, uint8_t old[9]);
