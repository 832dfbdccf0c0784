/*
 * Reads three kinds of shader file: a table of shader objects, a package of compiled programs
 * found by key, and a cache of one request with its code. Counts, offsets and indices are checked
 * while loading, so that later lookups can index without tests. Object tables and caches keep the
 * file image and point into it, taking ownership only when loading succeeds, while packages copy
 * what they need. Packages and caches turn the handles stored in the file into those of the
 * running shader system, which must therefore exist before they load.
 */
#include "engine/scene/rShader2.h"

#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sShader2.h"
#include "platform/gfx/Gfx.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rShader2, cResource)
KX_IMPLEMENT_CLASS(rShaderPackage, cResource)
KX_IMPLEMENT_CLASS(rShaderCache, cResource)

uint32_t ShaderRecord::word(uint32_t i) const { return mpValue && i < mSizeWords ? loadLE<uint32_t>(mpValue + 4 * i) : 0; }

// ---- the arena ----

void* ShaderArena::take(size_t bytes) {
    // Sizes are rounded up to 16 so that blocks stay evenly spaced: 20 bytes take 32. A request
    // for 0 still takes 16, so it gets an address of its own.
    bytes = (bytes + 15) & ~size_t(15);
    if (!bytes) bytes = 16;
    if (!mpChunks || mpChunks->mUsed + bytes > mpChunks->mSize) {
        // A request above 64 KB gets a chunk of its own size. Whatever was left in the previous
        // chunk is not used again, because only the newest chunk is looked at.
        const size_t size = bytes > 65536 ? bytes : 65536;
        // The extra 16 bytes cover the rounding of the chunk header when the base address is
        // worked out below.
        auto* raw = new (std::nothrow) uint8_t[sizeof(Chunk) + 16 + size];
        if (!raw) return nullptr;
        auto* c = reinterpret_cast<Chunk*>(raw);
        c->mpNext = mpChunks;
        c->mUsed = 0;
        c->mSize = size;
        mpChunks = c;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(mpChunks) + ((sizeof(Chunk) + 15) & ~size_t(15));
    void* p = base + mpChunks->mUsed;
    mpChunks->mUsed += bytes;
    // Blocks are handed out zeroed, so a caller may leave out fields it has no value for.
    std::memset(p, 0, bytes);
    return p;
}

// Frees the chunks in one sweep without running destructors, so the arena suits plain data only.
// Pointers it handed out are dead afterwards.
void ShaderArena::clear() {
    while (mpChunks) {
        Chunk* next = mpChunks->mpNext;
        delete[] reinterpret_cast<uint8_t*>(mpChunks);
        mpChunks = next;
    }
}

// The caller owns the returned block and frees it with delete[]. An empty stream yields a one-byte
// block with size 0, which keeps it apart from a failure, which yields null; a short read counts
// as a failure.
uint8_t* readWholeStream(KxStream* stream, uint32_t* size) {
    *size = 0;
    if (!stream) return nullptr;
    const uint32_t n = stream->getSize();
    auto* block = new (std::nothrow) uint8_t[n ? n : 1];
    if (!block) return nullptr;
    if (stream->read(block, n) != n) {
        delete[] block;
        return nullptr;
    }
    *size = n;
    return block;
}

// Returns the length of a shader token stream in words, with version and end words counted, or 0
// when it is malformed or has no end within the limit. A version word, an instruction announcing 2
// words, those 2 words and the end word step i from 1 to 4 and give 5.
uint32_t shaderTokenLength(const uint8_t* bytes, uint32_t limitBytes, uint32_t versionHigh) {
    if (!bytes || limitBytes < 8) return 0;
    const uint32_t limit = limitBytes / 4;
    if ((loadLE<uint32_t>(bytes) >> 16) != versionHigh) return 0;
    for (uint32_t i = 1; i < limit;) {
        const uint32_t t = loadLE<uint32_t>(bytes + 4 * i);
        if (t == 0x0000FFFFu) return i + 1;
        // A comment carries its length in bits 16-30, an instruction in
        // bits 24-27: step over their data, which may hold the end's word.
        const uint32_t words = (t & 0xFFFF) == 0xFFFE ? (t >> 16) & 0x7FFF : (t >> 24) & 0xF;
        // Data reaching past the limit fails here, before i moves, so the next read stays inside
        // the buffer.
        if (words >= limit - i) return 0;
        i += 1 + words;
    }
    return 0;
}

// ---- the object table ----

namespace {

constexpr uint32_t kRecordSize = 28;

// Reads the object table's image through bounds-checked helpers. Offsets count from the start of
// the image, except text offsets, which count from the pool. The parsed records live in the arena
// but their texts and values point into the image, so the two must be kept and dropped together.
struct MfxParser {
    const uint8_t* img;
    uint32_t size;
    uint32_t pool;
    uint32_t count;
    ShaderArena* arena;
    ShaderObject* objects;
    // One allowance is shared by the whole file. Several offsets may name the same bytes, so the
    // file size alone would not bound the memory and time that nested tables can cost.
    uint32_t budget = 1u << 20;   // records and nodes a file may hold

    bool u32(uint32_t off, uint32_t* v) const {
        // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFFE plus 4 would wrap to 2
        // and pass.
        if (uint64_t(off) + 4 > size) return false;
        *v = loadLE<uint32_t>(img + off);
        return true;
    }
    bool u16(uint32_t off, uint16_t* v) const {
        if (uint64_t(off) + 2 > size) return false;
        *v = loadLE<uint16_t>(img + off);
        return true;
    }
    // An offset of 0 stands for no data and fails, so callers test for an empty list before
    // asking.
    bool span(uint32_t off, uint64_t bytes) const { return off && uint64_t(off) + bytes <= size; }
    // A string-pool offset: a text that ends inside the file.
    bool text(uint32_t at, const char** out) const {
        // The ending zero is searched for up to the end of the file, so a text accepted here can
        // be used as a C string without a length.
        const uint64_t start = uint64_t(pool) + at;
        if (!pool || start >= size) return false;
        const void* end = std::memchr(img + start, 0, size - start);
        if (!end) return false;
        *out = reinterpret_cast<const char*>(img + start);
        return true;
    }

    bool records(uint32_t off, uint32_t n, uint32_t depth, const ShaderRecord** out, uint32_t* outCount);
    bool applyMembers(const ShaderRecord& value, uint32_t object, uint32_t depth) const;
    bool classFive(const ShaderRecord* r, uint32_t n, uint32_t depth) const;
    bool tree(uint32_t off, uint32_t depth);
};

// Converts n packed records of 28 bytes, and their children by recursion, into arena records. A
// count of 0 succeeds with a null list whatever the offset says. The outputs are set only at the
// end, so a failure leaves them null and 0.
bool MfxParser::records(uint32_t off, uint32_t n, uint32_t depth, const ShaderRecord** out, uint32_t* outCount) {
    *out = nullptr;
    *outCount = 0;
    if (!n) return true;
    if (depth > rShader2::kMaxAnnotationDepth || n > budget || !span(off, uint64_t(n) * kRecordSize)) return false;
    // The count was compared with the budget just above, so this cannot wrap below zero.
    budget -= n;
    auto* recs = arena->array<ShaderRecord>(n);
    if (!recs) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = off + i * kRecordSize;
        uint32_t name = 0, w4 = 0, w8 = 0, t2 = 0, w16 = 0, child = 0, value = 0;
        // The results are ignored because the span test above already covers the whole table.
        u32(at, &name), u32(at + 4, &w4), u32(at + 8, &w8), u32(at + 12, &t2), u32(at + 16, &w16);
        u32(at + 20, &child), u32(at + 24, &value);
        ShaderRecord& r = recs[i];
        if (!text(name, &r.mpName) || !text(t2, &r.mpText2)) return false;
        r.mClass = (w4 >> 19) & 7;
        r.mSizeWords = w4 >> 22;
        // For class 5 the type is a 12-bit index into the object table, naming the object that
        // describes the layout; other classes have a 4-bit type code.
        r.mType = r.mClass == 5 ? (w8 & 0xFFF) : (w8 & 0xF);
        r.mElementCount = w8 >> 20;
        r.mWordOffset = (w16 >> 8) & 0x3FF;
        if (!records(child, w16 >> 24, depth + 1, &r.mpChildren, &r.mChildCount)) return false;
        // Without elements or an offset the record has no value. Otherwise mpValue points into the
        // image, in the file's little-endian form, and is read with loadLE as word() does.
        if (r.mElementCount && value) {
            if (!span(value, uint64_t(r.mSizeWords) * 4)) return false;
            r.mpValue = img + value;
            // For these records each value word is a text offset. They are resolved once here into
            // mpTexts, and one bad offset fails the file.
            if (r.mClass >= 2 && r.mClass <= 4 && r.mType == 7) {
                auto* texts = arena->array<const char*>(r.mSizeWords);
                if (!texts && r.mSizeWords) return false;
                for (uint32_t k = 0; k < r.mSizeWords; ++k)
                    if (!text(loadLE<uint32_t>(r.mpValue + 4 * k), &texts[k])) return false;
                r.mpTexts = texts;
            }
        }
    }
    *out = recs;
    *outCount = n;
    return true;
}

// A class-5 value is laid out as the member records of a kind-8 object:
// each member must lie inside it, text members must name texts.
bool MfxParser::applyMembers(const ShaderRecord& value, uint32_t object, uint32_t depth) const {
    // The object index comes from the file, so its range and kind are tested before its members
    // are read.
    if (object >= count || objects[object].mKind != ShaderObject::KIND_MEMBERS) return false;
    if (depth > rShader2::kMaxAnnotationDepth) return false;
    const ShaderObject& o = objects[object];
    for (uint32_t i = 0; i < o.mMemberCount; ++i) {
        const ShaderRecord& m = o.mpMembers[i];
        // A member at word 6 that is 4 words long needs a value of at least 10 words.
        if (uint64_t(m.mWordOffset) + m.mSizeWords > value.mSizeWords) return false;
        // With no value bytes there is nothing to look up, so only the member's extent is checked.
        if (!value.mpValue) continue;
        const uint8_t* at = value.mpValue + 4 * m.mWordOffset;
        if (m.mClass >= 2 && m.mClass <= 4 && m.mType == 7) {
            for (uint32_t k = 0; k < m.mSizeWords; ++k) {
                const char* t;
                if (!text(loadLE<uint32_t>(at + 4 * k), &t)) return false;
            }
        }
        if (m.mClass == 5) {
            // A copy of the member is pointed at its place within the outer value, so nested
            // layouts are checked against the real bytes while the shared member record stays
            // unchanged. The depth limit also ends the recursion when a layout contains itself.
            ShaderRecord inner = m;
            inner.mpValue = at;
            if (!applyMembers(inner, m.mType, depth + 1)) return false;
        }
    }
    return true;
}

// Walks a record list and its children and checks the class-5 values found. It runs after the
// whole table is parsed, because a value may be described by an object that stands later in the
// file than the record using it.
bool MfxParser::classFive(const ShaderRecord* r, uint32_t n, uint32_t depth) const {
    if (depth > rShader2::kMaxAnnotationDepth) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (r[i].mClass == 5 && r[i].mElementCount && !applyMembers(r[i], r[i].mType, depth)) return false;
        if (!classFive(r[i].mpChildren, r[i].mChildCount, depth + 1)) return false;
    }
    return true;
}

