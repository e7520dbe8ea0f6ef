// ZIP archives and gzip members over zlib. See zip.h.
#include "media/zip.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include "host/file.h"
#include "host/text.h"
#include "host/thread.h"

enum {
    ZIP_SIG_LOCAL = 0x04034b50,
    ZIP_SIG_CENTRAL = 0x02014b50,
    ZIP_SIG_END = 0x06054b50,
    ZIP_CHUNK = 1 << 16,
    ZIP_EOCD_WINDOW = 65536,
};

// Deflate never packs better than about 1,032 to 1; anything claiming more
// is damaged and must not make us allocate its claimed size.
static const uint64_t ZIP_MAX_RATIO = 1032;

static inline uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline uint32_t rd32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
static inline uint64_t rd64(const uint8_t *p) { return rd32(p) | (uint64_t)rd32(p + 4) << 32; }
static inline void wr16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static inline void wr32(uint8_t *p, uint32_t v) { wr16(p, v); wr16(p + 2, v >> 16); }

static int zip_readable(const zip_archive *a, int i) { return a && a->read && i >= 0 && i < a->count; }

// Why the last extraction of this thread failed.
static thread_local int unpack_error = UNPACK_OK;
static inline int unpack_fail(int why)
{
    unpack_error = why;
    return -1;
}

static inline uint8_t *unpack_null(int why)
{
    unpack_error = why;
    return NULL;
}

int zip_last_error(void) { return unpack_error; }

const char *unpack_error_text(int code)
{
    switch (code) {
    case UNPACK_ENCRYPTED: return "is encrypted";
    case UNPACK_TOO_BIG: return "unpacks to more than 256 MiB";
    case UNPACK_CRC: return "fails its CRC check";
    case UNPACK_METHOD: return "is packed with a method this program cannot unpack";
    case UNPACK_NO_MEMORY: return "does not fit in memory";
    case UNPACK_DAMAGED: return "is damaged";
    default: return "cannot be unpacked";
    }
}

// --- per-path writer locks ------------------------------------------------

struct zip_lock_slot {
    zip_lock_slot *next;
    char *key;
    int users;
    mutex lock;
};

static mutex zip_locks_guard = {PTHREAD_MUTEX_INITIALIZER};
static zip_lock_slot *zip_locks;

// The file the path names, whether or not it exists yet: the real path of
// the file, or of its folder followed by its name.
static char *zip_lock_key(const char *path)
{
    char *real = realpath(path, NULL);
    if (real) return real;
    const char *slash = strrchr(path, '/');
    char *folder = slash ? strndup(path, (size_t)(slash - path) + (slash == path)) : strdup(".");
    char *real_folder = folder ? realpath(folder, NULL) : NULL;
    free(folder);
    char *key = NULL;
    if (real_folder) {
        const char *name = slash ? slash + 1 : path;
        size_t n = strlen(real_folder) + strlen(name) + 2;
        key = (char *)malloc(n);
        if (key) snprintf(key, n, "%s/%s", real_folder, name);
        free(real_folder);
    }
    return key ? key : strdup(path);
}

static zip_lock_slot *zip_lock_take(const char *path)
{
    char *key = zip_lock_key(path);
    if (!key) return NULL;
    mutex_lock(&zip_locks_guard);
    zip_lock_slot *slot = zip_locks;
    while (slot && strcmp(slot->key, key)) slot = slot->next;
    if (slot) {
        free(key);
    } else {
        slot = (zip_lock_slot *)calloc(1, sizeof *slot);
        if (!slot) {
            mutex_unlock(&zip_locks_guard);
            free(key);
            return NULL;
        }
        slot->key = key;
        mutex_init(&slot->lock);
        slot->next = zip_locks;
        zip_locks = slot;
    }
    slot->users++;
    mutex_unlock(&zip_locks_guard);
    mutex_lock(&slot->lock);
    return slot;
}

static void zip_lock_release(zip_lock_slot *slot)
{
    if (!slot) return;
    mutex_unlock(&slot->lock);
    mutex_lock(&zip_locks_guard);
    if (--slot->users == 0) {
        zip_lock_slot **link = &zip_locks;
        while (*link != slot) link = &(*link)->next;
        *link = slot->next;
        mutex_destroy(&slot->lock);
        free(slot->key);
        free(slot);
    }
    mutex_unlock(&zip_locks_guard);
}

// --- the entry table ------------------------------------------------------

