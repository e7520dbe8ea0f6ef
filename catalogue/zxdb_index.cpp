// The catalogue text and its index. See zxdb_index.h.
#include "catalogue/zxdb_index.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "host/alert.h"
#include "host/file.h"
#include "host/log.h"
#include "host/text.h"
#include "media/rar.h"
#include "media/zip.h"

char *zxdb_text;
size_t zxdb_text_size;
zxdb_index zxdb_index_main;

static const char zxdb_db_name[] = "Vorlunex.db";  // 11 characters

// --- buckets -------------------------------------------------------------------

static int zxdb_letter_bucket(int c)
{
    if (c >= 'a' && c <= 'z') c -= 32;
    return c >= 'A' && c <= 'Z' ? c % 26 : -1;
}

int zxdb_bucket_of(const char *key)
{
    if (!key || !*key) return ZXDB_OTHER_BUCKET;
    uint32_t cp = 0;
    utf8_decode_at(key, &cp);
    int c = cp < 0x80 ? (int)cp : cp < ASCII_TABLE_SIZE ? (uint8_t)ascii_table[cp][0] : 0;
    int b = zxdb_letter_bucket(c);
    if (b >= 0) return b;
    return key[0] == '#' ? ZXDB_ID_BUCKET : ZXDB_OTHER_BUCKET;
}

// capacity x 1.5 + 1, truncated: 0, 1, 2, 4, 7, 11, 17, ...; 0 when it
// would no longer grow.
static uint32_t zxdb_grow(uint32_t capacity)
{
    uint64_t next = (uint64_t)capacity * 3 / 2 + 1;
    return next > 0x7FFFFFFF ? 0 : (uint32_t)next;
}

// A block: the previous block, the bytes used (this header included), keys.
typedef struct zxdb_block_header {
    char *previous;
    size_t used;
} zxdb_block_header;
static const size_t ZXDB_BLOCK = 32768;

// A copy of the key in the bucket's current block (a new block when it is full).
static char *zxdb_key_copy(zxdb_bucket *bucket, const char *key)
{
    size_t n = strlen(key) + 1;
    if (!bucket->block || bucket->block_size - bucket->block_used < n) {
        size_t size = n + sizeof(zxdb_block_header) > ZXDB_BLOCK ? n + sizeof(zxdb_block_header) : ZXDB_BLOCK;
        char *block = (char *)malloc(size);
        if (!block) return NULL;
        zxdb_block_header h = {bucket->block, sizeof h};
        memcpy(block, &h, sizeof h);
        bucket->block = block;
        bucket->block_used = sizeof h;
        bucket->block_size = size;
    }
    char *copy = bucket->block + bucket->block_used;
    memcpy(copy, key, n);
    bucket->block_used += n;
    memcpy(bucket->block + offsetof(zxdb_block_header, used), &bucket->block_used, sizeof bucket->block_used);
    return copy;
}

const char **zxdb_bucket_add(zxdb_bucket *bucket, const char *key, const char *value)
{
    if (!bucket || !key) return NULL;
    if (bucket->count + 1 >= bucket->capacity) {
        uint32_t capacity = zxdb_grow(bucket->capacity);
        if (capacity <= bucket->count) return NULL;
        char **keys = (char **)realloc(bucket->keys, capacity * sizeof *keys);
        if (!keys) return NULL;
        bucket->keys = keys;
        const char **values = (const char **)realloc(bucket->values, capacity * sizeof *values);
        if (!values) return NULL;
        bucket->values = values;
        bucket->capacity = capacity;
    }
    char *copy = zxdb_key_copy(bucket, key);
    if (!copy) return NULL;
    bucket->keys[bucket->count] = copy;
    bucket->values[bucket->count] = value;
    return &bucket->values[bucket->count++];
}

uint32_t zxdb_bucket_find(const zxdb_bucket *bucket, const char *pattern)
{
    if (!bucket || !pattern) return 0;
    for (uint32_t i = 0; i < bucket->count; i++)
        if (wildcard_matchi(bucket->keys[i], pattern)) return i + 1;
    return 0;
}

const char **zxdb_bucket_find_value(const zxdb_bucket *bucket, const char *pattern)
{
    uint32_t at = zxdb_bucket_find(bucket, pattern);
    return at ? &bucket->values[at - 1] : NULL;
}