// Expression trees are checked, not kept: nothing here evaluates them.
// A node is a type word (low 4 bits); a list holds a count and that many
// child offsets; types 2 and 11 one child; types 4-8 a text and a child.
bool MfxParser::tree(uint32_t off, uint32_t depth) {
    if (!off) return true;
    // A node costs one unit of the budget. Depth alone would not be enough: lists whose entries
    // share children can multiply the visits at every level. The wrap of an exhausted budget does
    // no harm, since the parse fails at once.
    if (depth > 64 || !budget--) return false;
    uint32_t type = 0;
    if (!u32(off, &type)) return false;
    switch (type & 0xF) {
    case 1: {
        uint32_t n = 0;
        if (!u32(off + 4, &n) || n > budget || !span(off + 8, uint64_t(n) * 4)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t c = 0;
            // The span test above covers the list, so this read cannot fail.
            u32(off + 8 + 4 * i, &c);
            if (!tree(c, depth + 1)) return false;
        }
        return true;
    }
    case 2:
    case 11: {
        uint32_t c = 0;
        return u32(off + 4, &c) && tree(c, depth + 1);
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        uint32_t t = 0, c = 0;
        const char* s;
        return u32(off + 4, &t) && text(t, &s) && u32(off + 8, &c) && tree(c, depth + 1);
    }
    // Other type codes count as leaves and nothing more of the node is read.
    default:
        return true;
    }
}

