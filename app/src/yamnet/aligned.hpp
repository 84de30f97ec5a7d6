// Float arrays on 64-byte boundaries, so a 16-float row of weights fills one cache line.
#pragma once

#include <cstddef>
#include <new>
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

}  // namespace kroa
