// Whole files, sidecars, paths and folder listing.
#include "host/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/text.h"

// --- whole files ----------------------------------------------------------

char *file_read(const char *path, size_t *size) { return file_read_max(path, SIZE_MAX - 1, size); }

// The length is taken from the open descriptor, so the checks and the read concern the same file
// even if the path is renamed meanwhile. file_read passes SIZE_MAX - 1, the largest limit for
// which the length plus one still fits in a size_t.
char *file_read_max(const char *path, size_t max, size_t *size)
{
    if (size) *size = 0;
    if (!path || !*path) return NULL;
    // Non-blocking, so a FIFO or device is refused instead of waited on.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        (unsigned long long)st.st_size >= (unsigned long long)SIZE_MAX) {
        close(fd);
        return NULL;
    }
    if ((unsigned long long)st.st_size > (unsigned long long)max) {
        // Too large: nothing is read; the size tells the caller why.
        close(fd);
        if (size) *size = (size_t)st.st_size;
        errno = EFBIG;
        return NULL;
    }
    size_t n = (size_t)st.st_size;
    // The extra byte holds the closing NUL and also makes an empty file ask for one byte, so NULL
    // here means out of memory.
    char *data = (char *)malloc(n + 1);
    if (!data) {
        close(fd);
        return NULL;
    }
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, data + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the file ended before the length fstat gave; got then stays below n and the
        // partial buffer is thrown away.
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    if (got != n) {
        free(data);
        return NULL;
    }
    data[n] = 0;
    if (size) *size = n;
    return data;
}

// write may take fewer bytes than asked: of 10 bytes it may take 4, then p moves on by 4 and 6
// remain. With size 0 the loop is skipped and 1 returned, so data may be NULL.
static int file_write_all(int fd, const void *data, size_t size)
{
    const char *p = (const char *)data;
    while (size) {
        ssize_t w = write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        if (w <= 0) return 0;
        p += w;
        size -= (size_t)w;
    }
    return 1;
}

// The process's file-creation mask, read without changing it: setting and
// restoring it with umask() would race with other threads creating files.
static mode_t file_umask(void)
{
    // Runs once, at the first call, and the result is kept, so a umask changed later is not
    // noticed. 022 is used when /proc cannot be read or has no such line.
    static const mode_t mask = [] {
        mode_t m = 022;
        FILE *f = fopen("/proc/self/status", "r");
        if (f) {
            char line[128];
            unsigned value;
            while (fgets(line, sizeof line, f))
                if (sscanf(line, "Umask: %o", &value) == 1) {
                    m = (mode_t)(value & 0777);
                    break;
                }
            fclose(f);
        }
        return m;
    }();
    return mask;
}

