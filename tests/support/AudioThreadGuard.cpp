// The audio-thread guard: a per-thread flag and counters, fed by
//  - the C allocator: replaced here in a plain build (glibc's own functions
//    under their __libc_ names do the work); under AddressSanitizer and
//    ThreadSanitizer, which own the allocator, through their allocator hooks;
//  - operator new and delete: through the allocator in every build;
//  - the pthread mutex, read-write lock, condition-variable and semaphore
//    functions: this program defines them, counts, and forwards to the next
//    definition in the search order (the sanitizer's interceptor, else glibc).
// Nothing here allocates or locks: the counters are plain thread-locals with
// constant initialisers and the forwarding addresses are resolved once.

#include "AudioThreadGuard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DRAVOLUNE_GUARD_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DRAVOLUNE_GUARD_SANITIZER_HEAP 1
#endif
#endif

#ifndef DRAVOLUNE_GUARD_SANITIZER_HEAP
#define DRAVOLUNE_GUARD_SANITIZER_HEAP 0
#endif

#if defined(__SANITIZE_THREAD__)
// Marks the counting and forwarding functions so that ThreadSanitizer adds no instrumentation to
// them. In other builds the macro expands to nothing.
#define DRAVOLUNE_GUARD_UNINSTRUMENTED __attribute__ ((no_sanitize_thread))
#else
#define DRAVOLUNE_GUARD_UNINSTRUMENTED
#endif

#if DRAVOLUNE_GUARD_SANITIZER_HEAP
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships the runtime's function without its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));
#endif
#endif

namespace
{
    // Chooses which of the five AudioThreadCounts fields one call adds to. countOnGuardedThread
    // maps each kind to exactly one field.
    enum class GuardKind
    {
        heap,
        lock,
        // tryLock covers calls that never block: mutex and rwlock try-locks, and sem_trywait.
        tryLock,
        // wait covers condition-variable and semaphore waits. wake covers condition signals and
        // broadcasts and sem_post.
        wait,
        wake
    };

    // Initial-exec thread-locals of the program itself: reading them never
    // allocates, so the allocator and the lock functions below may.
    __attribute__ ((tls_model ("initial-exec"))) thread_local bool guarding = false;
    // The running totals for this thread, which are never reset. Each guard keeps its own start
    // snapshot and reports only the difference.
    __attribute__ ((tls_model ("initial-exec"))) thread_local testing_support::AudioThreadCounts counted{};

    // Counts only while a ScopedAudioThreadGuard on this thread has set guarding. On any other
    // thread, or outside a guard, the call costs one thread-local read.
    DRAVOLUNE_GUARD_UNINSTRUMENTED inline void countOnGuardedThread (GuardKind kind) noexcept
    {
        if (!guarding)
            return;

        switch (kind)
        {
            case GuardKind::heap:
                ++counted.heap;
                break;
            case GuardKind::lock:
                ++counted.locks;
                break;
            case GuardKind::tryLock:
                ++counted.tryLocks;
                break;
            case GuardKind::wait:
                ++counted.waits;
                break;
            case GuardKind::wake:
                ++counted.wakes;
                break;
        }
    }

    /** The definition this program's own one hides: the sanitizer's
        interceptor when there is one, else glibc's. The condition-variable
        functions are asked for by the version current glibc gives them (an
        unversioned look-up may find the old ABI's). */
    void* findNextDefinition (const char* name, const char* version) noexcept
    {
        // With a version, dlvsym asks for that exact symbol version. With none, or when the
        // versioned look-up finds nothing, the plain dlsym below decides.
        void* found = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : nullptr;

        if (found == nullptr)
            found = dlsym (RTLD_NEXT, name);

        // With no next definition the wrapper has nothing to forward to, so the program stops
        // rather than call through a null address.
        if (found == nullptr)
            std::abort();

        return found;
    }

