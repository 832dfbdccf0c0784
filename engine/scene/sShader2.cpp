/*
 * Turns a draw's technique, pass, bound parameters, targets and state words into a 32-bit key, and
 * finds the compiled shader program filed under that key. bindTable fills mTable from the shader
 * table's objects, and the key walk reads a parameter array of the same shape to decide which
 * functions and values enter the key. Lookups go through the package stack first and then the
 * run-time pool; a miss can be recorded. Programs loaded at run time arrive through a queue that
 * update serves, after it has matched the package stack to the loaded areas. The pool is filled
 * from both ends, device objects from the front and programs from the back, and popping a package
 * level trims both ends to where that level began.
 */
#include "engine/scene/sShader2.h"
#include "engine/scene/nDrawMaterial.h"

#include "engine/app/cArea.h"
#include "engine/app/rArchive.h"
#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/core/KxDigest.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxString.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawState.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/ShaderReflect.h"

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <strings.h>

KX_IMPLEMENT_CLASS(sShader2, cSystem)

namespace {

// Set by the constructor and handed out by IShader2; null before construction and after the
// destructor of the current instance.
constinit sShader2* gShader2 = nullptr;

// The position in this list is the 4-bit encoding code. bindTable stores the function bearing name
// c in mEncoding[c], and computeRequestDigest reads it back by code, so reordering the names would
// change which function a code selects.
constexpr const char* kEncodingNames[16] = {
    "FOutputEncodeNone",   "FOutputEncodeDepth24", "FOutputEncodeRGBI",    "FOutputEncodeRGBE",
    "FOutputEncodeRCRGB",  "FOutputEncodeRCRGBCC", "FOutputEncodeNormal",  "FOutputEncodeVariance",
    "FOutputEncodeRRRGBI", "FOutputEncodeRRRGBNL", "FOutputEncodeRCBlend", "FOutputEncodeZero",
    "FOutputEncodeRGBNL",  "FOutputEncodeRRRGB",   "FOutputEncodeGrayscale", "FOutputEncodeBlend",
};

// Each word from its most significant byte.
uint32_t crcWords(const uint32_t* words, uint32_t n, uint32_t value) {
    // Holds one chunk of kMaxKeyWords words. Longer input, such as the constant buffers of
    // applyRequest, goes through in several chunks with the running CRC carried in value, which
    // gives the same result as a single pass.
    uint8_t buf[4 * sShader2::kMaxKeyWords];
    uint32_t done = 0;
    while (done < n) {
        const uint32_t k = std::min(n - done, sShader2::kMaxKeyWords);
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t w = words[done + i];
            // Shifting out the bytes makes the CRC independent of host byte order: 0x12345678 is
            // fed as 12 34 56 78.
            buf[4 * i] = uint8_t(w >> 24), buf[4 * i + 1] = uint8_t(w >> 16), buf[4 * i + 2] = uint8_t(w >> 8);
            buf[4 * i + 3] = uint8_t(w);
        }
        value = crc32UpdateBytes(buf, size_t(k) * 4, value);
        done += k;
    }
    return value;
}

plat::gfx::Device* device() {
    sRender* r = IRender();
    return r ? r->getDevice() : nullptr;
}

// The kinds whose table entry releaseTableObjects releases as an nDraw::Resource. A kind for which
// bindTable allocates an object has to be covered here, or that object would leak at the next
// bind.
bool isStateKind(uint32_t kind) { return (kind >= 3 && kind <= 6) || kind == 9 || kind == 10; }

} // namespace

// The package loader's device.
plat::gfx::Device* shaderRenderDevice() { return device(); }

sShader2* IShader2() { return gShader2; }

// ---- requests ----

bool ShaderRequestView::parse(const uint8_t* bytes, uint32_t size) {
    // Reads the little-endian head field by field, so bytes needs no alignment. The view keeps the
    // pointer and copies nothing, so the buffer must outlive it.
    if (!bytes || size < kHeadSize) return false;
    mKey = loadLE<uint32_t>(bytes);
    mNumber[0] = loadLE<uint16_t>(bytes + 4);
    mNumber[1] = loadLE<uint16_t>(bytes + 6);
    mTechnique = loadLE<uint32_t>(bytes + 8);
    for (uint32_t k = 0; k < 4; ++k) mTargets[k] = loadLE<uint32_t>(bytes + 12 + 4 * k);
    mEncoding = loadLE<uint32_t>(bytes + 28);
    mStateWord2 = loadLE<uint32_t>(bytes + 32);
    mPass = loadLE<uint16_t>(bytes + 36);
    mParamCount = loadLE<uint16_t>(bytes + 38);
    mpBase = bytes;
    mSize = size;
    // Checks that the 8-byte handle and value pairs fit, in 64 bits so the sum cannot wrap. The
    // fields are already filled when this returns false, so a caller must test the result.
    // Constant-buffer offsets held in the values are not covered here; their readers check them
    // against mSize.
    return uint64_t(kHeadSize) + uint64_t(mParamCount) * 8 <= size;
}

// Neither accessor checks i: it must be below mParamCount of a view whose parse succeeded.
uint32_t ShaderRequestView::paramHandle(uint32_t i) const { return loadLE<uint32_t>(mpBase + kHeadSize + 8 * i); }
uint32_t ShaderRequestView::paramValue(uint32_t i) const { return loadLE<uint32_t>(mpBase + kHeadSize + 8 * i + 4); }

// ---- construction ----

sShader2::sShader2(const char* path, rShader2* table) {
    gShader2 = this;
    // The trailing parentheses zero the entries, so an unused slot has a null object and
    // releasePoolEntry just clears it.
    mpPool = new (std::nothrow) PoolEntry[kPoolSize]();
    mpQueue = new (std::nothrow) QueueEntry[kQueueSize]();
    if (!mpPool || !mpQueue) raiseFatalError("ERR08 : Memory overrun. (%s)", "sShader2");
    // A table passed in is taken over with one reference, because the destructor releases mpShader
    // whichever way it was obtained.
    if (!table) {
        if (!path) path = kDefaultPath;
        sResource* m = IResource();
        cResource* r = m ? m->getResource(&rShader2::DTI, path, sResource::FLAG_NOW) : nullptr;
        table = kxCast<rShader2>(r);
        if (!table || table->isFailed()) {
            // r may be a resource of another type, or one that failed to load; its reference is
            // dropped before the error is raised.
            if (r) r->release();
            raiseFatalError("Shader compile failed. %s", path);
        }
    }
    mpShader = table;
    mRendererId = table->getRendererId();
    bindTable(table);
    // Where no material is found, this one is drawn.
    mpNullMaterial = new nDraw::MaterialNull;
}

sShader2::~sShader2() {
    if (mpNullMaterial) static_cast<nDraw::MaterialNull*>(mpNullMaterial)->release();
    mpNullMaterial = nullptr;
    // The read and write counters only go up, and the slot is the counter modulo kQueueSize. What
    // lies between them was never served, so the cache reference and the request copy are still
    // owned here.
    for (uint32_t i = mQueueRead; i != mQueueWrite; ++i) {
        QueueEntry& e = mpQueue[i % kQueueSize];
        if (e.mpCache) e.mpCache->release();
        delete[] e.mpRequest;
        e = {};
    }
    // Must come before mpShader is released, since it reads the kinds from mpObjects, which points
    // into that table.
    releaseTableObjects();
    while (mPackageDepth) {
        PackageEntry& p = mPackages[--mPackageDepth];
        if (p.mpPackage) p.mpPackage->release();
        p = {};
    }
    for (uint32_t i = 0; mpPool && i < kPoolSize; ++i) releasePoolEntry(mpPool[i]);
    delete[] mpPool;
    delete[] mpQueue;
    if (mpShader) mpShader->release();
    delete[] mpInfo;
    delete[] mpChildList;
    // A later instance may have taken over the global pointer; it is cleared only if it still
    // points here.
    if (gShader2 == this) gShader2 = nullptr;
}