// mode: the new file's permissions before the umask; -1 keeps an existing
// file's permissions and gives a new one the usual 0666.
static int file_write_as(const char *path, const void *data, size_t size, long mode_wanted)
{
    if (!path || !*path || (size && !data)) {
        errno = EINVAL;
        return 0;
    }
    // A symlinked target is replaced where the link points, keeping the link.
    char resolved[PATH_MAX];
    const char *target = path;
    struct stat st;
    // lstat describes the link itself, which lets the next test see it. After realpath the status
    // is read again, so type and permissions are those of the real target.
    int exists = lstat(path, &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // A link that leads nowhere cannot be resolved, so the write fails with realpath's errno
        // and the link stays.
        if (!realpath(path, resolved)) return 0;
        target = resolved;
        exists = stat(target, &st) == 0;
    }
    // The rename below would turn a FIFO or device into a plain file, so anything but a regular
    // file is refused.
    if (exists && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return 0;
    }

    char temp[PATH_MAX];
    // The temporary file lies beside the target because rename cannot cross file systems. snprintf
    // returns the length it needed, so a result of the buffer size or more means the name was cut.
    if (snprintf(temp, sizeof temp, "%s.XXXXXX", target) >= (int)sizeof temp) {
        errno = ENAMETOOLONG;
        return 0;
    }
    int fd = mkstemp(temp);
    if (fd < 0 && errno == ENAMETOOLONG) {
        // A name near the system's limit has no room for the suffix: a short
        // temporary name in the same folder instead.
        const char *slash = strrchr(target, '/');
        // Length of the folder part with its slash: "out/data.bin" gives 4 and so
        // "out/.vlx.XXXXXX". Without a slash it is 0 and the file goes into the current folder.
        int folder = slash ? (int)(slash - target) + 1 : 0;
        if (snprintf(temp, sizeof temp, "%.*s.vlx.XXXXXX", folder, target) >= (int)sizeof temp) {
            errno = ENAMETOOLONG;
            return 0;
        }
        fd = mkstemp(temp);
    }
    if (fd < 0) return 0;
    // The new file gets the old one's permissions, or the usual ones.
    mode_t mode;
    if (mode_wanted >= 0) {
        mode = (mode_t)mode_wanted & 07777 & ~file_umask();
    } else if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~file_umask();
    }
    // mkstemp creates the file for its owner alone, so the permissions are set here. fchmod
    // ignores the umask, which is why it was taken off by hand above: 0755 under a umask of 027
    // becomes 0750.
    int ok = fchmod(fd, mode) == 0;
    ok = ok && file_write_all(fd, data, size);
    // Synced before the rename, so that after a crash the target's name does not lead to data that
    // never reached the disk.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed; its own failure still
    // counts, since a write error can show up here.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp, target) == 0;
    if (!ok) {
        // unlink may change errno, so the reason for the failure is carried across it.
        int e = errno;
        unlink(temp);
        errno = e;
        return 0;
    }
    return size ? 1 : 0;
}

int file_write(const char *path, const void *data, size_t size) { return file_write_as(path, data, size, -1); }

int file_write_mode(const char *path, const void *data, size_t size, unsigned mode)
{
    return file_write_as(path, data, size, (long)mode);
}

// "<name>.db"; NULL when the name does not fit.
static const char *db_name(const char *name)
{
    static thread_local char buf[PATH_MAX];
    if (!name || snprintf(buf, sizeof buf, "%s.db", name) >= (int)sizeof buf) return NULL;
    return buf;
}

int db_write_int(const char *name, int value)
{
    const char *path = db_name(name);
    if (!path) return 0;
    char text[16];
    int n = snprintf(text, sizeof text, "%d", value);
    return file_write(path, text, (size_t)n);
}

int db_read_int(const char *name)
{
    const char *path = db_name(name);
    if (!path) return 0;
    char *text = file_read(path, NULL);
    if (!text) return 0;
    int value = 0;
    if (sscanf(text, "%d", &value) != 1) value = 0;
    free(text);
    return value;
}

// --- path tests -----------------------------------------------------------

int path_exists(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0;
}

int path_is_dir(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

const char *path_basename(const char *path)
{
    if (!path) return NULL;
    const char *slash = strrchr(path, '/'), *back = strrchr(path, '\\');
    const char *last = slash > back ? slash : back;
    return last ? last + 1 : path;
}

int path_work_folder(void)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    // readlink adds no NUL and cuts a long path to the buffer's size, so a full buffer is refused.
    if (n <= 0 || n >= (ssize_t)sizeof exe) return 0;
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash) return 0;
    // Cuts off the program name. "/opt/app" becomes "/opt", but for "/app" the slash is kept, as
    // an empty path names no folder.
    slash[slash == exe ? 1 : 0] = 0;
    return chdir(exe) == 0;
}

const char *path_cwd(void)
{
    static char cwd[PATH_MAX];
    static int read_once;
    if (!read_once) {
        // Set before the attempt, so a failure is kept as well. The text also stays the same after
        // a later chdir, so path_work_folder has to run before the first call if its folder is to
        // be reported.
        read_once = 1;
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    }
    return cwd;
}

// --- path arithmetic ------------------------------------------------------

static char path_buf[PATH_MAX + 1];

