#include "engine/core/KxSerializer.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxSerializerShared.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxString.h"
#include "engine/core/KxValueType.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

using kxser::tempAlloc;
using kxser::tempFree;

// A growing array of plain values in TEMPORARY memory.
template <class T>
class TempArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TempArray() = default;
    ~TempArray() { tempFree(mpData); }
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;

    bool push(const T& v) {
        if (mSize == mCapacity && !grow()) return false;
        mpData[mSize++] = v;
        return true;
    }
    T pop() { return mpData[--mSize]; }
    T& operator[](uint32_t i) { return mpData[i]; }
    const T& operator[](uint32_t i) const { return mpData[i]; }
    uint32_t size() const { return mSize; }
    void clear() { mSize = 0; }

private:
    bool grow() {
        const uint64_t n = mCapacity ? uint64_t(mCapacity) * 2 : 64;
        if (n * sizeof(T) > KxAllocator::kMaxBlock) return false;
        T* d = static_cast<T*>(tempAlloc(size_t(n) * sizeof(T)));
        if (!d) return false;
        if (mSize) std::memcpy(static_cast<void*>(d), mpData, size_t(mSize) * sizeof(T));
        tempFree(mpData);
        mpData = d;
        mCapacity = static_cast<uint32_t>(n);
        return true;
    }

    T* mpData = nullptr;
    uint32_t mSize = 0;
    uint32_t mCapacity = 0;
};

// How one element of a type travels in the file.
enum Form : uint8_t {
    FORM_NONE = VF_NONE,
    FORM_FIXED = VF_FIXED,
    FORM_OBJECT = VF_OBJECT,
    FORM_TEXT = VF_TEXT,
    FORM_PROPREF = VF_PROPREF,
    FORM_CUSTOM = VF_CUSTOM,
};

struct FormInfo {
    Form form;
    uint16_t size;   // bytes of a fixed form
};

FormInfo formOf(uint32_t type) {
    if (type > 0xFF) return {FORM_NONE, 0};   // a type byte names codes up to 255
    const KxValueType& t = kxValueType(type);
    return {Form(t.form), t.formSize};
}

// A field array of this type takes the file's bytes as one block copy:
// its elements lie in memory exactly as in the file. The oscillator holds
// its update function, which a file never supplies.
bool isBlockCopied(uint32_t type, uint32_t size) {
    return type != PT_OSCILLATOR && KxPropertyNode::getStrideOf(static_cast<uint16_t>(type)) == size;
}

bool isStored(const KxPropertyNode& n, uint32_t saveSet) {
    // Types without a value form are left out of the file.
    return KxSerializer::isInSaveSet(n.mFlags, saveSet) && formOf(n.mType).form != FORM_NONE;
}

using kxser::elementCount;

bool sameName(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }


bool isValidWaveform(int32_t w) { return w >= 0 && w < KxOscillator::WAVE_COUNT; }

// One element of a fixed form into out (size bytes of the form, zeroed).
void encodeFixed(const KxPropertyNode& n, uint8_t* out) { kxValueType(n.mType).get(n, out); }

// One element of a fixed form, handed to the member through its setter.
void applyFixed(const KxPropertyNode& n, const uint8_t* p) { kxValueType(n.mType).set(n, p); }

constexpr uint32_t kNullWord = 0xFFFE;
constexpr uint32_t kNoClass = 0x7FFF;
constexpr uint32_t kBodyBit = 1;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordBytes = 24;
constexpr uint32_t kMaxCustomText = KxSerializer::kCustomValueBytes - 1;
// A stream that cannot tell its size may hand over at most this much in one block.
constexpr uint32_t kUnsizedBlockLimit = 64u << 20;

uint32_t classIndexOfWord(uint32_t word) { return (word >> 1) & kNoClass; }

} // namespace

// ---- the serialiser object and its object table ---------------------------

KxSerializer::KxSerializer(uint32_t maxObjects) : mMaxObjects(maxObjects) {}

KxSerializer::~KxSerializer() { freeTables(); }

bool KxSerializer::isInSaveSet(uint16_t flags, uint32_t saveSet) {
    if (flags & PF_NOSAVE) return false;
    switch (saveSet) {
    case 0:
        return (flags & PF_SET0) || !(flags & (PF_SET1 | PF_SET2));
    case 1:
        return (flags & PF_SET1) != 0;
    case 2:
        return (flags & PF_SET2) != 0;
    default:
        return true;
    }
}

bool KxSerializer::allocObjectTable(bool withIndex) {
    freeTables();
    if (mMaxObjects == 0) return false;
    mpObjects = static_cast<ObjectEntry*>(tempAlloc(size_t(mMaxObjects) * sizeof(ObjectEntry)));
    if (!mpObjects) return false;
    if (withIndex) {
        uint64_t slots = 16;
        while (slots < uint64_t(mMaxObjects) * 2) slots <<= 1;
        mpObjectIndex = static_cast<uint32_t*>(tempAlloc(size_t(slots) * sizeof(uint32_t)));
        if (!mpObjectIndex) {
            freeTables();
            return false;
        }
        mIndexMask = static_cast<uint32_t>(slots - 1);
    }
    return true;
}

void KxSerializer::resetObjectTable() {
    if (mpObjects && mObjectCount) std::memset(static_cast<void*>(mpObjects), 0, size_t(mObjectCount) * sizeof(ObjectEntry));
    if (mpObjectIndex) std::memset(mpObjectIndex, 0, (size_t(mIndexMask) + 1) * sizeof(uint32_t));
    mObjectCount = 0;
}

void KxSerializer::freeTables() {
    tempFree(mpObjects);
    tempFree(mpObjectIndex);
    mpObjects = nullptr;
    mpObjectIndex = nullptr;
    mIndexMask = 0;
    mObjectCount = 0;
}

bool KxSerializer::Members::take(KxObject* o) {
    release();
    KxPropertyList list;
    o->createPropertyList(&list);
    const uint32_t n = list.getCount();
    if (!n) return true;
    mpNodes = static_cast<KxPropertyNode*>(tempAlloc(size_t(n) * sizeof(KxPropertyNode)));
    if (!mpNodes) return false;
    uint32_t i = 0;
    for (const KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer, ++i) {
        mpNodes[i] = *p;
        mpNodes[i].mpNewer = mpNodes[i].mpOlder = nullptr;
    }
    mCount = n;
    return true;
}

KxPropertyNode& KxSerializer::Members::operator[](uint32_t i) { return mpNodes[i]; }

void KxSerializer::Members::release() {
    tempFree(mpNodes);
    mpNodes = nullptr;
    mCount = 0;
}

KxPropertyNode* KxSerializer::Members::find(uint32_t type, const char* name) {
    if (!name) return nullptr;
    for (uint32_t i = mCount; i > 0; --i) {
        KxPropertyNode& n = mpNodes[i - 1];
        const bool typeMatches = type == PT_CUSTOM ? n.mType >= PT_CUSTOM : n.mType == type;
        if (typeMatches && std::strcmp(n.mName, name) == 0) return &n;
    }
    return nullptr;
}

namespace {
uint32_t hashPointer(const void* p) {
    const uint64_t x = reinterpret_cast<uintptr_t>(p) >> 4;
    return static_cast<uint32_t>((x * 0x9E3779B97F4A7C15ull) >> 32);
}
} // namespace

int32_t KxSerializer::findObject(const KxObject* object) const {
    if (!mpObjects) return -1;
    if (!mpObjectIndex) {
        for (uint32_t i = 0; i < mObjectCount; ++i)
            if (mpObjects[i].object == object) return static_cast<int32_t>(i);
        return -1;
    }
    for (uint32_t h = hashPointer(object) & mIndexMask;; h = (h + 1) & mIndexMask) {
        const uint32_t slot = mpObjectIndex[h];
        if (!slot) return -1;
        if (mpObjects[slot - 1].object == object) return static_cast<int32_t>(slot - 1);
    }
}

