// Little-endian values at any address of a byte buffer, as every file,
// image and wire frame stores them: copied, never cast out of the bytes.
#pragma once
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the stored byte order is the build's own");

template <class T>
inline T loadLE(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void storeLE(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
