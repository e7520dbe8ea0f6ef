// Downloads: the input checked as the cache checks a download before it
// keeps it, and unwrapped layer by layer (gzip, ZIP, RAR) in memory. A
// catalogue container of the input is offered too.
#include "fuzz_common.h"

#include "catalogue_exercise.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    catalogue_exercise_download(data, size);
    zxdb_reset();
    if (zxdb_load(data, size)) fuzz_use((size_t)zxdb_count());
    zxdb_reset();
    return 0;
}