// Enumerator codes of the state descriptions must lie in their tables.
bool stateCodesValid(uint32_t kind, const uint8_t* d) {
    // Reads description word i with no bounds test; the caller checks stateDescSize bytes first.
    auto w = [&](uint32_t i) { return loadLE<uint32_t>(d + 4 * i); };
    switch (kind) {
    case ShaderObject::KIND_SAMPLER:
    case ShaderObject::KIND_SAMPLER_B:
        // A 3-bit field can store 0 to 7, but codes 5 to 7 have no table entry and are refused.
        // The other kinds follow the same pattern with their own field widths and limits.
        return ((w(0) >> 8) & 7) <= 4 && ((w(0) >> 11) & 7) <= 4 && ((w(0) >> 14) & 7) <= 4;
    case ShaderObject::KIND_BLEND:
        return ((w(0) >> 9) & 0xFF) <= 16 && ((w(0) >> 17) & 0xFF) <= 16 && (w(0) >> 25) <= 4 && (w(1) & 0xFF) <= 16 &&
               ((w(1) >> 8) & 0xFF) <= 16 && ((w(1) >> 16) & 0x7F) <= 4;
    case ShaderObject::KIND_DEPTH_STENCIL: {
        const uint32_t a = w(0), b = w(1);
        return ((a >> 2) & 0xF) <= 7 && ((a >> 23) & 0xF) <= 7 && ((a >> 27) & 0xF) <= 7 && (b & 0xF) <= 7 &&
               ((b >> 4) & 0xF) <= 7 && ((b >> 8) & 0xF) <= 7 && ((b >> 12) & 0xF) <= 7 && ((b >> 16) & 0xF) <= 7 &&
               ((b >> 20) & 0xF) <= 7;
    }
    case ShaderObject::KIND_RASTERIZER:
        return (w(0) & 7) <= 1 && ((w(0) >> 3) & 7) <= 2;
    default:
        return true;
    }
}

// The number of description bytes that must lie in the file for a state kind, and 0 for kinds
// without a state description.
uint32_t stateDescSize(uint32_t kind) {
    switch (kind) {
    case ShaderObject::KIND_SAMPLER:
    case ShaderObject::KIND_SAMPLER_B:
        return nDraw::SamplerState::kDescriptionSize;
    case ShaderObject::KIND_BLEND:
        return nDraw::BlendState::kDescriptionSize;
    case ShaderObject::KIND_DEPTH_STENCIL:
        return nDraw::DepthStencilState::kDescriptionSize;
    case ShaderObject::KIND_RASTERIZER:
        return nDraw::RasterizerState::kDescriptionSize;
    default:
        return 0;
    }
}

// Function children may not form a cycle: the key follows them.
bool childrenAcyclic(const ShaderObject* objects, uint32_t count, uint8_t* mark, uint32_t i, uint32_t depth) {
    // Depth-first search with three marks: 0 is not visited, 1 is on the current path, 2 is
    // finished. Meeting a 1 means the path has come back to itself. A finished object is not
    // walked again, so shared children cost little, and the depth limit bounds the stack.
    if (mark[i] == 2) return true;
    if (mark[i] == 1 || depth > 4096) return false;
    mark[i] = 1;
    const ShaderObject& o = objects[i];
    for (uint32_t k = 0; k < o.mChildCount; ++k) {
        const uint32_t c = o.mpChildren[k];
        if (objects[c].mKind == ShaderObject::KIND_FUNCTION && !childrenAcyclic(objects, count, mark, c, depth + 1))
            return false;
    }
    mark[i] = 2;
    return true;
}

} // namespace

rShader2::~rShader2() { unload(); }

// Arena and image go together, since the records in the one point into the other. Object pointers
// obtained earlier are invalid after this.
void rShader2::unload() {
    mArena.clear();
    delete[] mpImage;
    mpImage = nullptr;
    mImageSize = 0;
    mpObjects = nullptr;
    mObjectCount = 0;
}

// Owns the image until loadImage accepts it, and frees it on refusal. When the stream cannot be
// read, the table loaded before is left untouched.
bool rShader2::load(KxStream* stream) {
    uint32_t size;
    uint8_t* image = readWholeStream(stream, &size);
    if (!image) return false;
    if (!loadImage(image, size)) {
        delete[] image;
        return false;
    }
    return true;
}

// Takes over img only when it returns true; otherwise the caller still has to free it. The former
// table is dropped first, so a refused image leaves the resource empty rather than with its old
// content.
bool rShader2::loadImage(uint8_t* img, uint32_t size) {
    unload();
    if (parseImage(img, size)) return true;
    mArena.clear();
    mpObjects = nullptr;
    mObjectCount = 0;
    return false;
}

