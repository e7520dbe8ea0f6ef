// The monotonic clock and the precise sleep used for frame pacing.
#pragma once
#include <stdint.h>

// Nanoseconds since the calling thread's first call (the first returns ~0).
// Values of different threads are not comparable.
int64_t time_ns(void);

// Returns after the given time: sleeps on the timer for as long as the learned
// wake-up lateness allows, then spins. Main thread only (the statistics are
// process-wide and unlocked).
void time_sleep(double seconds);
// time_sleep of the count cut to whole milliseconds.
void time_sleep_ns(int64_t nanoseconds);

// The wake-up statistics (seconds). Each overshoot sample is clamped to
// 0..TIME_SLEEP_SAMPLE_MAX so one long stall cannot turn every later sleep
// into a spin.
typedef struct time_sleep_stats {
    double estimate;  // kept back from each timer wait: mean + deviation
    double mean;      // running mean of the overshoot
    int64_t count;    // samples, the start value counting as one
    double m2;        // running sum of squared deviations
} time_sleep_stats;

#define TIME_SLEEP_SAMPLE_MAX 0.020

time_sleep_stats time_sleep_get_stats(void);
// Back to the start values (estimate 5 ms).
void time_sleep_reset(void);

// Test seam: replaces the clock read by time_sleep (nanoseconds, any epoch)
// and the timer wait (seconds). NULL for either restores the real one.
typedef int64_t (*time_clock_fn)(void);
typedef void (*time_wait_fn)(double seconds);
void time_sleep_set_hooks(time_clock_fn clock, time_wait_fn wait);
