// Catalogue downloads, the cache archives and unwrapping. See zxdb_fetch.h.
#include "catalogue/zxdb_fetch.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "catalogue/zxdb_files.h"
#include "host/datafolder.h"
#include "host/http.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "media/archive_path.h"
#include "media/loader.h"
#include "media/rar.h"
#include "media/zip.h"

// Turns an entry's file path into bytes, from the title's cache archive when the member is there
// and over HTTP otherwise. A download must pass an HTML test and a full trial unwrap before it is
// cached and returned, still packed; unwrapping it for use is a separate call. The trial and the
// real unwrap share one loop that peels gzip, RAR and ZIP layers, and differ in who owns the first
// buffer and how many members are checked. Failures leave their text in a per-thread buffer, so it
// has to be read before the next fetch or unpack on that thread.
const char *const zxdb_default_site = SETTINGS_DEFAULT_SITE;
const char *const zxdb_default_mirror = SETTINGS_DEFAULT_MIRROR;

enum { ZXDB_CACHE_PATH_MAX = 127 };

// --- reasons ---------------------------------------------------------------------

static thread_local char zxdb_why[256];

const char *zxdb_reason(void) { return zxdb_why; }

void zxdb_set_reason(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut, and the buffer stays terminated.
    vsnprintf(zxdb_why, sizeof zxdb_why, format, args);
    va_end(args);
}

// --- names and addresses -----------------------------------------------------------

const char *zxdb_cache_title(const char *title)
{
    const char *ascii = text_to_ascii(title ? title : "");
    size_t n = strlen(ascii);
    // Reserves a ring string as long as the input. Each input character adds at most one to the
    // output, so the loop below can't outgrow it.
    char *out = tmp_format("%*s", (int)n, "");
    size_t k = 0;
    for (const char *p = ascii; *p; p++) {
        char c = *p;
        // Dropped characters are skipped before the '-' rule, so they don't separate dashes: "Jet
        // Set: - II" becomes "JetSet-II".
        if (strchr(" .`'\"", c)) continue;
        int keep = c == '(' || c == ')' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        c = keep ? c : '-';
        if (c == '-' && k && out[k - 1] == '-') continue;
        out[k++] = c;
    }
    out[k] = 0;
    return out;
}