static void zip_date_text(zip_entry *e)
{
    unsigned date = rd16(e->header + ZIP_H_DATE), time = rd16(e->header + ZIP_H_TIME);
    int year = (int)(date / 512 + 1980), month = (int)(date / 32 % 16), day = (int)(date % 32);
    int hour = (int)(time / 2048), minute = (int)(time / 32 % 64), second = (int)(time % 32 * 2);
    // The DOS fields hold small numbers, so every part fits its two or four digits.
    snprintf(e->date, sizeof e->date, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    snprintf(e->date + 20, sizeof e->date - 20, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
}

static zip_entry *zip_add_entry(zip_archive *a)
{
    if (a->count == a->capacity) {
        int capacity = a->capacity ? a->capacity * 2 : 16;
        zip_entry *grown = (zip_entry *)realloc(a->entries, (size_t)capacity * sizeof *grown);
        if (!grown) return NULL;
        a->entries = grown;
        a->capacity = capacity;
    }
    zip_entry *e = &a->entries[a->count];
    memset(e, 0, sizeof *e);
    return e;
}

static void zip_free_entry(zip_entry *e)
{
    free(e->name);
    free(e->extra);
    free(e->comment);
}

// ZIP64 sizes and offset (extra field 0x0001) for the header fields that
// hold 0xFFFFFFFF, in the order the format gives them.
static int zip_read_zip64(zip_entry *e)
{
    int need_size = rd32(e->header + ZIP_H_SIZE) == 0xFFFFFFFF;
    int need_packed = rd32(e->header + ZIP_H_PACKED) == 0xFFFFFFFF;
    int need_offset = rd32(e->header + ZIP_H_OFFSET) == 0xFFFFFFFF;
    if (!need_size && !need_packed && !need_offset) return 1;
    const uint8_t *p = e->extra;
    size_t left = rd16(e->header + ZIP_H_EXTRA_LEN);
    while (left >= 4) {
        unsigned id = rd16(p), n = rd16(p + 2);
        if (n > left - 4) return 0;
        if (id == 1) {
            const uint8_t *v = p + 4;
            size_t have = n;
            uint64_t *fields[3] = {need_size ? &e->size : NULL, need_packed ? &e->packed_size : NULL,
                                   need_offset ? &e->local_offset : NULL};
            for (uint64_t *f : fields) {
                if (!f) continue;
                if (have < 8) return 0;
                *f = rd64(v);
                v += 8;
                have -= 8;
            }
            return 1;
        }
        p += 4 + n;
        left -= 4 + n;
    }
    return 0;
}

// A NUL-terminated copy of n bytes (which may hold NULs themselves).
static char *zip_copy_field(const uint8_t *p, size_t n)
{
    char *out = (char *)malloc(n + 1);
    if (out) {
        memcpy(out, p, n);
        out[n] = 0;
    }
    return out;
}

static int zip_read_at(FILE *f, uint64_t pos, void *buf, size_t n)
{
    if (pos > (uint64_t)LONG_MAX || fseeko(f, (off_t)pos, SEEK_SET)) return 0;
    return fread(buf, 1, n, f) == n;
}

// Finds the end record, reads the directory and every entry's local header.
static int zip_read_directory(zip_archive *a, FILE *f, uint64_t *directory_start)
{
    off_t base = ftello(f);
    if (base < 0 || fseeko(f, 0, SEEK_END)) return 0;
    off_t end = ftello(f);
    if (end < base) return 0;
    uint64_t size = (uint64_t)(end - base);
    if (size <= ZIP_END_SIZE) return 0;
    a->file_size = (uint64_t)end;

    size_t window = size < ZIP_EOCD_WINDOW ? (size_t)size : (size_t)ZIP_EOCD_WINDOW;
    uint8_t *tail = (uint8_t *)malloc(window);
    if (!tail) return 0;
    uint64_t window_pos = (uint64_t)end - window;
    if (!zip_read_at(f, window_pos, tail, window)) {
        free(tail);
        return 0;
    }
    long found = -1;
    for (long i = (long)window - ZIP_END_SIZE; i >= 0; i--) {
        if (rd32(tail + i) == ZIP_SIG_END) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        free(tail);
        return 0;
    }
    const uint8_t *eocd = tail + found;
    unsigned disk = rd16(eocd + 4), cd_disk = rd16(eocd + 6);
    unsigned count_here = rd16(eocd + 8), count = rd16(eocd + 10);
    uint64_t cd_size = rd32(eocd + 12), cd_offset = rd32(eocd + 16);
    uint64_t eocd_pos = window_pos + (uint64_t)found;
    // The archive's own comment, kept so that appending writes it back.
    size_t comment_len = rd16(eocd + 20), comment_held = window - (size_t)found - ZIP_END_SIZE;
    if (comment_len > comment_held) comment_len = comment_held;
    free(a->archive_comment);
    a->archive_comment = comment_len ? zip_copy_field(eocd + ZIP_END_SIZE, comment_len) : NULL;
    a->archive_comment_len = a->archive_comment ? comment_len : 0;
    free(tail);
    if (disk || cd_disk || count_here != count) return 0;
    uint64_t cd_start = (uint64_t)base + cd_offset;
    if (cd_start + cd_size > eocd_pos || (uint64_t)count * ZIP_HEADER_SIZE > cd_size) return 0;
    if (directory_start) *directory_start = cd_start;
    if (count == 0) return 1;

    uint8_t *cd = (uint8_t *)malloc((size_t)cd_size);
    if (!cd) return 0;
    int ok = zip_read_at(f, cd_start, cd, (size_t)cd_size);
    size_t pos = 0;
    for (unsigned i = 0; ok && i < count; i++) {
        ok = 0;
        if (cd_size - pos < ZIP_HEADER_SIZE) break;
        const uint8_t *h = cd + pos;
        if (rd32(h) != ZIP_SIG_CENTRAL) break;
        size_t name_len = rd16(h + ZIP_H_NAME_LEN), extra_len = rd16(h + ZIP_H_EXTRA_LEN),
               comment_len = rd16(h + ZIP_H_COMMENT_LEN);
        if (cd_size - pos - ZIP_HEADER_SIZE < name_len + extra_len + comment_len) break;
        zip_entry *e = zip_add_entry(a);
        if (!e) break;
        memcpy(e->header, h, ZIP_HEADER_SIZE);
        const uint8_t *v = h + ZIP_HEADER_SIZE;
        // The directory is written back from these copies when appending,
        // so each keeps all the bytes its length field counts.
        e->name = zip_copy_field(v, name_len);
        e->extra = (uint8_t *)zip_copy_field(v + name_len, extra_len);
        e->comment = zip_copy_field(v + name_len + extra_len, comment_len);
        a->count++;  // owned from here on, freed with the table
        if (!e->name || !e->extra || !e->comment) break;
        e->size = rd32(h + ZIP_H_SIZE);
        e->packed_size = rd32(h + ZIP_H_PACKED);
        e->local_offset = rd32(h + ZIP_H_OFFSET);
        if (!zip_read_zip64(e)) break;
        zip_date_text(e);
        // The data starts after the local header's own name and extra field.
        uint8_t local[ZIP_LOCAL_SIZE];
        uint64_t local_pos = (uint64_t)base + e->local_offset;
        if (local_pos + ZIP_LOCAL_SIZE > (uint64_t)end || !zip_read_at(f, local_pos, local, sizeof local)) break;
        if (rd32(local) != ZIP_SIG_LOCAL) break;
        e->data_offset = local_pos + ZIP_LOCAL_SIZE + rd16(local + 26) + rd16(local + 28);
        pos += ZIP_HEADER_SIZE + name_len + extra_len + comment_len;
        ok = 1;
    }
    free(cd);
    return ok;
}

static void zip_free(zip_archive *a)
{
    for (int i = 0; i < a->count; i++) zip_free_entry(&a->entries[i]);
    free(a->entries);
    free(a->archive_comment);
    free(a->write_data);
    free(a->target);
    free(a);
}

// --- opening and closing --------------------------------------------------

zip_archive *zip_open_file(FILE *stream, const char *mode)
{
    if (!stream || !mode) return NULL;
    zip_archive *a = (zip_archive *)calloc(1, sizeof *a);
    if (!a) return NULL;
    if (mode[0] == 'w') {
        a->write = stream;
        return a;
    }
    if (mode[0] != 'r' || !zip_read_directory(a, stream, NULL)) {
        zip_free(a);
        return NULL;
    }
    a->read = stream;
    return a;
}

zip_archive *zip_open_memory(const void *data, size_t size)
{
    if (!data || !size) return NULL;
    FILE *f = fmemopen((void *)data, size, "rb");
    if (!f) return NULL;
    zip_archive *a = zip_open_file(f, "r");
    if (!a) {
        fclose(f);
        return NULL;
    }
    return a;
}

// Copies the first n bytes of the stream to the write stream.
static int zip_copy_prefix(FILE *from, FILE *to, uint64_t n)
{
    if (fseeko(from, 0, SEEK_SET)) return 0;
    uint8_t *buf = (uint8_t *)malloc(ZIP_CHUNK);
    if (!buf) return 0;
    int ok = 1;
    while (ok && n) {
        size_t part = n < ZIP_CHUNK ? (size_t)n : (size_t)ZIP_CHUNK;
        ok = fread(buf, 1, part, from) == part && fwrite(buf, 1, part, to) == part;
        n -= part;
    }
    free(buf);
    return ok;
}

zip_archive *zip_open(const char *path, const char *mode)
{
    if (!path || !*path || !mode) return NULL;
    char m = mode[0];
    if (m == 'r') {
        FILE *f = fopen(path, "rb");
        if (!f) return NULL;
        zip_archive *a = zip_open_file(f, "r");
        if (!a) fclose(f);
        return a;
    }
    if (m != 'w' && m != 'a') return NULL;

    zip_lock_slot *lock = zip_lock_take(path);
    if (!lock) return NULL;
    zip_archive *a = (zip_archive *)calloc(1, sizeof *a);
    if (!a) {
        zip_lock_release(lock);
        return NULL;
    }
    a->lock = lock;
    a->target = strdup(path);
    a->write = open_memstream(&a->write_data, &a->write_size);
    int ok = a->target && a->write;
    struct stat st;
    if (ok && m == 'a' && stat(path, &st) == 0) {
        a->appending = 1;
        // Everything up to the old directory stays; the new directory is
        // written after the new entries when the archive is closed.
        FILE *old = fopen(path, "rb");
        uint64_t directory_start = 0;
        ok = old && zip_read_directory(a, old, &directory_start) &&
             zip_copy_prefix(old, a->write, directory_start);
        if (old) fclose(old);
    }
    if (!ok) {
        if (a->write) fclose(a->write);
        a->write = NULL;
        zip_lock_release(a->lock);
        zip_free(a);
        return NULL;
    }
    return a;
}

static int zip_write(zip_archive *a, const void *data, size_t n)
{
    if (n && fwrite(data, 1, n, a->write) != n) {
        a->failed = 1;
        return 0;
    }
    return 1;
}

// The directory and end record after the entries.
static int zip_write_directory(zip_archive *a)
{
    off_t start = ftello(a->write);
    if (start < 0 || (uint64_t)start > 0xFFFFFFFFu || a->count > 0xFFFF) return 0;
    for (int i = 0; i < a->count; i++) {
        zip_entry *e = &a->entries[i];
        size_t name_len = rd16(e->header + ZIP_H_NAME_LEN), extra_len = rd16(e->header + ZIP_H_EXTRA_LEN),
               comment_len = rd16(e->header + ZIP_H_COMMENT_LEN);
        if (!zip_write(a, e->header, ZIP_HEADER_SIZE) || !zip_write(a, e->name, name_len) ||
            !zip_write(a, e->extra, extra_len) || !zip_write(a, e->comment, comment_len))
            return 0;
    }
    off_t end = ftello(a->write);
    if (end < start || (uint64_t)end > 0xFFFFFFFFu) return 0;
    uint8_t eocd[ZIP_END_SIZE] = {0};
    wr32(eocd, ZIP_SIG_END);
    wr16(eocd + 8, (uint32_t)a->count);
    wr16(eocd + 10, (uint32_t)a->count);
    wr32(eocd + 12, (uint32_t)(end - start));
    wr32(eocd + 16, (uint32_t)start);
    wr16(eocd + 20, (uint32_t)a->archive_comment_len);
    return zip_write(a, eocd, sizeof eocd) && zip_write(a, a->archive_comment, a->archive_comment_len);
}

int zip_close(zip_archive *a)
{
    if (!a) return 0;
    int ok = !a->failed;
    if (a->write) {
        // Appending without a new entry leaves the old archive as it is.
        int changed = !a->appending || a->added > 0;
        if (a->count > 0) ok = ok && zip_write_directory(a);
        ok = fflush(a->write) == 0 && !ferror(a->write) && ok;
        ok = fclose(a->write) == 0 && ok;
        a->write = NULL;
        if (a->target && ok && changed) {
            // file_write reports an empty file as 0 although it wrote it.
            ok = file_write(a->target, a->write_data, a->write_size) || (a->write_size == 0 && path_exists(a->target));
        }
    }
    if (a->read) fclose(a->read);
    zip_lock_release(a->lock);
    zip_free(a);
    return ok;
}

// --- entry accessors ------------------------------------------------------

int zip_count(const zip_archive *a) { return a && a->read ? a->count : 0; }

int zip_find(const zip_archive *a, const char *name)
{
    if (!a || !a->read || !name) return -1;
    for (int i = a->count - 1; i >= 0; i--)
        if (!strcmp(a->entries[i].name, name)) return i;
    return -1;
}

const char *zip_name(const zip_archive *a, int i) { return zip_readable(a, i) ? a->entries[i].name : NULL; }
uint32_t zip_size(const zip_archive *a, int i) { return zip_readable(a, i) ? rd32(a->entries[i].header + ZIP_H_SIZE) : 0; }
uint32_t zip_crc(const zip_archive *a, int i) { return zip_readable(a, i) ? rd32(a->entries[i].header + ZIP_H_CRC) : 0; }
const char *zip_date(const zip_archive *a, int i) { return zip_readable(a, i) ? a->entries[i].date : NULL; }
const char *zip_comment(const zip_archive *a, int i) { return zip_readable(a, i) ? a->entries[i].comment : NULL; }
uint64_t zip_offset(const zip_archive *a, int i) { return zip_readable(a, i) ? a->entries[i].data_offset : 0; }

int zip_method(const zip_archive *a, int i)
{
    if (!zip_readable(a, i)) return 0;
    int method = rd16(a->entries[i].header + ZIP_H_METHOD);
    return method >= 255 ? method >> 8 : method;
}

int zip_is_file(const zip_archive *a, int i)
{
    if (!zip_readable(a, i)) return 0;
    const zip_entry *e = &a->entries[i];
    size_t n = strlen(e->name);
    return !(n && e->name[n - 1] == '/') && !(rd32(e->header + ZIP_H_EXTERNAL) & 0x10);
}

// --- reading data ---------------------------------------------------------

int zip_read_data(FILE *stream, const zip_entry *entry, uint8_t *buffer)
{
    unpack_error = UNPACK_OK;
    if (!stream || !entry || (!buffer && entry->size)) return unpack_fail(UNPACK_DAMAGED);
    unsigned flags = rd16(entry->header + ZIP_H_FLAGS), method = rd16(entry->header + ZIP_H_METHOD);
    uint32_t crc = rd32(entry->header + ZIP_H_CRC);
    if (flags & 1) return unpack_fail(UNPACK_ENCRYPTED);
    uint64_t size = entry->size;
    if (size > SIZE_MAX) return unpack_fail(UNPACK_TOO_BIG);
    if (method == 0) {
        if (entry->packed_size != size) return unpack_fail(UNPACK_DAMAGED);
        if (fread(buffer, 1, (size_t)size, stream) != (size_t)size || ferror(stream)) return unpack_fail(UNPACK_DAMAGED);
        return crc32_update(0, buffer, (size_t)size) == crc ? 0 : unpack_fail(UNPACK_CRC);
    }
    if ((method & 0xFF) != 8) return unpack_fail(UNPACK_METHOD);

    uint8_t *chunk = (uint8_t *)malloc(ZIP_CHUNK);
    if (!chunk) return unpack_fail(UNPACK_NO_MEMORY);
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        free(chunk);
        return unpack_fail(UNPACK_NO_MEMORY);
    }
    uint8_t none;
    uint8_t *out = size ? buffer : &none;
    uint64_t out_left = size, in_left = entry->packed_size;
    int result = -1;
    z.next_out = out;
    for (;;) {
        if (z.avail_in == 0 && in_left) {
            size_t part = in_left < ZIP_CHUNK ? (size_t)in_left : (size_t)ZIP_CHUNK;
            if (fread(chunk, 1, part, stream) != part) break;
            in_left -= part;
            z.next_in = chunk;
            z.avail_in = (uInt)part;
        }
        uInt step = out_left > (1u << 30) ? (1u << 30) : (uInt)out_left;
        z.avail_out = step;
        int r = inflate(&z, Z_NO_FLUSH);
        out_left -= step - z.avail_out;
        if (r == Z_STREAM_END) {
            if (out_left != 0) unpack_error = UNPACK_DAMAGED;
            else if (crc32_update(0, buffer ? buffer : &none, (size_t)size) == crc) result = 0;
            else unpack_error = UNPACK_CRC;
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) break;
        // No progress possible: output full before the end, or input used up.
        if (r == Z_BUF_ERROR && (out_left == 0 || (z.avail_in == 0 && in_left == 0))) break;
    }
    inflateEnd(&z);
    free(chunk);
    if (result != 0 && unpack_error == UNPACK_OK) unpack_error = UNPACK_DAMAGED;
    return result;
}

// Seeks to the member's data when its recorded sizes fit inside the archive.
static const zip_entry *zip_seek_member(zip_archive *a, int i)
{
    if (!zip_readable(a, i)) return NULL;
    const zip_entry *e = &a->entries[i];
    if (e->data_offset > a->file_size || e->packed_size > a->file_size - e->data_offset) return NULL;
    unsigned method = rd16(e->header + ZIP_H_METHOD);
    if (method == 0 ? e->packed_size != e->size : e->size > e->packed_size * ZIP_MAX_RATIO + 1024) return NULL;
    if (e->data_offset > (uint64_t)LONG_MAX || fseeko(a->read, (off_t)e->data_offset, SEEK_SET)) return NULL;
    return e;
}

size_t zip_extract_into(zip_archive *a, int i, void *buffer, size_t capacity)
{
    const zip_entry *e = zip_seek_member(a, i);
    if (!e || !buffer || e->size > capacity) return 0;
    return zip_read_data(a->read, e, (uint8_t *)buffer) == 0 ? (size_t)e->size : 0;
}

uint8_t *zip_extract(zip_archive *a, int i, size_t *size)
{
    if (size) *size = 0;
    unpack_error = UNPACK_OK;
    if (zip_readable(a, i)) {
        const zip_entry *m = &a->entries[i];
        if (rd16(m->header + ZIP_H_FLAGS) & 1) return unpack_null(UNPACK_ENCRYPTED);
        if (m->size > ZIP_UNPACK_LIMIT) return unpack_null(UNPACK_TOO_BIG);
    }
    const zip_entry *e = zip_seek_member(a, i);
    if (!e) return unpack_null(UNPACK_DAMAGED);
    if (e->size == 0) return NULL;
    uint8_t *data = (uint8_t *)malloc((size_t)e->size + 1);
    if (!data) return unpack_null(UNPACK_NO_MEMORY);
    if (zip_read_data(a->read, e, data) != 0) {
        free(data);
        return NULL;
    }
    data[e->size] = 0;
    if (size) *size = (size_t)e->size;
    return data;
}

int zip_extract_to_file(zip_archive *a, int i, FILE *stream)
{
    size_t n;
    uint8_t *data = zip_extract(a, i, &n);
    int ok = data && stream && fwrite(data, 1, n, stream) == n;
    free(data);
    return ok;
}

int zip_test(zip_archive *a, int i)
{
    size_t n;
    uint8_t *data = zip_extract(a, i, &n);
    free(data);
    return data != NULL;
}

// --- appending ------------------------------------------------------------

// This thread's compression output buffer, kept for the next append.
typedef struct zip_scratch {
    uint8_t *data;
    size_t capacity;
    ~zip_scratch() { free(data); }
} zip_scratch;

static thread_local zip_scratch zip_out;

static uint8_t *zip_scratch_get(size_t n)
{
    if (n > zip_out.capacity) {
        uint8_t *grown = (uint8_t *)realloc(zip_out.data, n);
        if (!grown) return NULL;
        zip_out.data = grown;
        zip_out.capacity = n;
    }
    return zip_out.data;
}

int zip_append_data_dated(zip_archive *a, const char *name, const char *comment, const void *data,
                          size_t length, int level, const struct tm *time)
{
    if (!a || !a->write || a->failed || !name || !data || !time) return 0;
    if (!comment) comment = "";
    size_t name_len = strlen(name), comment_len = strlen(comment);
    if (!name_len || name_len > 0xFFFF || comment_len > 0xFFFF || length >= 0xFFFFFFFFu) return 0;
    off_t offset = ftello(a->write);
    if (offset < 0 || (uint64_t)offset > 0xFFFFFFFFu) return 0;

    const uint8_t *stored = (const uint8_t *)data;
    size_t stored_len = length;
    unsigned method = 0;
    if (level > 0 && length > 0) {
        size_t bound = deflate_raw_bound(length);
        uint8_t *out = zip_scratch_get(bound);
        size_t packed = out ? deflate_raw_mem(data, length, out, bound, level) : 0;
        // Keep the packed form only when it saves at least 2 percent.
        if (packed && (uint64_t)packed * 100 < (uint64_t)length * 98) {
            stored = out;
            stored_len = packed;
            method = 8;
        }
    }

    zip_entry *e = zip_add_entry(a);
    if (!e) return 0;
    uint8_t *h = e->header;
    wr32(h + ZIP_H_SIGNATURE, ZIP_SIG_CENTRAL);
    wr16(h + ZIP_H_MADE_BY, 10);
    wr16(h + ZIP_H_NEEDED, 10);
    wr16(h + ZIP_H_METHOD, method);
    wr16(h + ZIP_H_TIME, (uint32_t)(time->tm_hour * 2048 + time->tm_min * 32 + time->tm_sec / 2));
    // Computed in 16 bits: years before 1980 wrap around.
    wr16(h + ZIP_H_DATE, (uint16_t)((time->tm_year - 80) * 512 + (time->tm_mon + 1) * 32 + time->tm_mday));
    wr32(h + ZIP_H_CRC, crc32_update(0, data, length));
    wr32(h + ZIP_H_PACKED, (uint32_t)stored_len);
    wr32(h + ZIP_H_SIZE, (uint32_t)length);
    wr16(h + ZIP_H_NAME_LEN, (uint32_t)name_len);
    wr16(h + ZIP_H_COMMENT_LEN, (uint32_t)comment_len);
    wr32(h + ZIP_H_EXTERNAL, 0x20);
    wr32(h + ZIP_H_OFFSET, (uint32_t)offset);
    e->name = strdup(name);
    e->comment = strdup(comment);
    e->extra = (uint8_t *)malloc(1);
    e->size = length;
    e->packed_size = stored_len;
    e->local_offset = (uint64_t)offset;
    e->data_offset = (uint64_t)offset + ZIP_LOCAL_SIZE + name_len;
    if (!e->name || !e->comment || !e->extra) {
        zip_free_entry(e);
        return 0;
    }
    zip_date_text(e);

    uint8_t local[ZIP_LOCAL_SIZE];
    wr32(local, ZIP_SIG_LOCAL);
    memcpy(local + 4, h + ZIP_H_NEEDED, 26);
    if (!zip_write(a, local, sizeof local) || !zip_write(a, name, name_len) || !zip_write(a, stored, stored_len)) {
        zip_free_entry(e);
        return 0;
    }
    a->count++;
    a->added++;
    return 1;
}

static struct tm zip_file_time(const char *name)
{
    struct stat st;
    time_t t = name && stat(name, &st) == 0 ? st.st_mtime : 0;
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&t, &local);
    return local;
}