int32_t KxSerializer::addObject(KxObject* object) {
    if (!mpObjects || mObjectCount >= mMaxObjects || mObjectCount > 0x7FFFFFFE) return -1;
    const uint32_t i = mObjectCount++;
    mpObjects[i] = {object, 0};
    if (mpObjectIndex) {
        uint32_t h = hashPointer(object) & mIndexMask;
        while (mpObjectIndex[h]) h = (h + 1) & mIndexMask;
        mpObjectIndex[h] = i + 1;
    }
    return static_cast<int32_t>(i);
}

// ---- saving -----------------------------------------------------------------

class KxBinarySaver {
public:
    KxBinarySaver(KxSerializer& s, KxObject* root, uint32_t saveSet, const KxDTI* rootClass)
        : mS(s), mpRoot(root), mSaveSet(saveSet), mpRootClass(rootClass) {}
    ~KxBinarySaver() {
        tempFree(mpPool);
        tempFree(mpClassIndex);
    }
    KxBinarySaver(const KxBinarySaver&) = delete;
    KxBinarySaver& operator=(const KxBinarySaver&) = delete;

    bool run(KxStream* stream, uint16_t tag);

private:
    struct Record {
        uint32_t nameOffset;   // in the pool
        uint32_t typeWord;
        const char* name;      // the name of the first object met, for quick comparisons
    };
    struct Layout {
        uint32_t classId;
        uint32_t first;   // first record
        uint32_t count;
    };

    static constexpr uint32_t kClassSlots = 2 * KxSerializer::kMaxClasses;

    bool collect();
    bool addLayout(uint32_t classId, const KxPropertyList& list);
    int32_t findClass(uint32_t classId) const;
    int32_t classIndexOf(const KxObject* o) const;
    uint32_t intern(const char* name);
    int32_t objectIndex(KxObject* o);
    void writeObject(KxDataWriter& w, KxObject* o, bool withBody, uint32_t depth, bool created = false);
    void writeElement(KxDataWriter& w, const KxPropertyNode& n, uint32_t depth);
    static void patchU32At(KxDataWriter& w, uint32_t position, uint32_t value);

    KxSerializer& mS;
    KxObject* mpRoot;
    uint32_t mSaveSet;
    const KxDTI* mpRootClass;
    bool mFailed = false;

    TempArray<Layout> mLayouts;
    TempArray<Record> mRecords;
    uint16_t* mpClassIndex = nullptr;   // open-addressed: layout position + 1
    char* mpPool = nullptr;
    uint32_t mPoolUsed = 0;
};

int32_t KxBinarySaver::findClass(uint32_t classId) const {
    for (uint32_t h = (classId * 2654435761u) % kClassSlots;; h = (h + 1) % kClassSlots) {
        const uint16_t slot = mpClassIndex[h];
        if (!slot) return -1;
        if (mLayouts[slot - 1u].classId == classId) return slot - 1;
    }
}

int32_t KxBinarySaver::classIndexOf(const KxObject* o) const {
    if (mpRootClass && o == mpRoot) return 0;
    return findClass(o->getDTI()->getClassId());
}

uint32_t KxBinarySaver::intern(const char* name) {
    const size_t len = std::strlen(name);
    for (uint32_t p = 0; p < mPoolUsed;) {
        const char* at = mpPool + p;
        const size_t l = std::strlen(at);
        if (l == len && std::memcmp(at, name, len) == 0) return p;
        p += static_cast<uint32_t>(l + 1);
    }
    if (len + 1 > KxSerializer::kPoolBytes - mPoolUsed) return 0xFFFFFFFFu;
    const uint32_t at = mPoolUsed;
    std::memcpy(mpPool + at, name, len + 1);
    mPoolUsed += static_cast<uint32_t>(len + 1);
    return at;
}

bool KxBinarySaver::addLayout(uint32_t classId, const KxPropertyList& list) {
    if (mLayouts.size() >= KxSerializer::kMaxClasses) return false;
    const uint32_t first = mRecords.size();
    for (const KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
        if (!isStored(*n, mSaveSet)) continue;
        const uint32_t at = intern(n->mName);
        if (at == 0xFFFFFFFFu) return false;
        const uint32_t typeWord =
            (n->mType & 0xFFu) | ((n->mFlags & 0xFFu) << 8) | ((n->getElementSize() & 0x7FFFu) << 16);
        if (!mRecords.push({at, typeWord, n->mName})) return false;
    }
    const uint32_t count = mRecords.size() - first;
    if (count > 0x7FFF) return false;
    if (!mLayouts.push({classId, first, count})) return false;
    uint32_t h = (classId * 2654435761u) % kClassSlots;
    while (mpClassIndex[h]) h = (h + 1) % kClassSlots;
    mpClassIndex[h] = static_cast<uint16_t>(mLayouts.size());
    return true;
}

bool KxBinarySaver::collect() {
    // Depth first from the root, with a stack of our own: a long chain of
    // objects costs neither call depth nor property nodes.
    TempArray<KxObject*> pending;
    TempArray<KxObject*> children;
    if (!pending.push(mpRoot)) return false;
    while (pending.size()) {
        KxObject* o = pending.pop();
        if (!o || mS.findObject(o) >= 0) continue;
        if (mS.addObject(o) < 0) return false;
        KxPropertyList list;
        o->createPropertyList(&list);
        const uint32_t classId = (mpRootClass && o == mpRoot) ? mpRootClass->getClassId() : o->getDTI()->getClassId();
        if (findClass(classId) < 0 && !addLayout(classId, list)) return false;
        children.clear();
        for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
            if ((n->mType != PT_CLASS && n->mType != PT_CLASSREF) || !isStored(*n, mSaveSet)) continue;
            const uint32_t count = elementCount(*n);
            for (uint32_t i = 0; i < count; ++i) {
                n->mIndex = i;
                if (!children.push(n->getObject())) return false;
            }
        }
        for (uint32_t k = children.size(); k > 0; --k)
            if (!pending.push(children[k - 1])) return false;
    }
    return true;
}

int32_t KxBinarySaver::objectIndex(KxObject* o) {
    int32_t i = mS.findObject(o);
    if (i < 0) i = mS.addObject(o);
    if (i < 0) mFailed = true;
    return i;
}

void KxBinarySaver::patchU32At(KxDataWriter& w, uint32_t position, uint32_t value) {
    const uint32_t streamPos = w.getStream()->tell();
    if (position >= streamPos) {
        w.patchU32(position - streamPos, value);
        return;
    }
    const uint32_t here = w.tell();
    w.seek(static_cast<int32_t>(position), KxStream::ORIGIN_BEGIN);
    w.writeU32(value);
    w.seek(static_cast<int32_t>(here), KxStream::ORIGIN_BEGIN);
}

void KxBinarySaver::writeObject(KxDataWriter& w, KxObject* o, bool withBody, uint32_t depth, bool created) {
    if (mFailed) return;
    if (!o) {
        w.writeU32(kNullWord);
        return;
    }
    const int32_t cls = classIndexOf(o);
    const int32_t index = objectIndex(o);
    if (index < 0) return;
    // An object whose class has no layout was not met while collecting: the
    // graph changed under us, and the file could not describe it.
    if (cls < 0) {
        mFailed = true;
        return;
    }
    KxSerializer::ObjectEntry& entry = mS.mpObjects[index];
    const bool body = withBody && !(entry.word & KxSerializer::kWrittenBit);
    if (body && depth >= KxSerializer::kMaxDepth) {
        mFailed = true;   // deeper than a loader follows
        return;
    }
    // A load creates the object its body stands under a pointer for: a class
    // without a factory could not be read back there.
    if (body && created && o->getDTI()->isRetired()) {
        mFailed = true;
        return;
    }
    w.writeU32((uint32_t(index) << 16) | (uint32_t(cls) << 1) | (body ? kBodyBit : 0));
    if (!body) return;
    entry.word |= KxSerializer::kWrittenBit;

    const uint32_t sizeAt = w.tell();
    w.writeU32(0);
    KxSerializer::Members props;
    if (!props.take(o)) {
        mFailed = true;
        return;
    }
    const Layout layout = mLayouts[static_cast<uint32_t>(cls)];
    uint32_t k = 0;
    for (uint32_t m = 0; m < props.count() && !mFailed; ++m) {
        KxPropertyNode* n = &props[m];
        if (!isStored(*n, mSaveSet)) continue;
        // Every object of a class must fit the layout of the first one met.
        const Record* r = k < layout.count ? &mRecords[layout.first + k] : nullptr;
        if (!r || (r->typeWord & 0xFF) != n->mType || !sameName(r->name, n->mName)) {
            mFailed = true;
            return;
        }
        ++k;
        const uint32_t count = elementCount(*n);
        w.writeU32(count);
        for (uint32_t i = 0; i < count && !mFailed; ++i) {
            n->mIndex = i;
            writeElement(w, *n, depth);
        }
    }
    if (k != layout.count) mFailed = true;
    if (mFailed) return;
    patchU32At(w, sizeAt, w.tell() - sizeAt);
}

