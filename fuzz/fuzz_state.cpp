// The state file: import_state_data on the input. A stream that was taken
// leaves a machine that runs a frame, and what export_state_data then
// writes is taken back.
#include "fuzz_common.h"
#include "machine/state.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!import_state_data(data, size, 0)) return 0;
    machine_frame(-1, 1);
    size_t n = 0;
    uint8_t *again = export_state_data(&n);
    if (!again) __builtin_trap();
    if (!import_state_data(again, n, 0)) __builtin_trap();
    free(again);
    return 0;
}
