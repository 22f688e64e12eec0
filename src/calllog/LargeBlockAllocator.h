#pragma once
// An allocator for the big contiguous arrays of the call list. A million
// calls take about 130 MiB; fresh memory of that size costs one page fault per
// 4 KiB page on first touch, which on virtual machines alone can take longer
// than reading the file. Blocks of 2 MiB and more are therefore mapped
// directly, aligned to 2 MiB, and offered to the kernel for huge pages;
// smaller blocks come from the ordinary heap.

#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace kp {

template<typename T> class LargeBlockAllocator {
public:
    using value_type = T;

    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    LargeBlockAllocator() noexcept = default;
    template<typename U> LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept { }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        const std::size_t size = RoundUp(bytes);
        // Over-map by one huge page and trim, so the block starts aligned.
        void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start)
            ::munmap(raw, aligned - start);
        const std::size_t tail = (start + size + kHugePage) - (aligned + size);
        if (tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + size), tail);
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE); // a hint; failure is harmless
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            ::operator delete(p, std::align_val_t(alignof(T)));
        else
            ::munmap(p, RoundUp(bytes));
    }

    template<typename U> bool operator==(const LargeBlockAllocator<U>&) const noexcept { return true; }

private:
    static std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

} // namespace kp
