// Float arrays on 64-byte boundaries, so a 16-float row of weights fills one cache line.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace kroa {

template <class T>
struct CacheAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlign{64};
    CacheAlignedAllocator() = default;
    template <class U>
    CacheAlignedAllocator(const CacheAlignedAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
    template <class U>
    bool operator==(const CacheAlignedAllocator<U>&) const { return true; }
};

using AlignedFloats = std::vector<float, CacheAlignedAllocator<float>>;

// The same, leaving new elements unset: working buffers that are written before they are
// read need not be cleared first (megabytes per network call).
template <class T>
struct UnsetAllocator : CacheAlignedAllocator<T> {
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using ScratchFloats = std::vector<float, UnsetAllocator<float>>;

}  // namespace kroa