void KxBinarySaver::writeElement(KxDataWriter& w, const KxPropertyNode& n, uint32_t depth) {
    const FormInfo f = formOf(n.mType);
    switch (f.form) {
    case FORM_OBJECT:
        writeObject(w, n.getObject(), !(n.mFlags & PF_REFONLY), depth + 1, n.mType != PT_CLASS || n.isAccessor());
        return;
    case FORM_TEXT:
        w.writeString(n.getString());
        return;
    case FORM_PROPREF: {
        KxPropertyNode p;
        n.getProperty(&p);
        KxObject* owner = static_cast<KxObject*>(p.mpOwner);
        uint32_t word = kNullWord;
        if (owner) {
            const int32_t cls = classIndexOf(owner);
            const int32_t index = objectIndex(owner);
            if (index < 0) return;
            word = (uint32_t(index) << 16) | (uint32_t(cls < 0 ? kNoClass : cls) << 1);
        }
        w.writeU32(word);
        w.writeU8(static_cast<uint8_t>(p.mType));
        w.writeString(p.mName ? p.mName : kxEmptyText);
        return;
    }
    case FORM_CUSTOM: {
        KxCustomPropertyType* h = getCustomPropertyType(n.mType);
        const char* pairs[2 * kCustomPairCapacity] = {};
        int count = h ? h->toFields(&n, pairs) : 0;
        if (count < 0) count = 0;
        // More texts, or longer ones, than a loader takes back.
        if (count > int(KxSerializer::kCustomValues)) {
            mFailed = true;
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (pairs[2 * i + 1] && std::strlen(pairs[2 * i + 1]) > kMaxCustomText) {
                mFailed = true;
                return;
            }
        }
        w.writeU8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i) w.writeString(pairs[2 * i + 1] ? pairs[2 * i + 1] : kxEmptyText);
        return;
    }
    case FORM_FIXED: {
        alignas(16) uint8_t bytes[160] = {};
        encodeFixed(n, bytes);
        w.write(bytes, f.size);
        return;
    }
    case FORM_NONE:
        return;
    }
}

bool KxBinarySaver::run(KxStream* stream, uint16_t tag) {
    const bool tables = mS.allocObjectTable(true);
    mpPool = static_cast<char*>(tempAlloc(KxSerializer::kPoolBytes));
    mpClassIndex = static_cast<uint16_t*>(tempAlloc(kClassSlots * sizeof(uint16_t)));
    if (!tables || !mpPool || !mpClassIndex) return false;
    if (!collect()) return false;

    const uint32_t classCount = mLayouts.size();
    const uint32_t poolBytes = (mPoolUsed + 3u) & ~3u;
    uint32_t poolStart = 4 * classCount;
    for (uint32_t i = 0; i < classCount; ++i) poolStart += 8 + kRecordBytes * mLayouts[i].count;

    KxDataWriter w(stream, 4096, 4096);
    w.write("ZVS", 4);
    w.writeU16(KxSerializer::kBinaryVersion);
    w.writeU16(tag);
    w.writeU32(classCount);
    w.writeU32(poolStart + poolBytes);
    // The offsets follow from the counts, so the table is written as it stands.
    uint32_t offset = 4 * classCount;
    for (uint32_t i = 0; i < classCount; ++i) {
        w.writeU32(offset);
        offset += 8 + kRecordBytes * mLayouts[i].count;
    }
    static const uint8_t kZero[16] = {};
    for (uint32_t i = 0; i < classCount; ++i) {
        const Layout& l = mLayouts[i];
        w.writeU32(l.classId);
        w.writeU32(l.count);
        for (uint32_t k = 0; k < l.count; ++k) {
            const Record& r = mRecords[l.first + k];
            w.writeU32(poolStart + r.nameOffset);
            w.writeU32(r.typeWord);
            w.write(kZero, 16);
        }
    }
    // Padded by the pool's own length, wherever the stream started.
    w.write(mpPool, mPoolUsed);
    w.write(kZero, poolBytes - mPoolUsed);

    mS.resetObjectTable();
    writeObject(w, mpRoot, true, 0);
    w.flushBuffer();
    return !mFailed && !w.hasWriteFailed();
}

bool KxSerializer::saveBinary(KxStream* stream, uint16_t tag, KxObject* root, uint32_t saveSet,
                              const KxDTI* rootClass) {
    if (!stream || !stream->isWritable()) return false;
    const uint32_t keep = mMaxObjects;
    if (mMaxObjects > kMaxBinaryObjects) mMaxObjects = kMaxBinaryObjects;
    bool ok;
    {
        KxBinarySaver saver(*this, root, saveSet, rootClass);
        ok = saver.run(stream, tag);
    }
    freeTables();
    mMaxObjects = keep;
    return ok;
}

// ---- loading ----------------------------------------------------------------

namespace {

// Bounds-checked reading over a block in memory.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;

    size_t left() const { return size_t(end - p); }
    bool u32(uint32_t* v) {
        if (left() < 4) return false;
        *v = loadLE<uint32_t>(p);
        p += 4;
        return true;
    }
    bool u8(uint8_t* v) {
        if (left() < 1) return false;
        *v = *p++;
        return true;
    }
    bool skip(uint64_t n) {
        if (n > left()) return false;
        p += n;
        return true;
    }
    // A zero-terminated text of at most maxLength characters.
    const char* text(size_t maxLength = ~size_t(0)) {
        const void* z = std::memchr(p, 0, left());
        if (!z) return nullptr;
        const size_t len = size_t(static_cast<const uint8_t*>(z) - p);
        if (len > maxLength) return nullptr;
        const char* t = reinterpret_cast<const char*>(p);
        p += len + 1;
        return t;
    }
};

} // namespace

class KxBinaryLoader {
public:
    explicit KxBinaryLoader(KxSerializer& s) : mS(s) {}
    ~KxBinaryLoader();
    KxBinaryLoader(const KxBinaryLoader&) = delete;
    KxBinaryLoader& operator=(const KxBinaryLoader&) = delete;

