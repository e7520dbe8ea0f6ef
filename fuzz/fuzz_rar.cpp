// RAR archives in memory: rar_unpack, then the archive opened as a record
// with every entry's name, size, date and kind, lookups and extraction.
#include "fuzz_common.h"
#include "media/rar.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t n = 0;
    uint8_t *first = rar_unpack(data, size, &n);
    if (first) {
        if (first[n] != 0) __builtin_trap();
        free(first);
    }
    rar_archive *r = rar_open_memory(data, size);
    if (!r) return 0;
    int count = rar_count(r);
    for (int i = 0; i < count && i < 32; i++) {
        const char *name = rar_name(r, i);
        if (name) {
            char own[RAR_NAME_SIZE];  // rar_find reuses the name buffer
            snprintf(own, sizeof own, "%s", name);
            int found = rar_find(r, own);
            if (found < 0 || found > i) __builtin_trap();  // the first entry of that name
        }
        fuzz_use((size_t)rar_size(r, i) + (size_t)rar_is_file(r, i) + strlen(rar_date(r, i)));
        size_t m = 0;
        uint8_t *member = rar_extract(r, i, &m);
        if (member) {
            if (member[m] != 0) __builtin_trap();
            rar_free(r, member);
        }
        if (i < 4) rar_crc(r, i);
    }
    rar_close(r);
    return 0;
}
