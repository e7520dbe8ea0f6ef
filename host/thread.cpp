// Threads, locks, thread-local slots, signal flags and work queues over pthreads.
#include "host/thread.h"

#include <errno.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// --- threads --------------------------------------------------------------

struct thread_handle {
    pthread_t thread;
    int finished;  // joined: code holds the result
    int code;
};

// What the new thread needs; it frees this before running the routine, so
// the handle may be closed at once without the thread touching it.
typedef struct thread_start_block {
    thread_fn routine;
    void *user;
    char name[16];
} thread_start_block;

// Runs first on the new thread. The routine's int result travels through pthread's pointer-sized
// return value and thread_wait narrows it back, so a negative code such as -5 survives the trip.
static void *thread_trampoline(void *arg)
{
    // The copy on this thread's stack keeps the routine, argument and name usable after the block
    // is freed.
    thread_start_block block = *(thread_start_block *)arg;
    free(arg);
    if (block.name[0]) pthread_setname_np(pthread_self(), block.name);
    int code = block.routine(block.user);
    return (void *)(intptr_t)code;
}

thread_handle *thread_start(thread_fn routine, void *user, const char *name, int stack_size)
{
    if (!routine) return NULL;
    thread_handle *t = (thread_handle *)calloc(1, sizeof *t);
    thread_start_block *block = (thread_start_block *)calloc(1, sizeof *block);
    // Both allocations are checked together; free accepts NULL, so whichever one succeeded is
    // released.
    if (!t || !block) {
        free(t);
        free(block);
        return NULL;
    }
    block->routine = routine;
    block->user = user;
    // calloc zeroed the block and at most 15 of its 16 name bytes are written, so the name stays
    // terminated; an empty name makes the trampoline skip naming.
    if (name) {
        // The system keeps 15 bytes of a thread's name.
        strncpy(block->name, name, sizeof block->name - 1);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_size > 0) {
        size_t size = (size_t)stack_size;
        // pthread_attr_setstacksize rejects sizes below the minimum, so small requests are raised
        // to it.
        if (size < (size_t)PTHREAD_STACK_MIN) size = (size_t)PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, size);
    }
    int err = pthread_create(&t->thread, &attr, thread_trampoline, block);
    pthread_attr_destroy(&attr);
    if (err) {
        // The trampoline never ran, so the block still belongs to this function. After a
        // successful create it belongs to the new thread and must not be touched here.
        free(block);
        free(t);
        return NULL;
    }
    return t;
}

int thread_wait(thread_handle *t)
{
    if (!t) return 0;
    // A pthread may be joined only once; the flag makes later waits return the stored code.
    if (!t->finished) {
        void *result = NULL;
        if (pthread_join(t->thread, &result) == 0) {
            t->finished = 1;
            t->code = result == PTHREAD_CANCELED ? -1 : (int)(intptr_t)result;
        }
    }
    return t->code;
}

int thread_close(thread_handle *t)
{
    if (!t) return 0;
    // A joined thread has already given up its resources and must not be detached; one not joined
    // releases them itself when it ends.
    if (!t->finished) pthread_detach(t->thread);
    free(t);
    return 1;
}

void thread_join(thread_handle *t)
{
    thread_wait(t);
    thread_close(t);
}

uint64_t thread_id(void) { return (uint64_t)syscall(SYS_gettid); }
void thread_yield(void) { sched_yield(); }
// Encodes the code as the trampoline does, so thread_wait decodes both alike.
void thread_exit(int code) { pthread_exit((void *)(intptr_t)code); }

int thread_raise_priority(void)
{
    // The best nice value the process may take (unprivileged: none better).
    return setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -20) == 0;
}

// --- mutex ----------------------------------------------------------------

// glibc's adaptive mutex spins a little before it sleeps.
static void thread_mutex_setup(pthread_mutex_t *m)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

void mutex_init(mutex *m) { thread_mutex_setup(&m->m); }

void mutex_lock(mutex *m) { pthread_mutex_lock(&m->m); }
void mutex_unlock(mutex *m) { pthread_mutex_unlock(&m->m); }
void mutex_destroy(mutex *m) { pthread_mutex_destroy(&m->m); }

// --- thread-local slots ---------------------------------------------------

// Slot numbers are the key plus one, so 0 can mean "none".
int tls_alloc(void)
{
    pthread_key_t key;
    // No destructor is registered, so a value still in the slot when a thread ends is not released
    // by the slot.
    if (pthread_key_create(&key, NULL) != 0) return 0;
    return (int)key + 1;
}

void tls_free(int slot)
{
    if (slot > 0) pthread_key_delete((pthread_key_t)(slot - 1));
}

void tls_set(int slot, void *value)
{
    if (slot > 0) pthread_setspecific((pthread_key_t)(slot - 1), value);
}