// The result lives in path_buf, which path_absolute and path_relative return as well, so each of
// these calls overwrites the previous result. The closing '/' depends on the disk: a text without
// one gets it if it names a folder at that moment.
const char *path_normalize(const char *path)
{
    if (!path) path = "";
    size_t n = strlen(path);
    // Room for the text and an appended '/'.
    if (n == 0 || n + 1 >= sizeof path_buf) {
        path_buf[0] = 0;
        return path_buf;
    }
    // path may point into path_buf (path_absolute, path_relative).
    memmove(path_buf, path, n + 1);
    // Compacts in place: k is at most i, so a write never passes the read position. "a\b//c"
    // becomes "a/b/c".
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        char c = path_buf[i] == '\\' ? '/' : path_buf[i];
        if (c == '/' && k && path_buf[k - 1] == '/') continue;
        path_buf[k++] = c;
    }
    path_buf[k] = 0;
    if (path_buf[k - 1] != '/' && path_is_dir(path_buf)) {
        path_buf[k++] = '/';
        path_buf[k] = 0;
    }
    return path_buf;
}

// With the current folder "/home/u", "../x/./y" gives "/home/x/y". As the work is done on text,
// ".." after a symlinked folder removes the link's name instead of going to the parent of its
// target. The path need not exist.
const char *path_absolute(const char *path)
{
    static char full[PATH_MAX + 1];
    if (!path || !*path || strlen(path) >= sizeof full) return path_normalize("");
    char joined[2 * PATH_MAX + 2];
    if (path[0] == '/') {
        snprintf(joined, sizeof joined, "%s", path);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return path_normalize("");
        snprintf(joined, sizeof joined, "%s/%s", cwd, path);
    }
    // Resolve "." and ".." by text, the way a full-path function does: each
    // segment is appended to the output or removes the last one.
    size_t k = 0;
    full[k++] = '/';
    const char *p = joined;
    while (*p) {
        while (*p == '/' || *p == '\\') p++;
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        size_t len = (size_t)(end - p);
        if (len == 0) break;
        if (len == 1 && p[0] == '.') {
            // nothing
        } else if (len == 2 && p[0] == '.' && p[1] == '.') {
            // From "/a/b/" with k at 5, k drops to 4 and then to 3, leaving "/a/". At the root k
            // is 1 and ".." changes nothing.
            if (k > 1) {
                k--;  // drop the '/' after the last segment
                while (k > 1 && full[k - 1] != '/') k--;
            }
        } else {
            if (k + len + 1 >= sizeof full) return path_normalize("");
            memcpy(full + k, p, len);
            k += len;
            full[k++] = '/';
        }
        p = end;
    }
    // Keep a trailing separator only when the input had one.
    size_t in_len = strlen(path);
    int had_slash = path[in_len - 1] == '/' || path[in_len - 1] == '\\';
    // The root keeps its only slash. A slash removed here comes back in path_normalize when the
    // path names an existing folder.
    if (k > 1 && !had_slash) k--;
    full[k] = 0;
    return path_normalize(full);
}

static inline int path_sep(char c) { return c == '/' || c == '\\'; }

