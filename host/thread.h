// Threads, mutexes, atomics, thread-local slots, the auto-reset signal flag
// and the single-producer single-consumer work queue.
#pragma once
#include <pthread.h>
#include <stdint.h>

// --- threads --------------------------------------------------------------

typedef struct thread_handle thread_handle;
typedef int (*thread_fn)(void *user);

// Starts routine(user) on a new thread named `name` (NULL: unnamed; names
// are cut to 15 bytes) with the given stack size (0 or less: default).
// The handle, or NULL when the thread could not be started.
thread_handle *thread_start(thread_fn routine, void *user, const char *name, int stack_size);
// Waits for the end and closes the handle.
void thread_join(thread_handle *thread);
// Waits for the end; the routine's result (or thread_exit's code). The handle
// stays open; waiting again returns the same code.
int thread_wait(thread_handle *thread);
// Closes the handle; a thread still running goes on by itself. 1 on success.
int thread_close(thread_handle *thread);

uint64_t thread_id(void);           // the calling thread's system id
void thread_yield(void);
[[noreturn]] void thread_exit(int code);
int thread_raise_priority(void);    // 1 when the system allowed it

// --- mutex ----------------------------------------------------------------

typedef struct mutex { pthread_mutex_t m; } mutex;
void mutex_init(mutex *m);          // spins briefly before sleeping
void mutex_lock(mutex *m);
void mutex_unlock(mutex *m);
void mutex_destroy(mutex *m);

// --- atomics (sequentially consistent) ------------------------------------

static inline int atomic32_load(const int *p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
static inline void atomic32_store(int *p, int v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
static inline int atomic32_exchange(int *p, int v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
// Stores v when *p equals expected; the old value either way.
static inline int atomic32_cas(int *p, int expected, int v)
{
    __atomic_compare_exchange_n(p, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
// Add or subtract; the old value.
static inline int atomic32_add(int *p, int n) { return __atomic_fetch_add(p, n, __ATOMIC_SEQ_CST); }
static inline int atomic32_sub(int *p, int n) { return __atomic_fetch_sub(p, n, __ATOMIC_SEQ_CST); }
static inline int atomic32_inc(int *p) { return atomic32_add(p, 1); }
static inline int atomic32_dec(int *p) { return atomic32_sub(p, 1); }

static inline void *atomic_ptr_load(void *const *p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
static inline void atomic_ptr_store(void **p, void *v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
static inline void *atomic_ptr_exchange(void **p, void *v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
static inline void *atomic_ptr_cas(void **p, void *expected, void *v)
{
    __atomic_compare_exchange_n(p, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

// --- thread-local slots ---------------------------------------------------

// A slot number, 0 when none is left.
int tls_alloc(void);
void tls_free(int slot);
void tls_set(int slot, void *value);
void *tls_get(int slot);

// --- signal flag ----------------------------------------------------------

// Auto-reset: a raise with no waiter is kept for the next wait; several
// raises before one wait count as one.
typedef struct signal_flag {
    pthread_mutex_t lock;
    pthread_cond_t condition;
    int value;
} signal_flag;

void signal_init(signal_flag *flag);
void signal_destroy(signal_flag *flag);
void signal_raise(signal_flag *flag);
// 1 when raised, 0 on timeout (ms; negative: no limit); the value is 0 after.
int signal_wait(signal_flag *flag, int timeout_ms);

// --- work queue -----------------------------------------------------------

// Bounded queue of pointers between one producer thread and one consumer
// thread, over the caller's array; blocks only when full or empty.
typedef struct work_queue {
    signal_flag data_ready;   // raised when a value arrives in an empty queue
    signal_flag space_open;   // raised when a value leaves a full queue
    int count;                // atomic: values in the queue
    int read_index;           // next slot to take (consumer only), 0..capacity-1
    int write_index;          // next slot to fill (producer only), 0..capacity-1
    void **values;
    int capacity;
} work_queue;

// `initial` values already in the array count as queued (clipped to capacity).
void queue_init(work_queue *queue, int capacity, void **values, int initial);
void queue_destroy(work_queue *queue);
// 1 when queued, 0 when it stayed full for the timeout (ms; negative: no
// limit; 0: do not wait).
int queue_send(work_queue *queue, void *value, int timeout_ms);
// The oldest value, NULL when it stayed empty for the timeout.
void *queue_recv(work_queue *queue, int timeout_ms);
int queue_count(work_queue *queue);
