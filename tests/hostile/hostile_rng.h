// Reproducible mutations for the hostile tests: one xorshift32 step on the
// state a test seeds, so every run feeds the same inputs.
#pragma once

#include <stdint.h>

static inline uint32_t xorshift32(uint32_t *state)
{
    uint32_t s = *state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return *state = s;
}
