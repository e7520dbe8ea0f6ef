// Archive paths, the media extension list and the archive listing.
#include "media/archive_path.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "host/log.h"
#include "host/text.h"
#include "media/rar.h"
#include "media/zip.h"

// The result is the offset of the matching entry's dot within list, or -1. Only the text from the
// name's last dot on is compared, and ASCII case is ignored: "GAME.TAP" against ".sna.tap" gives
// 4.
int archive_ext_find(const char *name, const char *list)
{
    if (!name || !list) return -1;
    const char *ext = strrchr(name, '.');
    if (!ext) return -1;
    size_t n = strlen(ext);
    for (const char *p = list; *p; p++) {
        if (*p != '.') continue;
        size_t len = 1;
        while (p[len] && p[len] != '.' && p[len] != ' ') len++;
        if (len == n && len > 1) {  // a lone '.' ends the list, it is no entry
            size_t k = 0;
            while (k < n && (ext[k] >= 'a' && ext[k] <= 'z' ? ext[k] - 32 : ext[k]) ==
                                (p[k] >= 'a' && p[k] <= 'z' ? p[k] - 32 : p[k]))
                k++;
            if (k == n) return (int)(p - list);
        }
    }
    return -1;
}

int archive_is_media_ext(const char *name, int offset)
{
    static const char list[] = ARCHIVE_MEDIA_EXTS;
    // The size less one leaves out the terminating NUL, so the search starts on a character of the
    // list. From the middle of an entry it moves on to the next dot.
    if (offset < 0 || offset >= (int)sizeof list - 1) return 0;
    return archive_ext_find(name, list + offset) >= 0;
}

// The slash is part of the test and case counts: "a.zip/b" passes, while "a.zip" and "A.ZIP/b" do
// not.
int archive_is_path(const char *path)
{
    return path && (strstr(path, ".zip/") || strstr(path, ".rar/"));
}

// Which member the member part selects among count names; -1 when none.
typedef const char *(*archive_name_fn)(void *archive, int index);

// A '*' in the member part is tried first, then '@' with an index, then an exact, case-sensitive
// name. exact_from_last decides which of several equal names wins: the highest index when set,
// else the lowest.
static int archive_select(const char *member, int count, archive_name_fn name_of, void *archive, int exact_from_last)
{
    if (count <= 0) return -1;
    if (strchr(member, '*')) {
        for (int i = count - 1; i >= 0; i--) {
            const char *n = name_of(archive, i);
            if (n && wildcard_matchi(n, member)) return i;
        }
        return -1;
    }
    const char *at = strchr(member, '@');
    if (at) {
        char *end;
        long index = strtol(at + 1, &end, 10);
        // No digits after '@' or an index outside the archive selects nothing; text behind the
        // digits is ignored. With 5 members "@3.tap" gives 3 and "@5" gives -1.
        if (end == at + 1 || index < 0 || index >= count) return -1;
        return (int)index;
    }
    for (int k = 0; k < count; k++) {
        int i = exact_from_last ? count - 1 - k : k;
        const char *n = name_of(archive, i);
        if (n && !strcmp(n, member)) return i;
    }
    return -1;
}

static const char *archive_zip_name(void *z, int i) { return zip_name((zip_archive *)z, i); }
static const char *archive_rar_name(void *r, int i) { return rar_name((rar_archive *)r, i); }

// The archive's file path (a ring string) and the member part, split at the
// first marker; NULL when the path holds none.
static const char *archive_split(const char *path, const char *marker, const char **member)
{
    const char *at = path ? strstr(path, marker) : NULL;
    if (!at) return NULL;
    *member = at + 5;
    // The marker is five characters long: four stay with the file and the slash is dropped. For
    // "a.zip/b.tap" the marker is at 1, so five characters, "a.zip", are copied and member points
    // at "b.tap" inside path itself.
    return tmp_format("%.*s", (int)(at - path + 4), path);
}

static void archive_outputs(size_t *size, const char **name, size_t n, const char *member_name)
{
    if (size) *size = n;
    // The name is copied because the callers close the archive right after this.
    if (name) *name = member_name ? tmp_format("%s", member_name) : NULL;
}

uint8_t *archive_read_zip(const char *path, size_t *size, const char **name)
{
    // Clearing the outputs first means every failure below returns NULL with size 0 and no name.
    archive_outputs(size, name, 0, NULL);
    const char *member;
    const char *file = archive_split(path, ".zip/", &member);
    if (!file) return NULL;
    zip_archive *z = zip_open(file, "rb");
    if (!z) return NULL;
    int i = archive_select(member, zip_count(z), archive_zip_name, z, 1);
    size_t n = 0;
    uint8_t *data = i >= 0 ? zip_extract(z, i, &n) : NULL;
    if (data) archive_outputs(size, name, n, zip_name(z, i));
    zip_close(z);
    return data;
}

