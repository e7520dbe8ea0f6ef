// Monotonic clock and precise sleep.
#include "host/timing.h"

#include <errno.h>
#include <math.h>
#include <time.h>

static int64_t time_monotonic_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static thread_local int64_t time_epoch;
static thread_local int time_started;

int64_t time_ns(void)
{
    int64_t now = time_monotonic_ns();
    if (!time_started) {
        time_started = 1;
        time_epoch = now;
    }
    return now - time_epoch;
}

static void time_timer_wait(double seconds)
{
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    if (ts.tv_nsec >= 1000000000) ts.tv_nsec = 999999999;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

static const time_sleep_stats time_stats_start = {0.005, 0.005, 1, 0.0};
static time_sleep_stats time_stats = time_stats_start;
static time_clock_fn time_clock = time_monotonic_ns;
static time_wait_fn time_wait = time_timer_wait;

time_sleep_stats time_sleep_get_stats(void) { return time_stats; }
void time_sleep_reset(void) { time_stats = time_stats_start; }

void time_sleep_set_hooks(time_clock_fn clock, time_wait_fn wait)
{
    time_clock = clock ? clock : time_monotonic_ns;
    time_wait = wait ? wait : time_timer_wait;
}

void time_sleep(double seconds)
{
    double r = seconds;
    time_sleep_stats *s = &time_stats;
    double w = r - s->estimate;
    while (w > 1e-7) {
        int64_t t0 = time_clock();
        time_wait(w);
        double o = (double)(time_clock() - t0) * 1e-9;
        // Welford update of the overshoot. A sample is clamped: one long
        // stall (a suspended machine, a swapped-out process) must not push
        // the estimate above every later request, where no sample is taken
        // any more and each sleep would be a spin for good.
        double delta = o - w;
        if (delta < 0) delta = 0;
        if (delta > TIME_SLEEP_SAMPLE_MAX) delta = TIME_SLEEP_SAMPLE_MAX;
        int64_t n = s->count;
        s->count = n + 1;
        double mean = s->mean + (delta - s->mean) / (double)(n + 1);
        s->m2 += (delta - s->mean) * (delta - mean);
        s->mean = mean;
        double deviation = sqrt(s->m2 / (double)n);
        r -= o;
        s->estimate = s->mean + deviation;
        w = r - s->estimate;
    }
    int64_t start = time_clock();
    double remaining_ns = r * 1e9;
    while ((double)(time_clock() - start) < remaining_ns) {
    }
}

void time_sleep_ns(int64_t nanoseconds)
{
    time_sleep((double)(nanoseconds / 1000000) / 1000.0);
}