int zip_append_data(zip_archive *a, const char *name, const char *comment, const void *data, size_t length, int level)
{
    struct tm t = zip_file_time(name);
    return zip_append_data_dated(a, name, comment, data, length, level, &t);
}

int zip_append_file_dated(zip_archive *a, const char *name, const char *comment, FILE *stream, int level,
                          const struct tm *time)
{
    if (!a || !a->write || !stream) return 0;
    // The whole rest of the stream, read before anything is added.
    size_t n = 0, capacity = ZIP_CHUNK;
    uint8_t *data = (uint8_t *)malloc(capacity);
    int ok = data != NULL;
    while (ok) {
        if (n == capacity) {
            uint8_t *grown = capacity < 0x80000000u ? (uint8_t *)realloc(data, capacity * 2) : NULL;
            if (!grown) {
                ok = 0;
                break;
            }
            data = grown;
            capacity *= 2;
        }
        size_t got = fread(data + n, 1, capacity - n, stream);
        n += got;
        if (got == 0) break;
    }
    ok = ok && !ferror(stream) && zip_append_data_dated(a, name, comment, data, n, level, time);
    free(data);
    return ok;
}

int zip_append_file(zip_archive *a, const char *name, const char *comment, FILE *stream, int level)
{
    struct tm t = zip_file_time(name);
    return zip_append_file_dated(a, name, comment, stream, level, &t);
}