int zxdb_index_count(const zxdb_index *index)
{
    if (!index) return 0;
    uint64_t n = 0;
    for (int b = 0; b < ZXDB_BUCKETS; b++) n += index->bucket[b].count;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

int zxdb_count(void) { return zxdb_index_count(&zxdb_index_main); }

void zxdb_index_free(zxdb_index *index)
{
    if (!index) return;
    for (int b = 0; b < ZXDB_BUCKETS; b++) {
        zxdb_bucket *k = &index->bucket[b];
        for (char *block = k->block; block;) {
            zxdb_block_header h;
            memcpy(&h, block, sizeof h);
            free(block);
            block = h.previous;
        }
        free(k->keys);
        free(k->values);
    }
    memset(index, 0, sizeof *index);
}

// --- searching -----------------------------------------------------------------

// The buckets a pattern searches: all for a leading '*', else its own.
static void zxdb_search_range(const char *pattern, int *first, int *last)
{
    if (pattern[0] == '*') {
        *first = 0;
        *last = ZXDB_BUCKETS - 1;
    } else {
        *first = *last = zxdb_bucket_of(pattern);
    }
}

const char **zxdb_find_first(const zxdb_index *index, const char *pattern)
{
    if (!index || !pattern) return NULL;
    int first, last;
    zxdb_search_range(pattern, &first, &last);
    for (int b = first; b <= last; b++) {
        const char **slot = zxdb_bucket_find_value(&index->bucket[b], pattern);
        if (slot) return slot;
    }
    return NULL;
}

// The result array of zxdb_find_all, grown as the buckets grow.
typedef struct zxdb_found {
    const char ***slots;
    uint32_t count, capacity;
    int failed;
} zxdb_found;

static void zxdb_found_add(zxdb_found *f, const char **slot)
{
    if (f->failed) return;
    if (f->count + 1 >= f->capacity) {
        uint32_t grown = zxdb_grow(f->capacity);
        const char ***more = grown > f->count ? (const char ***)realloc(f->slots, grown * sizeof *more) : NULL;
        if (!more) {
            f->failed = 1;
            return;
        }
        f->slots = more;
        f->capacity = grown;
    }
    f->slots[f->count++] = slot;
}

// The text between the stars of a pattern "*TEXT*" that holds no other
// wildcard, and its length; 0 for any other pattern.
static size_t zxdb_contains_pattern(const char *pattern)
{
    size_t n = strlen(pattern);
    if (n < 3 || pattern[0] != '*' || pattern[n - 1] != '*') return 0;
    for (size_t i = 1; i + 1 < n; i++)
        if (pattern[i] == '*' || pattern[i] == '?') return 0;
    return n - 2;
}

// The first place at or after p (before end) where the n bytes of lit occur,
// ASCII letters without case; NULL when none.
static const char *zxdb_find_folded(const char *p, const char *end, const char *lit, size_t n)
{
    int first = (uint8_t)lit[0], lower = first | 32, letter = lower >= 'a' && lower <= 'z';
    int a = letter ? lower : first, b = letter ? lower - 32 : first;
    // The next place of each case of the first character.
    const char *small = (const char *)memchr(p, a, (size_t)(end - p));
    const char *capital = b == a ? NULL : (const char *)memchr(p, b, (size_t)(end - p));
    while (small || capital) {
        p = !capital || (small && small < capital) ? small : capital;
        if ((size_t)(end - p) < n) return NULL;
        size_t k = 1;
        for (; k < n; k++) {
            int x = (uint8_t)p[k], y = (uint8_t)lit[k];
            if (x != y && !((x | 32) == (y | 32) && (y | 32) >= 'a' && (y | 32) <= 'z')) break;
        }
        if (k == n) return p;
        if (p == small) small = (const char *)memchr(p + 1, a, (size_t)(end - p - 1));
        else capital = (const char *)memchr(p + 1, b, (size_t)(end - p - 1));
    }
    return NULL;
}

// A bucket searched for "*TEXT*": each of its blocks is scanned as one run
// of memory, and a hit is the key it lies in (a hit never spans the NUL
// between two keys). Same keys, in the same order, as matching each.
static int zxdb_find_contained(const zxdb_bucket *k, const char *lit, size_t n, zxdb_found *found)
{
    enum { MAX_BLOCKS = 4096 };
    const char *blocks[MAX_BLOCKS];
    int b = 0;
    for (const char *block = k->block; block; b++) {
        if (b == MAX_BLOCKS) return 0;
        blocks[b] = block;
        zxdb_block_header h;
        memcpy(&h, block, sizeof h);
        block = h.previous;
    }
    uint32_t i = 0;
    while (b-- > 0 && i < k->count) {
        zxdb_block_header h;
        memcpy(&h, blocks[b], sizeof h);
        const char *end = blocks[b] + h.used;
        const char *p = blocks[b] + sizeof h;
        for (;;) {
            const char *hit = zxdb_find_folded(p, end, lit, n);
            if (!hit) break;
            // The key holding the hit: the last one beginning at or before it.
            while (i + 1 < k->count && k->keys[i + 1] <= hit && k->keys[i + 1] >= blocks[b] + sizeof h) i++;
            zxdb_found_add(found, &k->values[i]);
            // On after the key: where the next one begins when it follows here.
            const char *next = i + 1 < k->count ? k->keys[i + 1] : NULL;
            p = next && next > hit && next < end ? next : k->keys[i] + strlen(k->keys[i]) + 1;
            i++;
        }
        // On to the first key of the next block.
        while (i < k->count && k->keys[i] >= blocks[b] && k->keys[i] < end) i++;
    }
    return 1;
}

const char ***zxdb_find_all(const zxdb_index *index, const char *pattern, int *count)
{
    if (count) *count = 0;
    if (!index || !pattern) return NULL;
    int first, last;
    zxdb_search_range(pattern, &first, &last);
    zxdb_found found = {NULL, 0, 0, 0};
    size_t lit = zxdb_contains_pattern(pattern);
    for (int b = first; b <= last && !found.failed; b++) {
        const zxdb_bucket *k = &index->bucket[b];
        if (lit && zxdb_find_contained(k, pattern + 1, lit, &found)) continue;
        for (uint32_t i = 0; i < k->count; i++)
            if (wildcard_matchi(k->keys[i], pattern)) zxdb_found_add(&found, &k->values[i]);
    }
    if (found.failed) {
        free(found.slots);
        return NULL;
    }
    if (count) *count = (int)found.count;
    return found.slots;
}

// --- loading ---------------------------------------------------------------------

// 1 when the line at p (n bytes left) continues a record: an author line, a
// file line, or a file line written as a full address.
static int zxdb_continues(const char *p, size_t n)
{
    if (n == 0) return 0;
    if (p[0] == '@' || p[0] == '/') return 1;
    return (n >= 6 && !memcmp(p, "http:/", 6)) || (n >= 7 && !memcmp(p, "https:/", 7));
}

// The id text as a number when it is a decimal 1 to 65535 written without
// sign or leading zero, else 0.
static int zxdb_id_value(const char *p, size_t n)
{
    if (n == 0 || n > 5 || p[0] == '0') return 0;
    int v = 0;
    for (size_t i = 0; i < n; i++) {
        if (p[i] < '0' || p[i] > '9') return 0;
        v = v * 10 + (p[i] - '0');
    }
    return v <= ZXDB_ID_MAX ? v : 0;
}

typedef struct zxdb_loader {
    zxdb_index *index;
    char *scratch;       // a key being built
    size_t scratch_size;
    int skipped;
    int failed;          // out of memory
} zxdb_loader;

// The n bytes at p as a NUL-terminated text in the loader's scratch.
static const char *zxdb_key_text(zxdb_loader *l, const char *p, size_t n, size_t extra)
{
    if (n + extra + 1 > l->scratch_size) {
        size_t size = (n + extra + 1) * 2;
        char *s = (char *)realloc(l->scratch, size);
        if (!s) {
            l->failed = 1;
            return NULL;
        }
        l->scratch = s;
        l->scratch_size = size;
    }
    memcpy(l->scratch + extra, p, n);
    l->scratch[extra + n] = 0;
    return l->scratch;
}

static void zxdb_add_key(zxdb_loader *l, const char *key, const char *record)
{
    if (!key || l->failed) return;
    if (!zxdb_bucket_add(&l->index->bucket[zxdb_bucket_of(key)], key, record)) l->failed = 1;
}

static void zxdb_skip_record(zxdb_loader *l, const char *record, size_t offset, const char *why)
{
    if (l->skipped++ < 16) {
        size_t n = strcspn(record, "|\r\n");
        log_printf("catalogue: record at byte %zu skipped: %s (\"%.*s\")\n", offset, why, (int)(n > 40 ? 40 : n), record);
    }
}

// The keys of the record whose line is the len bytes at record.
static void zxdb_index_record(zxdb_loader *l, const char *record, size_t len, size_t offset)
{
    const char *bar[4];
    int bars = 0;
    for (const char *p = record; bars < 4 && (p = (const char *)memchr(p, '|', len - (size_t)(p - record)));)
        bar[bars++] = p++;
    if (bars < 4) {
        zxdb_skip_record(l, record, offset, "fewer than four '|' in its line");
        return;
    }
    size_t id_len = (size_t)(bar[0] - record);
    if (!zxdb_id_value(record, id_len)) {
        zxdb_skip_record(l, record, offset, "its id is not a decimal from 1 to 65535");
        return;
    }
    const char *key = zxdb_key_text(l, record, id_len, 1);
    if (key) l->scratch[0] = '#';
    zxdb_add_key(l, key, record);

    const char *title = bar[1] + 1;
    size_t title_len = (size_t)(bar[2] - title);
    const char *alias = bar[2] + 1;
    size_t alias_len = (size_t)(bar[3] - alias);
    zxdb_add_key(l, zxdb_key_text(l, title, title_len, 0), record);
    if (alias_len) zxdb_add_key(l, zxdb_key_text(l, alias, alias_len, 0), record);
    const char *plain = zxdb_key_text(l, title, title_len, 0);
    if (plain) {
        const char *ascii = text_to_ascii(plain);
        if (strcmp(ascii, plain)) zxdb_add_key(l, ascii, record);
    }
}

// Cuts the text into records and indexes them; 0 when memory ran out.
static int zxdb_index_text(zxdb_index *index, char *text, size_t size)
{
    zxdb_loader l = {index, NULL, 0, 0, 0};
    size_t pos = 0;
    while (pos < size && !l.failed) {
        char *record = text + pos;
        char *nl = (char *)memchr(record, '\n', size - pos);
        size_t line = nl ? (size_t)(nl - record) : size - pos;
        size_t next = size;
        if (nl) {
            size_t q = (size_t)(nl - text) + 1;
            while (q < size && zxdb_continues(text + q, size - q)) {
                char *end = (char *)memchr(text + q, '\n', size - q);
                if (!end) {
                    q = size;
                    break;
                }
                q = (size_t)(end - text) + 1;
            }
            if (q < size) {
                text[q - 1] = 0;
                next = q;
            }
        }
        if (line && record[line - 1] == '\r') line--;
        zxdb_index_record(&l, record, line, pos);
        pos = next;
    }
    free(l.scratch);
    if (l.skipped > 16) log_printf("catalogue: %d records skipped in all\n", l.skipped);
    return !l.failed;
}

int zxdb_load_text(char *text, size_t size)
{
    if (!text) return 0;
    if (zxdb_text) {
        free(text);
        return 0;
    }
    text[size] = 0;
    if (!zxdb_index_text(&zxdb_index_main, text, size)) {
        log_printf("catalogue: out of memory while indexing\n");
        zxdb_index_free(&zxdb_index_main);
        free(text);
        return 0;
    }
    log_printf("%d ZXDB entries\n", zxdb_count());
    zxdb_text = text;
    zxdb_text_size = size;
    return 1;
}

int zxdb_load(const void *data, size_t size)
{
    if (zxdb_text || !data || !size) return 0;
    const uint8_t *b = (const uint8_t *)data;
    uint8_t *text = NULL;
    size_t n = 0;
    if (size >= 21 && b[0] == 0x1F && b[1] == 0x8B && b[2] == 0x08 && !memcmp(b + 10, zxdb_db_name, 11))
        text = gzip_unpack(data, size, &n);
    else if (size >= 67 && !memcmp(b, "Rar!", 4) && !memcmp(b + 56, zxdb_db_name, 11))
        text = rar_unpack(data, size, &n);
    if (!text) {
        alert("Warning", "cannot uncompress .db file");
        return 0;
    }
    return zxdb_load_text((char *)text, n);
}

int zxdb_load_file(const char *path)
{
    size_t size = 0;
    char *data = file_read(path, &size);
    if (!data) return 1;
    int loaded = !size || zxdb_load(data, size);
    free(data);
    return loaded;
}

int zxdb_loaded(void) { return zxdb_text != NULL; }

void zxdb_reset(void)
{
    zxdb_index_free(&zxdb_index_main);
    free(zxdb_text);
    zxdb_text = NULL;
    zxdb_text_size = 0;
}
