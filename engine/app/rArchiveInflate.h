// The inflating steps that both forms of archive reading share: the
// sequential decompress stream of rArchive and the parallel one of sResource.
#pragma once
#include <cstdint>
#include <zlib.h>

namespace archiveinflate {

// A fresh inflate state whose memory comes from the temporary allocator.
bool initInflate(z_stream& z);
// One inflate step; false when the stream cannot go on (an error, or no
// progress with input and room at hand).
bool inflateStep(z_stream& z, bool* ended);
// A step past the entry's last byte: the stream may only end there, with
// its checksum; any further output means the size was wrong.
bool finishStep(z_stream& z, bool* ended);

// The inflating part of a read, shared by both forms: at most n bytes into
// buffer, with refill called for more input whenever zlib has used its own
// up (false when it cannot be had). Returns the bytes made.
template <class Refill>
uint32_t inflateEntry(z_stream& z, void* buffer, uint32_t n, uint32_t size, uint32_t& position, uint8_t& ended,
                      uint8_t& failed, Refill refill) {
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = n;
    // zlib may still hold input and output of its own when its buffer is
    // empty: a step with no progress, not an empty buffer, ends the entry.
    while (z.avail_out && !ended) {
        if (z.avail_in == 0 && !refill()) {
            failed = 1;
            break;
        }
        bool end = false;
        if (!inflateStep(z, &end)) {
            failed = 1;
            break;
        }
        if (end) ended = 1;
    }
    const uint32_t got = n - z.avail_out;
    position += got;
    // A stream that ends before the entry's size is as broken as one that errs.
    if (ended && position < size) failed = 1;
    // At the entry's end the trailer is checked too: only the checksum tells
    // a changed byte of a stored block.
    while (!ended && !failed && position == size) {
        if (z.avail_in == 0 && !refill()) {
            failed = 1;
            break;
        }
        bool end = false;
        if (!finishStep(z, &end)) failed = 1;
        if (end) ended = 1;
    }
    return got;
}

} // namespace archiveinflate