    KxObject* run(KxStream* stream, uint16_t tag, KxObject* root);

private:
    struct Prop {
        const char* name;   // in the layout block
        uint16_t type;
        uint8_t flags;
        uint16_t elementSize;
        FormInfo form;
    };
    enum Mode : uint8_t {
        MODE_ABSENT,   // the class has no such property: skipped
        MODE_OFFSET,   // a field inside the object, at an offset
        MODE_OWNER,    // accessors of the object itself
        MODE_LIST,     // found again in each object's own list
    };
    struct Resolved {
        KxPropertyNode node;   // the matching node of the object resolved against
        uintptr_t offset;
        uint32_t position;
        uint32_t capacity;   // elements of a field taken as one block copy; 0 when not so
        Mode mode;
    };
    // A layout resolved against one class of object.
    struct Resolution {
        const KxDTI* dti;
        Resolution* next;
        bool needsList;
        bool hasObjects;   // a member takes object records
        Resolved* props;
    };
    // The slot an object record fills, as the plan sees it.
    enum SlotKind : uint8_t {
        SLOT_ROOT,       // current: the root given, or none
        SLOT_EMBEDDED,   // current: the embedded object
        SLOT_REFONLY,    // current: the pointer's target, never replaced
        SLOT_POINTER,    // current: the pointer's target
        SLOT_BYVALUE,    // an element of a by-value array: made by its resize
    };
    struct Slot {
        SlotKind kind;
        bool owning;
        KxObject* current;
        const KxDTI* pointee;
        int32_t holder;   // the index of the object holding the slot
    };
    // ENTRY_DEFERRED: created when applying, at the record that enters it;
    // its class's members take no objects, so the plan needs no instance.
    // ENTRY_BYVALUE: an element a by-value array's resize makes when
    // applying; the plan walks a stand-in of its class, gone once planned.
    enum : uint8_t { ENTRY_NONE, ENTRY_EXISTING, ENTRY_CREATED, ENTRY_DEFERRED, ENTRY_BYVALUE };
    struct PlanEntry {
        uint32_t boundAt;   // section offset + 1 of the record that entered the object
        uint32_t holder;    // the holding entry's index + 1, 0 for none
        uint8_t how;
        bool held;
        bool inStandIn;   // an existing object that lies in a by-value element's stand-in
    };
    struct Layout {
        KxDTI* dti;   // null when the program has no such class
        uint32_t first;
        uint32_t count;
        Resolution* resolutions;
    };

    bool parseLayouts(uint32_t classCount, uint32_t layoutSize);
    bool fits(KxDataReader& r, KxStream* stream, uint32_t n) const;
    bool validateRecord(Cursor& c, uint32_t depth);
    bool validateElements(Cursor& c, const Prop& p, uint32_t count, uint32_t depth);
    bool plan(KxObject* root);
    bool planRecord(Cursor& c, const Slot& slot, uint32_t depth);
    bool planBody(Cursor& c, Layout& layout, KxObject* o, uint32_t index, uint32_t depth);
    bool planElements(Cursor& c, KxPropertyNode& n, const Prop& p, uint32_t count, uint32_t holder, uint32_t depth);
    bool enterExisting(uint32_t index, KxObject* o, uint32_t at);
    KxObject* create(uint32_t index, const KxDTI* dti, uint32_t at);
    bool createOrDefer(uint32_t index, Layout& layout, uint32_t at, KxObject** o);
    void destroyCreated();
    void destroyStandIns();
    KxObject* readRecord(Cursor& c, uint32_t depth, bool* existing = nullptr, KxObject* const* inSlot = nullptr,
                         bool embedded = false);
    void readBody(Cursor& c, Layout& layout, KxObject* o, uint32_t depth);
    void readElements(Cursor& c, KxPropertyNode& n, const Prop& p, uint32_t count, uint32_t depth);
    void readElement(Cursor& c, KxPropertyNode& n, const Prop& p, uint32_t depth);
    void readPropertyRef(Cursor& c, KxPropertyNode& n);
    void skipRecord(Cursor& c);
    void skipElements(Cursor& c, const Prop& p, uint64_t count);
    Resolution* resolutionFor(Layout& layout, KxObject* o);
    bool nodeFor(const Resolved& r, KxObject* o, KxSerializer::Members& members, KxPropertyNode* out) const;

    KxSerializer& mS;
    uint8_t* mpBlock = nullptr;     // the layout block
    uint8_t* mpSection = nullptr;   // the object section
    uint32_t mSectionSize = 0;
    Layout* mpLayouts = nullptr;
    Prop* mpProps = nullptr;
    uint32_t mClassCount = 0;
    uint32_t* mpState = nullptr;   // per object index while checking: class + 1, body seen
    uint32_t mTableSize = 0;
    uint32_t mAppendBudget = kxser::kListAppendBudget;
    PlanEntry* mpPlan = nullptr;
    uint32_t mPlanned = 0;   // indices the plan met: one past the highest
    bool mHolders = false;   // an object is held by another one
    kxser::PtrMap mExisting;   // objects that were there before the load, to their index
    kxser::PtrMap mDoomed;     // objects an owning array's resize destroys
    TempArray<uint32_t> mCreated;
    TempArray<uint32_t> mStandIns;   // indices of by-value elements' stand-ins
    TempArray<uint32_t> mStandInParts;   // indices of what lies in them
    bool insideStandIn(int32_t holder) const {
        return holder >= 0 && (mpPlan[holder].how == ENTRY_BYVALUE || mpPlan[holder].inStandIn);
    }
    // Marks what the plan entered at index as part of a stand-in when its holder is one.
    bool noteStandInPart(uint32_t index, int32_t holder, uint32_t at) {
        PlanEntry& e = mpPlan[index];
        if (e.how != ENTRY_EXISTING || e.boundAt != at || !insideStandIn(holder)) return true;
        e.inStandIn = true;
        return mStandInParts.push(index);
    }
};

KxBinaryLoader::~KxBinaryLoader() {
    for (uint32_t i = 0; i < mClassCount && mpLayouts; ++i) {
        for (Resolution* r = mpLayouts[i].resolutions; r;) {
            Resolution* next = r->next;
            tempFree(r->props);
            tempFree(r);
            r = next;
        }
    }
    tempFree(mpState);
    tempFree(mpPlan);
    tempFree(mpProps);
    tempFree(mpLayouts);
    tempFree(mpSection);
    tempFree(mpBlock);
}

bool KxBinaryLoader::fits(KxDataReader& r, KxStream* stream, uint32_t n) const {
    const uint32_t size = stream->getSize();
    if (!size) return n <= kUnsizedBlockLimit;
    const uint32_t at = r.tell();
    return at <= size && n <= size - at;
}

bool KxBinaryLoader::parseLayouts(uint32_t classCount, uint32_t layoutSize) {
    const uint8_t* b = mpBlock;
    uint64_t total = 0;
    for (uint32_t i = 0; i < classCount; ++i) {
        const uint32_t at = loadLE<uint32_t>(b + 4 * i);
        if (at > layoutSize || layoutSize - at < 8) return false;
        const uint32_t count = loadLE<uint32_t>(b + at + 4);
        if (count & ~0x7FFFu) return false;
        if ((layoutSize - at - 8) / kRecordBytes < count) return false;
        total += count;
    }
    mpLayouts = static_cast<Layout*>(tempAlloc(size_t(classCount) * sizeof(Layout)));
    if (classCount && !mpLayouts) return false;
    if (total) {
        mpProps = static_cast<Prop*>(tempAlloc(size_t(total) * sizeof(Prop)));
        if (!mpProps) return false;
    }
    mClassCount = classCount;
    uint32_t next = 0;
    for (uint32_t i = 0; i < classCount; ++i) {
        const uint32_t at = loadLE<uint32_t>(b + 4 * i);
        const uint32_t classId = loadLE<uint32_t>(b + at);
        const uint32_t count = loadLE<uint32_t>(b + at + 4);
        KxDTI* dti = KxDTI::findById(classId);
        // A class the program has must be an object; whether it can be created
        // matters only where the load must create one.
        if (dti && !dti->isKindOf(&KxObject::DTI)) return false;
        mpLayouts[i] = {dti, next, count, nullptr};
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* rec = b + at + 8 + kRecordBytes * k;
            const uint32_t nameAt = loadLE<uint32_t>(rec);
            const uint32_t typeWord = loadLE<uint32_t>(rec + 4);
            if (typeWord & 0x80000000u) return false;
            if (nameAt >= layoutSize || !std::memchr(b + nameAt, 0, layoutSize - nameAt)) return false;
            Prop& p = mpProps[next++];
            p.name = reinterpret_cast<const char*>(b + nameAt);
            p.type = static_cast<uint16_t>(typeWord & 0xFF);
            p.flags = static_cast<uint8_t>(typeWord >> 8);
            p.elementSize = static_cast<uint16_t>((typeWord >> 16) & 0x7FFF);
            p.form = formOf(p.type);
            // The sizes of the program's own types are fixed.
            if ((p.type < PT_TYPE_COUNT || p.type >= PT_CUSTOM) &&
                p.elementSize != KxPropertyNode::getElementSizeOf(p.type))
                return false;
        }
    }
    return true;
}

