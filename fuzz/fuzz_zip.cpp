// ZIP archives in memory: the directory read by zip_open_memory, every
// entry's fields, lookups by name, and extraction whole, into a small
// buffer and as a test.
#include "fuzz_common.h"
#include "media/zip.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zip_archive *z = zip_open_memory(data, size);
    if (!z) return 0;
    int count = zip_count(z);
    for (int i = 0; i < count && i < 64; i++) {
        const char *name = zip_name(z, i);
        fuzz_use(strlen(name) + strlen(zip_date(z, i)) + strlen(zip_comment(z, i)));
        fuzz_use(zip_size(z, i) + zip_crc(z, i) + (size_t)zip_offset(z, i) + (size_t)zip_method(z, i));
        fuzz_use((size_t)zip_is_file(z, i));
        if (zip_find(z, name) < i) __builtin_trap();  // the last entry of that name
        size_t n = 0;
        uint8_t *member = zip_extract(z, i, &n);
        if (member) {
            if (member[n] != 0 || n != zip_size(z, i)) __builtin_trap();
            free(member);
        }
        uint8_t small[64];
        zip_extract_into(z, i, small, sizeof small);
    }
    zip_close(z);
    return 0;
}
