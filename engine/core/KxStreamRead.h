// Reading a stream to its end, kept apart from KxStream.h so that its users do
// not rebuild the world.
#pragma once
#include <cstdint>

class KxStream;

// Reads until size bytes are in or a read gives nothing; the bytes got.
uint32_t readUpTo(KxStream* stream, uint8_t* buffer, uint32_t size);