bool KxBinaryLoader::validateElements(Cursor& c, const Prop& p, uint32_t count, uint32_t depth) {
    switch (p.form.form) {
    case FORM_FIXED: {
        const uint64_t bytes = uint64_t(count) * p.form.size;
        if (bytes > c.left()) return false;
        if (p.type == PT_BOOL) {
            for (uint32_t i = 0; i < count; ++i)
                if (c.p[i] > 1) return false;
        } else if (p.type == PT_OSCILLATOR) {
            for (uint32_t i = 0; i < count; ++i)
                if (!isValidWaveform(loadLE<int32_t>(c.p + size_t(i) * KxOscillator::kFileBytes))) return false;
        }
        c.p += bytes;
        return true;
    }
    case FORM_NONE:
        return c.skip(uint64_t(count) * p.elementSize);
    case FORM_OBJECT:
        if (count > c.left() / 4) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!validateRecord(c, depth + 1)) return false;
        return true;
    case FORM_TEXT:
        if (count > c.left()) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!c.text()) return false;
        return true;
    case FORM_PROPREF:
        if (count > c.left() / 6) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t word;
            uint8_t type;
            if (!c.u32(&word) || !c.u8(&type) || !c.text()) return false;
            if (word == kNullWord) continue;
            const uint32_t cls = classIndexOfWord(word);
            if ((word & kBodyBit) || (cls != kNoClass && cls >= mClassCount) || (word >> 16) >= mTableSize)
                return false;
        }
        return true;
    case FORM_CUSTOM:
        if (count > c.left()) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t n;
            if (!c.u8(&n) || n > KxSerializer::kCustomValues) return false;
            for (uint32_t k = 0; k < n; ++k)
                if (!c.text(kMaxCustomText)) return false;
        }
        return true;
    }
    return false;
}

bool KxBinaryLoader::validateRecord(Cursor& c, uint32_t depth) {
    uint32_t word;
    if (!c.u32(&word)) return false;
    const uint32_t cls = classIndexOfWord(word);
    const uint32_t index = word >> 16;
    const bool body = (word & kBodyBit) != 0;
    if (cls == kNoClass) return !body;
    if (cls >= mClassCount || index >= mTableSize) return false;
    // One object, one class and at most one body.
    uint32_t& state = mpState[index];
    if (!(state & 0xFFFF)) state |= cls + 1;
    else if ((state & 0xFFFF) != cls + 1) return false;
    if (!body) return true;
    if ((state & 0x10000) || depth >= KxSerializer::kMaxDepth) return false;
    state |= 0x10000;
    uint32_t size;
    if (!c.u32(&size) || size < 4 || size - 4 > c.left()) return false;
    Cursor b{c.p, c.p + (size - 4)};
    const Layout& layout = mpLayouts[cls];
    for (uint32_t k = 0; k < layout.count; ++k) {
        const Prop& p = mpProps[layout.first + k];
        uint32_t count;
        if (!b.u32(&count)) return false;
        if (!(p.flags & PF_ARRAY) && count != 1) return false;
        if (!validateElements(b, p, count, depth)) return false;
    }
    if (b.p != b.end) return false;
    c.p = b.end;
    return true;
}

void KxBinaryLoader::skipRecord(Cursor& c) {
    uint32_t word = kNullWord, size = 4;
    c.u32(&word);
    if (classIndexOfWord(word) != kNoClass && (word & kBodyBit) && c.u32(&size) && size >= 4) c.skip(size - 4);
}

void KxBinaryLoader::skipElements(Cursor& c, const Prop& p, uint64_t count) {
    switch (p.form.form) {
    case FORM_FIXED:
        c.skip(count * p.form.size);
        return;
    case FORM_NONE:
        c.skip(count * p.elementSize);
        return;
    case FORM_OBJECT:
        for (uint64_t i = 0; i < count; ++i) skipRecord(c);
        return;
    case FORM_TEXT:
        for (uint64_t i = 0; i < count; ++i) c.text();
        return;
    case FORM_PROPREF:
        for (uint64_t i = 0; i < count; ++i) {
            c.skip(5);
            c.text();
        }
        return;
    case FORM_CUSTOM:
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t n = 0;
            c.u8(&n);
            for (uint32_t k = 0; k < n; ++k) c.text();
        }
        return;
    }
}

KxBinaryLoader::Resolution* KxBinaryLoader::resolutionFor(Layout& layout, KxObject* o) {
    const KxDTI* dti = o->getDTI();
    for (Resolution* r = layout.resolutions; r; r = r->next)
        if (r->dti == dti) return r;
    auto* r = static_cast<Resolution*>(tempAlloc(sizeof(Resolution)));
    if (!r) return nullptr;
    if (layout.count) {
        r->props = static_cast<Resolved*>(tempAlloc(size_t(layout.count) * sizeof(Resolved)));
        if (!r->props) {
            tempFree(r);
            return nullptr;
        }
    }
    r->dti = dti;
    r->next = layout.resolutions;
    layout.resolutions = r;

    r->needsList = false;
    r->hasObjects = false;
    KxPropertyList list;
    o->createPropertyList(&list);
    // An array's ownership is its own, object by object: its members are
    // found again in each one's list.
    const bool perObject = o->isKindOf(&KxArray::DTI);
    const uintptr_t base = reinterpret_cast<uintptr_t>(o);
    const uintptr_t objectSize = dti->getSize();
    for (uint32_t k = 0; k < layout.count; ++k) {
        const Prop& p = mpProps[layout.first + k];
        Resolved& out = r->props[k];
        out.mode = MODE_ABSENT;
        if (p.form.form == FORM_NONE) continue;
        KxPropertyNode* n = list.findByTypeAndName(p.type, p.name);
        // A member that is never saved is never loaded either: a file must
        // not set what the class keeps to itself, such as an array's length.
        if (!n || (n->mFlags & (PF_NOSAVE | PF_NOLOAD))) continue;
        uint32_t position = 0;
        for (KxPropertyNode* q = list.getFirst(); q && q != n; q = q->mpNewer) ++position;
        out.node = *n;
        out.node.mpNewer = out.node.mpOlder = nullptr;
        out.position = position;
        out.mode = MODE_LIST;
        if (p.form.form == FORM_OBJECT) r->hasObjects = true;
        if (perObject) {
        } else if (n->isAccessor()) {
            if (n->mpOwner == o) out.mode = MODE_OWNER;
        } else if (n->mpValue) {
            // A field that lies wholly inside the object is found again at
            // the same offset in every object of its class.
            uint64_t extent;
            if (n->mType == PT_CLASS) {
                const uint64_t one = (n->isArray() && n->mCount == 0)
                                         ? 0
                                         : static_cast<KxObject*>(n->mpValue)->getDTI()->getSize();
                extent = n->isArray() ? one * n->mCount : one;
            } else if (n->mType == PT_PROPERTYLIST) {
                extent = sizeof(KxPropertyList);
            } else {
                extent = uint64_t(KxPropertyNode::getStrideOf(n->mType)) * (n->isArray() ? n->mCount : 1);
            }
            const uintptr_t v = reinterpret_cast<uintptr_t>(n->mpValue);
            if (v >= base && v - base <= objectSize && extent <= objectSize - (v - base)) {
                out.mode = MODE_OFFSET;
                out.offset = v - base;
                if (p.form.form == FORM_FIXED && isBlockCopied(p.type, p.form.size))
                    out.capacity = n->isArray() ? n->mCount : 1;
            }
        }
        if (out.mode == MODE_LIST) r->needsList = true;
    }
    // A member the layout names twice is loaded from its last record only:
    // a second load of it could resize an array again, deleting objects
    // that the first one loaded and that the file can still name.
    const uint32_t members = list.getCount();
    auto* seen = static_cast<uint8_t*>(tempAlloc(members));
    for (uint32_t k = layout.count; k > 0; --k) {
        Resolved& out = r->props[k - 1];
        if (out.mode == MODE_ABSENT) continue;
        if (!seen || out.position >= members || seen[out.position]) {
            out.mode = MODE_ABSENT;
            out.capacity = 0;
            continue;
        }
        seen[out.position] = 1;
    }
    tempFree(seen);
    return r;
}

