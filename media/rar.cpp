// RAR archives through libarchive, from memory. See rar.h.
#include "media/rar.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <string.h>

#include "host/file.h"
#include "host/text.h"
#include "media/zip.h"

rar_archive rar_archive_path;
rar_archive rar_archive_mem;
char rar_name_buf[RAR_NAME_SIZE];
static char rar_date_text[20];
static thread_local int rar_error = UNPACK_OK;  // why the last rar_extract failed

int rar_last_error(void) { return rar_error; }

static int rar_is_rar(const void *data, size_t length)
{
    return data && length > 4 && !memcmp(data, "Rar!", 4);
}

// A libarchive reader over the bytes, RAR formats only.
static struct archive *rar_reader(const rar_archive *r)
{
    struct archive *a = archive_read_new();
    if (!a) return NULL;
    if (archive_read_support_format_rar(a) != ARCHIVE_OK || archive_read_support_format_rar5(a) != ARCHIVE_OK ||
        archive_read_open_memory(a, r->data, r->size) != ARCHIVE_OK) {
        archive_read_free(a);
        return NULL;
    }
    return a;
}

// --- data CRCs from the file headers ---------------------------------------
// libarchive leaves the data CRC of stored members unchecked, so the file
// headers are walked here for the CRC each one records.

static int rar_vint(const uint8_t *p, size_t n, size_t *pos, uint64_t *value)
{
    uint64_t v = 0;
    for (int shift = 0; shift < 64 && *pos < n; shift += 7) {
        uint8_t c = p[(*pos)++];
        v |= (uint64_t)(c & 0x7F) << shift;
        if (!(c & 0x80)) {
            *value = v;
            return 1;
        }
    }
    return 0;
}

static inline uint32_t rar_rd32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// The CRC of every file header in order (has[i] 0 when it records none);
// the number of file headers, -1 when the headers cannot be walked.
static int rar_file_crcs(const uint8_t *p, size_t n, uint32_t *crc, uint8_t *has, int capacity)
{
    static const uint8_t sig4[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    static const uint8_t sig5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    int files = 0;
    if (n >= 7 && !memcmp(p, sig4, 7)) {
        size_t pos = 7;
        while (n - pos >= 7) {
            unsigned type = p[pos + 2], flags = p[pos + 3] | p[pos + 4] << 8, size = p[pos + 5] | p[pos + 6] << 8;
            if (size < 7 || size > n - pos) return -1;
            if (type == 0x73 && (flags & 0x0080)) return -1;  // encrypted headers
            uint64_t add = 0;
            if (type == 0x74) {
                if (size < 32) return -1;
                add = rar_rd32(p + pos + 7);
                if ((flags & 0x100) && size >= 40) add |= (uint64_t)rar_rd32(p + pos + 32) << 32;
                if (files == capacity) return -1;
                crc[files] = rar_rd32(p + pos + 16);
                has[files] = 1;
                files++;
            } else if (flags & 0x8000) {
                if (size < 11) return -1;
                add = rar_rd32(p + pos + 7);
            }
            if (type == 0x7B) break;
            if (add > n - pos - size) break;  // data cut short: the table ends here too
            pos += size + (size_t)add;
        }
        return files;
    }
    if (n >= 8 && !memcmp(p, sig5, 8)) {
        size_t pos = 8;
        while (n - pos >= 5) {
            size_t at = pos + 4;
            uint64_t size, type, flags, extra = 0, data = 0;
            if (!rar_vint(p, n, &at, &size) || size > n - at) return -1;
            size_t end = at + (size_t)size;
            if (!rar_vint(p, end, &at, &type) || !rar_vint(p, end, &at, &flags)) return -1;
            if ((flags & 1) && !rar_vint(p, end, &at, &extra)) return -1;
            if ((flags & 2) && !rar_vint(p, end, &at, &data)) return -1;
            if (type == 4) return -1;  // encrypted headers
            if (type == 2) {
                uint64_t file_flags, unpacked, attributes;
                if (!rar_vint(p, end, &at, &file_flags) || !rar_vint(p, end, &at, &unpacked) ||
                    !rar_vint(p, end, &at, &attributes))
                    return -1;
                if (file_flags & 2) at += 4;
                if (files == capacity) return -1;
                has[files] = 0;
                if (file_flags & 4) {
                    if (at > end || end - at < 4) return -1;
                    crc[files] = rar_rd32(p + at);
                    has[files] = 1;
                }
                files++;
            }
            if (type == 5) break;
            if (data > n - end) break;
            pos = end + (size_t)data;
        }
        return files;
    }
    return -1;
}

static void rar_clear(rar_archive *r)
{
    for (int i = 0; i < r->count; i++) free(r->entries[i].name);
    free(r->entries);
    free(r->owned);
    memset(r, 0, sizeof *r);
}

int rar_open_record(rar_archive *r, const void *data, size_t length)
{
    if (!r) return 0;
    rar_clear(r);
    if (!rar_is_rar(data, length)) return 0;
    r->data = (const uint8_t *)data;
    r->size = length;
    struct archive *a = rar_reader(r);
    if (!a) return 0;
    int capacity = 0;
    struct archive_entry *entry;
    // A damaged header ends the table; the entries before it stay usable.
    for (;;) {
        int result = archive_read_next_header(a, &entry);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) break;
        if (r->count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            rar_entry *grown = (rar_entry *)realloc(r->entries, (size_t)capacity * sizeof *grown);
            if (!grown) break;
            r->entries = grown;
        }
        const char *name = archive_entry_pathname_utf8(entry);
        if (!name) name = archive_entry_pathname(entry);
        rar_entry *e = &r->entries[r->count];
        memset(e, 0, sizeof *e);
        e->name = strdup(name ? name : "");
        if (!e->name) break;
        e->size_known = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
        e->size = e->size_known ? (uint64_t)archive_entry_size(entry) : 0;
        e->mtime = archive_entry_mtime(entry);
        e->is_dir = archive_entry_filetype(entry) == AE_IFDIR;
        e->encrypted = archive_entry_is_encrypted(entry);
        r->count++;
    }
    archive_read_free(a);
    if (!r->count) {
        rar_clear(r);
        return 0;
    }
    // The headers' CRCs, when they line up with libarchive's entries.
    uint32_t *crc = (uint32_t *)malloc((size_t)r->count * sizeof *crc);
    uint8_t *has = (uint8_t *)malloc((size_t)r->count);
    if (crc && has && rar_file_crcs(r->data, r->size, crc, has, r->count) == r->count) {
        for (int i = 0; i < r->count; i++) {
            r->entries[i].stored_crc = crc[i];
            r->entries[i].stored_crc_known = has[i];
        }
    }
    free(crc);
    free(has);
    r->open = 1;
    return 1;
}

