// Reading a stream to its end, kept apart from KxStream.h so that its users do
// not rebuild the world.
#pragma once
#include <cstdint>

class KxStream;

// Reads until size bytes are in or a read gives nothing; the bytes got.
uint32_t readUpTo(KxStream* stream, uint8_t* buffer, uint32_t size);

// The stream's bytes in a new[] block of *size bytes when that size lies in
// [minSize, maxSize]; *got says how many a short stream gave. Null on a failure.
uint8_t* readImage(KxStream* stream, uint32_t minSize, uint32_t maxSize, uint32_t* size, uint32_t* got);