void sShader2::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    if (!list) return;
    list->addField(this, PT_U32, "mShaderNum", &mShaderNum, 0);
    list->addField(this, PT_U32, "mCacheNum", &mCacheNum, 0);
    list->addField(this, PT_BOOL, "mTraceHLSLCode", &mTraceHLSLCode, 0);
    list->addField(this, PT_BOOL, "mTracePreHLSLCode", &mTracePreHLSLCode, 0);
    list->addField(this, PT_BOOL, "mTracePreAssemblyCode", &mTracePreAssemblyCode, 0);
    list->addField(this, PT_BOOL, "mUseReferenceShader", &mUseReferenceShader, 0);
}

void sShader2::releaseTableObjects() {
    // mpObjects and mObjectCount must still describe the table the entries were made from, because
    // the kind decides which of them are owned.
    for (uint32_t i = 0; i < mObjectCount && i < kTableSize; ++i) {
        // State objects and input layouts were allocated by bindTable and are released. The other
        // entries point at data of the shader table, so they are only cleared.
        if (isStateKind(mpObjects[i].mKind) && mTable[i].mpValue)
            const_cast<nDraw::Resource*>(static_cast<const nDraw::Resource*>(mTable[i].mpValue))->release();
        mTable[i] = {};
    }
}

void sShader2::releasePoolEntry(PoolEntry& e) {
    // A set mFlag marks an object the pool does not own, such as the static empty program of
    // addFailedProgram. Such an entry is forgotten without freeing anything.
    if (!e.mpObject || e.mFlag) {
        e = {};
        return;
    }
    switch (e.mKind) {
    case POOL_VS:
        static_cast<plat::gfx::VertexShader*>(e.mpObject)->Release();
        break;
    case POOL_PS:
        static_cast<plat::gfx::PixelShader*>(e.mpObject)->Release();
        break;
    case POOL_DECL:
        static_cast<plat::gfx::VertexDeclaration*>(e.mpObject)->Release();
        break;
    case POOL_PROGRAM:
        // addRuntimeProgram allocates the program as one byte array, so it is freed as one. The
        // shaders and the declaration it points to have pool entries of their own and are not
        // released here.
        delete[] static_cast<uint8_t*>(e.mpObject);
        break;
    default:
        break;
    }
    e = {};
}

// ---- binding ----

void sShader2::rebuildInfo() {
    // Builds one Info per object. Bits 0-19 of its word hold the low bits of the name's CRC, bits
    // 20-25 the number of function children and bits 26-31 the number of other children. The child
    // lists lie one after another in mpChildList.
    delete[] mpInfo;
    delete[] mpChildList;
    mpInfo = nullptr;
    mpChildList = nullptr;
    const uint32_t n = mObjectCount;
    if (!n) return;
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (mpObjects[i].mKind == ShaderObject::KIND_FUNCTION) total += mpObjects[i].mChildCount;
    mpInfo = new (std::nothrow) Info[n]();
    // At least one element is asked for, so a table whose functions have no children still gets a
    // valid pointer.
    mpChildList = new (std::nothrow) uint16_t[total ? total : 1];
    auto* order = new (std::nothrow) uint64_t[n];
    if (!mpInfo || !mpChildList || !order) raiseFatalError("ERR08 : Memory overrun. (%s)", "sShader2");
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ShaderObject& o = mpObjects[i];
        Info& info = mpInfo[i];
        // These 20 bits, shifted up by 12, are the name part of a handle. A CRC of 0xABCDE123
        // leaves 0xDE123, and at index 5 the handle is 0xDE123005. Nameless objects get 0.
        info.mWord = o.mpName ? crc32Update(o.mpName, 0xFFFFFFFFu) & 0xFFFFF : 0;
        if (o.mKind != ShaderObject::KIND_FUNCTION || !o.mChildCount) continue;
        uint16_t* list = mpChildList + at;
        // Two passes put the function children first and the others behind them, each group in its
        // original order. KeyWalk depends on this split, and the order of the words it writes
        // decides the key.
        uint32_t fn = 0, other = 0;
        for (uint32_t k = 0; k < o.mChildCount; ++k)
            if (mpObjects[o.mpChildren[k]].mKind == ShaderObject::KIND_FUNCTION) list[fn++] = o.mpChildren[k];
        for (uint32_t k = 0; k < o.mChildCount; ++k)
            if (mpObjects[o.mpChildren[k]].mKind != ShaderObject::KIND_FUNCTION) list[fn + other++] = o.mpChildren[k];
        at += fn + other;
        // Each count has six bits, so up to 63 children of either sort can be recorded. Two
        // functions and three others add 0x0C200000.
        info.mWord |= (fn & 63) << 20 | (other & 63) << 26;
        info.mpChildren = list;
    }
    // Name clashes: sort the present objects by their 20 bits.
    uint32_t m = 0;
    // Each sort key has the name bits in the upper half and the index in the lower half, so equal
    // names bits end up side by side and one pass over neighbours finds a clash. Index 0 is left
    // out, as in findHandleByName, where 0 means not found.
    for (uint32_t i = 1; i < n; ++i)
        if (mpObjects[i].mpName) order[m++] = uint64_t(mpInfo[i].mWord & 0xFFFFF) << 32 | i;
    std::sort(order, order + m);
    for (uint32_t k = 1; k < m; ++k)
        if ((order[k] >> 32) == (order[k - 1] >> 32)) {
            // The names are fetched while order still exists, because their indices come from it.
            const char* a = mpObjects[uint32_t(order[k - 1])].mpName;
            const char* b = mpObjects[uint32_t(order[k])].mpName;
            delete[] order;
            raiseFatalError("Shader object id conflict. %s : %s", a, b);
        }
    delete[] order;
}

// Old entries are released first, while mpObjects still tells their kinds; only then are the new
// objects taken over and the Info array rebuilt. handleOfIndex, used for the references below,
// needs that array. The entries point into the table, so it must stay alive as long as it is
// bound. A null table leaves nothing bound.
void sShader2::bindTable(rShader2* table) {
    releaseTableObjects();
    mpObjects = table ? table->getObjects() : nullptr;
    mObjectCount = table ? table->getObjectCount() : 0;
    // Index 0 in mEncoding stands for a code with no matching function.
    std::memset(mEncoding, 0, sizeof mEncoding);
    mReferenceCount = 0;
    rebuildInfo();
    if (!mObjectCount) return;
    for (uint32_t i = 0; i < mObjectCount; ++i) {
        const ShaderObject& o = mpObjects[i];
        ShaderEntry& e = mTable[i];
        switch (o.mKind) {
        case ShaderObject::KIND_CONSTANT_BUFFER:
            // The word 0 keeps a buffer with default contents out of the key. It gains a non-zero
            // word when applyRequest binds other values.
            e = {o.mpDefault, 0};
            break;
        case ShaderObject::KIND_FUNCTION:
            // The word is the bare index with no name part. The key walk therefore adds no word
            // for a function left in its own slot, yet still finds the index and goes on to its
            // children.
            e = {&o, i};
            break;
        case ShaderObject::KIND_SAMPLER:
        case ShaderObject::KIND_SAMPLER_B:
            // This object and the other state objects made here belong to mTable until
            // releaseTableObjects or resetSamplerState drops them.
            e = {new nDraw::SamplerState(o.mpStateDesc), 0};
            break;
        case ShaderObject::KIND_BLEND:
            e = {new nDraw::BlendState(o.mpStateDesc), 0};
            break;
        case ShaderObject::KIND_DEPTH_STENCIL:
            e = {new nDraw::DepthStencilState(o.mpStateDesc), 0};
            break;
        case ShaderObject::KIND_RASTERIZER:
            e = {new nDraw::RasterizerState(o.mpStateDesc), 0};
            break;
        case ShaderObject::KIND_TECHNIQUE:
        case ShaderObject::KIND_MEMBERS:
            e = {&o, 0};
            break;
        case ShaderObject::KIND_INPUT_LAYOUT:
            e = {new nDraw::InputLayout(o.mpElements, o.mElementCount), 0};
            break;
        default:
            e = {};
            break;
        }
    }
    for (uint32_t i = 0; i < mObjectCount; ++i) {
        const ShaderObject& o = mpObjects[i];
        if (o.mKind != ShaderObject::KIND_FUNCTION || !o.mpName) continue;
        // The comparison ignores case, and there is no early exit, so the last function bearing a
        // name is the one kept.
        for (uint32_t c = 0; c < 16; ++c)
            if (!strcasecmp(o.mpName, kEncodingNames[c])) mEncoding[c] = i;
    }
    // Collects functions annotated with ReferenceFunction. Function i names a target function k,
    // and findShader may later bind i in slot k when the exact key is unknown. A function adds at
    // most one entry, so the test in the loop head is enough to keep mReferences in bounds.
    for (uint32_t i = 0; i < mObjectCount && mReferenceCount < kMaxReferences; ++i) {
        const ShaderObject& f = mpObjects[i];
        if (f.mKind != ShaderObject::KIND_FUNCTION) continue;
        for (uint32_t a = 0; a < f.mAnnotationCount; ++a) {
            const ShaderRecord& r = f.mpAnnotations[a];
            if (!r.mpName || strcasecmp(r.mpName, "ReferenceFunction")) continue;
            const char* target = r.mType == 7 ? r.text(0) : nullptr;
            if (target && *target) {
                for (uint32_t k = 0; k < mObjectCount; ++k) {
                    const ShaderObject& ro = mpObjects[k];
                    if (ro.mKind != ShaderObject::KIND_FUNCTION || !ro.mpName || strcasecmp(ro.mpName, target)) continue;
                    // The word has the form applyRequest gives a bound function: the name bits of
                    // slot and function XORed, then the function's index. Name parts 0x12345 and
                    // 0x54321 with i = 7 give 0x46064007.
                    const uint32_t word = (shaderNamePart(handleOfIndex(i) ^ handleOfIndex(k))) | i;
                    mReferences[mReferenceCount++] = {k, mTable[i].mpValue, word};
                    break;
                }
            }
            // The first ReferenceFunction annotation settles the matter, even when its target is
            // empty or not found.
            break;
        }
    }
}

