// gzip members and raw deflate streams: gzip_unpack and gzip_name on the
// input, inflate_raw_mem into buffers big and small.
#include "fuzz_common.h"
#include "media/zip.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t n = 0;
    uint8_t *out = gzip_unpack(data, size, &n);
    if (out) {
        if (out[n] != 0) __builtin_trap();
        free(out);
    }
    const char *name = gzip_name(data, size);
    if (name) fuzz_use(strlen(name));
    static uint8_t big[1 << 16], small[17];
    inflate_raw_mem(data, size, big, sizeof big);
    inflate_raw_mem(data, size, small, sizeof small);
    return 0;
}