void *tls_get(int slot) { return slot > 0 ? pthread_getspecific((pthread_key_t)(slot - 1)) : NULL; }

// --- signal flag ----------------------------------------------------------

void signal_init(signal_flag *flag)
{
    thread_mutex_setup(&flag->lock);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    // signal_wait computes its deadline on this same clock. The default, the wall clock, would not
    // match it and could jump when the time is set.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&flag->condition, &ca);
    pthread_condattr_destroy(&ca);
    flag->value = 0;
}

void signal_destroy(signal_flag *flag)
{
    pthread_cond_destroy(&flag->condition);
    pthread_mutex_destroy(&flag->lock);
}

void signal_raise(signal_flag *flag)
{
    pthread_mutex_lock(&flag->lock);
    // Set under the lock, so a waiter cannot miss the raise between testing the value and going to
    // sleep.
    flag->value = 1;
    pthread_mutex_unlock(&flag->lock);
    pthread_cond_signal(&flag->condition);
}

int signal_wait(signal_flag *flag, int timeout_ms)
{
    // One deadline for the whole wait, so spurious wake-ups do not extend it.
    struct timespec deadline;
    if (timeout_ms >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000;
        // tv_nsec must stay below one second. Waiting 1500 ms from 10 s 700,000,000 ns gives 11 s
        // 1,200,000,000 ns, carried to 12 s 200,000,000 ns.
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000;
        }
    }
    pthread_mutex_lock(&flag->lock);
    while (!flag->value) {
        if (timeout_ms < 0) {
            pthread_cond_wait(&flag->condition, &flag->lock);
        } else if (timeout_ms == 0 ||
                   pthread_cond_timedwait(&flag->condition, &flag->lock, &deadline) == ETIMEDOUT) {
            // A raise can land between the timeout and retaking the lock; it then counts as
            // success.
            if (flag->value) break;
            pthread_mutex_unlock(&flag->lock);
            return 0;
        }
    }
    // Cleared while still holding the lock, so one raise releases only one wait.
    flag->value = 0;
    pthread_mutex_unlock(&flag->lock);
    return 1;
}

// --- work queue -----------------------------------------------------------

void queue_init(work_queue *queue, int capacity, void **values, int initial)
{
    signal_init(&queue->data_ready);
    signal_init(&queue->space_open);
    if (capacity < 0) capacity = 0;
    if (initial < 0) initial = 0;
    if (initial > capacity) initial = capacity;
    queue->values = values;
    queue->capacity = capacity;
    queue->read_index = 0;
    // With capacity 4, 3 initial values give index 3, while 4 wrap to 0. Full and empty queues
    // both have equal indexes, so count tells them apart.
    queue->write_index = capacity ? initial % capacity : 0;
    atomic32_store(&queue->count, initial);
}

void queue_destroy(work_queue *queue)
{
    signal_destroy(&queue->data_ready);
    signal_destroy(&queue->space_open);
}

int queue_send(work_queue *queue, void *value, int timeout_ms)
{
    // Without this check, a zero capacity would always look full and an unlimited wait would never
    // end.
    if (queue->capacity <= 0) return 0;
    // The flag may be left over from an earlier raise that nobody waited for, so the count is
    // tested again after each wake-up.
    while (atomic32_load(&queue->count) >= queue->capacity) {
        if (timeout_ms == 0 || !signal_wait(&queue->space_open, timeout_ms)) return 0;
    }
    // The indexes stay within the capacity, so they never overflow.
    int slot = queue->write_index;
    queue->write_index = slot + 1 == queue->capacity ? 0 : slot + 1;
    // The value must be stored before the count rises, because the count is what tells the
    // consumer the slot is ready.
    atomic_ptr_store(&queue->values[slot], value);
    // atomic32_inc returns the old count; 0 means the queue was empty, the only state in which the
    // consumer waits.
    if (atomic32_inc(&queue->count) == 0) signal_raise(&queue->data_ready);
    return 1;
}

// A queued NULL looks the same to the caller as a timeout.
void *queue_recv(work_queue *queue, int timeout_ms)
{
    if (queue->capacity <= 0) return NULL;
    while (atomic32_load(&queue->count) == 0) {
        if (timeout_ms == 0 || !signal_wait(&queue->data_ready, timeout_ms)) return NULL;
    }
    int slot = queue->read_index;
    queue->read_index = slot + 1 == queue->capacity ? 0 : slot + 1;
    // Read before the count drops; in a full queue the producer's next slot is this one, and the
    // drop lets it overwrite the value.
    void *value = atomic_ptr_load(&queue->values[slot]);
    if (atomic32_dec(&queue->count) == queue->capacity) signal_raise(&queue->space_open);
    return value;
}

// A snapshot: the other thread may change the count right after it is read.
int queue_count(work_queue *queue) { return atomic32_load(&queue->count); }
