// Threads, signal flags and work queues, built with ThreadSanitizer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include "host/log.h"
#include "host/thread.h"
#include "host/timing.h"

namespace {

// Runs queues, signal flags, mutexes, atomics, thread-local slots and log hooks from several
// threads, so ThreadSanitizer can watch the shared accesses while the tests check the results.
// Queue items are integers cast to pointers and never dereferenced; they start at 1 because an
// empty or timed-out queue_recv gives null. A worker gets one user pointer, mostly to a local of
// its test, and answers through that object or its exit code. The main thread reads those answers
// only after a wait or join, so they need no lock.
void *as_value(intptr_t v) { return (void *)v; }

struct Pipe {
    work_queue queue;
    void *slots[144];
    int count = 1000000;
    int out_of_order = 0;
};

int producer(void *user)
{
    Pipe *p = (Pipe *)user;
    for (intptr_t i = 1; i <= p->count; i++) {
        if (!queue_send(&p->queue, as_value(i), -1)) return 1;
    }
    return 0;
}

int consumer(void *user)
{
    Pipe *p = (Pipe *)user;
    for (intptr_t i = 1; i <= p->count; i++) {
        void *v = queue_recv(&p->queue, -1);
        // A repeated value shifts all that follow: with 5 delivered twice, the sixth receive sees
        // 5, and each later one counts as well.
        if (v != as_value(i)) p->out_of_order++;
    }
    return 0;
}

TEST(WorkQueue, AMillionValuesArriveInOrder)
{
    Pipe p;
    // A million values through 144 slots wrap the ring about 6944 times.
    queue_init(&p.queue, 144, p.slots, 0);
    thread_handle *c = thread_start(consumer, &p, "consumer", 0);
    thread_handle *s = thread_start(producer, &p, "producer", -1);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(thread_wait(s), 0);
    // The producer's end does not mean an empty queue, as up to 144 values may still be waiting;
    // the count is checked only after this join.
    thread_join(c);
    thread_close(s);
    EXPECT_EQ(p.out_of_order, 0);
    EXPECT_EQ(queue_count(&p.queue), 0);
    queue_destroy(&p.queue);
}

TEST(WorkQueue, ZeroTimeoutNeverWaits)
{
    void *slots[2];
    work_queue q;
    queue_init(&q, 2, slots, 0);
    EXPECT_EQ(queue_recv(&q, 0), nullptr);
    EXPECT_EQ(queue_send(&q, as_value(1), 0), 1);
    EXPECT_EQ(queue_send(&q, as_value(2), 0), 1);
    EXPECT_EQ(queue_send(&q, as_value(3), 0), 0);  // full
    EXPECT_EQ(queue_count(&q), 2);
    EXPECT_EQ(queue_send(&q, as_value(3), 20), 0);  // stays full for the timeout
    EXPECT_EQ(queue_recv(&q, 0), as_value(1));
    EXPECT_EQ(queue_recv(&q, 0), as_value(2));
    EXPECT_EQ(queue_recv(&q, 10), nullptr);
    queue_destroy(&q);
}

TEST(WorkQueue, InitialValuesAreClippedToCapacity)
{
    void *slots[3] = {as_value(7), as_value(8), as_value(9)};
    work_queue q;
    // Asks for 5 initial values with 3 slots: the count becomes 3, and the array's contents come
    // out first to last.
    queue_init(&q, 3, slots, 5);
    EXPECT_EQ(queue_count(&q), 3);
    EXPECT_EQ(queue_send(&q, as_value(1), 0), 0);
    EXPECT_EQ(queue_recv(&q, 0), as_value(7));
    EXPECT_EQ(queue_send(&q, as_value(10), 0), 1);  // wraps into the first slot
    EXPECT_EQ(queue_recv(&q, 0), as_value(8));
    EXPECT_EQ(queue_recv(&q, 0), as_value(9));
    EXPECT_EQ(queue_recv(&q, 0), as_value(10));
    queue_destroy(&q);
}

struct Blocked {
    work_queue queue;
    // One slot, so a single value makes the queue full and the next send has to block.
    void *slots[1];
    void *got = nullptr;
};

int blocked_recv(void *user)
{
    Blocked *b = (Blocked *)user;
    b->got = queue_recv(&b->queue, -1);
    return 0;
}

int blocked_send(void *user)
{
    Blocked *b = (Blocked *)user;
    return queue_send(&b->queue, as_value(2), -1);
}

TEST(WorkQueue, BlockedSidesWake)
{
    Blocked b;
    queue_init(&b.queue, 1, b.slots, 0);
    thread_handle *t = thread_start(blocked_recv, &b, "recv", 0);
    time_sleep(0.02);  // let it block on the empty queue
    ASSERT_EQ(queue_send(&b.queue, as_value(5), -1), 1);
    thread_join(t);
    EXPECT_EQ(b.got, as_value(5));

    ASSERT_EQ(queue_send(&b.queue, as_value(1), 0), 1);  // now full
    t = thread_start(blocked_send, &b, "send", 0);
    // The sleep only makes blocking likely. A sender that starts late finds the slot free and
    // still returns 1, so the checks hold either way.
    time_sleep(0.02);
    EXPECT_EQ(queue_recv(&b.queue, -1), as_value(1));
    EXPECT_EQ(thread_wait(t), 1);  // the sender got through
    thread_close(t);
    EXPECT_EQ(queue_recv(&b.queue, 0), as_value(2));
    queue_destroy(&b.queue);
}

TEST(SignalFlag, AutoResetAndRemembered)
{
    signal_flag f;
    signal_init(&f);
    EXPECT_EQ(signal_wait(&f, 0), 0);
    signal_raise(&f);
    signal_raise(&f);  // several raises count as one
    EXPECT_EQ(signal_wait(&f, 0), 1);
    EXPECT_EQ(signal_wait(&f, 0), 0);
    int64_t t0 = time_ns();
    EXPECT_EQ(signal_wait(&f, 30), 0);
    // Timeouts are in milliseconds and time_ns in nanoseconds; 1 ms of slack is allowed on the 30
    // ms wait.
    EXPECT_GE(time_ns() - t0, 29000000);
    signal_destroy(&f);
}

int exits_early(void *user)
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    *(bool *)user = strcmp(name, "worker_fn_long_") == 0;  // cut to 15 bytes
    // Ends the thread from inside the function, so 42 reaches thread_wait without a return
    // statement.
    thread_exit(42);
}

