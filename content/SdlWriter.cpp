/*
 * Collects schedule tracks in memory and serialises them in one go. The add methods turn typed
 * values into raw bytes, or keep texts aside, and append a track whose index they return; later
 * tracks name earlier ones by that index, so the order of calls matters. Building walks the tracks
 * once to fill the body and the data block and note the offsets, then emits the header and records
 * that point at them. Nothing is built until a signature is known.
 */
#include "content/SdlWriter.h"

#include "content/ArcWriter.h"
#include "content/ByteWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxDTI.h"

#include <cstring>
#include <memory>

namespace content {

namespace {

constexpr uint16_t kSdlVersion = 19;

using bytes::put16;
using bytes::put32;

// Appends the value's bytes in the host's own order, without padding.
template <class T>
void putRaw(std::vector<uint8_t>& out, const T& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// Returns where the text starts within the data block. In a block holding only its opening byte,
// "abc" lands at 1 and, with its terminator, the next text at 5.
uint32_t addText(std::vector<uint8_t>& data, const std::string& text) {
    const uint32_t at = static_cast<uint32_t>(data.size());
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    return at;
}

// Rows of `width` floats, a short row padded with zeros.
std::vector<uint8_t> floatRows(const std::vector<std::vector<float>>& rows, int width) {
    // At width 4 a row {1, 2} becomes 1, 2, 0, 0; entries past the width are dropped.
    std::vector<uint8_t> v;
    for (const auto& x : rows)
        for (int c = 0; c < width; ++c) putRaw(v, c < int(x.size()) ? x[c] : 0.0f);
    return v;
}

} // namespace

// Without a unit manager the stored signature does not count, and build stays empty until
// setSignature supplies one.
SdlWriter::SdlWriter() : mSignature(rScheduler::getMoveLineSignature()), mHasSignature(IUnit() != nullptr) {}

uint32_t SdlWriter::signatureOf(sUnit* units) { return rScheduler::computeLineSignature(units); }

uint32_t SdlWriter::signatureOfGameLines() {
    if (sUnit* units = IUnit()) return signatureOf(units);
    // A temporary manager, built just to compute the signature and destroyed on return.
    const std::unique_ptr<sUnit> own(new sUnit(32, 32));
    return signatureOf(own.get());
}

// The index is the track's position in the file. Tracks are not removed or reordered, so it stays
// valid.
uint32_t SdlWriter::push(Track t) {
    mTracks.push_back(std::move(t));
    return static_cast<uint32_t>(mTracks.size() - 1);
}

uint32_t SdlWriter::addPlain(const std::string& name, const std::vector<Key>& keys) {
    return push({rScheduler::KIND_PLAIN, 0, 0, name, true, 0, keys, {}, {}, {}});
}

uint32_t SdlWriter::addUnit(const std::string& name, uint32_t classId, uint32_t line) {
    return push({rScheduler::KIND_UNIT, 0, line, name, true, classId, {}, {}, {}, {}});
}

// A null type gives class id 0.
uint32_t SdlWriter::addUnit(const std::string& name, const KxDTI* type, uint32_t line) {
    return addUnit(name, type ? type->getClassId() : 0, line);
}

uint32_t SdlWriter::addObject(const std::string& name, const KxDTI* type) {
    return push({rScheduler::KIND_OBJECT, 0, 0, name, true, type ? type->getClassId() : 0, {}, {}, {}, {}});
}

// The name flag is false, so build writes name offset 0. A named track with an empty name still
// gets an offset of its own.
uint32_t SdlWriter::addUnnamed() { return push({rScheduler::KIND_UNNAMED, 0, 0, {}, false, 0, {}, {}, {}, {}}); }

// The owner goes in the field where a unit track keeps its line, and the element where unit and
// object tracks keep the class id.
uint32_t SdlWriter::addMember(const std::string& name, uint32_t owner, uint8_t typeCode, uint32_t element) {
    return push({rScheduler::KIND_MEMBER, typeCode, owner, name, true, element, {}, {}, {}, {}});
}

// The shared end of the fixed-size kinds. The record stores a key count but no value count, so
// callers have to pass one value per key.
uint32_t SdlWriter::valueTrack(uint8_t kind, const std::string& name, uint32_t owner, uint8_t typeCode,
                               uint32_t element, const std::vector<Key>& keys, std::vector<uint8_t> values) {
    return push({kind, typeCode, owner, name, true, element, keys, std::move(values), {}, {}});
}

uint32_t SdlWriter::addInteger(const std::string& name, uint32_t owner, uint8_t typeCode,
                               const std::vector<Key>& keys, const std::vector<int32_t>& values, uint32_t element) {
    std::vector<uint8_t> v;
    for (int32_t x : values) putRaw(v, x);
    return valueTrack(rScheduler::KIND_INTEGER, name, owner, typeCode, element, keys, std::move(v));
}

uint32_t SdlWriter::addFloat4(const std::string& name, uint32_t owner, uint8_t typeCode,
                              const std::vector<Key>& keys, const std::vector<std::vector<float>>& values,
                              uint32_t element) {
    return valueTrack(rScheduler::KIND_FLOAT4, name, owner, typeCode, element, keys, floatRows(values, 4));
}

uint32_t SdlWriter::addFloat(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                             const std::vector<float>& values, uint32_t element) {
    std::vector<uint8_t> v;
    for (float x : values) putRaw(v, x);
    return valueTrack(rScheduler::KIND_FLOAT, name, owner, typeCode, element, keys, std::move(v));
}

uint32_t SdlWriter::addFlag(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                            const std::vector<uint8_t>& values, uint32_t element) {
    // Flags take one byte per key and need no conversion.
    return valueTrack(rScheduler::KIND_FLAG, name, owner, typeCode, element, keys, values);
}

// The values are track indices, as the add methods returned them.
uint32_t SdlWriter::addUnitRef(const std::string& name, uint32_t owner, uint8_t typeCode,
                               const std::vector<Key>& keys, const std::vector<uint32_t>& tracks, uint32_t element) {
    std::vector<uint8_t> v;
    for (uint32_t x : tracks) put32(v, x);
    return valueTrack(rScheduler::KIND_UNITREF, name, owner, typeCode, element, keys, std::move(v));
}

uint32_t SdlWriter::addResource(const std::string& name, uint32_t owner, uint8_t typeCode,
                                const std::vector<Key>& keys, const std::vector<ResourceValue>& values,
                                uint32_t element) {
    Track t{rScheduler::KIND_RESOURCE, typeCode, owner, name, true, element, keys, {}, {}, {}};
    // Class ids and paths stay parallel: build pairs them by position.
    for (const ResourceValue& r : values) {
        t.classIds.push_back(r.classId);
        t.texts.push_back(r.path);
    }
    return push(std::move(t));
}

uint32_t SdlWriter::addString(const std::string& name, uint32_t owner, uint8_t typeCode,
                              const std::vector<Key>& keys, const std::vector<std::string>& values,
                              uint32_t element) {
    // The texts are kept as they are, since their offsets are known only once build lays out the
    // data block.
    Track t{rScheduler::KIND_STRING, typeCode, owner, name, true, element, keys, {}, values, {}};
    return push(std::move(t));
}

uint32_t SdlWriter::addEvent(const std::string& name, uint32_t owner, uint8_t typeCode, const std::vector<Key>& keys,
                             const std::vector<uint32_t>& arguments, uint32_t element) {
    std::vector<uint8_t> v;
    for (uint32_t x : arguments) put32(v, x);
    return valueTrack(rScheduler::KIND_EVENT, name, owner, typeCode, element, keys, std::move(v));
}

uint32_t SdlWriter::addMatrix(const std::string& name, uint32_t owner, uint8_t typeCode,
                              const std::vector<Key>& keys, const std::vector<std::vector<float>>& values,
                              uint32_t element) {
    return valueTrack(rScheduler::KIND_MATRIX, name, owner, typeCode, element, keys, floatRows(values, 16));
}

// Layout: header, track records, each track's key words and values, then
// the data block (names, strings, resource records). The data block opens
// with a zero byte, so that offset 0 can mean "no string".
std::vector<uint8_t> SdlWriter::build() const {
    if (!mHasSignature) return {};
    std::vector<uint8_t> data(1, 0);
    std::vector<uint8_t> body;
    // Size of everything before the body. The code below writes 24 bytes of header and 24 per
    // track, which the two constants have to match, or the key and value offsets miss their
    // targets.
    const size_t head = rScheduler::kHeaderSize + rScheduler::kTrackSize * mTracks.size();
    struct Placed {
        uint32_t name, keys, values;
    };
    std::vector<Placed> placed(mTracks.size());
    for (size_t i = 0; i < mTracks.size(); ++i) {
        const Track& t = mTracks[i];
        placed[i].name = t.named ? addText(data, t.name) : 0;
        // Key and value offsets count from the start of the file, while name, string and resource
        // offsets count from the start of the data block.
        placed[i].keys = static_cast<uint32_t>(head + body.size());
        // Frame in the low 24 bits, mode in the top byte: frame 30 with mode 3 gives 0x0300001E.
        // Higher frame bits are cut off so that they cannot spill into the mode.
        for (const Key& k : t.keys) put32(body, (k.frame & 0xFFFFFF) | (uint32_t(k.mode) << 24));
        placed[i].values = static_cast<uint32_t>(head + body.size());
        if (t.kind == rScheduler::KIND_STRING) {
            for (const std::string& s : t.texts) put32(body, s.empty() ? 0 : addText(data, s));
        } else if (t.kind == rScheduler::KIND_RESOURCE) {
            for (size_t k = 0; k < t.texts.size(); ++k) {
                // The body holds only the record's offset; the record is the class id followed
                // directly by the path. Unlike an empty string, an empty path still gets a record.
                const uint32_t at = static_cast<uint32_t>(data.size());
                put32(data, t.classIds[k]);
                addText(data, t.texts[k]);
                put32(body, at);
            }
        } else {
            body.insert(body.end(), t.values.begin(), t.values.end());
        }
    }
    std::vector<uint8_t> out = {'S', 'D', 'L', 0};
    put16(out, kSdlVersion);
    put16(out, static_cast<uint16_t>(mTracks.size()));
    put32(out, mSignature);
    // Length 600 with the floor flag gives 0x01000258.
    put32(out, (mLength & 0xFFFFFF) | (mFloor ? 1u << 24 : 0u));
    put32(out, mMarker);
    // Where the data block starts, the base for the offsets into it.
    put32(out, static_cast<uint32_t>(head + body.size()));
    // This second pass needs the offsets from the first. Its field order is the record's layout,
    // so a field added or moved here shifts what follows.
    for (size_t i = 0; i < mTracks.size(); ++i) {
        const Track& t = mTracks[i];
        out.push_back(t.kind);
        out.push_back(t.type);
        put16(out, static_cast<uint16_t>(t.keys.size()));
        put32(out, t.lineOrOwner);
        put32(out, placed[i].name);
        put32(out, t.word12);
        put32(out, placed[i].keys);
        put32(out, placed[i].values);
    }
    // The body has to come straight after the records and the data last, as the offsets above
    // assume.
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Without a signature the file is not touched, so an existing one is not replaced by an empty one.
bool SdlWriter::write(const std::string& posixPath) const { return mHasSignature && writeFile(posixPath, build()); }

} // namespace content
