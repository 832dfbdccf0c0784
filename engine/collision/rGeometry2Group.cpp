/*
 * Reads and writes a list of geometry sets as one image: magic, version and slot count, then a
 * presence byte per slot, followed by the set's own image where that byte is not zero. Loading
 * first empties the list, then takes a seekable stream directly or copies a forward-only one to
 * memory; both routes end in loadImages. The next flag is read where the previous set's load
 * stopped, so each set must consume exactly its own image. A load that fails midway returns false
 * but keeps the sets already added until the next unload.
 */
#include "engine/collision/rGeometry2Group.h"

#include "engine/collision/rGeometry2.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"

#include <vector>

KX_IMPLEMENT_CLASS_FLAGS(rGeometry2Group, cResource, "rGeometry2Group", 0)

namespace {
// Builds the word low byte first, whatever the host's byte order; on a short read the target keeps
// its old value.
bool readWord(KxStream* s, uint32_t* out) {
    uint8_t b[4];
    if (s->read(b, 4) != 4) return false;
    *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}
bool writeWord(KxStream* s, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return s->write(b, 4) == 4;
}
// The smallest image: magic, version, an empty array record.
constexpr uint32_t kMinImage = 8 + 1 + 4 + 32 + 4 + 4;
// What a forward-only stream of unknown size may hand over.
constexpr uint32_t kMaxUnsizedGroup = 64u << 20;
} // namespace

rGeometry2Group::rGeometry2Group() {
    mAttr = 22;
    mGeometryResourceArray.mAutoDelete = true;
}

rGeometry2Group::~rGeometry2Group() { unload(); }

void rGeometry2Group::unload() { mGeometryResourceArray.deleteAll(); }

// An index past the end gives null. The cast holds because loadImages adds nothing but rGeometry2
// objects.
rGeometry2* rGeometry2Group::getGeometry(uint32_t index) const {
    return index < getGeometryNum() ? static_cast<rGeometry2*>(mGeometryResourceArray.mpArray[index]) : nullptr;
}

bool rGeometry2Group::load(KxStream* stream) {
    unload();
    if (!stream) return false;
    if (stream->canSeek()) return loadImages(stream);
    // The images are read ahead and the stream set back behind each one; an
    // archive's entry stream goes forward only, so it is taken whole first.
    std::vector<uint8_t> bytes;
    const uint32_t size = stream->getSize(), at = stream->tell();
    const uint32_t want = size ? (size > at ? size - at : 0) : kMaxUnsizedGroup;
    // The buffer grows by at most 64 KiB per read, so a large declared size costs no memory until
    // bytes arrive. For 150000 bytes the reads are 65536, 65536 and 18928; a short read ends the
    // loop early.
    for (uint32_t got = 0; got < want;) {
        const uint32_t n = want - got < 65536 ? want - got : 65536;
        bytes.resize(got + n);
        const uint32_t r = stream->read(bytes.data() + got, n);
        got += r;
        bytes.resize(got);
        if (r < n) break;
    }
    KxMemoryStream m(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return loadImages(&m);
}

bool rGeometry2Group::loadImages(KxStream* stream) {
    if (!readWord(stream, &mMagic) || !readWord(stream, &mVersion)) return false;
    if (mMagic != kMagic || mVersion != kVersion) return false;
    uint32_t n = 0;
    if (!readWord(stream, &n)) return false;
    // Every slot takes its flag at least; the count must fit the bytes left.
    // (A stream that knows no size fails at its first short read instead.)
    const uint32_t size = stream->getSize(), at = stream->tell();
    // With size 100 and the position at 12 behind the header, a count above 88 is refused. Testing
    // the position first keeps the subtraction from wrapping.
    if (size && (at > size || n > size - at)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t present = 0;
        if (stream->read(&present, 1) != 1) return false;
        // An empty slot adds no entry, so flags 1, 0, 1 give two sets, at indices 0 and 1.
        if (!present) continue;
        if (size && size - stream->tell() < kMinImage) return false;
        auto* g = new rGeometry2;
        if (!g) return false;
        if (!g->load(stream)) {
            delete g;
            return false;
        }
        g->mpParentResource = this;
        if (mGeometryResourceArray.getLength() == mGeometryResourceArray.getCapacity())
            mGeometryResourceArray.setCapacity(mGeometryResourceArray.getCapacity() + 16);
        // Until add succeeds the new set belongs to this function, which must delete it on
        // failure.
        if (mGeometryResourceArray.add(g) == 0xFFFFFFFFu) {
            delete g;
            return false;
        }
    }
    return true;
}

bool rGeometry2Group::save(KxStream* stream) {
    if (!stream) return false;
    const uint32_t n = getGeometryNum();
    // The constants are written, not the members, so a group that was never loaded still gets a
    // header that loadImages accepts.
    if (!writeWord(stream, kMagic) || !writeWord(stream, kVersion) || !writeWord(stream, n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        rGeometry2* g = getGeometry(i);
        const uint8_t flag = g ? 1 : 0;
        if (stream->write(&flag, 1) != 1) return false;
        if (g && !g->save(stream)) return false;
    }
    return true;
}

void rGeometry2Group::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mMagic", &mMagic, 1);
    list->addField(this, PT_U32, "mVersion", &mVersion, 1);
    list->addMarker(PT_GROUP, "mGeometryResourceArrayGroup", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mGeometryResourceArray", &mGeometryResourceArray, 1),
                                &KxArray::DTI);
    list->addMarker(PT_GROUPEND, "", 2);
}