    // Holds one lazily resolved forwarding address per wrapped function, together with the symbol
    // name and optional version used to find it.
    template <typename Function>
    struct NextDefinition
    {
        const char* name;
        const char* version;
        // Stays null until the first call resolves it. It is atomic so that threads racing on that
        // first call read either null or a whole address.
        std::atomic<Function*> address{nullptr};

        DRAVOLUNE_GUARD_UNINSTRUMENTED Function* get() noexcept
        {
            auto* f = address.load (std::memory_order_acquire);

            // Two threads may both read null and both look the symbol up. Both get the same next
            // definition, so the second store repeats the first.
            if (f == nullptr)
            {
                f = reinterpret_cast<Function*> (findNextDefinition (name, version));
                address.store (f, std::memory_order_release);
            }

            return f;
        }
    };

#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's interceptors carry no version: asking for one would
    // pass them by, and the sanitizer would never see a wait release its mutex.
    constexpr const char* condVersion = nullptr;
#else
    constexpr const char* condVersion = "GLIBC_2.3.2";
#endif

    // Each wrapper below forwards through one of these. The look-up happens at that wrapper's
    // first call, not during static initialisation.
    NextDefinition<int (pthread_mutex_t*)> nextMutexLock{"pthread_mutex_lock", nullptr};
    NextDefinition<int (pthread_mutex_t*)> nextMutexTryLock{"pthread_mutex_trylock", nullptr};
    NextDefinition<int (pthread_mutex_t*, const timespec*)> nextMutexTimedLock{"pthread_mutex_timedlock", nullptr};
    NextDefinition<int (pthread_mutex_t*, clockid_t, const timespec*)> nextMutexClockLock{"pthread_mutex_clocklock", nullptr};
    NextDefinition<int (pthread_rwlock_t*)> nextReadLock{"pthread_rwlock_rdlock", nullptr};
    NextDefinition<int (pthread_rwlock_t*)> nextWriteLock{"pthread_rwlock_wrlock", nullptr};
    NextDefinition<int (pthread_rwlock_t*)> nextTryReadLock{"pthread_rwlock_tryrdlock", nullptr};
    NextDefinition<int (pthread_rwlock_t*)> nextTryWriteLock{"pthread_rwlock_trywrlock", nullptr};
    // Only wait, timed wait, signal and broadcast carry condVersion. pthread_cond_clockwait is
    // always looked up unversioned.
    NextDefinition<int (pthread_cond_t*, pthread_mutex_t*)> nextCondWait{"pthread_cond_wait", condVersion};
    NextDefinition<int (pthread_cond_t*, pthread_mutex_t*, const timespec*)> nextCondTimedWait{"pthread_cond_timedwait", condVersion};
    NextDefinition<int (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> nextCondClockWait{"pthread_cond_clockwait", nullptr};
    NextDefinition<int (pthread_cond_t*)> nextCondSignal{"pthread_cond_signal", condVersion};
    NextDefinition<int (pthread_cond_t*)> nextCondBroadcast{"pthread_cond_broadcast", condVersion};
    NextDefinition<int (sem_t*)> nextSemWait{"sem_wait", nullptr};
    NextDefinition<int (sem_t*)> nextSemTryWait{"sem_trywait", nullptr};
    NextDefinition<int (sem_t*, const timespec*)> nextSemTimedWait{"sem_timedwait", nullptr};
    NextDefinition<int (sem_t*, clockid_t, const timespec*)> nextSemClockWait{"sem_clockwait", nullptr};
    NextDefinition<int (sem_t*)> nextSemPost{"sem_post", nullptr};
} // namespace

//==============================================================================
// The lock, wait and wake functions.
extern "C"
{
    // Counts before forwarding, so a lock that blocks or fails is counted just the same as one
    // that succeeds at once.
    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_mutex_lock (pthread_mutex_t* m)
    {
        countOnGuardedThread (GuardKind::lock);
        return nextMutexLock.get() (m);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        countOnGuardedThread (GuardKind::tryLock);
        return nextMutexTryLock.get() (m);
    }

    // Timed and clock-based locks can block like a plain lock, so they count as locks, not as
    // try-locks.
    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
    {
        countOnGuardedThread (GuardKind::lock);
        return nextMutexTimedLock.get() (m, t);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t)
    {
        countOnGuardedThread (GuardKind::lock);
        return nextMutexClockLock.get() (m, c, t);
    }

    // Read and write locks both count as locks, since either can block.
    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        countOnGuardedThread (GuardKind::lock);
        return nextReadLock.get() (l);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        countOnGuardedThread (GuardKind::lock);
        return nextWriteLock.get() (l);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
    {
        countOnGuardedThread (GuardKind::tryLock);
        return nextTryReadLock.get() (l);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
    {
        countOnGuardedThread (GuardKind::tryLock);
        return nextTryWriteLock.get() (l);
    }

    // Waits are counted apart from locks, so a test can tell waiting on a condition from taking a
    // mutex.
    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        countOnGuardedThread (GuardKind::wait);
        return nextCondWait.get() (c, m);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        countOnGuardedThread (GuardKind::wait);
        return nextCondTimedWait.get() (c, m, t);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
    {
        countOnGuardedThread (GuardKind::wait);
        return nextCondClockWait.get() (c, m, clock, t);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_cond_signal (pthread_cond_t* c)
    {
        countOnGuardedThread (GuardKind::wake);
        return nextCondSignal.get() (c);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int pthread_cond_broadcast (pthread_cond_t* c)
    {
        countOnGuardedThread (GuardKind::wake);
        return nextCondBroadcast.get() (c);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int sem_wait (sem_t* s)
    {
        countOnGuardedThread (GuardKind::wait);
        return nextSemWait.get() (s);
    }

    // sem_trywait does not block, so it is counted with the try-locks rather than with the waits.
    DRAVOLUNE_GUARD_UNINSTRUMENTED int sem_trywait (sem_t* s)
    {
        countOnGuardedThread (GuardKind::tryLock);
        return nextSemTryWait.get() (s);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int sem_timedwait (sem_t* s, const timespec* t)
    {
        countOnGuardedThread (GuardKind::wait);
        return nextSemTimedWait.get() (s, t);
    }

    DRAVOLUNE_GUARD_UNINSTRUMENTED int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
    {
        countOnGuardedThread (GuardKind::wait);
        return nextSemClockWait.get() (s, c, t);
    }

    // Posting a semaphore counts as a wake, like a condition signal.
    DRAVOLUNE_GUARD_UNINSTRUMENTED int sem_post (sem_t* s)
    {
        countOnGuardedThread (GuardKind::wake);
        return nextSemPost.get() (s);
    }
}

//==============================================================================
// The heap.
#if DRAVOLUNE_GUARD_SANITIZER_HEAP
namespace
{
    // The sanitizer's allocation hook. The size is ignored, because only the number of heap
    // operations is counted.
    DRAVOLUNE_GUARD_UNINSTRUMENTED void countAllocation (const volatile void*, std::size_t) { countOnGuardedThread (GuardKind::heap); }
    // The free hook. Releasing null is not counted, matching the glibc free below.
    DRAVOLUNE_GUARD_UNINSTRUMENTED void countRelease (const volatile void* p)
    {
        if (p != nullptr)
            countOnGuardedThread (GuardKind::heap);
    }

    // Before any other static initialiser of the program: the hooks see
    // every allocation from then on (the sanitizer's own operator new
    // included).
    __attribute__ ((constructor (101))) void installGuardHeapHooks()
    {
        __sanitizer_install_malloc_and_free_hooks (countAllocation, countRelease);
    }
} // namespace
#elif defined(__GLIBC__)
// glibc's allocator under the names it exports for itself. JUCE's buffers and
// strings grow through malloc and realloc; operator new below ends in malloc
// and is counted there once.
extern "C"
{
    // glibc's own allocator entry points. The replacements below reach them directly rather than
    // through the public names, which would lead back into themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    // Each replacement counts once and hands the call to glibc unchanged. Sizes, alignment rules
    // and failures therefore stay glibc's.
    void* malloc (std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_realloc (p, size);
    }

    // free(nullptr) is not counted. Any other release counts as one heap operation, exactly as an
    // allocation does.
    void free (void* p)
    {
        if (p != nullptr)
            countOnGuardedThread (GuardKind::heap);

        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_memalign (alignment, size);
    }

    // aligned_alloc is served by glibc's memalign and counted once here.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);

        // The alignment must be a nonzero power of two and a multiple of sizeof(void*). On a
        // 64-bit target, 24 fails the power-of-two test and 4 fails the multiple test. Both return
        // EINVAL without allocating, yet are still counted, because counting came first.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
            return EINVAL;

        // Calls __libc_memalign rather than memalign so that this request is counted only once.
        void* p = __libc_memalign (alignment, size);

        // On failure, returns ENOMEM and leaves *result untouched.
        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        countOnGuardedThread (GuardKind::heap);
        return __libc_pvalloc (size);
    }
}

namespace
{
    // Goes through std::malloc, which is the replacement above, so each operator new is counted
    // there exactly once.
    void* guardedNew (std::size_t size)
    {
        // A zero-byte request still asks for one byte, so a successful new never gets null back
        // from malloc(0).
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    // Raises the alignment to at least sizeof(void*), because posix_memalign rejects smaller
    // values. For example, an alignment of 4 with 8-byte pointers becomes 8.
    void* guardedAlignedNew (std::size_t size, std::align_val_t alignment)
    {
        const auto align = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
        void* p = nullptr;

        // Uses the posix_memalign defined above, which counts once. Any nonzero return, EINVAL or
        // ENOMEM, becomes std::bad_alloc.
        if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
            return p;

        throw std::bad_alloc();
    }
} // namespace

void* operator new (std::size_t size) { return guardedNew (size); }
void* operator new[] (std::size_t size) { return guardedNew (size); }
// The nothrow forms return null on failure instead of throwing. They are counted through malloc
// like the throwing forms.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return guardedAlignedNew (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return guardedAlignedNew (size, a); }
// Every delete form ends in free, which counts one release for a non-null pointer. The size and
// alignment arguments are dropped because free needs neither.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#endif

//==============================================================================
namespace testing_support
{
    // Reports which counts this build can produce. Heap counts exist only when the sanitizer hooks
    // or the glibc replacements are compiled in. Lock, wait and wake counts are set for every
    // build, because the pthread and semaphore wrappers are defined unconditionally.
    AudioThreadGuardAbilities getAudioThreadGuardAbilities() noexcept
    {
        AudioThreadGuardAbilities abilities;
#if DRAVOLUNE_GUARD_SANITIZER_HEAP || defined(__GLIBC__)
        abilities.heap = true;
#endif
        abilities.locks = true;
        abilities.waitsAndWakes = true;
        return abilities;
    }

    // Snapshots the running totals before switching guarding on. It also remembers the previous
    // flag so a nested guard can restore it.
    ScopedAudioThreadGuard::ScopedAudioThreadGuard() noexcept
        : wasGuarding (guarding)
        , start (counted)
    {
        guarding = true;
    }

    // Restores the saved flag rather than clearing it, so leaving an inner guard keeps an
    // enclosing one counting.
    ScopedAudioThreadGuard::~ScopedAudioThreadGuard()
    {
        guarding = wasGuarding;
    }

    // Returns the counts since this guard began: current totals minus the snapshot. Events inside
    // a nested guard therefore also appear in the enclosing guard's counts.
    AudioThreadCounts ScopedAudioThreadGuard::getCounts() const noexcept
    {
        const auto now = counted;
        return {now.heap - start.heap, now.locks - start.locks, now.tryLocks - start.tryLocks, now.waits - start.waits,
                now.wakes - start.wakes};
    }
} // namespace testing_support
