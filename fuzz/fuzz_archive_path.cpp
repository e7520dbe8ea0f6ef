// Archive paths. The input's first line is the member part, the rest an
// archive written as "in.zip" and "in.rar" in the scratch folder: both are
// read through their archive paths and listed, the member part goes through
// the extension tests, and a member of that name is appended to a copy of
// the ZIP, where an exact name must then find it.
#include "fuzz_common.h"
#include "host/file.h"
#include "media/archive_path.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

static int fuzz_write(const char *path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    int ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nl = (const uint8_t *)memchr(data, '\n', size < 256 ? size : 256);
    size_t line = nl ? (size_t)(nl - data) : 0;
    char member[257];
    memcpy(member, data, line);
    member[line] = 0;
    const uint8_t *archive = data + (nl ? line + 1 : 0);
    size_t archive_size = size - (size_t)(archive - data);

    fuzz_use((size_t)(archive_is_media_ext(member, 0) + archive_is_media_ext(member, ARCHIVE_EXT_LOADABLE)));
    fuzz_use((size_t)archive_ext_find(member, ARCHIVE_MEDIA_EXTS));
    if (!fuzz_write("in.zip", archive, archive_size) || !fuzz_write("in.rar", archive, archive_size)) return 0;

    char path[300];
    static const char *const prefixes[2] = {"in.zip/", "in.rar/"};
    for (const char *prefix : prefixes) {
        snprintf(path, sizeof path, "%s%s", prefix, member);
        fuzz_use((size_t)archive_is_path(path));
        size_t n = 0;
        const char *name = NULL;
        uint8_t *got = archive_read(path, &n, &name);
        if (got) {
            if (!name || got[n] != 0) __builtin_trap();
            free(got);
        }
    }
    archive_list("in.zip");
    archive_list("in.rar");

    // Appending keeps the old members and adds the new one; an exact name
    // (no pattern, no index) then reads back what was written.
    if (!fuzz_write("out.zip", archive, archive_size)) return 0;
    snprintf(path, sizeof path, "out.zip/%s", member);
    static const uint8_t payload[] = "appended member";
    if (archive_write_zip(path, payload, sizeof payload) && !strchr(member, '*') && !strchr(member, '@') &&
        !strstr(member, ".zip/") && !strstr(member, ".rar/")) {
        size_t n = 0;
        uint8_t *back = archive_read_zip(path, &n, NULL);
        if (!back || n != sizeof payload || memcmp(back, payload, n)) __builtin_trap();
        free(back);
    }
    return 0;
}
