// The per-T-state audio step: beeper level, AY clocks and the sample push.
// Runs once in every T-state of a running frame, contended ones included.
#pragma once

void machine_audio_step(void);