// ---- handles ----

ShaderHandle sShader2::findHandleByName(const char* name) const {
    // Matching is by exact spelling and starts at index 1, so a returned handle is non-zero and 0
    // can mean not found. Shifting the full CRC by 12 drops its top bits and leaves the same name
    // part as in Info.
    if (!name || mObjectCount < 2) return 0;
    for (uint32_t i = 1; i < mObjectCount; ++i)
        if (mpObjects[i].mpName && !std::strcmp(mpObjects[i].mpName, name))
            return i | crc32Update(name, 0xFFFFFFFFu) << 12;
    return 0;
}

ShaderHandle sShader2::resolveHandle(ShaderHandle handle) const {
    // Finds the object by its name bits alone and puts its index in the bound table into the low
    // 12 bits. The index carried by the incoming handle is ignored. Returns 0 when no object has
    // these name bits.
    if (!mObjectCount || !mpInfo) return 0;
    const uint32_t part = shaderNamePart(handle);
    for (uint32_t i = 0; i < mObjectCount; ++i)
        if (mpObjects[i].mpName && (mpInfo[i].mWord & 0xFFFFF) << 12 == part) return part | i;
    return 0;
}

ShaderHandle sShader2::handleOfIndex(uint32_t index) const {
    // An index out of range, or one asked for before Info exists, comes back unchanged, that is,
    // with no name part for a small index.
    return index < mObjectCount && mpInfo ? ((mpInfo[index].mWord & 0xFFFFF) << 12) | index : index;
}

uint32_t sShader2::findIndexByNameNoCase(const char* name, uint32_t kind) const {
    // The last match wins, and 0 means that no object of this kind has the name.
    uint32_t found = 0;
    for (uint32_t i = 1; name && i < mObjectCount; ++i)
        if (mpObjects[i].mKind == kind && mpObjects[i].mpName && !strcasecmp(mpObjects[i].mpName, name)) found = i;
    return found;
}

// ---- keys ----

// What lies below a function depends only on its index and the bound
// parameters, so each function of a key is measured once: the number of
// words below it and the height of its subtree. The words themselves are
// then written by a walk that steps only into subtrees that hold some, so
// a table of shared children costs its functions, not its paths.
namespace {
// An entry counts only while its stamp equals the generation. Raising the generation thus empties
// the whole memo without touching the arrays.
struct KeyMemo {
    static constexpr uint16_t kOpen = 0xFFFF;   // being measured: reached again, a cycle
    uint32_t mStamp[sShader2::kTableSize];
    uint16_t mWords[sShader2::kTableSize];       // saturates past kMaxKeyWords
    uint8_t mHeight[sShader2::kTableSize];
    uint32_t mGeneration;
};
// Per thread: keys are built on every recording thread at once.
thread_local KeyMemo tKeyMemo;
} // namespace

// Serves for one key. measure must have succeeded for a function before emit runs on it, and
// parameters must not change in between, because emit trusts the word counts and makes no bounds
// check.
struct sShader2::KeyWalk {
    const sShader2& s;
    const ShaderEntry* parameters;
    KeyMemo& memo;
    uint32_t visits = 0;

    bool isFunction(uint32_t f) const {
        return f < s.mObjectCount && s.mpObjects[f].mKind == ShaderObject::KIND_FUNCTION && s.mpInfo;
    }
    // Words below function f and its height; false when the walk would not
    // end (a cycle) or could not keep the depth bound from `depth`.
    bool measure(uint32_t f, uint32_t depth, uint32_t* wordsOut, uint32_t* heightOut) {
        // Already reached for this key: either finished, and the stored result is reused, or still
        // open further up the call stack, which means a cycle. A reused result skips the depth
        // test below, so the returned height is what lets appendFunctionWords reject a path that
        // is too long.
        if (memo.mStamp[f] == memo.mGeneration) {
            if (memo.mWords[f] == KeyMemo::kOpen) return false;
            *wordsOut = memo.mWords[f];
            *heightOut = memo.mHeight[f];
            return true;
        }
        if (depth > kMaxKeyDepth) return false;
        ++visits;
        memo.mStamp[f] = memo.mGeneration;
        // Marked open before the children are visited, so that a path leading back here is
        // noticed.
        memo.mWords[f] = KeyMemo::kOpen;
        const Info& info = s.mpInfo[f];
        const uint32_t fn = (info.mWord >> 20) & 63, other = info.mWord >> 26;
        uint32_t words = 0, height = 0;
        for (uint32_t k = 0; k < fn; ++k) {
            // A child index names a slot, and the function walked is the one bound there. With
            // slot 5 at its default the word is 5: no name part, walk function 5. With function 9
            // bound there, its name part adds a word and the walk goes below 9.
            const uint32_t h = parameters[info.mpChildren[k]].mWord, g = shaderIndex(h);
            uint32_t below = 0, up = 0;
            // A failure leaves the functions on this path marked open, so the memo is of no use
            // for the rest of this generation. buildKeyWords stops at the first failure for that
            // reason.
            if (isFunction(g) && !measure(g, depth + 1, &below, &up)) return false;
            words += (shaderNamePart(h) ? 1 : 0) + below;
            height = std::max(height, 1 + up);
            // Cutting the sum off after each child keeps it within 16 bits; one past the limit is
            // enough for the caller to refuse the key.
            words = std::min(words, kMaxKeyWords + 1);
        }
        for (uint32_t k = 0; k < other; ++k)
            if (parameters[info.mpChildren[fn + k]].mWord) words = std::min(words + 1, kMaxKeyWords + 1);
        memo.mWords[f] = uint16_t(words);
        // Likewise cut off one past the limit, so it fits the byte and still fails the height
        // test.
        memo.mHeight[f] = uint8_t(std::min(height, kMaxKeyDepth + 1));
        *wordsOut = memo.mWords[f];
        *heightOut = memo.mHeight[f];
        return true;
    }
    // The words below a measured function, in the plain walk's order.
    void emit(uint32_t f, uint32_t* words, uint32_t* count, uint16_t* slots) const {
        // The word of a bound function comes before the words below it, and the non-function
        // children come last. The key is a CRC over this sequence, so another order would give
        // other keys.
        const Info& info = s.mpInfo[f];
        const uint32_t fn = (info.mWord >> 20) & 63, other = info.mWord >> 26;
        for (uint32_t k = 0; k < fn; ++k) {
            const uint16_t slot = info.mpChildren[k];
            const uint32_t h = parameters[slot].mWord, g = shaderIndex(h);
            if (shaderNamePart(h)) {
                if (slots) slots[*count] = slot;
                words[(*count)++] = shaderNamePart(h);
            }
            // Subtrees without words are skipped, which ties the cost of the walk to the number of
            // words written. mWords[g] is valid here because measure visited g in the same
            // generation.
            if (isFunction(g) && memo.mWords[g]) emit(g, words, count, slots);
        }
        for (uint32_t k = 0; k < other; ++k) {
            const uint16_t slot = info.mpChildren[fn + k];
            if (const uint32_t w = parameters[slot].mWord) {
                if (slots) slots[*count] = slot;
                words[(*count)++] = w;
            }
        }
    }
};