// The part of a path after its last '/' or '\'.
static const char *zxdb_base_name(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

const char *zxdb_cache_path(const zxdb_entry *entry, const char *path)
{
    if (zxdb_entry_empty(entry) || !path) return NULL;
    const char *id = entry->field[ZXDB_F_ID];
    size_t id_len = strlen(id);
    // One to five decimal digits are accepted. The id goes into the archive's file name, so other
    // text there would change the path.
    if (id_len < 1 || id_len > 5 || strspn(id, "0123456789") != id_len) return NULL;
    const char *member = zxdb_base_name(path);
    if (!*member) return NULL;
    const char *title = zxdb_cache_title(entry->field[ZXDB_F_TITLE]);
    // Folds a small first letter to its capital for the folder name. A digit, a sign or an empty
    // title ends up in the '#' folder.
    char letter = title[0] >= 'a' && title[0] <= 'z' ? (char)(title[0] - 32) : title[0];
    if (letter < 'A' || letter > 'Z') letter = '#';
    // The folder, the id, ".zip/" and the whole member name must fit; the
    // title gives way.
    size_t fixed = strlen(data_folder()) + 3 + 1 + id_len + 1 + 5 + strlen(member);
    // This test must come before the subtraction below, which is unsigned and would wrap to a huge
    // room. With a 10 character folder, the id "12345" and a 12 character member, fixed is 37 and
    // the title may use 90.
    if (fixed > ZXDB_CACHE_PATH_MAX) return NULL;
    size_t room = ZXDB_CACHE_PATH_MAX - fixed, title_len = strlen(title);
    // A shortened title still gives a distinct archive per entry, because the id in brackets is
    // never cut.
    return tmp_format("%s/%c/%.*s[%s].zip/%s", data_folder(), letter, (int)(title_len < room ? title_len : room),
                      title, id, member);
}

// A setting's address without trailing '/', or the default.
static const char *zxdb_base_address(const char *setting, const char *fallback)
{
    const char *a = setting && *setting ? setting : fallback;
    size_t n = strlen(a);
    while (n && a[n - 1] == '/') n--;
    // The trailing slashes are gone because the callers' paths bring their own: either the format
    // adds one or the path begins with one.
    return tmp_format("%.*s", (int)n, a);
}

const char *zxdb_address(const char *path)
{
    if (!path) return NULL;
    // The "/nvg/" prefix is replaced by the mirror's address, while "/pub/" and "/zxdb/" below
    // stay part of the address.
    if (!strncmp(path, "/nvg/", 5)) return tmp_format("%s/%s", zxdb_base_address(ZX_MIRROR, zxdb_default_mirror), path + 5);
    if (!strncmp(path, "/pub/", 5) || !strncmp(path, "/zxdb/", 6))
        return tmp_format("%s%s", zxdb_base_address(ZX_SITE, zxdb_default_site), path);
    if (path[0] == '/') {
        // The search starts after the leading '/', so rest points at the slash that ends the host
        // name. For "/host/a/b.zip" the host is the text between the two slashes and rest is
        // "/a/b.zip".
        const char *rest = strchr(path + 1, '/');
        if (!rest) return tmp_format("https://%s/", path + 1);
        return tmp_format("https://%.*s%s", (int)(rest - path - 1), path + 1, rest);
    }
    return tmp_format("%s", path);
}

// --- unwrapping ----------------------------------------------------------------------

static int zxdb_is_gzip(const uint8_t *d, size_t n) { return n >= 3 && d[0] == 0x1F && d[1] == 0x8B && d[2] == 8; }
static int zxdb_is_rar(const uint8_t *d, size_t n) { return n >= 4 && !memcmp(d, "Rar!", 4); }
static int zxdb_is_zip(const uint8_t *d, size_t n)
{
    // The local header signature "PK\3\4", and the "PK00" marker that may stand before it in an
    // archive once meant for several volumes.
    static const uint8_t local[4] = {0x50, 0x4B, 0x03, 0x04}, spanned[4] = {0x50, 0x4B, 0x30, 0x30};
    return (n >= 4 && !memcmp(d, local, 4)) || (n >= 8 && !memcmp(d, spanned, 4) && !memcmp(d + 4, local, 4));
}

// A member name that may be used: not absolute, no drive, no ".." part.
static int zxdb_safe_name(const char *name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return 0;
    // Setting bit 32 folds capitals to small letters, so "C:" and "c:" are both refused.
    if (((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z') && name[1] == ':') return 0;
    for (const char *p = name; *p;) {
        // Both separators end a part, whatever the platform. Only a part that is exactly ".." is
        // refused; "a..b" passes.
        size_t n = strcspn(p, "/\\");
        if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
        p += n;
        if (*p) p++;
    }
    return 1;
}

// A name for messages: printable ASCII only, at most 60 characters.
static const char *zxdb_shown_name(const char *name)
{
    char *out = tmp_format("%.60s", name ? name : "");
    for (char *p = out; *p; p++)
        if ((unsigned char)*p < 32 || (unsigned char)*p > 126) *p = '?';
    return out;
}

// Reads the little-endian 16-bit numbers of ZIP headers byte by byte, so alignment and host byte
// order don't matter.
static uint16_t zxdb_rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Checks that a ZIP member of the archive in memory unpacks to its size with
// its CRC-32; 0 with the reason when not.
static int zxdb_zip_member_ok(const uint8_t *d, size_t n, const zip_archive *z, int i)
{
    const zip_entry *e = &z->entries[i];
    const char *name = zxdb_shown_name(e->name);
    // Bit 0 of the flags marks an encrypted member.
    if (zxdb_rd16(e->header + ZIP_H_FLAGS) & 1) {
        zxdb_set_reason("%s is encrypted", name);
        return 0;
    }
    // The offset is tested first so that the subtraction can't wrap; adding offset and packed size
    // instead could overflow.
    if (e->data_offset > n || e->packed_size > n - e->data_offset) {
        zxdb_set_reason("%s runs past the end of the archive", name);
        return 0;
    }
    // The size comes from the archive itself, so it is limited before it decides how much memory
    // is allocated.
    if (e->size > ZIP_UNPACK_LIMIT) {
        zxdb_set_reason("%s is too large", name);
        return 0;
    }
    int method = zip_method(z, i);
    // The extra byte keeps the request above zero for an empty member, where malloc(0) may return
    // NULL and look like a lack of memory.
    uint8_t *buf = (uint8_t *)malloc((size_t)e->size + 1);
    if (!buf) {
        zxdb_set_reason("out of memory");
        return 0;
    }
    size_t got = 0;
    if (method == 0) {
        // A stored member must have equal packed and unpacked sizes. Otherwise got becomes the
        // largest size_t, which can't match, and nothing is copied.
        got = e->packed_size == e->size ? (size_t)e->size : (size_t)-1;
        if (got == e->size) memcpy(buf, d + e->data_offset, got);
    } else if (method == 8) {
        // An empty deflated member skips the inflater and counts as 0 bytes, which then matches
        // its size.
        got = e->size ? inflate_raw_mem(d + e->data_offset, (size_t)e->packed_size, buf, (size_t)e->size) : 0;
    } else {
        free(buf);
        zxdb_set_reason("%s is packed with an unknown method (%d)", name, method);
        return 0;
    }
    int ok = got == e->size;
    if (!ok) zxdb_set_reason("%s does not unpack to its size", name);
    else if (crc32_update(0, buf, got) != zip_crc(z, i)) {
        zxdb_set_reason("CRC mismatch in %s", name);
        ok = 0;
    }
    free(buf);
    return ok;
}

// One layer: 1 with the inner bytes in *out, 0 when the bytes are no
// wrapping, -1 when the layer fails (reason set). check_all also checks every
// member of an archive, not only the one taken.
static int zxdb_unwrap_layer(const uint8_t *d, size_t n, uint8_t **out, size_t *out_size, int check_all)
{
    *out = NULL;
    *out_size = 0;
    if (zxdb_is_gzip(d, n)) {
        *out = gzip_unpack(d, n, out_size);
        if (*out) return 1;
        zxdb_set_reason("gzip member does not unpack");
        return -1;
    }
    if (zxdb_is_rar(d, n)) {
        rar_archive r = {};
        if (!rar_open_record(&r, d, n)) {
            zxdb_set_reason("RAR archive does not open");
            return -1;
        }
        // The loop keeps overwriting pick, so the last suitable member wins; -1 means none was
        // found.
        int pick = -1;
        for (int i = 0; i < r.count; i++) {
            const rar_entry *e = &r.entries[i];
            if (e->is_dir) continue;
            if (check_all) {
                size_t sz = 0;
                uint8_t *data = rar_extract(&r, i, &sz);
                if (!data) {
                    zxdb_set_reason("%s does not unpack (damaged, or CRC mismatch)", zxdb_shown_name(e->name));
                    rar_close(&r);
                    return -1;
                }
                free(data);
            }
            // A member whose size is not known may still be picked; one known to be empty is not.
            if (zxdb_safe_name(e->name) && archive_is_media_ext(e->name, 0) && (e->size || !e->size_known)) pick = i;
        }
        if (pick >= 0) *out = rar_extract(&r, pick, out_size);
        // The reason is written before the archive is closed, since the member's name is read from
        // its entry list.
        if (pick >= 0 && !*out) zxdb_set_reason("%s does not unpack", zxdb_shown_name(r.entries[pick].name));
        else if (pick < 0) zxdb_set_reason("no usable member");
        rar_close(&r);
        return *out ? 1 : -1;
    }
    if (zxdb_is_zip(d, n)) {
        zip_archive *z = zip_open_memory(d, n);
        if (!z) {
            zxdb_set_reason("ZIP archive does not open");
            return -1;
        }
        int pick = -1;
        for (int i = 0; i < zip_count(z); i++) {
            if (!zip_is_file(z, i)) continue;
            if (check_all && !zxdb_zip_member_ok(d, n, z, i)) {
                zip_close(z);
                return -1;
            }
            const char *name = zip_name(z, i);
            if (zxdb_safe_name(name) && archive_is_media_ext(name, 0) && zip_size(z, i)) pick = i;
        }
        // With check_all the loop has already tested the picked member, so it is tested here only
        // in the other mode.
        if (pick >= 0 && !check_all && !zxdb_zip_member_ok(d, n, z, pick)) {
            zip_close(z);
            return -1;
        }
        if (pick >= 0) *out = zip_extract(z, pick, out_size);
        if (pick >= 0 && !*out) zxdb_set_reason("%s does not unpack", zxdb_shown_name(zip_name(z, pick)));
        else if (pick < 0) zxdb_set_reason("no usable member");
        zip_close(z);
        return *out ? 1 : -1;
    }
    // No known signature: the bytes are the final content, which ends the caller's loop.
    return 0;
}

// Unwraps the bytes layer by layer; *data is freed at each stage when owned
// (the first stage is the caller's when owned is 0). 1 when unwrapped, 0 with
// the reason when a layer failed or the layers went too deep or too large.
static int zxdb_unwrap(uint8_t **data, size_t *size, int owned, int check_all)
{
    size_t total = 0;
    for (int depth = 0;; depth++) {
        uint8_t *inner;
        size_t inner_size;
        int r = zxdb_unwrap_layer(*data, *size, &inner, &inner_size, check_all);
        if (r == 0) return 1;
        if (r < 0) return 0;
        total += inner_size;
        // The limits are tested after a layer has been unpacked. Depth counts from 0, so exactly
        // MEDIA_UNWRAP_DEPTH layers are accepted and one more fails, while plain data at that
        // depth is fine. The total adds up the output of every layer, not just the last.
        if (depth >= MEDIA_UNWRAP_DEPTH || total > MEDIA_UNWRAP_TOTAL) {
            free(inner);
            zxdb_set_reason(depth >= MEDIA_UNWRAP_DEPTH ? "archives nested too deep" : "archives unpack to too much data");
            return 0;
        }
        // From the second stage on the buffer was made here, so it is freed even when the first
        // belonged to the caller.
        if (owned) free(*data);
        *data = inner;
        *size = inner_size;
        owned = 1;
    }
}

int zxdb_unpack(uint8_t **data, size_t *size)
{
    if (!data || !*data || !size) return 0;
    zxdb_why[0] = 0;
    // The first buffer is passed as owned, so it must come from malloc: it is freed as soon as a
    // layer comes off.
    return zxdb_unwrap(data, size, 1, 0);
}

int zxdb_check_download(const uint8_t *data, size_t size)
{
    zxdb_why[0] = 0;
    if (!data) return 0;
    // The cast only fits the shared signature. With owned at 0 the caller's buffer is neither
    // changed nor freed.
    uint8_t *d = (uint8_t *)data;
    size_t n = size;
    int ok = zxdb_unwrap(&d, &n, 0, 1);
    // The pointer differs once at least one layer came off, even when a later one failed; that
    // last stage is then freed here.
    if (d != data) free(d);
    return ok;
}

// --- the cache ---------------------------------------------------------------------

// The member of a cache path by its exact name (the newest of that name);
// names holding '*' or '@' are never read as patterns or indexes.
static uint8_t *zxdb_cache_read(const char *cache, size_t *size)
{
    const char *mark = strstr(cache, ".zip/");
    if (!mark) return NULL;
    // Cuts after ".zip" and takes the member after the slash: "D/J/Jet[1].zip/a.zip" gives the
    // archive "D/J/Jet[1].zip" and the member "a.zip".
    const char *archive = tmp_format("%.*s", (int)(mark + 4 - cache), cache);
    zip_archive *z = zip_open(archive, "r");
    if (!z) return NULL;
    int i = zip_find(z, mark + 5);
    uint8_t *data = i >= 0 ? zip_extract(z, i, size) : NULL;
    zip_close(z);
    return data;
}

static void zxdb_cache_write(const char *cache, const uint8_t *data, size_t size)
{
    // The folders are made only when there is something to keep.
    data_folder_make();
    // The first strlen + 2 characters are the data folder, a slash and the letter. The result is
    // ignored because the folder often exists already; a real failure shows up in the write below.
    mkdir(tmp_format("%.*s", (int)strlen(data_folder()) + 2, cache), 0755);
    if (!archive_write_zip(cache, data, size)) log_printf("catalogue: could not add %s to the cache\n", cache);
}

uint8_t *zxdb_fetch(const zxdb_entry *entry, const char *path, size_t *size)
{
    if (size) *size = 0;
    zxdb_why[0] = 0;
    if (!path) {
        zxdb_set_reason("no such file in the entry");
        return NULL;
    }
    const char *cache = zxdb_cache_path(entry, path);
    size_t n = 0;
    // Without a cache path the file is neither looked up nor stored, but it is still downloaded.
    if (cache) {
        uint8_t *cached = zxdb_cache_read(cache, &n);
        if (cached) {
            if (size) *size = n;
            return cached;
        }
    }
    const char *address = zxdb_address(path);
    log_printf("catalogue: downloading %s\n", address);
    uint8_t *data = (uint8_t *)http_get(address, &n);
    if (!data) {
        zxdb_set_reason("%s", http_reason());
        return NULL;
    }
    // Tested before the unwrap check, because a page such as "<!DOCTYPE" has no archive signature
    // and would pass there as plain data.
    if (n >= 3 && data[0] == '<' && data[1] == '!') {
        free(data);
        zxdb_set_reason("HTML page instead of the file");
        return NULL;
    }
    if (!zxdb_check_download(data, n)) {
        free(data);
        return NULL;
    }
    // A failed cache write is only logged; the caller still gets the bytes.
    if (cache) zxdb_cache_write(cache, data, n);
    zxdb_why[0] = 0;
    if (size) *size = n;
    return data;
}

uint8_t *zxdb_fetch_ref(const char *reference, size_t *size, const char **path)
{
    if (size) *size = 0;
    if (path) *path = NULL;
    const char *kind;
    // The entry belongs to the resolver's ring, so no path out of here frees it.
    zxdb_entry *entry = zxdb_resolve(reference, &kind);
    if (!entry) {
        zxdb_set_reason("not a catalogue reference");
        return NULL;
    }
    if (zxdb_entry_empty(entry)) {
        zxdb_set_reason("no catalogue entry for %s", zxdb_shown_name(reference));
        return NULL;
    }
    const char *file = zxdb_media_path(entry, kind);
    if (!file) {
        if (strcmp(kind, "play")) zxdb_set_reason("the entry has no file %s", kind);
        else zxdb_set_reason("the entry has no file to load");
        return NULL;
    }
    uint8_t *data = zxdb_fetch(entry, file, size);
    // The path is handed out only along with data; on failure it stays NULL.
    if (data && path) *path = file;
    return data;
}

uint8_t *zxdb_loading_screen(const char *name, size_t *size)
{
    static uint8_t *screen;
    static size_t screen_size;
    zxdb_entry entry;
    zxdb_lookup(&entry, name, 0);
    // When no entry is found the previous screen is kept and returned again. When one is found the
    // old block is freed first, so earlier returned pointers end here, and a failed fetch leaves
    // NULL and size 0.
    if (!zxdb_entry_empty(&entry)) {
        free(screen);
        screen = NULL;
        screen_size = 0;
        const char *path = zxdb_media_path(&entry, "screen");
        if (!path) path = zxdb_media_path(&entry, "running");
        if (path) screen = zxdb_fetch(&entry, path, &screen_size);
    }
    zxdb_entry_free(&entry);
    if (size) *size = screen_size;
    // The block stays owned by this function, so the caller must not free it.
    return screen;
}