uint8_t *archive_read_zip_data(const char *path, size_t *size) { return archive_read_zip(path, size, NULL); }

uint8_t *archive_read_rar(const char *path, size_t *size, const char **name)
{
    archive_outputs(size, name, 0, NULL);
    const char *member;
    const char *file = archive_split(path, ".rar/", &member);
    if (!file) return NULL;
    rar_archive *r = rar_open(file, "rb");
    if (!r) return NULL;
    int i = archive_select(member, rar_count(r), archive_rar_name, r, 0);
    size_t n = 0;
    uint8_t *data = i >= 0 ? rar_extract(r, i, &n) : NULL;
    // An empty member counts as a failure here, unlike in archive_read_zip, which hands back
    // whatever non-null buffer it got.
    if (data && n == 0) {
        free(data);
        data = NULL;
    }
    if (data) archive_outputs(size, name, n, rar_name(r, i));
    rar_close(r);
    return data;
}

uint8_t *archive_read(const char *path, size_t *size, const char **name)
{
    const char *zip = path ? strstr(path, ".zip/") : NULL, *rar = path ? strstr(path, ".rar/") : NULL;
    // The marker that comes first names the outer archive: "a.rar/b.zip/c" opens a.rar and looks
    // for the member "b.zip/c".
    if (zip && (!rar || zip < rar)) return archive_read_zip(path, size, name);
    if (rar) return archive_read_rar(path, size, name);
    archive_outputs(size, name, 0, NULL);
    return NULL;
}

// The member part serves twice: as the name stored in the archive and as the path of a file on
// disk whose modification time is used. Without such a file the time is 0, the Unix epoch.
int archive_write_zip(const char *path, const void *data, size_t length)
{
    const char *member;
    const char *file = archive_split(path, ".zip/", &member);
    if (!file || !*member) return 0;
    struct stat st;
    time_t when = stat(member, &st) == 0 ? st.st_mtime : 0;
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&when, &local);
    zip_archive *z = zip_open(file, "a+b");
    if (!z) return 0;
    int ok = zip_append_data_dated(z, member, "", data, length, 9, &local);
    // zip_close stands first so that it runs even when the append failed.
    return zip_close(z) && ok;
}

static int archive_compare_names(const void *a, const void *b)
{
    const char *const *x = (const char *const *)a, *const *y = (const char *const *)b;
    // Both names start behind the four index characters. Shorter names sort first, so "g2.tap"
    // comes before "g10.tap", which strcmp alone would reverse.
    size_t m = strlen(*x + 4), n = strlen(*y + 4);
    return m != n ? (m < n ? -1 : 1) : strcmp(*x + 4, *y + 4);
}

int archive_list(const char *path)
{
    if (!path) return 0;
    zip_archive *z = zip_open(path, "rb");
    if (z) {
        // Index (4 bytes) in front of each name, so sorting keeps it.
        char *lines[64];
        int n = 0;
        // The limit of 64 counts the media files kept, not the members looked at; further ones are
        // not listed.
        for (int i = 0; i < zip_count(z) && n < 64; i++) {
            const char *name = zip_name(z, i);
            if (!zip_is_file(z, i) || !archive_is_media_ext(name, 0)) continue;
            char *line = tmp_format("%4d%s", i, name);
            lines[n++] = line;
        }
        qsort(lines, (size_t)n, sizeof *lines, archive_compare_names);
        for (int k = 0; k < n; k++) {
            // The cut to four characters keeps digits of the name out of the number: index 3 with
            // "128.tap" is stored as "   3128.tap" and must read as 3.
            int i = atoi(tmp_format("%.4s", lines[k]));
            log_printf("%3d [%08X] $%02X %s %s%11u %s\n", i, zip_crc(z, i), zip_method(z, i), zip_date(z, i),
                       zip_is_file(z, i) ? "     " : "<dir>", zip_size(z, i), zip_name(z, i));
        }
        zip_close(z);
        return 1;
    }
    rar_archive *r = rar_open(path, "rb");
    if (r) {
        for (int i = 0; i < rar_count(r); i++) {
            const char *name = rar_name(r, i);
            // Directories stay in the RAR listing, and only files are filtered by extension; the
            // ZIP branch drops directories.
            if (!name || (rar_is_file(r, i) && !archive_is_media_ext(name, 0))) continue;
            name = tmp_format("%s", name);
            const char *date = tmp_format("%s", rar_date(r, i));
            log_printf("%3d [%08X] $%02X %s %s%11u %s\n", i, rar_is_file(r, i) ? rar_crc(r, i) : 0, 0, date,
                       rar_is_file(r, i) ? "     " : "<dir>", (unsigned)rar_size(r, i), name);
        }
        rar_close(r);
        return 1;
    }
    log_printf("no zip/rar contents in %s archive\n", path);
    return 0;
}