const char *path_relative(const char *path, const char *base)
{
    static char rel[PATH_MAX + 1];
    if (!path || !*path) return path_normalize("");
    // Both normalised into copies of their own.
    size_t pn = strlen(path_normalize(path));
    if (!pn) return path_buf;
    // Copied at once, because normalising the base overwrites path_buf.
    char *a = tmp_format("%s", path_buf);
    char *b = tmp_format("%s", path_normalize(base ? base : ""));

    // Equal, separators at the end ignored: "./". A continuing B at B's full
    // length: "./" and the rest. (Linux paths compare with case.)
    size_t an = strlen(a), bn = strlen(b);
    while (an && a[an - 1] == '/') an--;
    while (bn && b[bn - 1] == '/') bn--;
    if (an == bn && !strncmp(a, b, an)) return path_normalize("./");
    // The '/' test keeps "/ab/c" from counting as inside "/a". For "/a/b/c" and the base "/a/b/"
    // the result is "./c".
    if (bn && an > bn && !strncmp(a, b, bn) && a[bn] == '/') {
        if (snprintf(rel, sizeof rel, "./%s", a + bn + 1) >= (int)sizeof rel) return path_normalize("");
        return path_normalize(rel);
    }

    // The last separator of the common start.
    size_t k = 0;
    // For a = "/p/x/f" and b = "/p/y/z/" the texts agree up to "/p/" and k is 2. That leaves "x/f"
    // of a, and the two separators in "y/z/" give "../../x/f".
    for (size_t i = 0; a[i] && a[i] == b[i]; i++) {
        if (path_sep(a[i])) k = i;
    }
    // Zero covers both no common separator and a common root slash alone.
    if (k == 0) return path_normalize(a);
    // One "../" per separator left in B (a base folder ends with '/', so a
    // base that names a file or nothing counts as its folder).
    const char *rest = a + k + 1;
    int ups = 0;
    for (const char *q = b + k + 1; *q; q++) ups += path_sep(*q);
    size_t out = 0;
    for (int i = 0; i < ups; i++) {
        if (out + 3 >= sizeof rel) return path_normalize("");
        memcpy(rel + out, "../", 3);
        out += 3;
    }
    if (out + strlen(rest) >= sizeof rel) return path_normalize("");
    strcpy(rel + out, rest);
    return path_normalize(rel);
}

// --- folder listing -------------------------------------------------------

static int dir_skip_folder(const char *name)
{
    static const char *const skipped[] = {".Vorlunex", ".DS_Store", ".git", ".github", ".svn"};
    // A recursive scan can enter the folders accepted here, so letting "." or ".." pass would scan
    // the same folders again.
    if (!strcmp(name, ".") || !strncmp(name, "..", 2)) return 1;
    for (const char *s : skipped) {
        if (!strcmp(name, s)) return 1;
    }
    return 0;
}

// The number of allocated entries is kept by dir_open and passed down, so all levels of a
// recursive scan fill the same array. On failure the list stays valid and just lacks this entry.
static int dir_append(dir_list *list, int *room, const char *path, size_t size, int flags)
{
    if (list->count == *room) {
        int grown = *room ? *room * 2 : 64;
        dir_entry *e = (dir_entry *)realloc(list->entries, (size_t)grown * sizeof *e);
        if (!e) return 0;
        list->entries = e;
        *room = grown;
    }
    // Copied before count goes up, so each entry below count owns a path that dir_close can free.
    char *copy = strdup(path);
    if (!copy) return 0;
    dir_entry *e = &list->entries[list->count++];
    e->path = copy;
    e->size = size;
    e->flags = flags;
    return 1;
}

static int dir_compare(const void *a, const void *b)
{
    const dir_entry *x = (const dir_entry *)a, *y = (const dir_entry *)b;
    // Paths that differ in case alone tie here; strcmp then gives them a fixed order, which qsort
    // by itself does not promise.
    int c = strcasecmp(x->path, y->path);
    return c ? c : strcmp(x->path, y->path);
}

