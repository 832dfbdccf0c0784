// Reading and writing the collision resource files: every record is read
// whole, then taken apart field by field, so a file that ends early is seen
// as a failed read; counts are compared with the bytes the stream still
// holds before anything is allocated for them.
#pragma once
#include <cstdint>

class KxDataReader;
class KxDataWriter;

namespace nCollision {

// Allocator categories of the collision resources: "GLOBAL", "COLLISION",
// the temporary heap, the resource heap and the system heap of the game's set-up.
constexpr uint32_t kGlobalCategory = 1;
constexpr uint32_t kCollisionCategory = 4;
constexpr uint32_t kTemporaryCategory = 5;
constexpr uint32_t kResourceHeapCategory = 9;
constexpr uint32_t kSystemCategory = 10;

// Bytes the reader can still deliver.
uint32_t bytesLeft(const KxDataReader& r);
// count records of size bytes fit the bytes left.
bool fitsLeft(const KxDataReader& r, uint64_t count, uint64_t size);
// n bytes into out; false when the stream ends first.
bool readBytes(KxDataReader& r, void* out, uint32_t n);
// The buffered bytes written out; false when the stream took fewer bytes
// than it was given, at any time of the writer's life.
bool finishWrite(KxDataWriter& w);

} // namespace nCollision
