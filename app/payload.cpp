// Items appended to the executable and the standalone executables of MAKE
// (see payload.h).
#include "app/payload.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/shell_hooks.h"
#include "host/alert.h"
#include "host/file.h"
#include "host/menu.h"
#include "host/text.h"

// The marker with a lower-case first letter. The capital is made from a
// value read at run time, so no compiler can fold the marker itself into
// the program's image.
static const char payload_lower[PAYLOAD_MARKER_SIZE + 1] = "vorlunexEmBeDdEd";
static volatile unsigned char payload_case_step = 'a' - 'A';

void payload_marker(uint8_t out[PAYLOAD_MARKER_SIZE])
{
    memcpy(out, payload_lower, PAYLOAD_MARKER_SIZE);
    out[0] = (uint8_t)(out[0] - payload_case_step);
}

static const uint8_t *payload_next_marker(const uint8_t *from, const uint8_t *end, const uint8_t *marker)
{
    if (end - from < PAYLOAD_MARKER_SIZE) return NULL;
    return (const uint8_t *)memmem(from, (size_t)(end - from), marker, PAYLOAD_MARKER_SIZE);
}

const uint8_t *payload_item(const uint8_t *bytes, size_t size, int n, size_t *item_size)
{
    *item_size = 0;
    if (!bytes || size < PAYLOAD_MARKER_SIZE || n < 0) return NULL;
    uint8_t marker[PAYLOAD_MARKER_SIZE];
    payload_marker(marker);
    const uint8_t *end = bytes + size;
    const uint8_t *at = payload_next_marker(bytes, end, marker);
    for (int i = 0; at; i++) {
        const uint8_t *start = at + PAYLOAD_MARKER_SIZE;
        const uint8_t *next = payload_next_marker(start, end, marker);
        // Before the next marker lies the filler byte; markers closer than
        // that leave nothing.
        size_t length = next ? (next - start >= 1 ? (size_t)(next - start) - 1 : 0) : (size_t)(end - start);
        if (i == n) {
            *item_size = length;
            return length ? start : NULL;
        }
        at = next;
    }
    return NULL;
}

int payload_is_catalogue(const uint8_t *data, size_t size)
{
    if (size >= 21 && data[0] == 0x1F && data[1] == 0x8B && data[2] == 0x08 && !memcmp(data + 10, "Vorlunex.db", 11))
        return 1;
    return size >= 67 && !memcmp(data, "Rar!", 4) && !memcmp(data + 56, "Vorlunex.db", 11);
}

// --- the running program --------------------------------------------------------------

static const uint8_t *exe_bytes;
static size_t exe_size;

// Mapped, not copied: the pages are the file's own, shared with the page
// cache. A running program's file cannot be written in place, so the
// mapping stays what was started.
static int exe_load(void)
{
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        void *map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            exe_bytes = (const uint8_t *)map;
            exe_size = (size_t)st.st_size;
        }
    }
    close(fd);
    return ok;
}

const uint8_t *exe_image(size_t *size)
{
    if (!exe_bytes && !exe_load()) die("cannot read argv[0]");
    *size = exe_size;
    return exe_bytes;
}

const uint8_t *exe_payload_find(int n, size_t *size)
{
    size_t total = 0;
    const uint8_t *bytes = exe_image(&total);
    return payload_item(bytes, total, n, size);
}

void payload_install(void) { app_payload_hook = exe_payload_find; }

// --- MAKE ------------------------------------------------------------------------------

uint8_t *payload_build(const uint8_t *exe, size_t exe_size_in, const uint8_t *game, size_t game_size,
                       size_t *out_size)
{
    uint8_t marker[PAYLOAD_MARKER_SIZE];
    payload_marker(marker);
    // A program that carries an item already (an appended catalogue): the
    // filler byte keeps that item whole, since an item followed by a marker
    // ends one byte before it.
    size_t filler = payload_next_marker(exe, exe + exe_size_in, marker) ? 1 : 0;
    size_t total = exe_size_in + filler + PAYLOAD_MARKER_SIZE + game_size;
    uint8_t *out = (uint8_t *)malloc(total);
    if (!out) return NULL;
    memcpy(out, exe, exe_size_in);
    if (filler) out[exe_size_in] = 0;
    memcpy(out + exe_size_in + filler, marker, PAYLOAD_MARKER_SIZE);
    memcpy(out + exe_size_in + filler + PAYLOAD_MARKER_SIZE, game, game_size);
    *out_size = total;
    return out;
}

static const char PAYLOAD_CANNOT_CREATE[] = "<\x02Oops!\x07\n\nCannot create output executable.";

// "%s<suffix>.run" of the game path; 0 when it does not fit.
static int payload_name(char *out, size_t size, const char *path, const char *suffix)
{
    int n = snprintf(out, size, "%s%s.%s", path, suffix, "run");
    return n > 0 && (size_t)n < size;
}

const char *payload_make(const char *game_path)
{
    const char *message = NULL;
    size_t game_size = 0, image_size = 0;
    char *game = file_read(game_path, &game_size);
    if (!game) message = "<\x02Oops!\x07\n\nCannot read input file";
    const uint8_t *image = exe_image(&image_size);
    if (!image) message = "<\x02Oops!\x07\n\nCannot read Vorlunex executable";
    if (!game || !game_size || !image || !image_size) {
        free(game);
        return message;
    }
    size_t size = 0;
    uint8_t *bytes = payload_build(image, image_size, (const uint8_t *)game, game_size, &size);
    free(game);
    if (!bytes) return PAYLOAD_CANNOT_CREATE;

    static const char *const suffixes[4] = {"", "-CRT", "-CRT-RF", "-RF"};
    char path[PATH_MAX];
    if (!payload_name(path, sizeof path, game_path, suffixes[0]) || !file_write_mode(path, bytes, size, 0755)) {
        free(bytes);
        return PAYLOAD_CANNOT_CREATE;
    }
    const char *base = menu_escape(path_basename(path));
    int stem = (int)strlen(base) - 4;
    message = tmp_format("<\x04Success\n\n\x05%s\x07 saved. Place any\n\x05%.*s.ico\x07 file next to it,\noptionally.",
                         base, stem > 0 ? stem : 0, base);
    // The same program under the names that choose the looks.
    for (int i = 1; i < 4; i++)
        if (payload_name(path, sizeof path, game_path, suffixes[i])) file_write_mode(path, bytes, size, 0755);
    free(bytes);
    return message;
}