// --- gzip -----------------------------------------------------------------

enum { GZIP_FTEXT = 1, GZIP_FHCRC = 2, GZIP_FEXTRA = 4, GZIP_FNAME = 8, GZIP_FCOMMENT = 16 };

// Offset of the deflate stream; 0 when the header is not gzip deflate or
// runs past the data. The name field's start and length when asked.
static size_t gzip_header(const uint8_t *p, size_t n, size_t *name_at, size_t *name_len)
{
    if (name_at) *name_at = 0;
    if (name_len) *name_len = 0;
    if (!p || n < 18 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || (p[3] & 0xE0)) return 0;
    unsigned flags = p[3];
    size_t pos = 10;
    if (flags & GZIP_FEXTRA) {
        if (n - pos < 2) return 0;
        size_t xlen = rd16(p + pos);
        pos += 2;
        if (n - pos < xlen) return 0;
        pos += xlen;
    }
    static const unsigned fields[2] = {GZIP_FNAME, GZIP_FCOMMENT};
    for (unsigned field : fields) {
        if (!(flags & field)) continue;
        const uint8_t *end = (const uint8_t *)memchr(p + pos, 0, n - pos);
        if (!end) return 0;
        if (field == GZIP_FNAME && name_at) {
            *name_at = pos;
            *name_len = (size_t)(end - (p + pos));
        }
        pos = (size_t)(end - p) + 1;
    }
    if (flags & GZIP_FHCRC) {
        if (n - pos < 2) return 0;
        pos += 2;
    }
    return n - pos >= 8 ? pos : 0;
}

