// The fast AY-3-8910 core: integer counters clocked tick by tick, one mono
// DC-free sample at a fixed output rate plus the three channel levels.
#pragma once
#include <stdint.h>

enum { AY_FAST_RING = 512 };

typedef struct ay_fast_channel {
    uint16_t tone_period;   // at least 1
    uint16_t tone_counter;
    uint8_t tone_bit;
    uint8_t tone_off;       // R7 bit n
    uint8_t noise_off;      // R7 bit n + 3
} ay_fast_channel;

typedef struct ay_fast_state {
    uint32_t tick;
    uint8_t latch;
    uint8_t regs[16];           // stored masked by ay_reg_masks
    ay_fast_channel ch[3];
    uint16_t noise_period;      // at least 1
    uint16_t noise_counter;
    uint32_t noise_shift;       // 17 bits, starts at 1
    uint8_t noise_toggle;
    uint16_t env_period;        // at least 1
    uint16_t env_counter;
    uint8_t env_holding;
    uint8_t env_hold_end;
    uint8_t env_step;           // 0-31
    uint8_t env_volume;         // 0-15
    int sample_period;          // sixteenths of a tick
    int sample_counter;
    float magnitude;
    float sample;               // latest output
    float sum;                  // running sum over the ring
    int ring_pos;
    float ring[AY_FAST_RING];
} ay_fast_state;

extern const float ay_fast_volumes[16];
// Volume of each of the 32 steps of the 16 envelope shapes.
extern const uint8_t ay_fast_envelopes[16][32];

void ay_fast_setup(ay_fast_state *chip, int clock, int rate, float magnitude);
// Registers, latch, counters and envelope back to power-on; the output
// filter and the noise register stay.
void ay_fast_clear(ay_fast_state *chip);
// One tick; true when a new sample was made (levels written to out).
bool ay_fast_cycle(ay_fast_state *chip, float out[3]);
// `ticks` ticks, exactly as that many ay_fast_cycle calls; true when at
// least one sample was made (out holds the latest levels).
bool ay_fast_run(ay_fast_state *chip, int ticks, float out[3]);
// A bus access on the pin word: BDIR with BC1 latches the data byte as the
// register number, BDIR alone writes the latched register. Returns pins.
uint64_t ay_fast_bus(ay_fast_state *chip, uint64_t pins);
// The register write itself (value masked, derived values recomputed).
void ay_fast_write(ay_fast_state *chip, int reg, uint8_t value);