bool sShader2::appendFunctionWords(uint32_t h, KeyWalk& walk, uint32_t* words, uint32_t* count, uint16_t* slots) const {
    // Measures first and writes after, so a refusal leaves words and count as they were. A handle
    // whose index is no function adds at most its own name word.
    const uint32_t f = shaderIndex(h);
    uint32_t below = 0, height = 0;
    if (walk.isFunction(f) && !walk.measure(f, 0, &below, &height)) return false;
    if (height > kMaxKeyDepth) return false;
    const uint32_t total = (shaderNamePart(h) ? 1 : 0) + below;
    // Written as a subtraction from the limit, which relies on *count not being above
    // kMaxKeyWords; this same test keeps it so from stage to stage.
    if (total > kMaxKeyWords - *count) return false;
    if (shaderNamePart(h)) {
        // A stage function comes from the pass and not from a parameter slot, so slot 0 is noted
        // for it.
        if (slots) slots[*count] = 0;
        words[(*count)++] = shaderNamePart(h);
    }
    if (below) walk.emit(f, words, count, slots);
    return true;
}

ShaderKey sShader2::keyOfWords(const uint32_t* words, uint32_t count) {
    return crcWords(words, count, 0xFFFFFFFFu);
}

bool sShader2::buildKeyWords(const ShaderPass* pass, const ShaderEntry* parameters, const uint32_t targets[4],
                             uint32_t encodingWord, uint32_t stateWord2, uint32_t* words, uint32_t* count,
                             uint32_t* targetCount, uint16_t* slots, uint32_t* visits) const {
    uint32_t n = 0;
    // The position t replaces the target's table index, so the same target in another position
    // gives another word. Empty targets add nothing: with 0 and 2 in use there are two words,
    // ending in 0 and 2.
    for (uint32_t t = 0; t < 4; ++t)
        if (targets && targets[t]) words[n++] = shaderNamePart(targets[t]) | t;
    if (targetCount) *targetCount = n;
    // Both words are written even when they are zero, so their place right after the targets is
    // fixed. Neither the targets nor these two words write to slots.
    words[n++] = encodingWord;
    words[n++] = stateWord2;
    // The order in which the stages enter the CRC. It is part of the key: changing it would make
    // the stored programs unreachable under their keys.
    static constexpr uint8_t kOrder[6] = {0, 3, 4, 2, 1, 5};
    // Thread storage starts zeroed and the first key raises the generation to 1, so a stamp of 0
    // means not measured.
    KeyMemo& memo = tKeyMemo;
    if (++memo.mGeneration == 0) {   // stamps of 2^32 keys ago could match again
        std::memset(memo.mStamp, 0, sizeof memo.mStamp);
        memo.mGeneration = 1;
    }
    // One walk serves all six stages, so a function shared between stages is measured once.
    KeyWalk walk{*this, parameters, memo};
    bool whole = true;
    for (uint8_t slot : kOrder) {
        const uint32_t h = pass ? pass->mStage[slot] : 0;
        if (h && !appendFunctionWords(h, walk, words, &n, slots)) {
            // The words gathered so far stay in the output and are counted. computeShaderKey
            // rejects such a key, and the result must be checked before the words are taken as
            // complete.
            whole = false;
            break;
        }
    }
    *count = n;
    if (visits) *visits = walk.visits;
    return whole;
}

bool sShader2::computeShaderKey(const ShaderPass* pass, const ShaderEntry* parameters, const uint32_t targets[4],
                                uint32_t encodingWord, uint32_t stateWord2, ShaderKey* out, uint32_t* visits) const {
    uint32_t words[kMaxKeyWords];
    uint32_t n = 0;
    // Fails on a cycle, on too great a depth or on too many words. *out is then left unwritten and
    // the failure is counted in mLongKeys.
    if (!buildKeyWords(pass, parameters, targets, encodingWord, stateWord2, words, &n, nullptr, nullptr, visits)) {
        ++mLongKeys;
        return false;
    }
    *out = keyOfWords(words, n);
    return true;
}

const ShaderProgram* sShader2::findShaderByKey(ShaderKey key) const {
    // The package pushed last is asked first, so a deeper level takes precedence over the ones
    // below it. A level whose package was not found is passed over.
    for (uint32_t i = mPackageDepth; i-- > 0;)
        if (const rShaderPackage* p = mPackages[i].mpPackage)
            if (const ShaderProgram* prog = p->findProgram(key)) return prog;
    for (uint32_t k = 0; k < mShaderNum; ++k) {
        // Run-time programs are stored from the back of the pool: the first is at kPoolSize - 1,
        // the next one below. An entry made by addFailedProgram is found too and returns its
        // zeroed program, not null, so that request is not counted as a miss again.
        const PoolEntry& e = mpPool[kPoolSize - 1 - k];
        if (e.mKey == key) return static_cast<const ShaderProgram*>(e.mpObject);
    }
    return nullptr;
}

const ShaderProgram* sShader2::findShader(ShaderHandle technique, uint32_t pass, ShaderEntry* parameters,
                                          const uint32_t targets[4], uint32_t encodingWord, uint32_t stateWord2,
                                          uint32_t) {
    const ShaderObject* t = getObject(shaderIndex(technique));
    // The technique handle is checked here, and noteMissRequest later relies on it when it reads
    // the pass without a test of its own.
    if (!t || t->mKind != ShaderObject::KIND_TECHNIQUE || pass >= t->mPassCount || !parameters) return nullptr;
    const ShaderPass* p = &t->mpPasses[pass];
    ShaderKey k1;
    // A key that cannot be built ends the search with no miss noted, since there is no key to
    // record.
    if (!computeShaderKey(p, parameters, targets, encodingWord, stateWord2, &k1)) return nullptr;
    if (const ShaderProgram* prog = findShaderByKey(k1)) return prog;
    if (!mUseReferenceShader || !mReferenceCount) {
        noteMissRequest(noteMiss(k1), technique, pass, parameters, targets, encodingWord, stateWord2);
        return nullptr;
    }
    ShaderEntry saved[kMaxReferences];
    // Tries again with the reference functions bound in their target slots. If that finds a
    // program, the replacements stay in parameters, so the array matches the program returned;
    // otherwise they are undone below.
    for (uint32_t i = 0; i < mReferenceCount; ++i) {
        const ReferenceEntry& r = mReferences[i];
        saved[i] = parameters[r.mIndex];
        parameters[r.mIndex] = {r.mpValue, r.mWord};
    }
    ShaderKey k2;
    // An unchanged key has just been looked up without success, so it is not searched twice.
    if (computeShaderKey(p, parameters, targets, encodingWord, stateWord2, &k2) && k2 != k1)
        if (const ShaderProgram* prog = findShaderByKey(k2)) return prog;
    // Undone in reverse because two functions may name the same target. If functions 7 and 9 both
    // replace slot 5, saved[1] holds the entry of 7 and saved[0] the original, which must be
    // written last.
    for (uint32_t i = mReferenceCount; i-- > 0;) parameters[mReferences[i].mIndex] = saved[i];
    // Called after the entries are restored, so that the recorded words are those of k1.
    noteMissRequest(noteMiss(k1), technique, pass, parameters, targets, encodingWord, stateWord2);
    return nullptr;
}

// The words of the key again, as computeShaderKey builds them.
void sShader2::noteMissRequest(uint32_t at, ShaderHandle technique, uint32_t pass, const ShaderEntry* parameters,
                               const uint32_t targets[4], uint32_t encodingWord, uint32_t stateWord2) {
    // noteMiss returns UINT32_MAX when no misses are being recorded and a number past the capacity
    // when the list is full; both end here.
    if (!mpMissRequests || at >= mMissCapacity) return;
    MissRequest& r = mpMissRequests[at];
    r = {mpMissKeys[at], shaderIndex(technique), pass, 0, {}, {}, 0};
    const ShaderObject* t = getObject(shaderIndex(technique));
    buildKeyWords(&t->mpPasses[pass], parameters, targets, encodingWord, stateWord2, r.mWords, &r.mWordCount,
                  &r.mTargetCount, r.mSlots);
}

