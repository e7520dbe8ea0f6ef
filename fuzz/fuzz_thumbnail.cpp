// Downloaded thumbnail sources: the input as the fetched loading screen of a
// title, made into its pictures by the worker's job (picture decode with the
// size read first, palette snap and reductions, or the Spectrum screen in
// both flash phases, or the placeholder), every picture read, then freed.
#include "catalogue/thumb.h"
#include "catalogue/zxdb_entry.h"
#include "fuzz_common.h"

static const uint8_t *fuzz_bytes;
static size_t fuzz_size;
static const char fuzz_record[] = "7|1984|Title||Soft|A03,ZX-Spectrum 48K|||\r\n/pub/t/screen.scr|0|1|Loading screen\r\n";

static uint8_t *fuzz_fetch(const zxdb_entry *, const char *, size_t *size)
{
    *size = fuzz_size;
    uint8_t *copy = (uint8_t *)malloc(fuzz_size + 1);
    if (copy && fuzz_size) memcpy(copy, fuzz_bytes, fuzz_size);
    return copy;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    thumb_fetch_hook = fuzz_fetch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes = data;
    fuzz_size = size;
    const char *slot = fuzz_record;
    thumb_state[7] = THUMB_QUEUED;
    thumb_work(thumb_job_new(&slot, "/pub/t/screen.scr"));
    static const int sides[4] = {0, 128 * 96, 64 * 48, 32 * 24};
    size_t sum = (size_t)thumb_status(7);
    for (int i = 0; i < 8; i++) {
        const uint32_t *p = (const uint32_t *)thumb_pics[7].pic[i];
        if (p && i % 4) sum += p[0] + p[sides[i % 4] - 1];
    }
    fuzz_use(sum);
    thumb_forget(7);
    return 0;
}
