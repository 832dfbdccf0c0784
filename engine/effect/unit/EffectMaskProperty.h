// The 32-element bool arrays "Group" and "Material" of the effect units:
// each element is one bit of a 32-bit mask member.
#pragma once
#include <cstdint>

template <class T, uint32_t T::*Mask>
uint8_t effectMaskBitGet(void* o, uint32_t i) {
    return (static_cast<T*>(o)->*Mask >> (i & 31)) & 1;
}
template <class T, uint32_t T::*Mask>
void effectMaskBitSet(void* o, uint8_t v, uint32_t i) {
    uint32_t& m = static_cast<T*>(o)->*Mask;
    m = v ? (m | (1u << (i & 31))) : (m & ~(1u << (i & 31)));
}
inline uint32_t effectMaskBitCount(void*) { return 32; }
