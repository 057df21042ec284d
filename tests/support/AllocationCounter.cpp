#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// The sanitizers bring their own malloc family; under them only the C++
// operators are replaced here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DRAVOLUNE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DRAVOLUNE_COUNT_MALLOC 0
#endif
#endif

#if !defined(DRAVOLUNE_COUNT_MALLOC) && defined(__GLIBC__)
#define DRAVOLUNE_COUNT_MALLOC 1
#elif !defined(DRAVOLUNE_COUNT_MALLOC)
#define DRAVOLUNE_COUNT_MALLOC 0
#endif

namespace
{
    // Plain thread-locals with constant initialisers: reading them never
    // allocates, so the malloc family below can use them.
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    inline void count() noexcept
    {
        if (counting)
            ++allocations;
    }

    [[maybe_unused]] void* allocate (std::size_t size)
    {
        count();

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        count();

        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

        if (void* p = std::aligned_alloc (align, rounded))
            return p;

        throw std::bad_alloc();
    }
} // namespace

#if DRAVOLUNE_COUNT_MALLOC
// The C library's own allocator, under the names glibc exports for it. JUCE's
// buffers and strings grow through malloc and realloc, so the replacements
// below count them as well as what comes through operator new (which ends in
// malloc and is therefore counted once, here).
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        count();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        count();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        count();
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            count();

        __libc_free (p);
    }
}
#endif

ScopedAllocationCounter::ScopedAllocationCounter()
    : wasCounting (counting)
{
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return allocations;
}

#if DRAVOLUNE_COUNT_MALLOC
// malloc counts for operator new; free counts for delete.
void* operator new (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
#else
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
#endif
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Clang leaves sized deallocation off by default, and <new> then declares
// no sized operator delete.
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
