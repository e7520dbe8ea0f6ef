// Items appended to an executable: the input read as a program carrying
// items (each item inside the input), and a game appended as MAKE does,
// which keeps every item before it whole.
#include "fuzz_common.h"

#include "lobby_exercise.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    payload_exercise(data, size);
    return 0;
}