const char *gzip_name(const void *data, size_t length)
{
    size_t at, len;
    if (!gzip_header((const uint8_t *)data, length, &at, &len) || !at || !len) return NULL;
    char *raw = tmp_format("%.*s", (int)len, (const char *)data + at);
    // The field is Latin-1 by the format; UTF-8 names are kept as they are.
    return tmp_format("%s", text_valid_utf8(raw));
}

uint8_t *gzip_unpack(const void *data, size_t length, size_t *size)
{
    if (size) *size = 0;
    unpack_error = UNPACK_OK;
    const uint8_t *p = (const uint8_t *)data;
    size_t start = gzip_header(p, length, NULL, NULL);
    if (!start) return unpack_null(UNPACK_DAMAGED);
    if (length > 0x7FFFFFFF) return unpack_null(UNPACK_TOO_BIG);
    // Never more than deflate can make of these bytes, nor the general limit.
    uint64_t limit = (uint64_t)(length - start) * ZIP_MAX_RATIO + 1024;
    if (limit > ZIP_UNPACK_LIMIT) limit = ZIP_UNPACK_LIMIT;
    // The last trailer's size is the usual answer (exact for one member).
    uint32_t isize = rd32(p + length - 4);
    size_t capacity = (size_t)(isize && isize <= limit ? isize : limit < 65536 ? limit : 65536);
    uint8_t *out = (uint8_t *)malloc(capacity + 1);
    if (!out) return unpack_null(UNPACK_NO_MEMORY);

    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        free(out);
        return unpack_null(UNPACK_NO_MEMORY);
    }
    z.next_in = (Bytef *)(p + start);
    z.avail_in = (uInt)(length - start);
    z.next_out = out;
    z.avail_out = (uInt)capacity;
    int r;
    for (;;) {
        r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) break;
        if (z.avail_out) {
            if (r == Z_BUF_ERROR) break;  // input used up before the end
            continue;
        }
        // Output full: the end may follow without more output.
        size_t produced = capacity;
        uint8_t probe;
        z.next_out = &probe;
        z.avail_out = 0;
        r = inflate(&z, Z_NO_FLUSH);
        z.next_out = out + produced;
        if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) break;
        if (capacity >= limit) {
            // More than deflate can make of these bytes is damage; more than
            // the general limit is too much.
            unpack_error = limit >= ZIP_UNPACK_LIMIT ? UNPACK_TOO_BIG : UNPACK_DAMAGED;
            r = Z_DATA_ERROR;
            break;
        }
        size_t grown_capacity = capacity * 2 < limit ? capacity * 2 : (size_t)limit;
        uint8_t *grown = (uint8_t *)realloc(out, grown_capacity + 1);
        if (!grown) {
            unpack_error = UNPACK_NO_MEMORY;
            r = Z_MEM_ERROR;
            break;
        }
        out = grown;
        capacity = grown_capacity;
        z.next_out = out + produced;
        z.avail_out = (uInt)(capacity - produced);
    }
    size_t produced = (size_t)((uint8_t *)z.next_out - out);
    size_t used = start + (size_t)((const uint8_t *)z.next_in - (p + start));
    inflateEnd(&z);
    // The member's own trailer: CRC-32 and size modulo 2^32.
    if (r != Z_STREAM_END || length - used < 8 || rd32(p + used) != crc32_update(0, out, produced) ||
        rd32(p + used + 4) != (uint32_t)produced) {
        if (unpack_error == UNPACK_OK)
            unpack_error = r == Z_STREAM_END && length - used >= 8 ? UNPACK_CRC : UNPACK_DAMAGED;
        free(out);
        return NULL;
    }
    out[produced] = 0;
    if (size) *size = produced;
    return out;
}