// Misses come from the recording threads: the slot is taken atomically.
uint32_t sShader2::noteMiss(uint32_t key) {
    if (!mpMissKeys) return UINT32_MAX;
    // Each thread gets a slot number of its own. The count goes on rising past the capacity, so it
    // tells how many misses occurred, including those not stored.
    const uint32_t at = std::atomic_ref<uint32_t>(mMissCount).fetch_add(1);
    if (at < mMissCapacity) mpMissKeys[at] = key;
    return at;
}

bool sShader2::makeShaderKeyText(KxString* out, const char* prefix, const ShaderRequestView& r) const {
    if (!out) return false;
    // An unknown technique is written as an empty name and does not fail the call.
    const ShaderObject* t = getObject(shaderIndex(r.mTechnique));
    out->format("[SHADERKEY]:%s:%08x-%04x-%04x-%04x:%s-%d:%08x-%08x-%08x-%08x:%08x:%d", prefix ? prefix : "", r.mKey,
                r.mNumber[0], r.mNumber[1], r.mParamCount, t && t->mpName ? t->mpName : "", int(r.mPass),
                shaderNamePart(r.mTargets[0]), shaderNamePart(r.mTargets[1]), shaderNamePart(r.mTargets[2]),
                shaderNamePart(r.mTargets[3]), r.mEncoding, int(r.mStateWord2));
    for (uint32_t i = 0; i < r.mParamCount; ++i) {
        const uint32_t h = r.paramHandle(i), v = r.paramValue(i);
        KxString part;
        part.format(":%08x", shaderNamePart(h));
        out->append(part);
        const ShaderObject* o = getObject(shaderIndex(h));
        if (!o) continue;
        if (o->mKind == ShaderObject::KIND_CONSTANT_BUFFER) {
            // o->mSize counts words while r.mSize counts bytes. The dump stops at the last whole
            // word inside the request, with the sum in 64 bits so a large offset cannot wrap.
            for (uint32_t w = 0; w < o->mSize && uint64_t(v) + 4 * w + 4 <= r.mSize; ++w) {
                part.format("-%08x", loadLE<uint32_t>(r.mpBase + v + 4 * w));
                out->append(part);
            }
        } else if (o->mKind == ShaderObject::KIND_TEXTURE) {
            part.format("-%08x", v);
            out->append(part);
        } else if (o->mKind == ShaderObject::KIND_FUNCTION) {
            part.format("-%08x", shaderNamePart(v));
            out->append(part);
        }
    }
    return true;
}

// Constant-buffer words of a request are copied into cbWords so that the
// table copy can point at aligned words.
void sShader2::applyRequest(const ShaderRequestView& r, ShaderEntry* table, uint32_t* cbWords) const {
    // Words of cbWords used so far. The caller must supply 16384 words and keep them as long as
    // table, whose entries point into them.
    uint32_t used = 0;
    for (uint32_t i = 0; i < r.mParamCount; ++i) {
        const uint32_t h = r.paramHandle(i), v = r.paramValue(i), idx = shaderIndex(h);
        const ShaderObject* o = getObject(idx);
        // A parameter whose object the bound table does not have is skipped, and the rest still
        // apply.
        if (!o) continue;
        if (o->mKind == ShaderObject::KIND_CONSTANT_BUFFER) {
            const uint32_t n = o->mSize;
            // A buffer that would run past the request or past the work space is skipped whole,
            // leaving the entry as it was.
            if (uint64_t(v) + uint64_t(n) * 4 > r.mSize || used + n > 16384) continue;
            uint32_t* w = cbWords + used;
            for (uint32_t k = 0; k < n; ++k) w[k] = loadLE<uint32_t>(r.mpBase + v + 4 * k);
            used += n;
            // The CRC starts from the slot's name part, so equal contents in two different buffers
            // give different key words.
            table[idx] = {w, crcWords(w, n, shaderNamePart(h))};
        } else if (o->mKind == ShaderObject::KIND_TEXTURE) {
            // The value itself serves as the key word, so a texture value of 0 adds nothing to the
            // key.
            table[idx] = {nullptr, v};
        } else if (o->mKind == ShaderObject::KIND_FUNCTION) {
            const uint32_t f = shaderIndex(v);
            // XORing the handles cancels the name bits when a function is bound to its own slot.
            // That leaves the bare index, the same word bindTable gives by default, so naming the
            // default explicitly does not change the key.
            table[idx] = {f < mObjectCount ? mTable[f].mpValue : nullptr, shaderNamePart(h ^ v) | f};
        }
    }
}

bool sShader2::computeRequestKey(const ShaderRequestView& r, ShaderKey* out) const {
    const ShaderObject* t = getObject(shaderIndex(r.mTechnique));
    if (!t || t->mKind != ShaderObject::KIND_TECHNIQUE || r.mPass >= t->mPassCount) return false;
    // Works on a heap copy of the table, so the request's parameters do not disturb the bound one.
    // If an allocation fails the result is false and *out is not written.
    auto* copy = new (std::nothrow) ShaderEntry[kTableSize];
    auto* words = new (std::nothrow) uint32_t[16384];
    bool ok = false;
    if (copy && words) {
        std::memcpy(copy, mTable, sizeof mTable);
        applyRequest(r, copy, words);
        ok = computeShaderKey(&t->mpPasses[r.mPass], copy, r.mTargets, r.mEncoding, r.mStateWord2, out);
    }
    delete[] copy;
    delete[] words;
    return ok;
}

bool sShader2::validateRequest(const ShaderRequestView& r) const {
    // Each target in use must have a bound value in mTable. After that, the key recomputed from
    // the request's own contents must equal the key it carries.
    for (uint32_t t = 0; t < 4; ++t)
        if (r.mTargets[t] && !mTable[shaderIndex(r.mTargets[t])].mpValue) return false;
    ShaderKey k;
    return computeRequestKey(r, &k) && k == r.mKey;
}

namespace {
// A push past the capacity clears ok instead of shortening the list unnoticed, so no digest is
// made from part of the words.
struct DigestList {
    uint32_t* words;
    uint32_t n;
    uint32_t cap;
    bool ok = true;
    void push(uint32_t w) {
        if (n < cap) words[n++] = w;
        else ok = false;
    }
};
} // namespace

