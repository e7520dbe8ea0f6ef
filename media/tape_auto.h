// Automatic play and stop: once per frame the loader detector of the port
// 0xFE read decides whether a program polls the tape.
#pragma once

extern int tape_autoplay_on;     // armed by every media load; PLAY and STOP clear it
extern int tape_autostop_on;     // set by the media loader where stopping is safe
extern int tape_autoplay_calls;  // calls of tape_autoplay so far

// Called by machine_frame before each running frame.
void tape_autoplay(void);
