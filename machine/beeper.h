// The beeper: the speaker input turned into a band-limited level.
//
// The input (EAR, MIC and the tape input) is sampled once per output sample
// and held for the whole sample period; the output is the mean of the last
// 128 T-states of state x level x volume (a box filter). Because the input
// only changes at sample points, the window is kept as runs of equal input,
// so a T-state costs nothing but a count.
#pragma once

enum { BEEPER_WINDOW = 128, BEEPER_RUNS = 8 };

typedef struct beeper_state {
    int state;              // current speaker input, 0 or 1
    int period;             // sample period in sixteenths of a T-state
    int counter;            // sixteenths of a T-state to the next sample
    float volume;           // 0.25
    float level;            // loudness of the current input (level table)
    float sample;           // last output value
    // The last T-states' inputs as runs, newest at run_head.
    int run_head;
    int run_length[BEEPER_RUNS];
    float run_value[BEEPER_RUNS];
} beeper_state;

// Level table indexed by EAR x 2 + (MIC XOR tape input).
extern const float beeper_levels[4];

// State 0, period = clock x 16 / rate, counter = the previous period, the
// given volume, level 1.0, sample and history zeroed.
void beeper_setup(beeper_state *b, int clock, int rate, float volume);
// State 0, counter = period, sample 0 (reset).
void beeper_clear(beeper_state *b);
// T-states until the next sample is due, the due one included (at least 1).
int beeper_until_sample(const beeper_state *b);
// n T-states in which no sample is due (n < beeper_until_sample).
void beeper_skip(beeper_state *b, int n);
// The T-state in which a sample is due: the output is made, then the input
// (ear = EAR bit, mic_tape = MIC XOR tape input) is taken for the next period.
void beeper_sample(beeper_state *b, int ear, int mic_tape);
// One T-state; 1 when a sample was made.
int beeper_step(beeper_state *b, int ear, int mic_tape);