bool sShader2::computeRequestDigest(const ShaderRequestView& r, uint8_t out[20], uint32_t deviceClass) const {
    const ShaderObject* t = getObject(shaderIndex(r.mTechnique));
    if (!t || t->mKind != ShaderObject::KIND_TECHNIQUE || r.mPass >= t->mPassCount) return false;
    auto* copy = new (std::nothrow) ShaderEntry[kTableSize];
    auto* cb = new (std::nothrow) uint32_t[16384];
    DigestList list{new (std::nothrow) uint32_t[65536], 0, 65536};
    bool ok = copy && cb && list.words;
    if (ok) {
        std::memcpy(copy, mTable, sizeof mTable);
        applyRequest(r, copy, cb);
        // Dependencies are followed as written: nothing is deduplicated. A
        // dependency cycle ends at the depth bound.
        auto contribute = [&](auto&& self, uint32_t idx, uint32_t depth) -> void {
            if (depth > kMaxKeyDepth) {
                list.ok = false;
                return;
            }
            const ShaderObject* o = getObject(idx);
            if (!o) {
                // An index without an object still adds a word, so the words after it keep their
                // places.
                list.push(0);
                return;
            }
            if (o->mKind == ShaderObject::KIND_FUNCTION) {
                for (uint32_t d = 0; d < o->mDepCount; ++d) {
                    uint32_t dep = o->mpDeps[d];
                    if (mpObjects[dep].mKind == ShaderObject::KIND_FUNCTION) {
                        // Follows the function bound to the dependency's slot in the request, so a
                        // replaced function contributes its own identity and dependencies. If the
                        // binding is not a function, the dependency stays as written.
                        const uint32_t bound = shaderIndex(copy[dep].mWord);
                        if (bound < mObjectCount && mpObjects[bound].mKind == ShaderObject::KIND_FUNCTION) dep = bound;
                    }
                    self(self, dep, depth + 1);
                }
            }
            // Added after the dependencies, so an object's identity follows those of everything
            // below it.
            list.push(o->mIdentity);
        };
        for (uint32_t c = 0; c < 8; ++c) {
            // The encoding word holds eight 4-bit codes, lowest first, and code 0 is skipped. 0x31
            // contributes the function for code 1 and then the one for code 3.
            const uint32_t code = (r.mEncoding >> (4 * c)) & 15;
            if (code) contribute(contribute, mEncoding[code], 0);
        }
        // A fixed list in a fixed order: the identities enter the digest whether or not the pass
        // uses these buffers.
        for (const char* name : {"CBHDRFactor", "CBScreen", "CBROPTest"})
            contribute(contribute, findIndexByNameNoCase(name, ShaderObject::KIND_CONSTANT_BUFFER), 0);
        const ShaderPass& p = t->mpPasses[r.mPass];
        contribute(contribute, shaderIndex(p.mStage[0]), 0);
        // Class 5 takes in all six stages. Classes 3 and 4 leave out stages 3 and 4, and the
        // others use just 0 and 1. The order here is not that of the key: stage 5 comes before
        // stage 1.
        if (deviceClass == 5) {
            contribute(contribute, shaderIndex(p.mStage[3]), 0);
            contribute(contribute, shaderIndex(p.mStage[4]), 0);
        }
        if (deviceClass >= 3 && deviceClass <= 5) {
            contribute(contribute, shaderIndex(p.mStage[2]), 0);
            contribute(contribute, shaderIndex(p.mStage[5]), 0);
        }
        contribute(contribute, shaderIndex(p.mStage[1]), 0);
        for (uint32_t k = 0; k < 4; ++k) contribute(contribute, shaderIndex(r.mTargets[k]), 0);
        // Stages 0 and 1 are contributed a second time. The repetition is part of the digested
        // sequence, so dropping it would change the digests.
        contribute(contribute, shaderIndex(p.mStage[0]), 0);
        contribute(contribute, shaderIndex(p.mStage[1]), 0);
        ok = list.ok;
        if (ok) {
            // On a little-endian host the swap lets the digest read each word from its most
            // significant byte: 0x01020304 is hashed as 01 02 03 04.
            for (uint32_t i = 0; i < list.n; ++i) list.words[i] = __builtin_bswap32(list.words[i]);
            computeDigest20(list.words, size_t(list.n) * 4, out);
        }
    }
    delete[] copy;
    delete[] cb;
    delete[] list.words;
    return ok;
}

void sShader2::resetSamplerState(uint32_t slot, uint32_t source) {
    // Only the low 12 bits are used, so both arguments may be handles or plain indices.
    const uint32_t s = slot & 0xFFF, src = source & 0xFFF;
    const ShaderObject* o = getObject(s);
    const ShaderObject* from = getObject(src);
    if (!o || !from || !from->mpStateDesc ||
        (o->mKind != ShaderObject::KIND_SAMPLER && o->mKind != ShaderObject::KIND_SAMPLER_B))
        return;
    // Built from the description in the object table, not from the state now bound to source.
    // Passing the same index twice therefore brings back the sampler's own default. mWord is left
    // alone, so keys do not change.
    auto* fresh = new nDraw::SamplerState(from->mpStateDesc);
    if (!fresh) return;
    if (auto* old = const_cast<nDraw::Resource*>(static_cast<const nDraw::Resource*>(mTable[s].mpValue))) {
        old->markUsed();
        old->release();
    }
    mTable[s].mpValue = fresh;
}

// ---- device objects of run-time programs ----

plat::gfx::VertexShader* sShader2::createVertexShader(const uint32_t* code) const {
    plat::gfx::VertexShader* s = nullptr;
    if (code && device()) device()->CreateVertexShader(code, &s);
    return s;
}

plat::gfx::PixelShader* sShader2::createPixelShader(const uint32_t* code) const {
    plat::gfx::PixelShader* s = nullptr;
    if (code && device()) device()->CreatePixelShader(code, &s);
    return s;
}

plat::gfx::VertexShader* sShader2::getVertexShader(const uint32_t* code, uint32_t key) {
    if (!code) return nullptr;
    // Device objects of several kinds share the front of the pool, so the kind is compared along
    // with the key. On a hit the code is not looked at, so the key must identify it.
    for (uint32_t i = 0; i < mCacheNum; ++i)
        if (mpPool[i].mKind == POOL_VS && mpPool[i].mKey == key) return static_cast<plat::gfx::VertexShader*>(mpPool[i].mpObject);
    plat::gfx::VertexShader* s = createVertexShader(code);
    // The pool keeps the object and the caller merely borrows it. When the front and back parts
    // have met there is nobody to own a new object, so it is released and null returned.
    if (s && mCacheNum + mShaderNum < kPoolSize) mpPool[mCacheNum++] = {s, POOL_VS, 0, key};
    else if (s) {
        s->Release();
        s = nullptr;
    }
    return s;
}

plat::gfx::PixelShader* sShader2::getPixelShader(const uint32_t* code, uint32_t key) {
    if (!code) return nullptr;
    for (uint32_t i = 0; i < mCacheNum; ++i)
        if (mpPool[i].mKind == POOL_PS && mpPool[i].mKey == key) return static_cast<plat::gfx::PixelShader*>(mpPool[i].mpObject);
    plat::gfx::PixelShader* s = createPixelShader(code);
    if (s && mCacheNum + mShaderNum < kPoolSize) mpPool[mCacheNum++] = {s, POOL_PS, 0, key};
    else if (s) {
        s->Release();
        s = nullptr;
    }
    return s;
}

// The elements of the four stream layouts, each stream's own.
plat::gfx::VertexDeclaration* sShader2::createVertexDeclaration(const uint32_t layouts[4]) const {
    plat::gfx::Device* d = device();
    if (!d || !layouts) return nullptr;
    // Room for four full streams and the closing element.
    plat::gfx::VertexElement elements[4 * nDraw::InputLayout::kMaxElements + 1];
    uint32_t n = 0;
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t idx = shaderIndex(layouts[s]);
        if (!layouts[s] || idx >= mObjectCount || mpObjects[idx].mKind != ShaderObject::KIND_INPUT_LAYOUT) continue;
        const auto* l = static_cast<const nDraw::InputLayout*>(mTable[idx].mpValue);
        for (uint32_t k = 0; l && k < l->mElementCount; ++k) {
            const nDraw::VertexElementDesc& e = l->mElements[k];
            // Streams after the first have their usage indices moved up by four per stream so they
            // do not collide: index 1 in stream 2 becomes 9.
            elements[n++] = {uint16_t(s), e.Offset, e.Type, e.Method, e.Usage, uint8_t(e.UsageIndex + (s ? 4 * s : 0))};
        }
    }
    if (!n) return nullptr;
    // The closing element the device expects at the end of a Direct3D 9 vertex declaration.
    elements[n] = {0xFF, 0, 17, 0, 0, 0};
    plat::gfx::VertexDeclaration* decl = nullptr;
    sRender::checkResult(d->CreateVertexDeclaration(elements, &decl), "IRender->getDevice()->CreateVertexDeclaration(e,&pia)");
    return decl;
}

plat::gfx::VertexDeclaration* sShader2::getVertexDeclaration(const uint32_t layouts[4], uint32_t seed, uint32_t vertexKey) {
    const uint8_t b[4] = {uint8_t(vertexKey >> 24), uint8_t(vertexKey >> 16), uint8_t(vertexKey >> 8), uint8_t(vertexKey)};
    // The CRC of vertexKey, most significant byte first, continued from seed. layouts are read
    // only when no entry matches, so vertexKey must stand for them.
    const uint32_t key = crc32UpdateBytes(b, 4, seed);
    for (uint32_t i = 0; i < mCacheNum; ++i)
        if (mpPool[i].mKind == POOL_DECL && mpPool[i].mKey == key)
            return static_cast<plat::gfx::VertexDeclaration*>(mpPool[i].mpObject);
    plat::gfx::VertexDeclaration* d = createVertexDeclaration(layouts);
    if (d && mCacheNum + mShaderNum < kPoolSize) mpPool[mCacheNum++] = {d, POOL_DECL, 0, key};
    else if (d) {
        d->Release();
        d = nullptr;
    }
    return d;
}

