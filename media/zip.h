// ZIP archives (reading, creating, appending) and gzip members, over zlib.
//
// Reading works on a file stream: by path, on a stream the caller opened,
// or over bytes in memory. Creating and appending work by path only: the
// new archive is built in memory and written to a temporary file in the same
// folder, which replaces the archive when it is closed, so a crash or a
// failed write never loses the old archive. While an archive is open for
// writing, a lock on its path keeps other writers of the same path waiting
// in their zip_open (one thread must not open one path twice for writing).
//
// Unpacked data always has one NUL byte after it. Member data is taken only
// when it unpacks to exactly its recorded size with a matching CRC-32.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

enum {
    ZIP_HEADER_SIZE = 46,      // central-directory header
    ZIP_LOCAL_SIZE = 30,       // local header
    ZIP_END_SIZE = 22,         // end-of-central-directory record
    ZIP_DATE_TEXT = 40,
};

// Byte offsets inside the 46-byte central-directory header.
enum {
    ZIP_H_SIGNATURE = 0, ZIP_H_MADE_BY = 4, ZIP_H_NEEDED = 6, ZIP_H_FLAGS = 8, ZIP_H_METHOD = 10,
    ZIP_H_TIME = 12, ZIP_H_DATE = 14, ZIP_H_CRC = 16, ZIP_H_PACKED = 20, ZIP_H_SIZE = 24,
    ZIP_H_NAME_LEN = 28, ZIP_H_EXTRA_LEN = 30, ZIP_H_COMMENT_LEN = 32, ZIP_H_DISK = 34,
    ZIP_H_INTERNAL = 36, ZIP_H_EXTERNAL = 38, ZIP_H_OFFSET = 42,
};

typedef struct zip_entry {
    // The central-directory header as laid out in the file.
    uint8_t header[ZIP_HEADER_SIZE];
    // "YYYY/MM/DD hh:mm:ss", NUL, "YYYYMMDDhhmmss", NUL.
    char date[ZIP_DATE_TEXT];
    char *name;
    uint64_t data_offset;      // file position of the data
    uint8_t *extra;            // central-directory extra field (header's extra length bytes)
    char *comment;
    // Sizes and local-header offset, widened from a ZIP64 extra field when
    // the header holds 0xFFFFFFFF.
    uint64_t packed_size;
    uint64_t size;
    uint64_t local_offset;
} zip_entry;

typedef struct zip_lock_slot zip_lock_slot;

typedef struct zip_archive {
    FILE *read;                // NULL while creating or appending
    FILE *write;               // NULL in read mode
    zip_entry *entries;        // directory order; new entries appended
    int count;
    int capacity;
    uint64_t file_size;        // readable archive: stream size (bounds checks)
    // Writing by path: the memory the archive is built in and its target.
    char *write_data;
    size_t write_size;
    char *target;
    zip_lock_slot *lock;
    int appending;             // writing after the entries of an existing archive
    int added;                 // entries appended since opening
    int failed;                // a write went wrong: closing keeps the old file
    int owns_read;             // the read stream is ours to close
    char *archive_comment;     // the end record's comment (NULL when none)
    size_t archive_comment_len;
} zip_archive;

// Opens by path: "r" (or "rb") read, "w" create (replacing any file when
// closed), "a" (or "a+b") append; appending to a missing archive creates it.
// NULL when the archive cannot be read (or in "a" is not a valid archive).
zip_archive *zip_open(const char *path, const char *mode);
// Reads ("r") or creates ("w") on the caller's stream, which zip_close closes.
// Appending needs a path and is refused here.
zip_archive *zip_open_file(FILE *stream, const char *mode);
// Reads the archive held in memory; the bytes must outlive the archive.
zip_archive *zip_open_memory(const void *data, size_t size);
// Writes the directory and end record (when writing with at least one new
// entry), replaces the target, closes the streams and frees everything.
// 1 on success, 0 when anything failed (the old archive is then untouched).
// NULL: 0.
int zip_close(zip_archive *archive);

