/*
 * Helpers that check a reader's remaining bytes before and during a read, and a writer's outcome
 * after the last write.
 */
#include "engine/collision/KxCollisionRead.h"

#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"

namespace nCollision {

uint32_t bytesLeft(const KxDataReader& r) {
    KxStream* s = r.getStream();
    if (!s) return 0;
    const uint32_t size = s->getSize();
    const uint32_t at = r.tell();
    // A position at or past the end gives 0 instead of wrapping round.
    return size > at ? size - at : 0;
}

bool fitsLeft(const KxDataReader& r, uint64_t count, uint64_t size) {
    return count * size <= bytesLeft(r);   // both below 2^32: no overflow
}

bool readBytes(KxDataReader& r, void* out, uint32_t n) { return n == 0 || r.read(out, n) == n; }

bool finishWrite(KxDataWriter& w) {
    // Flushed first, so that a failure on the last buffered bytes is counted too.
    w.flushBuffer();
    return !w.hasWriteFailed();
}

} // namespace nCollision