bool sShader2::addRuntimeProgram(ShaderKey key, const uint32_t* vsCode, uint32_t vsKey, const uint32_t* psCode,
                                 uint32_t psKey, const uint32_t layouts[4], uint32_t declKey) {
    // Demands four free slots, three for the device objects and one for the program. The three
    // getters below therefore cannot run out of room, and the back end cannot run into the front.
    if (mCacheNum + mShaderNum + 3 >= kPoolSize) return false;
    uint32_t params[2][128], handles[256];
    uint32_t paramCount[2] = {}, handleCount = 0, summary[2] = {}, mask = 0;
    // Both stages write to one handle list, and the pixel stage continues where the vertex stage
    // stopped. An object used by both appears once, and the binding words refer to positions in
    // this joint list.
    if (!reflectStage(vsCode, false, params[0], &paramCount[0], handles, &handleCount, &summary[0], nullptr) ||
        !reflectStage(psCode, true, params[1], &paramCount[1], handles, &handleCount, &summary[1], &mask))
        return false;
    // One block holds the program, the vertex parameters, the pixel parameters and the handles, in
    // that order. Its pointers lead into the block itself, so it is freed as a whole by
    // releasePoolEntry.
    const size_t bytes = sizeof(ShaderProgram) + 4 * (size_t(paramCount[0]) + paramCount[1] + handleCount);
    auto* block = new (std::nothrow) uint8_t[bytes];
    if (!block) return false;
    auto* p = reinterpret_cast<ShaderProgram*>(block);
    auto* words = reinterpret_cast<uint32_t*>(block + sizeof(ShaderProgram));
    std::memcpy(words, params[0], 4 * size_t(paramCount[0]));
    std::memcpy(words + paramCount[0], params[1], 4 * size_t(paramCount[1]));
    std::memcpy(words + paramCount[0] + paramCount[1], handles, 4 * size_t(handleCount));
    *p = {mask,
          words,
          summary[0] | paramCount[0],
          summary[1] | paramCount[1],
          getVertexShader(vsCode, vsKey),
          getPixelShader(psCode, psKey),
          getVertexDeclaration(layouts, 0xFFFFFFFFu, declKey),
          words + paramCount[0] + paramCount[1],
          handleCount};
    mpPool[kPoolSize - 1 - mShaderNum++] = {block, POOL_PROGRAM, 0, key};
    return true;
}

void sShader2::addFailedProgram(const char* prefix, const ShaderRequestView& request) {
    static const ShaderProgram kEmpty{};
    KxString text;
    makeShaderKeyText(&text, prefix, request);
    if (mCacheNum + mShaderNum >= kPoolSize) return;
    // The flag 1 marks the shared static object as not owned. Storing it under the request's key
    // lets findShaderByKey answer that key from now on.
    mpPool[kPoolSize - 1 - mShaderNum++] = {const_cast<ShaderProgram*>(&kEmpty), POOL_PROGRAM, 1, request.mKey};
}

bool sShader2::queueRequest(rShaderCache* cache, const uint8_t* request, uint32_t size) {
    // The difference of the counters is the number of entries waiting. On success the queue takes
    // over the caller's reference to cache, which serveQueue releases; on false the caller still
    // holds it.
    if (mQueueWrite - mQueueRead >= kQueueSize) return false;
    uint8_t* copy = nullptr;
    if (request && size) {
        copy = new (std::nothrow) uint8_t[size];
        if (!copy) return false;
        std::memcpy(copy, request, size);
    }
    mpQueue[mQueueWrite++ % kQueueSize] = {cache, copy, size};
    return true;
}

void sShader2::serveQueue() {
    // Served strictly in order: an entry still loading stops the loop and keeps those behind it
    // waiting until a later update.
    while (mQueueRead != mQueueWrite) {
        QueueEntry& e = mpQueue[mQueueRead % kQueueSize];
        if (e.mpCache) {
            if (e.mpCache->isLoaded()) {
                const uint32_t* vs = e.mpCache->getByteCode(0);
                const uint32_t* ps = e.mpCache->getByteCode(1);
                addRuntimeProgram(e.mpCache->getKey(), vs, e.mpCache->getCodeKey(0), ps, e.mpCache->getCodeKey(1),
                                  e.mpCache->getLayouts(), e.mpCache->getKey());
            } else if (e.mpCache->isFailed()) {
                ShaderRequestView v;
                // A failed load gets its key from the stored request, so without a readable
                // request no placeholder is added.
                if (e.mpRequest && v.parse(e.mpRequest, e.mRequestSize)) addFailedProgram(e.mpCache->mPath, v);
            } else {
                return;   // still loading
            }
            e.mpCache->release();
        }
        delete[] e.mpRequest;
        e = {};
        ++mQueueRead;
    }
}

// ---- packages ----

void sShader2::pushPackage(const char* name) {
    if (mPackageDepth >= kMaxPackages) return;
    if (mPackageDepth) {
        // Records in the level below how full both ends of the pool are. popPackage returns to
        // these counts, so what is added from here on belongs to the new level.
        mPackages[mPackageDepth - 1].mCacheNum = mCacheNum;
        mPackages[mPackageDepth - 1].mShaderNum = mShaderNum;
    }
    PackageEntry& p = mPackages[mPackageDepth++];
    p = {};
    std::snprintf(p.mName, sizeof p.mName, "%s", name ? name : "");
    p.mCacheNum = mCacheNum;
    p.mShaderNum = mShaderNum;
    KxString path("sc\\");
    // The path repeats the names of the whole stack: levels X and Y lead to sc\X\Y\package. The
    // same area name under another parent is thus another package.
    for (uint32_t i = 0; i < mPackageDepth; ++i) {
        KxString part;
        part.format("%s\\", mPackages[i].mName);
        path.append(part);
    }
    path.append(KxString("package"));
    sResource* m = IResource();
    // If no package is found the level is pushed all the same, with a null package, so the stack
    // stays in step with the areas.
    cResource* r = m ? m->getResource(&rShaderPackage::DTI, path.c_str(), sResource::FLAG_LOOKUP) : nullptr;
    p.mpPackage = kxCast<rShaderPackage>(r);
    if (r && !p.mpPackage) r->release();
}

void sShader2::popPackage() {
    if (!mPackageDepth) return;
    // The render thread may still draw with the programs of this level.
    if (sRender* render = IRender()) {
        render->finishFrame();
        render->reset();
    }
    PackageEntry& p = mPackages[--mPackageDepth];
    if (p.mpPackage) p.mpPackage->release();
    p = {};
    // The level now on top holds the counts from before the popped one was pushed. If it had 40
    // device objects and there are now 55, entries 54 down to 40 are released. With no level left
    // both ends are emptied.
    const uint32_t cache = mPackageDepth ? mPackages[mPackageDepth - 1].mCacheNum : 0;
    const uint32_t shaders = mPackageDepth ? mPackages[mPackageDepth - 1].mShaderNum : 0;
    while (mCacheNum > cache) releasePoolEntry(mpPool[--mCacheNum]);
    while (mShaderNum > shaders) releasePoolEntry(mpPool[kPoolSize - mShaderNum--]);
}