int zip_count(const zip_archive *archive);  // 0 unless readable
// Index of the last entry with exactly this name; -1 when none or not readable.
int zip_find(const zip_archive *archive, const char *name);
const char *zip_name(const zip_archive *archive, int index);
uint32_t zip_size(const zip_archive *archive, int index);
uint32_t zip_crc(const zip_archive *archive, int index);
const char *zip_date(const zip_archive *archive, int index);
const char *zip_comment(const zip_archive *archive, int index);
uint64_t zip_offset(const zip_archive *archive, int index);
// The method field (0 stored, 8 deflate); for 255 and more its high byte.
int zip_method(const zip_archive *archive, int index);
// 1 unless the name ends in '/' or the external attributes mark a folder.
int zip_is_file(const zip_archive *archive, int index);

// Reads the entry's data from the stream, positioned at it, into buffer
// (capacity: the entry's uncompressed size). 0 when the data was read
// (stored) or inflated (deflate) to exactly that size with a matching CRC-32;
// -1 otherwise. At most the entry's packed size is read from the stream.
int zip_read_data(FILE *stream, const zip_entry *entry, uint8_t *buffer);

// Extracts into the caller's buffer when it holds the whole member; the size
// or 0.
size_t zip_extract_into(zip_archive *archive, int index, void *buffer, size_t capacity);
// A new heap block of size + 1 bytes: the data and a NUL; size out when not
// NULL. NULL on failure and for an empty member.
uint8_t *zip_extract(zip_archive *archive, int index, size_t *size);
// Extracts and writes to the stream; 1 when every byte was written.
int zip_extract_to_file(zip_archive *archive, int index, FILE *stream);
// Extracts and discards; 1 when extraction succeeded.
int zip_test(zip_archive *archive, int index);

// Appends one member: level 0 stores, 1 to 10 deflate (10 counts as 9),
// stored anyway when deflate does not get below 98 percent. The time is local
// broken-down time. 1 on success; 0 when the archive is not writing, an
// argument is missing (empty data needs a non-NULL pointer) or a write failed.
int zip_append_data_dated(zip_archive *archive, const char *name, const char *comment,
                          const void *data, size_t length, int level, const struct tm *time);
// The same dated by the modification time of a file of that name in the
// current folder (time 0 when there is none).
int zip_append_data(zip_archive *archive, const char *name, const char *comment,
                    const void *data, size_t length, int level);
// The same with the data read from the stream's position to its end.
int zip_append_file_dated(zip_archive *archive, const char *name, const char *comment,
                          FILE *stream, int level, const struct tm *time);
int zip_append_file(zip_archive *archive, const char *name, const char *comment, FILE *stream, int level);

// Largest output a gzip member or a ZIP member may unpack to.
enum { ZIP_UNPACK_LIMIT = 256 << 20 };

// Why an extraction failed: zip_extract, zip_read_data and gzip_unpack (and
// rar_extract, see rar.h) leave the reason for their calling thread.
enum {
    UNPACK_OK = 0,
    UNPACK_ENCRYPTED,
    UNPACK_TOO_BIG,    // more than the unpacking limit
    UNPACK_CRC,        // unpacked whole, but the CRC-32 differs
    UNPACK_DAMAGED,    // the stream does not unpack to its recorded size
    UNPACK_METHOD,     // a compression method this program does not unpack
    UNPACK_NO_MEMORY,
};
// The reason of the last failed extraction of this thread (UNPACK_OK when it
// succeeded or gave an empty member).
int zip_last_error(void);
// The reason as words that follow the member's name ("is encrypted").
const char *unpack_error_text(int code);

// Unpacks the first member of a gzip file in memory (RFC 1952): a new heap
// block with the data and a NUL after it, its size in *size. NULL when the
// header is not gzip deflate, a field runs past the data, the stream does not
// inflate to its end, or the trailer's CRC-32 and size do not match.
uint8_t *gzip_unpack(const void *data, size_t length, size_t *size);
// The member's stored file name (FNAME) as UTF-8 in a ring string, NULL
// when it has none or the header is not gzip.
const char *gzip_name(const void *data, size_t length);

// Raw deflate into the output buffer at level 0 to 10; the compressed size,
// 0 when it does not fit or an argument is 0.
size_t deflate_raw_mem(const void *data, size_t length, void *out, size_t capacity, int level);
// Raw inflate of a complete stream; the output size, 0 on failure or when it
// does not fit.
size_t inflate_raw_mem(const void *data, size_t length, void *out, size_t capacity);
// Output capacity that deflate_raw_mem always fits into.
size_t deflate_raw_bound(size_t length);