bool KxBinaryLoader::nodeFor(const Resolved& r, KxObject* o, KxSerializer::Members& members,
                             KxPropertyNode* out) const {
    switch (r.mode) {
    case MODE_ABSENT:
        return false;
    case MODE_OFFSET:
        *out = r.node;
        out->mpOwner = o;
        out->mpValue = reinterpret_cast<char*>(o) + r.offset;
        return true;
    case MODE_OWNER:
        *out = r.node;
        out->mpOwner = o;
        return true;
    case MODE_LIST: {
        const KxPropertyNode* n = r.position < members.count() ? &members[r.position] : nullptr;
        if (!n || n->mType != r.node.mType || !sameName(n->mName, r.node.mName)) {
            n = nullptr;
            for (uint32_t i = members.count(); i > 0 && !n; --i)
                if (members[i - 1].mType == r.node.mType && sameName(members[i - 1].mName, r.node.mName))
                    n = &members[i - 1];
        }
        if (!n || (n->mFlags & (PF_NOSAVE | PF_NOLOAD))) return false;
        *out = *n;
        return true;
    }
    }
    return false;
}

// ---- the plan: the whole load decided before anything is applied ----------
//
// The plan walks the object records as the load will, against the objects
// they fill: it enters every object at its index (the objects that were
// there, and the ones the load creates, created now), and refuses the file
// whole when a record names an object of a class its slot does not hold,
// replaces what a reference-only slot points to, gives an object two
// holders, or reaches an object that an owning array's resize destroys.
// Applying then follows the table the plan filled and decides nothing.

bool KxBinaryLoader::enterExisting(uint32_t index, KxObject* o, uint32_t at) {
    PlanEntry& e = mpPlan[index];
    if (mDoomed.contains(o)) return false;
    const int64_t was = mExisting.find(o);
    if (was >= 0) return uint32_t(was) == index;   // one object, one index
    if (e.how != ENTRY_NONE) return false;          // the index holds another object
    if (!mExisting.insert(o, index)) return false;
    mS.mpObjects[index].object = o;
    e.how = ENTRY_EXISTING;
    e.boundAt = at;
    return true;
}

KxObject* KxBinaryLoader::create(uint32_t index, const KxDTI* dti, uint32_t at) {
    // Null for a class registered without a factory.
    KxObject* o = dti->isAbstract() ? nullptr : dti->newInstance();
    if (!o) return nullptr;
    if (!mCreated.push(index)) {
        delete o;
        return nullptr;
    }
    mS.mpObjects[index].object = o;
    mpPlan[index].how = ENTRY_CREATED;
    mpPlan[index].boundAt = at;
    return o;
}

bool KxBinaryLoader::createOrDefer(uint32_t index, Layout& layout, uint32_t at, KxObject** o) {
    const KxDTI* dti = layout.dti;
    if (dti->isAbstract() || dti->isRetired()) return false;   // no factory: it cannot be created
    for (const Resolution* r = layout.resolutions; r; r = r->next) {
        if (r->dti == dti && !r->hasObjects) {
            mpPlan[index].how = ENTRY_DEFERRED;
            mpPlan[index].boundAt = at;
            *o = nullptr;
            return true;
        }
    }
    *o = create(index, dti, at);
    return *o != nullptr;
}

void KxBinaryLoader::destroyStandIns() {
    // Applying finds these again in the elements themselves.
    while (mStandInParts.size()) mS.mpObjects[mStandInParts.pop()].object = nullptr;
    while (mStandIns.size()) {
        const uint32_t index = mStandIns.pop();
        delete mS.mpObjects[index].object;
        mS.mpObjects[index].object = nullptr;
    }
}

void KxBinaryLoader::destroyCreated() {
    // Newest first: nothing holds them yet but the table.
    while (mCreated.size()) {
        const uint32_t index = mCreated.pop();
        delete mS.mpObjects[index].object;
        mS.mpObjects[index].object = nullptr;
    }
}

bool KxBinaryLoader::planRecord(Cursor& c, const Slot& slot, uint32_t depth) {
    const uint32_t at = uint32_t(c.p - mpSection) + 1;
    uint32_t word = kNullWord;
    c.u32(&word);
    const uint32_t cls = classIndexOfWord(word);
    if (cls == kNoClass) return true;
    const uint32_t index = word >> 16;
    Layout& layout = mpLayouts[cls];
    PlanEntry& e = mpPlan[index];
    if (index >= mPlanned) mPlanned = index + 1;
    KxObject* o = e.how != ENTRY_NONE ? mS.mpObjects[index].object : nullptr;
    switch (slot.kind) {
    case SLOT_ROOT:
    case SLOT_EMBEDDED:
        if (slot.current) {
            // An embedded object of another class takes nothing.
            if (layout.dti && slot.current->isKindOf(layout.dti)) {
                if (!enterExisting(index, slot.current, at) || e.held || !noteStandInPart(index, slot.holder, at))
                    return false;
                o = slot.current;
                e.held = true;
                e.holder = slot.holder + 1;
                mHolders |= slot.holder >= 0;
            }
        } else if (slot.kind == SLOT_ROOT) {
            if (!layout.dti || !(o = create(index, layout.dti, at))) return false;
            e.held = true;
        }
        break;
    case SLOT_REFONLY:
        // Never created or replaced; its target is filled when it is of the
        // class. An empty one may take an object the file has entered.
        if (!slot.current) {
            const KxDTI* cls = o ? o->getDTI() : e.how == ENTRY_DEFERRED ? layout.dti : nullptr;
            if (cls && !kxser::fitsPointee(cls, slot.pointee)) return false;
        } else {
            if (!layout.dti || !slot.current->isKindOf(layout.dti) || !enterExisting(index, slot.current, at) ||
                !noteStandInPart(index, slot.holder, at))
                return false;
            o = slot.current;
        }
        break;
    case SLOT_BYVALUE:
        // Like an embedded object: one of another class takes nothing.
        if (!layout.dti || !slot.pointee->isKindOf(layout.dti)) break;
        if (e.how != ENTRY_NONE) return false;   // the index holds another object
        if (slot.pointee->isAbstract() || slot.pointee->isRetired()) return false;
        o = slot.pointee->newInstance();
        if (!o) return false;
        if (!mStandIns.push(index)) {
            delete o;
            return false;
        }
        mS.mpObjects[index].object = o;
        e.how = ENTRY_BYVALUE;
        e.boundAt = at;
        e.held = true;
        e.holder = slot.holder + 1;
        mHolders |= slot.holder >= 0;
        break;
    case SLOT_POINTER:
        if (!layout.dti) {
            o = nullptr;   // a class the program lacks: the pointer is cleared
            break;
        }
        if (!kxser::fitsPointee(layout.dti, slot.pointee)) return false;
        if (e.how == ENTRY_NONE) {
            if (!slot.current) {
                if (!createOrDefer(index, layout, at, &o)) return false;
            } else if (slot.current->isKindOf(layout.dti)) {
                if (!enterExisting(index, slot.current, at) || !noteStandInPart(index, slot.holder, at)) return false;
                o = slot.current;
            }
            // A target of another class is dropped.
        }
        if (e.how != ENTRY_NONE && slot.owning) {
            if (e.held || (e.how == ENTRY_EXISTING && o != slot.current)) return false;
            e.held = true;
            e.holder = slot.holder + 1;
            mHolders |= slot.holder >= 0;
        }
        break;
    }
    if (!(word & kBodyBit)) return true;
    uint32_t size = 4;
    c.u32(&size);
    if (!o) return c.skip(size - 4);   // nothing to fill, or nothing in it that enters an object
    return planBody(c, layout, o, index, depth);
}