rar_archive *rar_open(const char *path, const char *mode)
{
    rar_clear(&rar_archive_path);
    if (!path || !mode || mode[0] != 'r') return NULL;
    size_t size;
    uint8_t *data = (uint8_t *)file_read_max(path, RAR_UNPACK_LIMIT, &size);
    if (!data) return NULL;
    if (!rar_open_record(&rar_archive_path, data, size)) {
        free(data);
        return NULL;
    }
    rar_archive_path.owned = data;
    return &rar_archive_path;
}

rar_archive *rar_open_memory(const void *data, size_t length)
{
    return rar_open_record(&rar_archive_mem, data, length) ? &rar_archive_mem : NULL;
}

void rar_close(rar_archive *r)
{
    if (r) rar_clear(r);
}

static int rar_valid(const rar_archive *r, int i) { return r && r->open && i >= 0 && i < r->count; }

int rar_count(const rar_archive *r) { return r && r->open ? r->count : 0; }

// Length of the longest prefix of whole, valid UTF-8 sequences (no
// overlong forms, no surrogates, nothing above U+10FFFF), at most limit bytes.
static size_t rar_utf8_prefix(const uint8_t *s, size_t n, size_t limit)
{
    size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        if (!len || len > n - i || i + len > limit) break;
        int ok = 1;
        for (size_t k = 1; k < len; k++) ok &= (s[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) {
            uint8_t d = s[i + 1];
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (ok && len == 4) {
            uint8_t d = s[i + 1];
            ok = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (!ok) break;
        i += len;
    }
    return i;
}

const char *rar_name(const rar_archive *r, int i)
{
    rar_name_buf[0] = 0;
    if (!rar_valid(r, i)) return NULL;
    const char *name = r->entries[i].name;
    size_t n = rar_utf8_prefix((const uint8_t *)name, strlen(name), RAR_NAME_SIZE - 1);
    memcpy(rar_name_buf, name, n);
    rar_name_buf[n] = 0;
    for (char *p = rar_name_buf; *p; p++)
        if (*p == '\\') *p = '/';
    return n ? rar_name_buf : NULL;
}

int rar_find(const rar_archive *r, const char *name)
{
    if (!name) return -1;
    for (int i = 0; i < rar_count(r); i++) {
        const char *n = rar_name(r, i);
        if (n && !strcmp(n, name)) return i;
    }
    return -1;
}

uint64_t rar_size(const rar_archive *r, int i) { return rar_valid(r, i) ? r->entries[i].size : 0; }

int rar_is_file(const rar_archive *r, int i) { return rar_valid(r, i) ? !r->entries[i].is_dir : 1; }

const char *rar_date(const rar_archive *r, int i)
{
    rar_date_text[0] = 0;
    if (!rar_valid(r, i)) return rar_date_text;
    struct tm t;
    time_t when = r->entries[i].mtime;
    if (!localtime_r(&when, &t) || !strftime(rar_date_text, sizeof rar_date_text, "%Y/%m/%d %H:%M:%S", &t))
        rar_date_text[0] = 0;
    return rar_date_text;
}

uint8_t *rar_extract(rar_archive *r, int i, size_t *size)
{
    if (size) *size = 0;
    rar_error = UNPACK_OK;
    if (!rar_valid(r, i)) return NULL;
    rar_entry *e = &r->entries[i];
    if (e->is_dir) return NULL;
    rar_error = e->encrypted ? UNPACK_ENCRYPTED : e->size > RAR_UNPACK_LIMIT ? UNPACK_TOO_BIG : UNPACK_DAMAGED;
    if (rar_error != UNPACK_DAMAGED) return NULL;
    struct archive *a = rar_reader(r);
    if (!a) return NULL;
    struct archive_entry *entry = NULL;
    int found = 0;
    for (int k = 0; k <= i; k++) {
        int result = archive_read_next_header(a, &entry);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN) break;
        found = k == i;
    }
    uint8_t *out = NULL;
    size_t n = 0;
    if (found) {
        // The header's size when it gives one (then exactly that much);
        // otherwise grow up to the limit.
        size_t capacity = e->size_known ? (size_t)e->size : 65536;
        out = (uint8_t *)malloc(capacity + 1);
        for (;;) {
            if (!out) break;
            if (n == capacity) {
                uint8_t probe;
                la_ssize_t more = archive_read_data(a, &probe, 1);
                if (more == 0) break;
                if (more < 0 || e->size_known || capacity >= RAR_UNPACK_LIMIT) {
                    if (more > 0 && !e->size_known) rar_error = UNPACK_TOO_BIG;
                    free(out);
                    out = NULL;
                    break;
                }
                size_t grown_capacity = capacity * 2 > RAR_UNPACK_LIMIT ? (size_t)RAR_UNPACK_LIMIT : capacity * 2;
                uint8_t *grown = (uint8_t *)realloc(out, grown_capacity + 1);
                if (!grown) {
                    free(out);
                    out = NULL;
                    break;
                }
                out = grown;
                capacity = grown_capacity;
                out[n++] = probe;
                continue;
            }
            la_ssize_t got = archive_read_data(a, out + n, capacity - n);
            if (got < 0) {
                free(out);
                out = NULL;
                break;
            }
            if (got == 0) break;
            n += (size_t)got;
        }
        if (out && e->size_known && n != e->size) {
            free(out);
            out = NULL;
        }
    }
    archive_read_free(a);
    if (out && e->stored_crc_known && crc32_update(0, out, n) != e->stored_crc) {
        free(out);
        out = NULL;
        rar_error = UNPACK_CRC;
    }
    if (!out) return NULL;
    rar_error = UNPACK_OK;
    out[n] = 0;
    e->crc = crc32_update(0, out, n);
    e->crc_known = 1;
    if (size) *size = n;
    return out;
}

uint32_t rar_crc(rar_archive *r, int i)
{
    if (!rar_valid(r, i)) return 0;
    if (!r->entries[i].crc_known) free(rar_extract(r, i, NULL));
    return r->entries[i].crc;
}

void rar_free(rar_archive *r, void *block) { free(block); }

uint8_t *rar_unpack(const void *data, size_t length, size_t *size)
{
    rar_archive local;
    memset(&local, 0, sizeof local);
    if (!rar_open_record(&local, data, length)) return NULL;
    size_t n = 0;
    uint8_t *out = rar_extract(&local, 0, &n);
    rar_clear(&local);
    if (out && size) *size = n;
    return out;
}