// Works in passes: header, object kinds, object bodies, class-5 values, then function cycles. The
// image and the object table become members only after the last pass, so a return in the middle
// leaves just arena memory for loadImage to clear.
bool rShader2::parseImage(uint8_t* img, uint32_t size) {
    if (!img || size < 20) return false;
    if (loadLE<uint32_t>(img) != kMagic || loadLE<uint16_t>(img + 4) != kVersion ||
        loadLE<uint16_t>(img + 6) != kSubVersion)
        return false;
    const uint32_t count = loadLE<uint32_t>(img + 12);
    const uint32_t pool = loadLE<uint32_t>(img + 16);
    // The header takes 20 bytes and is followed by one 4-byte offset per object; 64-bit arithmetic
    // keeps a large count from wrapping.
    if (count > kMaxObjects || 20 + uint64_t(count) * 4 > size) return false;
    MfxParser p{img, size, pool, count, &mArena, nullptr};
    auto* objects = mArena.array<ShaderObject>(count ? count : 1);
    if (!objects) return false;
    p.objects = objects;
    // Marks the slots without an object. Real kinds come from 6 bits and so cannot equal this
    // value. Slot 0 is skipped by the loops below and keeps the mark.
    for (uint32_t i = 0; i < count; ++i) objects[i].mKind = 0xFFFFFFFFu;
    // First the kinds, so that class-5 values can name kind-8 objects.
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t at = loadLE<uint32_t>(img + 20 + 4 * i);
        if (!at) continue;
        uint32_t flags = 0;
        // The 24 bytes common to the objects are checked here, so the next pass reads them without
        // testing the results.
        if (!p.span(at, 24) || !p.u32(at + 8, &flags)) return false;
        objects[i].mKind = flags & 0x3F;
    }
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t at = loadLE<uint32_t>(img + 20 + 4 * i);
        if (!at) continue;
        ShaderObject& o = objects[i];
        uint32_t name = 0, text2 = 0, flags = 0, identity = 0, annotations = 0;
        p.u32(at, &name), p.u32(at + 4, &text2), p.u32(at + 8, &flags), p.u32(at + 16, &identity);
        p.u32(at + 20, &annotations);
        if (!p.text(name, &o.mpName) || !p.text(text2, &o.mpText2)) return false;
        o.mFlags = flags;
        o.mIdentity = identity;
        // The top 10 bits of the flags word hold the annotation count, the low 6 the kind.
        if (!p.records(annotations, flags >> 22, 0, &o.mpAnnotations, &o.mAnnotationCount)) return false;
        switch (o.mKind) {
        case ShaderObject::KIND_CONSTANT_BUFFER: {
            uint16_t words = 0, members = 0;
            uint32_t memberOff = 0, dataOff = 0;
            if (!p.u16(at + 24, &words) || !p.u16(at + 26, &members) || !p.u32(at + 32, &memberOff) ||
                !p.u32(at + 36, &dataOff))
                return false;
            // The size counts 32-bit words, not bytes, as do the member offsets compared with it
            // below.
            o.mSize = words;
            if (!p.records(memberOff, members, 0, &o.mpMembers, &o.mMemberCount)) return false;
            for (uint32_t m = 0; m < o.mMemberCount; ++m)
                if (uint64_t(o.mpMembers[m].mWordOffset) + o.mpMembers[m].mSizeWords > words) return false;
            auto* data = mArena.array<uint32_t>(words ? words : 1);
            if (!data) return false;
            // Default data is optional: with an offset of 0 nothing is copied over the fresh
            // block.
            if (dataOff) {
                if (!p.span(dataOff, uint64_t(words) * 4)) return false;
                std::memcpy(data, img + dataOff, size_t(words) * 4);
            }
            o.mpDefault = data;
            break;
        }
        case ShaderObject::KIND_FUNCTION: {
            uint32_t w24 = 0, w28 = 0, params = 0, further = 0, root = 0, deps = 0, children = 0;
            // The last test covers the 56 bytes of the function and the 28-byte record stored
            // inline behind them, which is read further down without testing the results.
            if (!p.u32(at + 24, &w24) || !p.u32(at + 28, &w28) || !p.u32(at + 36, &params) ||
                !p.u32(at + 40, &further) || !p.u32(at + 44, &root) || !p.u32(at + 48, &deps) ||
                !p.u32(at + 52, &children) || !p.span(at, 56 + kRecordSize))
                return false;
            if (further && further >= size) return false;
            if (!p.records(params, (w24 >> 8) & 0xFFF, 0, &o.mpParams, &o.mParamCount)) return false;
            if (!p.tree(root, 0)) return false;
            const uint32_t depCount = w28 & 0x3FF, childCount = (w28 >> 10) & 0x1FF;
            // Copies a list of 16-bit object indices into the arena. An empty list leaves the
            // output pointer as it was, and its offset is not looked at.
            auto list = [&](uint32_t off, uint32_t n, const uint16_t** out) {
                if (!n) return true;
                if (!p.span(off, uint64_t(n) * 2)) return false;
                auto* l = mArena.array<uint16_t>(n);
                if (!l) return false;
                for (uint32_t k = 0; k < n; ++k) {
                    l[k] = loadLE<uint16_t>(img + off + 2 * k);
                    // Entries must name slots that hold an object, which lets childrenAcyclic
                    // index the table without a test of its own.
                    if (l[k] >= count || objects[l[k]].mKind == 0xFFFFFFFFu) return false;
                }
                *out = l;
                return true;
            };
            if (!list(deps, depCount, &o.mpDeps) || !list(children, childCount, &o.mpChildren)) return false;
            o.mDepCount = depCount;
            o.mChildCount = childCount;
            // The inline record's children are the function's annotations.
            uint32_t inlineChildren = 0, inlineWord = 0;
            p.u32(at + 56 + 16, &inlineWord);
            p.u32(at + 56 + 20, &inlineChildren);
            // These replace the annotations read from the common head. The depth starts at 1
            // because they are already children of a record.
            if (!p.records(inlineChildren, inlineWord >> 24, 1, &o.mpAnnotations, &o.mAnnotationCount)) return false;
            break;
        }
        case ShaderObject::KIND_TECHNIQUE: {
            uint32_t n = 0;
            // Passes are 40 bytes each and follow the object at byte 28. The limit of 256 is
            // tested before memory is taken for them.
            if (!p.u32(at + 24, &n) || n > 256 || (n && !p.span(at + 28, uint64_t(n) * 40))) return false;
            auto* passes = mArena.array<ShaderPass>(n ? n : 1);
            if (!passes) return false;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t q = at + 28 + 40 * k;
                ShaderPass& s = passes[k];
                for (uint32_t j = 0; j < 6; ++j) {
                    s.mStage[j] = loadLE<uint32_t>(img + q + 4 * j);
                    // The low 12 bits of a stage word are an object index; a word of 0 is an empty
                    // stage and is not checked.
                    if (s.mStage[j] && (s.mStage[j] & 0xFFF) >= count) return false;
                }
                // The state-handle word takes the first four of the six free bytes.
                s.mStateWord = loadLE<uint32_t>(img + q + 24);
                const uint16_t notes = loadLE<uint16_t>(img + q + 30);
                if (!p.text(loadLE<uint32_t>(img + q + 32), &s.mpName)) return false;
                if (!p.records(loadLE<uint32_t>(img + q + 36), notes, 0, &s.mpAnnotations, &s.mAnnotationCount))
                    return false;
                const uint32_t sw = s.mStateWord;
                // Three object indices of 10, 10 and 12 bits share the word: 0x00300402 holds 2, 1
                // and 3. Each must be below the object count.
                if ((sw & 0x3FF) >= count || ((sw >> 10) & 0x3FF) >= count || (sw >> 20) >= count) return false;
            }
            o.mpPasses = passes;
            o.mPassCount = n;
            break;
        }
        case ShaderObject::KIND_MEMBERS: {
            uint32_t w24 = 0, members = 0;
            if (!p.u32(at + 24, &w24) || !p.u32(at + 28, &members)) return false;
            if (!p.records(members, (w24 >> 10) & 0xFFF, 0, &o.mpMembers, &o.mMemberCount)) return false;
            break;
        }
        case ShaderObject::KIND_INPUT_LAYOUT: {
            uint16_t n = 0;
            if (!p.u16(at + 24, &n) || n > nDraw::InputLayout::kMaxPairs || (n && !p.span(at + 32, uint64_t(n) * 8)))
                return false;
            // Elements are kept as pairs of words, the text offset and the packed format, with one
            // spare pair at the end. The resolved names go into a parallel array.
            auto* pairs = mArena.array<uint32_t>(uint32_t(n) * 2 + 2);
            auto* names = mArena.array<const char*>(n ? n : 1);
            if (!pairs || !names) return false;
            for (uint32_t k = 0; k < n; ++k) {
                pairs[2 * k] = loadLE<uint32_t>(img + at + 32 + 8 * k);
                const uint32_t w = pairs[2 * k + 1] = loadLE<uint32_t>(img + at + 36 + 8 * k);
                if (!p.text(pairs[2 * k], &names[k])) return false;
                const uint32_t type = (w >> 6) & 0x1F, bytes = nDraw::InputLayout::componentBytes(type);
                // An element must end within 256 bytes of the start of its vertex: 3 components of
                // 4 bytes at offset 12 end at 24.
                if (type < 1 || type > 14 || ((w >> 22) & 0x1FF) + ((w >> 11) & 0x7F) * bytes > 256) return false;
            }
            o.mpElements = pairs;
            o.mpElementNames = names;
            o.mElementCount = n;
            break;
        }
        case ShaderObject::KIND_SAMPLER:
        case ShaderObject::KIND_SAMPLER_B:
        case ShaderObject::KIND_BLEND:
        case ShaderObject::KIND_DEPTH_STENCIL:
        case ShaderObject::KIND_RASTERIZER:
            // The order matters: stateCodesValid reads the description words, so their span has to
            // be tested first. The description is then used in place in the image.
            if (!p.span(at + 24, stateDescSize(o.mKind)) || !stateCodesValid(o.mKind, img + at + 24)) return false;
            o.mpStateDesc = img + at + 24;
            break;
        default:
            break;
        }
    }
    // Needs the member lists of the whole table, so it cannot be merged into the loop above.
    for (uint32_t i = 1; i < count; ++i) {
        const ShaderObject& o = objects[i];
        if (!p.classFive(o.mpAnnotations, o.mAnnotationCount, 0) || !p.classFive(o.mpMembers, o.mMemberCount, 0) ||
            !p.classFive(o.mpParams, o.mParamCount, 0))
            return false;
        for (uint32_t k = 0; k < o.mPassCount; ++k)
            if (!p.classFive(o.mpPasses[k].mpAnnotations, o.mpPasses[k].mAnnotationCount, 0)) return false;
    }
    auto* mark = mArena.array<uint8_t>(count ? count : 1);
    if (!mark) return false;
    for (uint32_t i = 1; i < count; ++i)
        if (objects[i].mKind == ShaderObject::KIND_FUNCTION && !childrenAcyclic(objects, count, mark, i, 0)) return false;
    // From here on the resource owns the image and unload frees it.
    mpImage = img;
    mImageSize = size;
    mRendererId = loadLE<uint32_t>(img + 8);
    mObjectCount = count;
    mpObjects = objects;
    return true;
}

