// Whole files, ".db" sidecars, path tests and arithmetic, folder listing.
//
// Failures are reported through results only (NULL, 0, -1, ""): no message.
// file_write leaves the reason in errno.
// Path functions return static buffers (main thread only), overwritten by the
// next call; paths too long for them are refused (""), never cut.
#pragma once
#include <stddef.h>

// The whole file in a new heap buffer with a NUL after the data; *size (when
// not NULL) gets the length, 0 on failure. NULL when the path is NULL, names
// a folder or anything but a regular file, or cannot be read completely.
char *file_read(const char *path, size_t *size);
// The same for a file of at most max bytes. A larger regular file is not
// read at all: NULL, errno EFBIG and *size its length (so the caller can say
// how large it is).
char *file_read_max(const char *path, size_t max, size_t *size);

// Replaces the file with the data: written to a temporary file in the same
// folder, synced, closed and renamed over the target, every step checked; a
// symlinked target is replaced where the link points. 1 on success; 0 on
// failure (the old file is then untouched; errno tells why) and for size 0,
// which still leaves an empty file.
int file_write(const char *path, const void *data, size_t size);
// file_write with the permissions given (less the umask), also over an
// existing file: 0755 writes a program.
int file_write_mode(const char *path, const void *data, size_t size, unsigned mode);

// The integer as decimal text in "<name>.db"; 0 when missing or no number.
int db_write_int(const char *name, int value);
int db_read_int(const char *name);

int path_exists(const char *path);   // 1 for a file or folder (links followed)
int path_is_dir(const char *path);   // 1 for a folder
// The text after the last '/' or '\'; the whole path when it has neither.
const char *path_basename(const char *path);
// Makes the executable's folder the current folder; 1 on success.
int path_work_folder(void);
// The current folder, read once and kept ("" when it cannot be read).
const char *path_cwd(void);
// '\' to '/', runs of '/' to one, '/' appended when it names a folder.
const char *path_normalize(const char *path);
// The full path of a relative one ("." and ".." resolved by text), normalised.
const char *path_absolute(const char *path);
// The path written relative to the base folder ("./", "./x", "../x", or the
// path unchanged when they share no folder), normalised.
const char *path_relative(const char *path, const char *base);

typedef struct dir_entry {
    char *path;      // folder given to dir_open, '/', name; folders end with '/'
    size_t size;     // bytes; 0 for folders
    int flags;       // DIR_FOLDER
} dir_entry;

enum { DIR_FOLDER = 1 };

typedef struct dir_list {
    dir_entry *entries;
    int count;
    int recursive;
} dir_list;

// Lists a folder (recursively when mode begins with 'r' or 'R'), sorted by
// path without regard to ASCII case. Left out: ".", "..", folders beginning
// with "..", ".Vorlunex", ".DS_Store", ".git", ".github", ".svn", and items
// whose status cannot be read. Symlinked folders are listed but never entered.
// A folder that cannot be read gives an empty list; NULL only when out of memory.
dir_list *dir_open(const char *folder, const char *mode);
void dir_close(dir_list *list);
int dir_count(const dir_list *list);
const char *dir_name(const dir_list *list, int index);
size_t dir_size(const dir_list *list, int index);
int dir_is_file(const dir_list *list, int index);
// Index of the entry with exactly this path, searched from the end; -1 if none.
int dir_find(const dir_list *list, const char *path);
// The file's content, exactly the listed size (no terminator); NULL when the
// index is out of range or the file cannot be read that far.
char *dir_read(const dir_list *list, int index);