bool KxBinaryLoader::planBody(Cursor& c, Layout& layout, KxObject* o, uint32_t index, uint32_t depth) {
    const uint8_t* end = c.p + (loadLE<uint32_t>(c.p - 4) - 4);
    Resolution* r = resolutionFor(layout, o);
    if (!r) return false;
    if (!r->hasObjects) {
        c.p = end;   // nothing in it enters an object
        return true;
    }
    KxSerializer::Members members;
    if (r->needsList && !members.take(o)) return false;
    for (uint32_t k = 0; k < layout.count; ++k) {
        const Prop& p = mpProps[layout.first + k];
        uint32_t count = 0;
        c.u32(&count);
        KxPropertyNode n;
        if (p.form.form != FORM_OBJECT || !nodeFor(r->props[k], o, members, &n)) {
            skipElements(c, p, count);
            continue;
        }
        if (!planElements(c, n, p, count, index, depth)) return false;
    }
    return true;
}

bool KxBinaryLoader::planElements(Cursor& c, KxPropertyNode& n, const Prop& p, uint32_t count, uint32_t holder,
                                  uint32_t depth) {
    if (kxser::holdsByValue(n)) {
        // The resize replaces every element the array held: none may be
        // reached again. Each record fills the element made for its index.
        const uint32_t before = n.getCount();
        for (uint32_t i = 0; i < before; ++i) {
            n.mIndex = i;
            KxObject* doomed = n.getObject();
            if (doomed && (mExisting.contains(doomed) || !mDoomed.insert(doomed, 0))) return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (!planRecord(c, {SLOT_BYVALUE, false, nullptr, n.mpPointee, int32_t(holder)}, depth + 1)) return false;
        return true;
    }
    const bool owning = (n.mFlags & PF_OWNING) != 0;
    uint32_t taken = count;
    uint32_t before = 0;    // elements the member holds before the load
    bool cleared = false;   // an owning resize destroys them
    if (n.isAccessor()) {
        if (n.isArray()) {
            before = n.getCount();
            cleared = (n.mFlags & PF_CLEARS) && n.mResize;
            for (uint32_t i = 0; cleared && i < before; ++i) {
                n.mIndex = i;
                KxObject* doomed = n.getObject();
                if (doomed && (mExisting.contains(doomed) || !mDoomed.insert(doomed, 0))) return false;
            }
        }
    } else {
        const uint32_t capacity = n.isArray() ? n.mCount : 1;
        if (taken > capacity) taken = capacity;
    }
    for (uint32_t i = 0; i < taken; ++i) {
        n.mIndex = i;
        // Past what the array held, or after a resize that destroys it, nothing stands there.
        const bool empty = n.isAccessor() && n.isArray() && (cleared || i >= before);
        Slot s{SLOT_POINTER, owning, empty ? nullptr : n.getObject(), n.mpPointee, int32_t(holder)};
        if (n.mType == PT_CLASS && !n.isAccessor()) {
            if (!s.current) {
                skipRecord(c);
                continue;
            }
            s.kind = SLOT_EMBEDDED;
        } else if (n.mFlags & PF_REFONLY) {
            s.kind = SLOT_REFONLY;
        }
        if (!planRecord(c, s, depth + 1)) return false;
    }
    if (count > taken) skipElements(c, p, count - taken);
    return true;
}

bool KxBinaryLoader::plan(KxObject* root) {
    mpPlan = static_cast<PlanEntry*>(tempAlloc(size_t(mTableSize) * sizeof(PlanEntry)));
    if (!mpPlan) return false;
    Cursor c{mpSection, mpSection + mSectionSize};
    const bool planned = planRecord(c, {SLOT_ROOT, false, root, nullptr, -1}, 0);
    // Stand-ins go only now: no object the plan meets can take one's address.
    destroyStandIns();
    if (!planned) return false;
    if (!mHolders) return true;   // no object is held by another: no cycle
    auto* colours = static_cast<uint8_t*>(tempAlloc(mPlanned ? mPlanned : 1));
    if (!colours) return false;
    const bool tree = kxser::holdersFormATree(
        mPlanned, [this](uint32_t i) { return int64_t(mpPlan[i].holder) - 1; }, colours);
    tempFree(colours);
    return tree;
}

// ---- applying the plan ------------------------------------------------------

// inSlot: the object an embedded or by-value slot holds, taken in place of
// the table's entry at the record that entered it (the plan may have met a
// stand-in there).
KxObject* KxBinaryLoader::readRecord(Cursor& c, uint32_t depth, bool* existing, KxObject* const* inSlot,
                                     bool embedded) {
    const uint32_t at = uint32_t(c.p - mpSection) + 1;
    uint32_t word = kNullWord;
    c.u32(&word);
    const uint32_t cls = classIndexOfWord(word);
    if (cls == kNoClass) return nullptr;
    const uint32_t index = word >> 16;
    // The object as the plan had it here: one it enters later is not there yet.
    const PlanEntry& e = mpPlan[index];
    KxObject* o = nullptr;
    if (existing) *existing = e.how == ENTRY_EXISTING;
    if (inSlot && e.boundAt == at && (e.how == ENTRY_BYVALUE || (e.how == ENTRY_EXISTING && (e.inStandIn || embedded)))) {
        o = *inSlot;
        mS.mpObjects[index].object = o;
    } else if (e.how != ENTRY_NONE && e.boundAt <= at) {
        o = mS.mpObjects[index].object;
        if (!o && e.how == ENTRY_DEFERRED && e.boundAt == at) {
            o = mpLayouts[cls].dti->newInstance();
            mS.mpObjects[index].object = o;
        }
    }
    if (word & kBodyBit) {
        uint32_t size = 4;
        c.u32(&size);
        if (o) readBody(c, mpLayouts[cls], o, depth);
        else c.skip(size - 4);
    }
    return o;
}

void KxBinaryLoader::readBody(Cursor& c, Layout& layout, KxObject* o, uint32_t depth) {
    const Resolution* r = resolutionFor(layout, o);
    KxSerializer::Members members;
    if (r && r->needsList && !members.take(o)) r = nullptr;
    for (uint32_t k = 0; k < layout.count; ++k) {
        const Prop& p = mpProps[layout.first + k];
        uint32_t count = 0;
        c.u32(&count);
        if (r && r->props[k].capacity) {
            // A plain field inside the object: one block copy, the rest skipped.
            const uint32_t taken = count < r->props[k].capacity ? count : r->props[k].capacity;
            const size_t bytes = size_t(taken) * p.form.size;
            if (bytes <= c.left()) {
                std::memcpy(reinterpret_cast<char*>(o) + r->props[k].offset, c.p, bytes);
                c.p += bytes;
            }
            if (count > taken) skipElements(c, p, count - taken);
            continue;
        }
        KxPropertyNode n;
        if (!r || !nodeFor(r->props[k], o, members, &n)) {
            skipElements(c, p, count);
            continue;
        }
        readElements(c, n, p, count, depth);
    }
}

void KxBinaryLoader::readElements(Cursor& c, KxPropertyNode& n, const Prop& p, uint32_t count, uint32_t depth) {
    if (kxser::holdsByValue(n)) {
        n.setCount(count);
        const uint32_t available = n.getCount();
        for (uint32_t i = 0; i < count; ++i) {
            n.mIndex = i;
            // An element of another class than the plan's stand-in takes nothing.
            KxObject* element = i < available ? n.getObject() : nullptr;
            if (element && element->getDTI() != n.mpPointee) element = nullptr;
            readRecord(c, depth + 1, nullptr, &element);
        }
        return;
    }
    if (n.isAccessor()) {
        uint32_t available = 1;
        if (n.isArray()) {
            n.setCount(count);
            // Without a resize function every element goes to the setter:
            // that is how a line takes its units.
            available = n.mResize ? n.getCount() : count;
        }
        // Elements the member did not make room for are skipped.
        for (uint32_t i = 0; i < count; ++i) {
            if (i >= available) {
                skipElements(c, p, count - i);
                return;
            }
            n.mIndex = i;
            readElement(c, n, p, depth);
        }
        return;
    }
    // A field holds what its capacity allows; the rest of the file's
    // elements are skipped.
    uint32_t capacity = n.isArray() ? n.mCount : 1;
    if (n.mType == PT_PROPERTYLIST) capacity = count;   // a list grows, within the append budget
    const uint32_t taken = count < capacity ? count : capacity;
    if (p.form.form == FORM_FIXED && n.mpValue && isBlockCopied(p.type, p.form.size)) {
        const size_t bytes = size_t(taken) * p.form.size;
        if (bytes <= c.left()) {
            std::memcpy(n.mpValue, c.p, bytes);
            c.p += bytes;
        }
    } else {
        for (uint32_t i = 0; i < taken; ++i) {
            n.mIndex = i;
            readElement(c, n, p, depth);
        }
    }
    if (count > taken) skipElements(c, p, count - taken);
}

void KxBinaryLoader::readPropertyRef(Cursor& c, KxPropertyNode& n) {
    uint32_t word = kNullWord;
    uint8_t type = 0;
    c.u32(&word);
    c.u8(&type);
    const char* name = c.text();
    if (!name || word == kNullWord) return;
    const uint32_t index = word >> 16;
    // Only an object entered before this point.
    const uint32_t at = uint32_t(c.p - mpSection) + 1;
    KxObject* target =
        index < mTableSize && mpPlan[index].how != ENTRY_NONE && mpPlan[index].boundAt <= at ? mS.mpObjects[index].object
                                                                                             : nullptr;
    if (!target) return;
    KxPropertyList list;
    target->createPropertyList(&list);
    const KxPropertyNode* found = list.findByTypeAndName(type, name);
    if (!found) return;
    KxPropertyNode copy = *found;
    copy.mpNewer = copy.mpOlder = nullptr;
    if (!kxser::spendAppendBudget(n, mAppendBudget)) return;
    n.setProperty(copy);
}

void KxBinaryLoader::readElement(Cursor& c, KxPropertyNode& n, const Prop& p, uint32_t depth) {
    switch (p.form.form) {
    case FORM_OBJECT: {
        if (n.mType == PT_CLASS && !n.isAccessor()) {
            // An embedded object is filled in place.
            if (KxObject* embedded = n.getObject()) readRecord(c, depth + 1, nullptr, &embedded, true);
            else skipRecord(c);
            return;
        }
        bool existing = false;
        KxObject* const current = n.getObject();
        KxObject* o = readRecord(c, depth + 1, &existing, &current);
        // A reference-only pointer keeps its target; a setter is not called
        // again with what it holds (a unit would join its line twice). An
        // object the load made is in no slot yet.
        if (n.mFlags & PF_REFONLY) {
            if (o && !n.getObject()) n.setPointer(o);
        } else if (!existing || o != n.getObject()) {
            n.setPointer(o);
        }
        return;
    }
    case FORM_TEXT: {
        const char* t = c.text();
        if (!t) return;
        const KxString s(t);
        // A field cstring points at text it does not own and is left as it is.
        if (n.mType == PT_STRING) n.setString(s);
        else n.setCString(s);
        return;
    }
    case FORM_PROPREF:
        readPropertyRef(c, n);
        return;
    case FORM_CUSTOM: {
        uint8_t count = 0;
        c.u8(&count);
        if (count > KxSerializer::kCustomValues) count = KxSerializer::kCustomValues;
        for (uint32_t k = 0; k < count; ++k) {
            const char* t = c.text(kMaxCustomText);
            char* buffer = mS.mCustomValues[k];
            const size_t len = t ? std::strlen(t) : 0;
            if (len) std::memcpy(buffer, t, len);
            buffer[len] = 0;
            mS.mCustomPairs[2 * k] = kxEmptyText;
            mS.mCustomPairs[2 * k + 1] = buffer;
        }
        if (KxCustomPropertyType* h = getCustomPropertyType(n.mType)) h->fromFields(&n, mS.mCustomPairs, count);
        return;
    }
    case FORM_FIXED:
        if (c.left() < p.form.size) return;
        applyFixed(n, c.p);
        c.p += p.form.size;
        return;
    case FORM_NONE:
        skipElements(c, p, 1);
        return;
    }
}

KxObject* KxBinaryLoader::run(KxStream* stream, uint16_t tag, KxObject* root) {
    KxDataReader r(stream, 4096);
    uint8_t header[kHeaderBytes];
    if (r.read(header, kHeaderBytes) != kHeaderBytes) return nullptr;
    if (std::memcmp(header, "ZVS", 4) != 0) return nullptr;
    if (loadLE<uint16_t>(header + 4) != KxSerializer::kBinaryVersion || loadLE<uint16_t>(header + 6) != tag)
        return nullptr;
    const uint32_t classCount = loadLE<uint32_t>(header + 8);
    const uint32_t layoutSize = loadLE<uint32_t>(header + 12);
    if (classCount > KxSerializer::kMaxClasses || layoutSize < 4 * classCount) return nullptr;
    if (!fits(r, stream, layoutSize)) return nullptr;
    if (layoutSize) {
        mpBlock = static_cast<uint8_t*>(tempAlloc(layoutSize));
        if (!mpBlock || r.read(mpBlock, layoutSize) != layoutSize) return nullptr;
    }
    if (!parseLayouts(classCount, layoutSize)) return nullptr;

    // The object section is the root's record: its word and, with a body,
    // the body whose size says how long the rest is.
    uint8_t head[8];
    if (r.read(head, 4) != 4) return nullptr;
    const uint32_t word = loadLE<uint32_t>(head);
    const uint32_t cls = classIndexOfWord(word);
    if (cls == kNoClass) return nullptr;   // a null root, or no root at all
    if (cls >= classCount) return nullptr;
    const KxDTI* rootClass = mpLayouts[cls].dti;
    if (!rootClass || (root && !root->isKindOf(rootClass))) return nullptr;
    uint32_t sectionSize = 4;
    if (word & kBodyBit) {
        if (r.read(head + 4, 4) != 4) return nullptr;
        const uint32_t bodySize = loadLE<uint32_t>(head + 4);
        if (bodySize < 4 || bodySize > 0xFFFFFFFFu - 4 || !fits(r, stream, bodySize - 4)) return nullptr;
        sectionSize = bodySize + 4;
    }
    mSectionSize = sectionSize;
    // Read whole below: no zero fill.
    mpSection = static_cast<uint8_t*>(kxser::tempAllocUninitialised(sectionSize));
    if (!mpSection) return nullptr;
    std::memcpy(mpSection, head, sectionSize < 8 ? sectionSize : 8);
    if (sectionSize > 8 && r.read(mpSection + 8, sectionSize - 8) != sectionSize - 8) return nullptr;

    // Everything is checked before anything is created or touched.
    mTableSize = mS.mMaxObjects;
    mpState = static_cast<uint32_t*>(tempAlloc(size_t(mTableSize) * sizeof(uint32_t)));
    if (!mpState) return nullptr;
    Cursor check{mpSection, mpSection + sectionSize};
    if (!validateRecord(check, 0) || check.p != check.end) return nullptr;

    if (!mS.allocObjectTable(false)) return nullptr;
    if (!plan(root)) {
        destroyCreated();
        return nullptr;
    }
    Cursor c{mpSection, mpSection + sectionSize};
    return readRecord(c, 0);
}

KxObject* KxSerializer::loadBinary(KxStream* stream, uint16_t tag, KxObject* root) {
    if (!stream || !stream->isReadable()) return nullptr;
    const uint32_t keep = mMaxObjects;
    if (mMaxObjects > kMaxBinaryObjects) mMaxObjects = kMaxBinaryObjects;
    KxObject* result;
    {
        KxBinaryLoader loader(*this);
        result = loader.run(stream, tag, root);
    }
    freeTables();
    mMaxObjects = keep;
    return result;
}