// --- raw deflate ----------------------------------------------------------

size_t deflate_raw_bound(size_t n)
{
    size_t a = n + n / 31744 * 5 + 133, b = n / 100 * 110 + n % 100 * 110 / 100 + 128;
    return a > b ? a : b;
}

// One raw deflate (level 0-9) or inflate (level -1) of a whole buffer.
static size_t zip_raw_oneshot(const void *data, size_t length, void *out, size_t capacity, int level)
{
    if (!data || !length || !out || !capacity || length > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return 0;
    z_stream z;
    memset(&z, 0, sizeof z);
    int packing = level >= 0;
    if ((packing ? deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                 : inflateInit2(&z, -MAX_WBITS)) != Z_OK)
        return 0;
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)length;
    z.next_out = (Bytef *)out;
    z.avail_out = (uInt)capacity;
    int r = packing ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH);
    size_t n = z.total_out;
    if (packing) deflateEnd(&z);
    else inflateEnd(&z);
    return r == Z_STREAM_END ? n : 0;
}

size_t deflate_raw_mem(const void *data, size_t length, void *out, size_t capacity, int level)
{
    return zip_raw_oneshot(data, length, out, capacity, level < 0 ? 0 : level > 9 ? 9 : level);
}

size_t inflate_raw_mem(const void *data, size_t length, void *out, size_t capacity)
{
    return zip_raw_oneshot(data, length, out, capacity, -1);
}
