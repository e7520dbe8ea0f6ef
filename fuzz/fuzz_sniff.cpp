// The model guess and the disk sniffers on the input; the other-side test on
// two names cut from it.
#include "fuzz_common.h"
#include "media/disk_sniff.h"
#include "media/model_guess.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_use((size_t)media_guess_model(data, size));
    const char *kind = disk_sniff(data, size);
    if (kind) fuzz_use(strlen(kind));
    disk_sniff_magic(data, size);
    fuzz_use((size_t)(disk_sniff_scl(data, size) + disk_sniff_fdi(data, size) + disk_sniff_trd(data, size) +
                          disk_sniff_hobeta(data, size) + disk_sniff_mgt(data, size)));
    if (size >= 8) disk_sniff_name8(data);
    // Two NUL-terminated names: the input up to its first NUL, and the rest.
    char *names = (char *)malloc(size + 2);
    if (!names) return 0;
    memcpy(names, data, size);
    names[size] = names[size + 1] = 0;
    size_t first = strlen(names);
    fuzz_use((size_t)media_is_other_side(names, names + (first < size ? first + 1 : size + 1)));
    free(names);
    return 0;
}