// ---- packages ----

plat::gfx::Device* shaderRenderDevice();

namespace {

// The parameter indices a binding word names must be below the handle count.
bool bindingsValid(const uint32_t* words, uint32_t summary, uint32_t handleCount) {
    // The summary packs five group counts, in 4, 7, 4, 5 and 4 bits from bit 8 upward. The binding
    // words lie one after another in that group order, so a single running index walks them.
    const uint32_t groups[5] = {(summary >> 8) & 0xF, (summary >> 12) & 0x7F, (summary >> 19) & 0xF,
                                (summary >> 23) & 0x1F, summary >> 28};
    uint32_t at = 0;
    for (uint32_t g = 0; g < 5; ++g) {
        for (uint32_t k = 0; k < groups[g]; ++k, ++at) {
            const uint32_t w = words[at];
            if (g == 0) {
                // Words of the first group name two handles: 0x00C02000 names 2 and 3, which needs
                // a handle count of at least 4.
                if (((w >> 12) & 0x3FF) >= handleCount || (w >> 22) >= handleCount) return false;
            } else if (g == 4) {
                // The last group has a 7-bit index, the three groups in the middle a 5-bit one.
                if (((w >> 1) & 0x7F) >= handleCount) return false;
            } else if (((w >> 1) & 0x1F) >= handleCount) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Device objects go first, while the header counts that releaseDevice loops over are still there.
// The arrays may be null after a refused load, which delete[] accepts.
rShaderPackage::~rShaderPackage() {
    releaseDevice();
    delete[] mpPrograms;
    delete[] mpWords;
    delete[] mpKeys;
    delete[] mpNext;
    delete[] mpProgramIndex;
}

// Drops the package's references and clears the arrays, so a second call does nothing. The
// programs borrow these pointers without a reference and are not reset, so they must not be used
// for drawing afterwards.
void rShaderPackage::releaseDevice() {
    for (uint32_t i = 0; mpVS && i < mHeader.VertexShaderNum; ++i)
        if (mpVS[i]) mpVS[i]->Release();
    for (uint32_t i = 0; mpPS && i < mHeader.PixelShaderNum; ++i)
        if (mpPS[i]) mpPS[i]->Release();
    for (uint32_t i = 0; mpDecls && i < mHeader.InputLayoutNum; ++i)
        if (mpDecls[i]) mpDecls[i]->Release();
    delete[] mpVS;
    delete[] mpPS;
    delete[] mpDecls;
    mpVS = nullptr;
    mpPS = nullptr;
    mpDecls = nullptr;
}

void rShaderPackage::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    if (!list) return;
    list->addField(this, PT_U16, "ShaderNum", &mHeader.ShaderNum, 1);
    list->addField(this, PT_U16, "VertexShaderNum", &mHeader.VertexShaderNum, 1);
    list->addField(this, PT_U16, "PixelShaderNum", &mHeader.PixelShaderNum, 1);
    list->addField(this, PT_U16, "GeometryShaderNum", &mHeader.GeometryShaderNum, 1);
    list->addField(this, PT_U16, "InputLayoutNum", &mHeader.InputLayoutNum, 1);
    list->addField(this, PT_U32, "ShaderTableNum", &mHeader.ShaderTableNum, 1);
    list->addField(this, PT_U32, "BodySize", &mHeader.BodySize, 1);
}

// The image is freed whether or not loading succeeds, because loadImage copies what it keeps.
bool rShaderPackage::load(KxStream* stream) {
    uint32_t size;
    uint8_t* image = readWholeStream(stream, &size);
    if (!image) return false;
    const bool ok = loadImage(image, size);
    delete[] image;
    return ok;
}

// Fills a new package and refuses one that already has programs, including one whose earlier load
// failed after the arrays were made. Partly built arrays are left to the destructor on failure.
// The bytes remain the caller's.
bool rShaderPackage::loadImage(const uint8_t* img, uint32_t size) {
    sShader2* shaders = IShader2();
    if (!img || size < kHeaderSize || !shaders || mpPrograms) return false;
    // The stored renderer id must be that of the running shader system, whose objects the
    // package's handles refer to.
    if (loadLE<uint32_t>(img) != kMagic || loadLE<uint32_t>(img + 4) != shaders->getRendererId() ||
        loadLE<uint16_t>(img + 8) != kVersion)
        return false;
    Header h{};
    h.ShaderNum = loadLE<uint16_t>(img + 10);
    h.VertexShaderNum = loadLE<uint16_t>(img + 12);
    h.PixelShaderNum = loadLE<uint16_t>(img + 14);
    h.GeometryShaderNum = loadLE<uint16_t>(img + 16);
    h.InputLayoutNum = loadLE<uint16_t>(img + 18);
    h.ShaderTableNum = loadLE<uint32_t>(img + 20);
    h.BodySize = loadLE<uint32_t>(img + 28);
    if (h.BodySize > size - kHeaderSize) return false;
    // The file is a header, a table of words and a body of shader code. The body is measured from
    // the end, and what remains between header and body is the table.
    const uint32_t tableBytes = size - kHeaderSize - h.BodySize;
    const uint8_t* table = img + kHeaderSize;
    const uint8_t* body = img + size - h.BodySize;
    // The table starts with a fixed block of kTableWords words, followed by one 36-byte record per
    // program.
    if (tableBytes % 4 || uint64_t(kTableWords) * 4 + uint64_t(h.ShaderNum) * 36 > tableBytes) return false;
    const uint32_t words = tableBytes / 4;
    uint32_t off[7];
    // The first seven table words are byte offsets from the start of the table to its sections.
    // They must be multiples of 4 because the parameter and handle sections are addressed as words
    // later.
    for (uint32_t i = 0; i < 7; ++i) {
        off[i] = loadLE<uint32_t>(table + 4 * i);
        if (off[i] % 4 || off[i] > tableBytes) return false;
    }
    // An empty section may have any offset. One with entries needs an offset other than 0 and must
    // end inside the table.
    auto inside = [&](uint32_t o, uint64_t n, uint64_t each) { return n == 0 || (o && uint64_t(o) + n * each <= tableBytes); };
    if (!inside(off[2], h.InputLayoutNum, 24) || !inside(off[3], h.VertexShaderNum, 12) ||
        !inside(off[4], h.PixelShaderNum, 12) || !inside(off[6], h.ShaderTableNum, 8) || h.ShaderTableNum > 65536)
        return false;
    const uint32_t entries = h.ShaderTableNum;
    mpWords = new (std::nothrow) uint32_t[words];
    mpKeys = new (std::nothrow) uint32_t[entries ? entries : 1];
    mpNext = new (std::nothrow) uint16_t[entries ? entries : 1];
    mpProgramIndex = new (std::nothrow) uint16_t[entries ? entries : 1];
    mpPrograms = new (std::nothrow) ShaderProgram[h.ShaderNum ? h.ShaderNum : 1]();
    if (!mpWords || !mpKeys || !mpNext || !mpProgramIndex || !mpPrograms) return false;
    std::memcpy(mpWords, table, tableBytes);
    mWordCount = words;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t* k = table + off[6] + 8 * e;
        mpKeys[e] = loadLE<uint32_t>(k);
        mpNext[e] = loadLE<uint16_t>(k + 4);
        mpProgramIndex[e] = loadLE<uint16_t>(k + 6);
        // Links and program indices are checked here once, so findProgram follows them without
        // range tests.
        if (mpNext[e] >= entries || mpProgramIndex[e] >= h.ShaderNum) return false;
    }
    mEntryCount = entries;
    // The bucket heads stand right behind the seven section offsets.
    for (uint32_t b = 0; b < kBuckets; ++b) {
        const uint32_t head = mpWords[7 + b];
        // Bucket 0's head always names an entry; the others 0 for empty.
        const bool used = entries && (b == 0 || head != 0);
        if (used && head >= entries) return false;
        mHeads[b] = uint16_t(used ? head : 0);
        mHeadValid[b] = used;
    }
    // Stored before the device arrays are allocated, so that releaseDevice uses the matching
    // counts even when loading stops below.
    mHeader = h;
    mpVS = new (std::nothrow) plat::gfx::VertexShader*[h.VertexShaderNum ? h.VertexShaderNum : 1]();
    mpPS = new (std::nothrow) plat::gfx::PixelShader*[h.PixelShaderNum ? h.PixelShaderNum : 1]();
    mpDecls = new (std::nothrow) plat::gfx::VertexDeclaration*[h.InputLayoutNum ? h.InputLayoutNum : 1]();
    if (!mpVS || !mpPS || !mpDecls) return false;
    plat::gfx::Device* device = shaderRenderDevice();
    // The first round handles vertex shaders, the second pixel shaders; their sections are
    // neighbours in the offset list.
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t n = s ? h.PixelShaderNum : h.VertexShaderNum;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = table + off[3 + s] + 12 * i;
            // An entry whose upper 22 bits are 0 has no code. Its slot stays null, but keeps its
            // number for the programs that refer to it.
            if (!(loadLE<uint32_t>(e) >> 10)) continue;
            const uint32_t at = loadLE<uint32_t>(e + 8);
            if (at >= h.BodySize || at % 4) return false;
            // The length comes from walking the tokens to the end word, and the walk is limited to
            // what is left of the body.
            const uint32_t len = shaderTokenLength(body + at, h.BodySize - at, s ? 0xFFFF : 0xFFFE);
            if (!len) return false;
            // The device gets a copy in whole words, since the body may start at any byte address
            // of the caller's buffer.
            auto* code = new (std::nothrow) uint32_t[len];
            if (!code) return false;
            std::memcpy(code, body + at, size_t(len) * 4);
            // Without a device the code is still checked and the load goes on, with the shader
            // pointers left null.
            if (device) {
                if (s) device->CreatePixelShader(code, &mpPS[i]);
                else device->CreateVertexShader(code, &mpVS[i]);
            }
            delete[] code;
        }
    }
    for (uint32_t i = 0; i < h.InputLayoutNum; ++i) {
        const uint8_t* e = table + off[2] + 24 * i;
        uint32_t layouts[4];
        // Handles in the file are replaced by those of the running shader system before the
        // declaration is made from the four of them.
        for (uint32_t k = 0; k < 4; ++k) layouts[k] = shaders->resolveHandle(loadLE<uint32_t>(e + 4 * k));
        mpDecls[i] = shaders->createVertexDeclaration(layouts);
    }
    for (uint32_t i = 0; i < h.ShaderNum; ++i) {
        const uint8_t* r = table + kTableWords * 4 + 36 * i;
        ShaderProgram& p = mpPrograms[i];
        p.mOutputMask = loadLE<uint32_t>(r);
        const uint32_t paramIndex = loadLE<uint32_t>(r + 4);
        p.mVSSummary = loadLE<uint32_t>(r + 8);
        p.mPSSummary = loadLE<uint32_t>(r + 12);
        const uint32_t vs = loadLE<uint32_t>(r + 16), ps = loadLE<uint32_t>(r + 20), layout = loadLE<uint32_t>(r + 24);
        const uint32_t handleIndex = loadLE<uint32_t>(r + 28);
        p.mHandleCount = loadLE<uint32_t>(r + 32);
        // The low 8 bits of the vertex summary say how many parameter words belong to the vertex
        // shader; the pixel shader's words start right behind them.
        const uint32_t vsWords = p.mVSSummary & 0xFF;
        const uint64_t paramWords = uint64_t(vsWords) + summaryBindings(p.mPSSummary);
        if (summaryBindings(p.mVSSummary) > vsWords) return false;
        // Section offsets count bytes but the indices count words: offset 400 with index 10 is
        // word 110 of the table.
        const uint64_t paramAt = uint64_t(off[0] / 4) + paramIndex, handleAt = uint64_t(off[1] / 4) + handleIndex;
        if ((paramWords && (!off[0] || paramAt + paramWords > words)) ||
            (p.mHandleCount && (!off[1] || handleAt + p.mHandleCount > words)) || p.mHandleCount > 4096)
            return false;
        // Both pointers lead into mpWords, so a program is valid only as long as its package.
        p.mpParams = paramWords ? mpWords + paramAt : nullptr;
        p.mpHandles = p.mHandleCount ? mpWords + handleAt : nullptr;
        if (p.mpParams && (!bindingsValid(p.mpParams, p.mVSSummary, p.mHandleCount) ||
                           !bindingsValid(p.mpParams + vsWords, p.mPSSummary, p.mHandleCount)))
            return false;
        // When the package has no shaders of a kind, the index is ignored and the program's
        // pointer is not set. Otherwise an index out of range fails the load: with 3 shaders,
        // index 3 clears ok.
        auto pick = [](uint32_t index, uint32_t n, bool* ok) {
            if (n == 0) return false;
            if (index >= n) *ok = false;
            return *ok;
        };
        bool ok = true;
        if (pick(vs, h.VertexShaderNum, &ok)) p.mpVS = mpVS[vs];
        if (pick(ps, h.PixelShaderNum, &ok)) p.mpPS = mpPS[ps];
        if (pick(layout, h.InputLayoutNum, &ok)) p.mpDecl = mpDecls[layout];
        if (!ok) return false;
    }
    return true;
}

