// The per-T-state audio step: beeper level, AY clocks and the sample push.
// Runs once in every T-state of a running frame, contended ones included.
// The frame loop hands the steps over in batches (machine_audio_run), brought
// up to date before every I/O access, which is when the beeper, tape and AY
// inputs can change, and at the end of every line segment.
//
// Sound state of the machine: the beeper, both fast AY cores, both accurate
// AY cores, the AY clock divider and the channel levels. All of it is plain
// records that a state slot copies whole (machine/state.h registers them).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/audio.h"
#include "machine/ay_accurate.h"
#include "machine/ay_fast.h"
#include "machine/beeper.h"

extern beeper_state machine_beeper;
extern ay_fast_state machine_ay_fast[2];    // chip 1, chip 2 (TurboSound)
extern ayumi_state machine_ayumi[2];
extern uint8_t machine_ay_divider;          // counts T-states for the AY clocks
// Beeper, chip 1 A B C, chip 2 A B C: what audio_push is given.
extern float audio_levels[AUDIO_LEVELS];

void machine_audio_step(void);
// Exactly `tstates` calls of machine_audio_step.
void machine_audio_run(int tstates);

// Set-up for machine_clock_hz (machine_configure) and clear (machine_reset).
// The machine reaches both through its sound hooks, which this module fills
// when the program starts.
void machine_sound_setup(void);
void machine_sound_clear(void);
// The AY cores follow the register file (ay_regs of machine/ports.h).
void machine_sound_latch(int chip, int reg);
void machine_sound_write(int chip, int reg, uint8_t value);

// The message when the accurate core refuses its clock.
#define AYUMI_CONFIGURE_ERROR "ayumi_configure error (wrong ay freq?)"
