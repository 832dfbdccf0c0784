// The 20-byte digest of a block of bytes (SHA-1): what shader caches carry
// to prove that they still fit the shader table they were made for.
#pragma once
#include <cstddef>
#include <cstdint>

void computeDigest20(const void* bytes, size_t length, uint8_t out[20]);
