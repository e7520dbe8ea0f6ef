// Catalogue text: the input loaded as the catalogue, every record parsed
// and asked for each kind of file, its cache name and download address,
// looked up by its id and title, and listed as a media menu.
#include "fuzz_common.h"

#include "catalogue_exercise.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    catalogue_exercise_text(data, size, 16);
    return 0;
}
