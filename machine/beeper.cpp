// The beeper's box filter over runs of held input.
#include "machine/beeper.h"

#include <string.h>

// Averages the speaker input over a sliding window kept as a ring of runs, each with a length and
// a fixed value. beeper_skip lengthens the newest run, and beeper_sample sums the window, takes
// the new input and opens the next run.
const float beeper_levels[4] = {0.25f, 0.25f, 1.0f, 2.0f};

static void beeper_new_run(beeper_state *b)
{
    b->run_head = (b->run_head + 1) % BEEPER_RUNS;
    b->run_length[b->run_head] = 0;
    b->run_value[b->run_head] = b->state * b->level * b->volume;
}

void beeper_setup(beeper_state *b, int clock, int rate, float volume)
{
    // Read before the record is zeroed, so even the first call needs a record whose period is 0 or
    // a real one.
    int previous = b->period;
    memset(b, 0, sizeof *b);
    b->period = rate > 0 ? (int)((long long)clock * 16 / rate) : 16;
    if (b->period < 16) b->period = 16;
    b->counter = previous > 0 ? previous : b->period;
    b->volume = volume;
    b->level = 1.0f;
}

void beeper_clear(beeper_state *b)
{
    b->state = 0;
    b->counter = b->period;
    b->sample = 0;
    beeper_new_run(b);
}

int beeper_until_sample(const beeper_state *b) { return b->counter > 16 ? (b->counter + 15) / 16 : 1; }

void beeper_skip(beeper_state *b, int n)
{
    b->counter -= 16 * n;
    b->run_length[b->run_head] += n;
}

void beeper_sample(beeper_state *b, int ear, int mic_tape)
{
    b->run_length[b->run_head]++;
    b->counter += b->period - 16;
    // Sum of the window, newest run first; T-states before the history are 0.
    float sum = 0;
    int left = BEEPER_WINDOW;
    // The last run taken is cut to fit: after runs of 80 T-states, the window is the newest 80 and
    // 48 of the run before.
    for (int i = 0, r = b->run_head; i < BEEPER_RUNS && left > 0; i++, r = (r + BEEPER_RUNS - 1) % BEEPER_RUNS) {
        int n = b->run_length[r] < left ? b->run_length[r] : left;
        sum += b->run_value[r] * (float)n;
        left -= n;
    }
    b->sample = sum / (float)BEEPER_WINDOW;
    b->level = beeper_levels[(ear & 1) * 2 + (mic_tape & 1)];
    b->state = (ear | mic_tape) & 1;
    // The run's value is fixed here, so state and level must be set first.
    beeper_new_run(b);
}

int beeper_step(beeper_state *b, int ear, int mic_tape)
{
    if (beeper_until_sample(b) > 1) {
        beeper_skip(b, 1);
        return 0;
    }
    beeper_sample(b, ear, mic_tape);
    return 1;
}
