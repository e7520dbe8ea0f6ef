// The per-T-state audio step: beeper level, AY clocks and the sample push.
// Runs once in every T-state of a running frame, contended ones included.
// The frame loop hands the steps over in batches (machine_audio_run), brought
// up to date before every I/O access, which is when the beeper, tape and AY
// inputs can change, and at the end of every line segment.
#pragma once

void machine_audio_step(void);
// Exactly `tstates` calls of machine_audio_step.
void machine_audio_run(int tstates);
