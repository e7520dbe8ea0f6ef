// Catalogue downloads: a file of an entry from the title's cache archive,
// or downloaded and then cached, and the unwrapping of downloaded archives.
//
// The cache: one ZIP archive per title in the data folder (host/datafolder.h),
// ".Vorlunex/L/TITLE[ID].zip" beside the program, whose members hold the downloaded files
// unchanged under their base names. Only a download that unwraps completely
// (every size and CRC right) is cached; a failed one is never written, so a
// later request tries the network again.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "catalogue/zxdb_entry.h"

// --- downloads and the cache -----------------------------------------------------------

// Why the last fetch, unwrap or download on this thread failed ("HTTP 404",
// "CRC mismatch in NAME", ...); "" after a success.
const char *zxdb_reason(void);
void zxdb_set_reason(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The cache title of a title: ASCII, without spaces, '.', '`', ''', '"',
// ':' as '-', other signs as '-', no "--"; a ring string.
const char *zxdb_cache_title(const char *title);
// The cache member path "DATA/L/TITLE[ID].zip/NAME" (DATA: the data folder)
// for the entry's file path, in a ring string; the title is shortened so
// that the whole path fits 127 characters. NULL when it cannot (or the entry has no
// decimal id, or the path no file name): such a file is not cached.
const char *zxdb_cache_path(const zxdb_entry *entry, const char *path);
// The download address of a file path: "/pub/" and "/zxdb/" on the
// catalogue site (ZX_SITE), "/nvg/" under the mirror (ZX_MIRROR), "/HOST/..."
// as https://HOST/..., anything else as it stands. A ring string.
const char *zxdb_address(const char *path);
// The default addresses of the catalogue site and the mirror.
extern const char *const zxdb_default_site;
extern const char *const zxdb_default_mirror;

// The file's bytes (a new heap block with a NUL after it, caller frees) and
// their size, from the cache or downloaded and then cached; NULL on failure
// with zxdb_reason set. Safe on worker threads.
uint8_t *zxdb_fetch(const zxdb_entry *entry, const char *path, size_t *size);
// Resolves the reference, takes the file its kind names and fetches it;
// *path (when not NULL) gets the file's catalogue path as a ring string.
uint8_t *zxdb_fetch_ref(const char *reference, size_t *size, const char **path);
// Unwraps gzip, RAR and ZIP layers in place until the bytes are no longer
// wrapped: 1 then, 0 when a layer failed (the data then holds the last good
// stage; zxdb_reason says why). Each stage frees the previous buffer. From
// an archive the last member with a media extension and a safe name (not
// absolute, no ".." part) is taken.
int zxdb_unpack(uint8_t **data, size_t *size);
// 1 when the downloaded bytes unwrap completely: every member of every
// archive layer unpacks to its size with its CRC-32 and a usable member is
// left at each layer (the test a download passes before it is cached);
// else 0 with zxdb_reason set.
int zxdb_check_download(const uint8_t *data, size_t size);
// The loading screen (else the running screen) of the title a name looks up
// to; kept until the next call that finds an entry.
uint8_t *zxdb_loading_screen(const char *name, size_t *size);
