// The lobby's network input: bytes from the server through the IRC client's
// line reader (in pieces of a size the first byte picks) and the lobby's
// parser; the stored chat lines keep only the lobby's own control bytes,
// and the input typed as a chat line goes out as one line that fits IRC.
#include "fuzz_common.h"

#include "lobby_exercise.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lobby_exercise(data, size);
    return 0;
}
