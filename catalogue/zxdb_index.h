// The software catalogue: its compressed container, the text held in memory
// and the index of 28 buckets that maps four kinds of key (the id as "#N",
// the title, the alias and the title's ASCII form) to the record they belong
// to.
//
// The text is UTF-8, every line ended by CR LF. A record is one record line
// (nine fields separated by '|': id, year, title, alias, publisher, machine,
// rating, genre, tags) followed by its author line ('@' items) and its file
// lines (beginning with '/', or with "http:/" or "https:/"). Loading cuts the
// text into records by writing a terminator over the LF that ends each
// record; nothing else in the text changes, and values point into it.
//
// Bucket of a key: the first character of its ASCII transliteration; an
// ASCII letter gives (upper-case code) % 26, so 'N' is 0 and 'M' 25; a key
// beginning with '#' is in bucket 27, anything else in 26.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { ZXDB_BUCKETS = 28, ZXDB_ID_BUCKET = 27, ZXDB_OTHER_BUCKET = 26 };
// Ids index the favourites and thumbnail tables: 1 to this.
enum { ZXDB_ID_MAX = 65535 };

typedef struct zxdb_bucket {
    char **keys;          // owned copies, kept side by side in the bucket's blocks
    const char **values;  // each the first character of a record in zxdb_text
    uint32_t count;
    uint32_t capacity;    // allocated length of both arrays
    // The block keys are copied into; each block begins with a pointer to
    // the one before it and the bytes it holds. Keeping a bucket's keys
    // together makes a search a walk through memory in order.
    char *block;
    size_t block_used, block_size;
} zxdb_bucket;

typedef struct zxdb_index {
    zxdb_bucket bucket[ZXDB_BUCKETS];
} zxdb_index;

// The unpacked catalogue text (NULL while none is loaded) and its length.
extern char *zxdb_text;
extern size_t zxdb_text_size;
extern zxdb_index zxdb_index_main;

// Takes a compressed catalogue in memory: a gzip member whose stored name
// (FNAME, at byte 10) is "Vorlunex.db", or a RAR archive with that name at
// bytes 56-66 (its first member). Non-zero when it unpacked and indexed it;
// 0 when a catalogue is loaded already, for NULL or empty data, and for any
// other bytes (with the "cannot uncompress .db file" warning). Never takes
// ownership of the data.
int zxdb_load(const void *data, size_t size);
// The same for catalogue text that is not wrapped (a heap block the
// catalogue takes over on success, freed by it on failure); tests, tools
// and the fuzz targets use it.
int zxdb_load_text(char *text, size_t size);
// Reads the whole file and offers it to zxdb_load. 0 when the file held
// bytes that did not load, else 1 (a missing or empty file loads nothing).
int zxdb_load_file(const char *path);
int zxdb_loaded(void);
// Forgets the loaded catalogue (tests and tools; the program never does).
void zxdb_reset(void);

// Number of keys in the main index, and in any index.
int zxdb_count(void);
int zxdb_index_count(const zxdb_index *index);
// Frees every key and both arrays of every bucket and zeroes the index.
void zxdb_index_free(zxdb_index *index);

// The bucket a key or pattern falls in.
int zxdb_bucket_of(const char *key);
// Appends a copy of the key and the value; the new value slot, NULL when
// out of memory.
const char **zxdb_bucket_add(zxdb_bucket *bucket, const char *key, const char *value);
// Position + 1 of the first key matching the pattern, 0 when none; the value
// slot of that key, NULL when none.
uint32_t zxdb_bucket_find(const zxdb_bucket *bucket, const char *pattern);
const char **zxdb_bucket_find_value(const zxdb_bucket *bucket, const char *pattern);

// A pattern beginning with '*' searches every bucket from 0 to 27, any other
// pattern only its own bucket; keys are tried in catalogue order with
// wildcard_matchi. The first matching key's value slot (NULL when none), or
// a new array of the value slots of all matches with their number (NULL and
// 0 when none; the caller frees the array, not the slots).
const char **zxdb_find_first(const zxdb_index *index, const char *pattern);
const char ***zxdb_find_all(const zxdb_index *index, const char *pattern, int *count);
