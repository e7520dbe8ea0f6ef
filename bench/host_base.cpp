// Host base figures: ring formatting, CRC-32, transliteration, the work queue
// and the pacing sleep's accuracy and spin share.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/text.h"
#include "host/thread.h"
#include "host/timing.h"

// Runs five timings in turn, each reading its start into t0. The queue test needs a second thread,
// which takes exactly as many values as main sends, so the join can return. The sleep test
// installs its own clock and wait as hooks; the wait adds its time to timer_seconds, from which
// the spin share is worked out.
static double seconds_since(int64_t t0) { return (double)(time_ns() - t0) * 1e-9; }

static int bench_consumer(void *user)
{
    work_queue *q = (work_queue *)user;
    for (int i = 0; i < 1000000; i++) queue_recv(q, -1);
    return 0;
}

// A wait that records how long the timer part of the sleep took in total.
static double timer_seconds;
static void counted_wait(double seconds)
{
    int64_t t0 = time_ns();
    struct timespec ts = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    // An interrupted sleep leaves the time still to go in ts, so the loop resumes with the
    // remainder, not the full wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts)) {
    }
    timer_seconds += seconds_since(t0);
}
static int64_t real_clock(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int main(void)
{
    const int n = 2000000;
    int64_t t0 = time_ns();
    for (int i = 0; i < n; i++) tmp_format("frame %d of %s", i, "game.tap");
    printf("tmp_format: %.1f ns per call (steady state, no allocation)\n", seconds_since(t0) * 1e9 / n);

    size_t size = 64 << 20;
    uint8_t *data = (uint8_t *)malloc(size);
    for (size_t i = 0; i < size; i++) data[i] = (uint8_t)(i * 7);
    t0 = time_ns();
    uint32_t crc = crc32_update(0, data, size);
    printf("crc32_update: %.0f MB/s (crc %08x)\n", (double)size / 1e6 / seconds_since(t0), crc);
    free(data);

    // The literal is split before e and d because a hex escape swallows every hex digit after it.
    const char *title = "Die Stra\xC3\x9F" "e der \xC3\x84rger, \xC5\x81\xC3\xB3" "d\xC5\xBA edition";
    t0 = time_ns();
    for (int i = 0; i < 1000000; i++) text_to_ascii(title);
    // Over a million calls, seconds * 1e9 / 1e6 is seconds * 1e3: 0.25 s prints as 250 ns.
    printf("text_to_ascii: %.1f ns per %zu-byte title\n", seconds_since(t0) * 1e3, strlen(title));

    void *slots[144];
    work_queue q;
    queue_init(&q, 144, slots, 0);
    thread_handle *c = thread_start(bench_consumer, &q, "bench_consumer", 0);
    t0 = time_ns();
    for (intptr_t i = 1; i <= 1000000; i++) queue_send(&q, (void *)i, -1);
    thread_join(c);
    printf("work_queue: %.1f ns per value between two threads\n", seconds_since(t0) * 1e3);
    queue_destroy(&q);

    // Pacing: 100 sleeps of 15 ms, as the main loop asks between frames.
    time_sleep_set_hooks(real_clock, counted_wait);
    double worst = 0, total = 0;
    for (int i = 0; i < 100; i++) {
        t0 = time_ns();
        time_sleep(0.015);
        double late = seconds_since(t0) - 0.015;
        total += late;
        if (late > worst) worst = late;
    }
    time_sleep_set_hooks(NULL, NULL);
    // The 100 sleeps ask for 1.5 s in all; what the timer did not cover counts as spinning, so 1.2
    // s in the timer prints 20%.
    printf("time_sleep 15 ms: mean late %.1f us, worst %.1f us, spinning %.1f%% of the time, estimate %.2f ms\n",
           total / 100 * 1e6, worst * 1e6, 100.0 * (1.5 - timer_seconds) / 1.5,
           time_sleep_get_stats().estimate * 1e3);
    return 0;
}