// Looks a key up in its bucket's chain and returns null when it is not there. The mask picks the
// bucket from the low bits of the key, which needs kBuckets to be a power of two.
const ShaderProgram* rShaderPackage::findProgram(uint32_t key) const {
    const uint32_t b = key & (kBuckets - 1);
    if (!mHeadValid[b]) return nullptr;
    uint32_t e = mHeads[b];
    // The steps are limited to the number of entries, so a chain whose links form a loop ends as
    // well.
    for (uint32_t steps = 0; steps < mEntryCount; ++steps) {
        if (mpKeys[e] == key) return &mpPrograms[mpProgramIndex[e]];
        e = mpNext[e];
        // A link of 0 ends the chain, so entry 0 can be reached only as the head of bucket 0.
        if (!e) break;
    }
    return nullptr;
}

// ---- shader caches ----

rShaderCache::~rShaderCache() {
    // The code pointers lead into the image and are not freed on their own.
    delete[] mpImage;
    delete[] mpRequest;
}

// Frees the image itself when loadImage refuses it; otherwise the cache owns it.
bool rShaderCache::load(KxStream* stream) {
    uint32_t size;
    uint8_t* image = readWholeStream(stream, &size);
    if (!image) return false;
    if (!loadImage(image, size)) {
        delete[] image;
        return false;
    }
    return true;
}