// Scans one folder. The names are read first and the folder closed before any
// sub-folder is entered, so depth never holds many folders open. Symlinked
// folders are listed but not entered, so a link loop ends.
static void dir_scan(dir_list *list, int *room, const char *folder)
{
    // folder carries no trailing '/', so the root arrives as "" and its items become "/name".
    // opendir needs the real name.
    DIR *d = opendir(*folder ? folder : "/");
    if (!d) return;
    char **names = NULL;
    size_t count = 0, cap = 0;
    for (struct dirent *de; (de = readdir(d));) {
        if (count == cap) {
            size_t grown = cap ? cap * 2 : 32;
            char **n = (char **)realloc(names, grown * sizeof *n);
            if (!n) break;
            names = n;
            cap = grown;
        }
        if (!(names[count] = strdup(de->d_name))) break;
        count++;
    }
    closedir(d);

    for (size_t i = 0; i < count; i++) {
        char path[PATH_MAX];
        const char *name = names[i];
        // One byte is held back for the '/' added to folders below. An item whose path does not
        // fit is skipped instead of cut.
        if (snprintf(path, sizeof path - 1, "%s/%s", folder, name) >= (int)sizeof path - 1) continue;
        struct stat st;
        if (lstat(path, &st) != 0) continue;
        // Remembered before stat replaces st with the target's details: size and type come from
        // the target, yet the scan must still know not to enter it.
        int link = S_ISLNK(st.st_mode);
        if (link && stat(path, &st) != 0) continue;  // dangling link
        if (S_ISDIR(st.st_mode)) {
            if (dir_skip_folder(name)) continue;
            size_t n = strlen(path);
            path[n] = '/';
            path[n + 1] = 0;
            if (!dir_append(list, room, path, 0, DIR_FOLDER)) continue;
            if (list->recursive && !link) {
                path[n] = 0;
                dir_scan(list, room, path);
            }
        } else if (!strcmp(name, ".") || !strcmp(name, "..")) {
            continue;
        } else {
            dir_append(list, room, path, (size_t)st.st_size, 0);
        }
    }
    for (size_t i = 0; i < count; i++) free(names[i]);
    free(names);
}

dir_list *dir_open(const char *folder, const char *mode)
{
    dir_list *list = (dir_list *)calloc(1, sizeof *list);
    if (!list) return NULL;
    list->recursive = mode && (mode[0] == 'r' || mode[0] == 'R');
    if (!folder) return list;
    char base[PATH_MAX];
    size_t n = strlen(folder);
    if (n >= sizeof base) return list;
    for (size_t i = 0; i <= n; i++) base[i] = folder[i] == '\\' ? '/' : folder[i];
    while (n && base[n - 1] == '/') base[--n] = 0;
    // n is 0 for "/" and for "". The first goes on as the root, the second gives an empty list.
    if (!n && folder[0] != '/' && folder[0] != '\\') return list;
    int room = 0;
    dir_scan(list, &room, base);
    if (list->count > 1) qsort(list->entries, (size_t)list->count, sizeof *list->entries, dir_compare);
    return list;
}

// dir_name hands out the list's own strings, so those pointers end here.
void dir_close(dir_list *list)
{
    if (!list) return;
    for (int i = 0; i < list->count; i++) free(list->entries[i].path);
    free(list->entries);
    free(list);
}

int dir_count(const dir_list *list) { return list ? list->count : 0; }

static const dir_entry *dir_at(const dir_list *list, int index)
{
    return list && index >= 0 && index < list->count ? &list->entries[index] : NULL;
}

const char *dir_name(const dir_list *list, int index)
{
    const dir_entry *e = dir_at(list, index);
    return e ? e->path : NULL;
}

size_t dir_size(const dir_list *list, int index)
{
    const dir_entry *e = dir_at(list, index);
    return e ? e->size : 0;
}

int dir_is_file(const dir_list *list, int index)
{
    const dir_entry *e = dir_at(list, index);
    return e && !(e->flags & DIR_FOLDER);
}

// The match is exact, case included, though the sort ignores case; a folder is found only with its
// trailing '/'.
int dir_find(const dir_list *list, const char *path)
{
    if (!list || !path) return -1;
    for (int i = list->count - 1; i >= 0; i--) {
        if (!strcmp(list->entries[i].path, path)) return i;
    }
    return -1;
}

char *dir_read(const dir_list *list, int index)
{
    const dir_entry *e = dir_at(list, index);
    if (!e || (e->flags & DIR_FOLDER)) return NULL;
    FILE *f = fopen(e->path, "rb");
    if (!f) return NULL;
    char *data = (char *)malloc(e->size ? e->size : 1);
    // A file that has shrunk since the listing gives NULL; one that has grown gives its first
    // e->size bytes.
    if (data && fread(data, 1, e->size, f) != e->size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}