void sShader2::followAreas() {
    sArea* areas = IArea();
    if (!areas) return;
    uint32_t level = 0;
    // Package level 0 belongs to the platform, so area level n is compared with package level n +
    // 1. With areas X, Z and packages platform, X, Y, the loop stops at level 1, Y is popped and Z
    // is pushed.
    for (; level + 1 < mPackageDepth; ++level) {
        cArea* a = areas->getArea(level);
        const char* name = a ? a->getAreaName() : nullptr;
        // An 'a' before a capital letter is dropped, so aTown is looked up as Town. The loop below
        // does the same, or the names would not match on the next update.
        if (name && name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z') ++name;
        if (!a || !a->mInit || !name || std::strcmp(name, mPackages[level + 1].mName)) break;
    }
    while (mPackageDepth > level + 1) popPackage();
    for (; level < sArea::kMaxLevels && mPackageDepth < kMaxPackages; ++level) {
        cArea* a = areas->getArea(level);
        // The first area that is missing or not yet initialised ends the stack; deeper ones wait
        // for a later update.
        if (!a || !a->mInit) break;
        const char* name = a->getAreaName();
        if (!name) name = "";
        if (name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z') ++name;
        pushPackage(name);
    }
}

void sShader2::update() {
    // A pending rebuild is done before the rest, ahead of anything below that uses the name bits.
    if (mRebuildPending) {
        mRebuildPending = false;
        rebuildInfo();
    }
    if (mPackageDepth == 0) {
        sResource* m = IResource();
        rArchive* archive = nullptr;
        if (m) {
            KxString path;
            path.format("sa\\%s\\package", getPlatformName());
            char file[sResource::kFileNameSize];
            // The archive is optional and is requested only if its file exists. It is held until
            // pushPackage has looked up the platform package, then released.
            if (m->makeFilePath(file, &rArchive::DTI, path.c_str()) && fileExists(file))
                archive = kxCast<rArchive>(m->getResource(&rArchive::DTI, path.c_str(), sResource::FLAG_NOW));
        }
        pushPackage(getPlatformName());
        if (archive) archive->release();
    }
    // Runs before the queue is served, so programs finished in this update are counted to the
    // level of the current areas and not dropped with a level about to be popped.
    followAreas();
    serveQueue();
}

// Parameter reflection of a program built at run time: one binding word per
// constant of the stage's constant table, in the executor's layout (samplers
// name their sampler state in bits 12-21 and their texture in bits 22-31).
bool sShader2::reflectStage(const uint32_t* code, bool pixel, uint32_t* params, uint32_t* paramCount, uint32_t* handles,
                            uint32_t* handleCount, uint32_t* summary, uint32_t* outputMask) const {
    *paramCount = 0;
    *summary = 0;
    // No code counts as success with no parameters. outputMask is not written in that case, so the
    // caller sets it beforehand.
    if (!code) return true;
    // A stage without a constant table reads no parameters.
    plat::gfx::ConstantTable* table = nullptr;
    plat::gfx::D3DXGetShaderConstantTable(code, &table);
    // Returns the place of an object in the shared handle list, adding it if it is new. Fails when
    // the list already holds 256.
    auto position = [&](uint32_t index, uint32_t* out) {
        for (uint32_t i = 0; i < *handleCount; ++i)
            if ((handles[i] & 0xFFF) == index) return *out = i, true;
        if (*handleCount >= 256) return false;
        handles[*handleCount] = handleOfIndex(index);
        *out = (*handleCount)++;
        return true;
    };
    // Looks through the constant buffers for a member with exactly this name; the first match
    // gives the buffer's index and the member's word offset.
    auto member = [&](const char* name, uint32_t* cb, uint32_t* offset) {
        for (uint32_t i = 1; i < mObjectCount; ++i) {
            const ShaderObject& o = mpObjects[i];
            if (o.mKind != ShaderObject::KIND_CONSTANT_BUFFER) continue;
            for (uint32_t m = 0; m < o.mMemberCount; ++m)
                if (o.mpMembers[m].mpName && !std::strcmp(o.mpMembers[m].mpName, name))
                    return *cb = i, *offset = o.mpMembers[m].mWordOffset, true;
        }
        return false;
    };
    const uint32_t n = table ? table->GetConstantCount() : 0;
    uint32_t groups[5] = {};
    bool ok = true;
    // Samplers, float4, int4, bool, then the "__" float4 texture sizes.
    for (uint32_t g = 0; g < 5 && ok; ++g) {
        // The constants are gone through once per group, so the words of a group lie together and
        // summary needs to hold only the group sizes.
        for (uint32_t i = 0; i < n && ok; ++i) {
            plat::gfx::ConstantDesc d;
            if (plat::gfx::failed(table->GetConstantDesc(i, &d))) continue;
            const bool internal = d.Name[0] == '_' && d.Name[1] == '_';
            const uint32_t set = d.RegisterSet;
            const bool wanted = g == 0 ? set == 3 && !internal : g == 1 ? set == 2 && !internal
                              : g == 2 ? set == 1 && !internal : g == 3 ? set == 0 && !internal
                                       : set == 2 && internal;
            if (!wanted) continue;
            // Too many parameters fail the whole stage, whereas a constant that matches nothing in
            // the table is skipped.
            if (*paramCount >= 128) {
                ok = false;
                break;
            }
            uint32_t word = 0;
            if (g == 0) {
                char name[128];
                std::snprintf(name, sizeof name, "%s", d.Name);
                // A sampler is named texture__sampler, and a '+' with what follows is cut off
                // first: tBase__sLinear+x gives tBase and sLinear.
                if (char* plus = std::strchr(name, '+')) *plus = 0;
                char* split = std::strstr(name, "__");
                if (!split) continue;
                *split = 0;
                const ShaderHandle tex = findHandleByName(name), samp = findHandleByName(split + 2);
                uint32_t pt, ps;
                if (!tex || !samp || !position(tex & 0xFFF, &pt) || !position(samp & 0xFFF, &ps)) continue;
                // Register 2 with the sampler at position 3 and the texture at position 4 gives
                // 0x01003002.
                word = (d.RegisterIndex & 0xFFF) | (ps & 0x3FF) << 12 | (pt & 0x3FF) << 22;
            } else if (g < 4) {
                uint32_t cb, offset, pos;
                if (!member(d.Name, &cb, &offset) || !position(cb, &pos)) continue;
                const bool integer = set == 2 && (d.Type == 1 || d.Type == 2);
                // Bit 0 is the integer flag, then come 5 bits of buffer position, 10 bits of word
                // offset, 8 of register and 8 of register count. Position 2, offset 4, register 10
                // and count 1 give 0x010A0104.
                word = uint32_t(integer) | (pos & 0x1F) << 1 | (offset & 0x3FF) << 6 | (d.RegisterIndex & 0xFF) << 16 |
                       (d.RegisterCount & 0xFF) << 24;
            } else {
                // "__" texture "__" "size" or "invsize".
                const char* rest = d.Name + 2;
                const char* split = std::strstr(rest, "__");
                if (!split) continue;
                const char* kind = split + 2;
                const uint32_t type = !std::strcmp(kind, "size") ? 7 : !std::strcmp(kind, "invsize") ? 3 : 0;
                if (!type) continue;
                char name[128];
                // rest runs on past the texture name, so the precision limits the copy to the part
                // before the second "__".
                std::snprintf(name, sizeof name, "%.*s", int(split - rest), rest);
                uint32_t pt = 0;
                const ShaderHandle tex = findHandleByName(name);
                if (tex && !position(tex & 0xFFF, &pt)) continue;
                word = (pt & 0x7F) << 1 | type << 8 | (d.RegisterIndex & 0xFF) << 16 | (d.RegisterCount & 0xFF) << 24;
            }
            params[(*paramCount)++] = word;
            // The group sizes go into summary from bit 8 up: two samplers and five float4 give
            // 0x5200. The low byte stays free for the total that addRuntimeProgram puts there.
            ++groups[g];
        }
    }
    // Released before ok is tested, so the failing path gives the table back as well.
    if (table) table->Release();
    if (!ok) return false;
    *summary = (groups[0] & 0xF) << 8 | (groups[1] & 0x7F) << 12 | (groups[2] & 0xF) << 19 | (groups[3] & 0x1F) << 23 |
               (groups[4] & 0xF) << 28;
    if (pixel && outputMask) {
        plat::gfx::Semantic out[8];
        uint32_t count = 8;
        *outputMask = 0;
        if (plat::gfx::succeeded(plat::gfx::D3DXGetShaderOutputSemantics(code, out, &count)))
            for (uint32_t i = 0; i < count && i < 8; ++i) {
                // One bit per colour output, with depth at bit 8: colours 0 and 1 plus depth give
                // 0x103.
                if (out[i].Usage == plat::gfx::D3DDECLUSAGE_COLOR && out[i].UsageIndex < 8) *outputMask |= 1u << out[i].UsageIndex;
                if (out[i].Usage == plat::gfx::D3DDECLUSAGE_DEPTH) *outputMask |= 0x100;
            }
    }
    return true;
}
