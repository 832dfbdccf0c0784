// Scene documents holding a zone system: one "Effect" layout with a zone of
// every shape kind, each drawing a colour effect from the layout's pool, a
// second category, and grid cells. Written through the object serialiser in
// its XML or binary form, as the scene loader reads them.
#pragma once
#include <cstdint>
#include <vector>

class sZone;

namespace content {

constexpr uint16_t kZoneDocumentTag = 0x5A4E;   // the binary form's tag
constexpr const char* kZoneDocumentRoot = "zone";

// A new zone system with the sample layouts (it registers itself as the
// zone system while it lives).
sZone* buildSampleZone();

// The sample as a document; empty when it cannot be written.
std::vector<uint8_t> writeZoneDocument(bool xml);

// Loads a document into a new zone system; null when it does not load.
sZone* loadZoneDocument(const std::vector<uint8_t>& bytes, bool xml);

} // namespace content