TEST(Threads, ExitCodesNamesAndHandles)
{
    bool named = false;
    thread_handle *t = thread_start(exits_early, &named, "worker_fn_long_name", 64 * 1024);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(thread_wait(t), 42);
    EXPECT_EQ(thread_wait(t), 42);  // the handle stays open
    EXPECT_TRUE(named);
    EXPECT_EQ(thread_close(t), 1);
    EXPECT_EQ(thread_start(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_NE(thread_id(), 0u);
}

struct Shared {
    mutex m;
    int counter = 0;
    int atomic_counter = 0;
};

int bump(void *user)
{
    Shared *s = (Shared *)user;
    for (int i = 0; i < 10000; i++) {
        mutex_lock(&s->m);
        s->counter++;
        mutex_unlock(&s->m);
        // Outside the mutex on purpose: only the atomic operation protects this counter, and a
        // lost update would leave it below 20000.
        atomic32_inc(&s->atomic_counter);
    }
    return 0;
}

TEST(Threads, MutexAndAtomics)
{
    Shared s;
    mutex_init(&s.m);
    thread_handle *a = thread_start(bump, &s, nullptr, 0);
    thread_handle *b = thread_start(bump, &s, nullptr, 0);
    thread_join(a);
    thread_join(b);
    EXPECT_EQ(s.counter, 20000);
    EXPECT_EQ(s.atomic_counter, 20000);
    mutex_destroy(&s.m);
    int v = 5;
    // The old value comes back whether or not the swap happened; it succeeded only if that equals
    // the expected value, here 4 against 5, so v stays 5.
    EXPECT_EQ(atomic32_cas(&v, 4, 9), 5);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(atomic32_cas(&v, 5, 9), 5);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(atomic32_exchange(&v, 1), 9);
    EXPECT_EQ(atomic32_sub(&v, 3), 1);
    EXPECT_EQ(v, -2);
}

int tls_check(void *user)
{
    int slot = *(int *)user;
    // Exit codes 1 and 2 tell which check failed.
    if (tls_get(slot) != nullptr) return 1;  // a new thread starts empty
    int here;
    tls_set(slot, &here);
    return tls_get(slot) == &here ? 0 : 2;
}

TEST(Threads, ThreadLocalSlots)
{
    int slot = tls_alloc();
    ASSERT_NE(slot, 0);
    int mine;
    tls_set(slot, &mine);
    thread_handle *t = thread_start(tls_check, &slot, nullptr, 0);
    EXPECT_EQ(thread_wait(t), 0);
    thread_close(t);
    // The worker stored its own pointer in the same slot, which must not disturb this thread's.
    EXPECT_EQ(tls_get(slot), &mine);
    tls_free(slot);
}

int log_a_lot(void *user)
{
    for (int i = 0; i < 20000; i++) log_printf("%s", "");
    return 0;
}

TEST(LogHooks, WorkersLogWhileTheMainThreadSwitches)
{
    thread_handle *t = thread_start(log_a_lot, nullptr, nullptr, 0);
    // Swaps the printf hook between a function and null while the worker logs; nothing is
    // asserted, as the race detector does the judging.
    for (int i = 0; i < 2000; i++) log_set_hooks(log_puts_off, i % 2 ? log_printf_off : nullptr);
    thread_join(t);
    // The last pass, i = 1999, leaves both hooks installed, so they are cleared for whatever runs
    // next.
    log_set_hooks(nullptr, nullptr);
}

}  // namespace
