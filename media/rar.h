// RAR archives (RAR 1.5 to 4.x and RAR 5), read through libarchive from
// memory. An archive record holds the bytes and the table of entries read
// when it was opened; extracting entry i reads the archive again up to it.
//
// rar_archive_path and rar_archive_mem, rar_name_buf and the rar_date text
// are process-wide single instances for the main thread. rar_unpack uses a
// record of its own and may run on any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <time.h>

enum { RAR_NAME_SIZE = 512, RAR_UNPACK_LIMIT = 256 << 20 };

typedef struct rar_entry {
    char *name;         // as the archive gives it (UTF-8 when it says so)
    uint64_t size;      // uncompressed size; 0 when the header gives none
    int size_known;
    time_t mtime;
    int is_dir;
    int encrypted;
    uint32_t crc;       // of the extracted data, once extracted
    int crc_known;
    uint32_t stored_crc;     // the data CRC-32 its file header records
    int stored_crc_known;
} rar_entry;

typedef struct rar_archive {
    const uint8_t *data;
    size_t size;
    uint8_t *owned;     // the file's bytes when opened by path
    int open;
    int count;
    rar_entry *entries;
} rar_archive;

extern rar_archive rar_archive_path;  // opened by rar_open
extern rar_archive rar_archive_mem;   // opened by rar_open_memory
extern char rar_name_buf[RAR_NAME_SIZE];

// The first member of the RAR archive in the data: a new heap block with
// the data and a NUL after it (release with free) and its size in *size
// (untouched on failure), or NULL (not RAR, first entry a folder, damaged,
// encrypted, or not extractable with a good CRC).
uint8_t *rar_unpack(const void *data, size_t length, size_t *size);

// Opens rar_archive_path from the file when the mode begins with 'r'
// (closing what it held); the record or NULL.
rar_archive *rar_open(const char *path, const char *mode);
// Opens rar_archive_mem over the caller's bytes, which must outlive it.
rar_archive *rar_open_memory(const void *data, size_t length);
// Opens any record over the caller's bytes; 1 on success.
int rar_open_record(rar_archive *record, const void *data, size_t length);
void rar_close(rar_archive *record);  // NULL: nothing

int rar_count(const rar_archive *record);  // 0 for NULL or a closed record
// Entry i's name in rar_name_buf: '\' as '/', cut before its first invalid
// UTF-8 sequence and to at most 511 bytes of whole characters; NULL when no
// name is left.
const char *rar_name(const rar_archive *record, int index);
// First entry whose name (as rar_name gives it) equals this one; -1 if none.
int rar_find(const rar_archive *record, const char *name);
uint64_t rar_size(const rar_archive *record, int index);
// CRC-32 of the entry's data (the entry is extracted to learn it); 0 when
// out of range or not extractable.
uint32_t rar_crc(rar_archive *record, int index);
// 1 unless the entry is a folder (also 1 for NULL or out of range).
int rar_is_file(const rar_archive *record, int index);
// "%Y/%m/%d %H:%M:%S" of the modification time in local time; "" when out
// of range.
const char *rar_date(const rar_archive *record, int index);
// A new heap block with the entry's data and a NUL after it, its size in
// *size when not NULL; NULL when the entry cannot be extracted whole with a
// good CRC (folders and encrypted entries included).
uint8_t *rar_extract(rar_archive *record, int index, size_t *size);
// Why the last rar_extract of this thread failed: an UNPACK_ code of zip.h
// (UNPACK_OK after a success or for a folder).
int rar_last_error(void);
void rar_free(rar_archive *record, void *block);