// Loads once, and takes img over only when it returns true. The members are set at the very end,
// so a refused image leaves the cache empty and able to try another.
bool rShaderCache::loadImage(uint8_t* img, uint32_t size) {
    sShader2* shaders = IShader2();
    if (!img || !shaders || mpImage || size < kRequestOffset + ShaderRequestView::kHeadSize) return false;
    if (loadLE<uint32_t>(img) != kMagic || loadLE<uint16_t>(img + 4) != kVersion ||
        loadLE<uint16_t>(img + 6) != kSubVersion)
        return false;
    uint32_t codeKey[2] = {};
    const uint32_t* code[2] = {};
    // Six 12-byte stage records start at byte 40, each with a presence word, a key and a code
    // offset. The first two, vertex and pixel, have their code walked and kept; for the others
    // just the offset is checked.
    for (uint32_t s = 0; s < 6; ++s) {
        const uint8_t* r = img + 40 + 12 * s;
        const uint32_t presence = loadLE<uint32_t>(r), at = loadLE<uint32_t>(r + 8);
        if (!(presence >> 10)) continue;
        if (at >= size || at % 4) return false;
        if (s < 2) {
            if (!shaderTokenLength(img + at, size - at, s ? 0xFFFF : 0xFFFE)) return false;
            code[s] = reinterpret_cast<const uint32_t*>(img + at);
            codeKey[s] = loadLE<uint32_t>(r + 4);
        }
    }
    const uint32_t reqSize = size - kRequestOffset;
    // The request runs from kRequestOffset to the end of the file. It is copied because its
    // handles are rewritten in place below, while the image stays as read.
    auto* req = new (std::nothrow) uint8_t[reqSize];
    if (!req) return false;
    std::memcpy(req, img + kRequestOffset, reqSize);
    auto fail = [&] {
        delete[] req;
        return false;
    };
    ShaderRequestView v;
    if (!v.parse(req, reqSize) || v.mNumber[0] != 7) return fail();
    // Replaces the stored handle at a byte offset with the running system's and returns it; the
    // callers below treat 0 as not found.
    auto resolveAt = [&](uint32_t at) {
        const uint32_t r = shaders->resolveHandle(loadLE<uint32_t>(req + at));
        storeLE<uint32_t>(req + at, r);
        return r;
    };
    // The handle at byte 8 is required. The four behind it are optional: a stored 0 stays 0, but
    // any other value must resolve.
    if (!resolveAt(8)) return fail();
    for (uint32_t k = 0; k < 4; ++k)
        if (loadLE<uint32_t>(req + 12 + 4 * k) && !resolveAt(12 + 4 * k)) return fail();
    for (uint32_t i = 0; i < v.mParamCount; ++i) {
        // Parameters are pairs of words behind the head: a handle and a value whose meaning
        // depends on the kind of object the handle names.
        const uint32_t at = ShaderRequestView::kHeadSize + 8 * i;
        const uint32_t h = resolveAt(at);
        const ShaderObject* o = h ? shaders->getObject(shaderIndex(h)) : nullptr;
        if (!o) return fail();
        const uint32_t value = loadLE<uint32_t>(req + at + 4);
        if (o->mKind == ShaderObject::KIND_CONSTANT_BUFFER) {
            // For a constant buffer the value is a byte offset into the request. Value 256 with a
            // buffer of 16 words needs the request to reach at least byte 320, and the data may
            // not overlap the head.
            if (value % 4 || uint64_t(value) + uint64_t(o->mSize) * 4 > reqSize || value < ShaderRequestView::kHeadSize)
                return fail();
        } else if (o->mKind == ShaderObject::KIND_FUNCTION) {
            // For a function the value is a handle as well, so it is rewritten too and must name
            // another function object.
            const uint32_t f = resolveAt(at + 4);
            const ShaderObject* fo = f ? shaders->getObject(shaderIndex(f)) : nullptr;
            if (!fo || fo->mKind != ShaderObject::KIND_FUNCTION) return fail();
        } else if (o->mKind != ShaderObject::KIND_TEXTURE) {
            return fail();
        }
    }
    // Parsed again so that the view reflects the handles rewritten since the first parse.
    v.parse(req, reqSize);
    uint8_t digest[20];
    // The digest must be computed after the handles are resolved, since it is taken from the view
    // of the rewritten request, together with the device class. A cache whose stored 20 bytes
    // differ does not match the running shaders and is refused.
    if (!shaders->validateRequest(v) || !shaders->computeRequestDigest(v, digest, shaders->getDeviceClass()) ||
        std::memcmp(digest, img + 112, 20) != 0)
        return fail();
    mpImage = img;
    mImageSize = size;
    mKey = loadLE<uint32_t>(img + 8);
    // These layout handles come from the file's own header, not from the request, so they are
    // resolved separately.
    for (uint32_t k = 0; k < 4; ++k) mLayouts[k] = shaders->resolveHandle(loadLE<uint32_t>(img + 16 + 4 * k));
    mDeclKey = loadLE<uint32_t>(img + 32);
    mpCode[0] = code[0];
    mpCode[1] = code[1];
    mCodeKey[0] = codeKey[0];
    mCodeKey[1] = codeKey[1];
    mpRequest = req;
    mRequestSize = reqSize;
    return true;
}
