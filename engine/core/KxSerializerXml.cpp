// The XML form of the serialiser: a document of property elements, one per
// line, written through KxXmlWriter and read back through KxXmlReader.
#include "engine/core/KxSerializer.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxCurve.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxSerializerShared.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxString.h"
#include "engine/core/KxTime.h"
#include "engine/core/KxValueType.h"
#include "engine/core/KxXmlReader.h"
#include "engine/core/KxXmlWriter.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using kxser::tempAlloc;
using kxser::tempFree;

bool isLevelElement(const char* name) {
    return std::strcmp(name, "class") == 0 || std::strcmp(name, "classref") == 0 || std::strcmp(name, "array") == 0;
}

// Types whose members the document carries.
bool hasXmlForm(uint32_t type) { return kxValueType(type).xml; }

using kxser::elementCount;

const char* const kMatrix33Names[9] = {"m00", "m01", "m02", "m10", "m11", "m12", "m20", "m21", "m22"};
const char* const kRect3dXZNames[5] = {"centerx", "centery", "sizex", "sizey", "height"};
const char* const kRect3dNames[8] = {"normalx", "normaly", "normalz", "centerx", "centery", "centerz", "sizex", "sizey"};

} // namespace

// ---- saving -----------------------------------------------------------------

class KxXmlSaver {
public:
    KxXmlSaver(KxSerializer& s, KxXmlWriter& w, uint32_t saveSet) : mS(s), mW(w), mSaveSet(saveSet) {}

    bool run(const char* documentTag, KxObject* root);

private:
    bool isStored(const KxPropertyNode& n) const {
        return KxSerializer::isInSaveSet(n.mFlags, mSaveSet) && hasXmlForm(n.mType);
    }
    void count(KxObject* o, bool walk, uint32_t depth);
    void writeObject(KxObject* o, bool contentsDue);
    void writeMember(KxPropertyNode& n);
    void writeElement(KxPropertyNode& n, bool named);
    void writeValue(const KxPropertyNode& n);
    bool openLevel(const char* name);
    void closeLevel();

    void attr(const char* name, const char* value) { mW.writeAttribute(name, value); }
    void attrU(const char* name, uint32_t v) {
        std::snprintf(mS.mScratch, sizeof mS.mScratch, "%u", v);
        attr(name, mS.mScratch);
    }
    void attrD(const char* name, int32_t v) {
        std::snprintf(mS.mScratch, sizeof mS.mScratch, "%d", v);
        attr(name, mS.mScratch);
    }
    // Enough digits that every float and double reads back as itself.
    void attrF(const char* name, float v) {
        std::snprintf(mS.mScratch, sizeof mS.mScratch, "%.9g", double(v));
        attr(name, mS.mScratch);
    }
    void attrF64(const char* name, double v) {
        std::snprintf(mS.mScratch, sizeof mS.mScratch, "%.17g", v);
        attr(name, mS.mScratch);
    }
    void attrBool(const char* name, bool v) { attr(name, v ? "true" : "false"); }
    void attrFloats(const char* const* names, const float* v, int n) {
        for (int i = 0; i < n; ++i) attrF(names[i], v[i]);
    }

    KxSerializer& mS;
    KxXmlWriter& mW;
    uint32_t mSaveSet;
    uint32_t mLevels = 0;   // open class, classref and array elements, the root's included
    bool mFailed = false;
};

void KxXmlSaver::count(KxObject* o, bool walk, uint32_t depth) {
    if (!o || mFailed) return;
    int32_t index = mS.findObject(o);
    if (index < 0) index = mS.addObject(o);
    if (index < 0) {
        mFailed = true;
        return;
    }
    uint32_t& word = mS.mpObjects[index].word;
    if ((word & ~KxSerializer::kWrittenBit) != ~KxSerializer::kWrittenBit) ++word;
    if (!walk || (word & KxSerializer::kWrittenBit)) return;
    // A graph that nests deeper than a loader follows cannot be written.
    if (depth >= KxSerializer::kMaxDepth) {
        mFailed = true;
        return;
    }
    word |= KxSerializer::kWrittenBit;
    KxSerializer::Members props;
    if (!props.take(o)) {
        mFailed = true;
        return;
    }
    for (uint32_t k = 0; k < props.count() && !mFailed; ++k) {
        KxPropertyNode& n = props[k];
        if (!isStored(n)) continue;
        const uint32_t elements = elementCount(n);
        if (n.mType == PT_CLASS || n.mType == PT_CLASSREF) {
            for (uint32_t i = 0; i < elements; ++i) {
                n.mIndex = i;
                count(n.getObject(), !(n.mFlags & PF_REFONLY), depth + 1);
            }
        } else if (n.mType == PT_PROPERTY || n.mType == PT_PROPERTYLIST) {
            for (uint32_t i = 0; i < elements; ++i) {
                n.mIndex = i;
                KxPropertyNode p;
                n.getProperty(&p);
                const int32_t owner = p.mpOwner ? mS.findObject(static_cast<KxObject*>(p.mpOwner)) : -1;
                if (owner >= 0 && (mS.mpObjects[owner].word & ~KxSerializer::kWrittenBit) != ~KxSerializer::kWrittenBit)
                    ++mS.mpObjects[owner].word;
            }
        }
    }
}

bool KxXmlSaver::openLevel(const char* name) {
    if (mLevels >= KxSerializer::kMaxDepth) {
        mFailed = true;
        return false;
    }
    mW.startElement(name);
    ++mLevels;
    return true;
}

void KxXmlSaver::closeLevel() {
    mW.endElement();
    --mLevels;
}

void KxXmlSaver::writeObject(KxObject* o, bool contentsDue) {
    if (!o) {
        attr("type", "null");
        return;
    }
    attr("type", o->getDTI()->getName());
    int32_t index = mS.findObject(o);
    if (index < 0) index = mS.addObject(o);
    if (index < 0) {
        mFailed = true;
        return;
    }
    uint32_t& word = mS.mpObjects[index].word;
    if ((word & ~KxSerializer::kWrittenBit) >= 2) attrU("id", uint32_t(index));
    if ((word & KxSerializer::kWrittenBit) || !contentsDue) return;
    word |= KxSerializer::kWrittenBit;
    KxSerializer::Members props;
    if (!props.take(o)) {
        mFailed = true;
        return;
    }
    for (uint32_t k = 0; k < props.count() && !mFailed; ++k)
        if (isStored(props[k])) writeMember(props[k]);
}

void KxXmlSaver::writeMember(KxPropertyNode& n) {
    if (!n.isArray()) {
        n.mIndex = 0;
        writeElement(n, true);
        return;
    }
    const uint32_t elements = n.getCount();
    if (!openLevel("array")) return;
    attr("name", n.mName);
    attr("type", n.getTypeName());
    attrD("count", int32_t(elements));
    for (uint32_t i = 0; i < elements && !mFailed; ++i) {
        n.mIndex = i;
        writeElement(n, false);
    }
    closeLevel();
}

void KxXmlSaver::writeElement(KxPropertyNode& n, bool named) {
    const char* typeName = n.getTypeName();
    if (n.mType == PT_CLASS || n.mType == PT_CLASSREF) {
        if (!openLevel(typeName)) return;
        if (named) attr("name", n.mName);
        writeObject(n.getObject(), !(n.mFlags & PF_REFONLY));
        closeLevel();
        return;
    }
    mW.startElement(typeName);
    if (named) attr("name", n.mName);
    writeValue(n);
    mW.endElement();
}

void KxXmlSaver::writeValue(const KxPropertyNode& n) {
    const KxValueType& t = kxValueType(n.mType);
    if (t.attrs) {
        // The value's bytes, attribute by attribute as the table lays them out.
        alignas(16) uint8_t v[160] = {};
        t.get(n, v);
        for (uint32_t i = 0; i < t.attrCount; ++i) {
            const KxValueAttr& a = t.attrs[i];
            const uint8_t* p = v + a.offset;
            switch (a.kind) {
            case AK_BOOL:
                attrBool(a.name, p[0] != 0);
                break;
            case AK_U8:
                attrU(a.name, p[0]);
                break;
            case AK_S8:
                attrD(a.name, int8_t(p[0]));
                break;
            case AK_U16:
                attrU(a.name, loadLE<uint16_t>(p));
                break;
            case AK_S16:
                attrD(a.name, loadLE<int16_t>(p));
                break;
            case AK_U32:
                attrU(a.name, loadLE<uint32_t>(p));
                break;
            case AK_S32:
                attrD(a.name, loadLE<int32_t>(p));
                break;
            case AK_U64:
                std::snprintf(mS.mScratch, sizeof mS.mScratch, "%" PRIu64, loadLE<uint64_t>(p));
                attr(a.name, mS.mScratch);
                break;
            case AK_S64:
                std::snprintf(mS.mScratch, sizeof mS.mScratch, "%" PRId64, loadLE<int64_t>(p));
                attr(a.name, mS.mScratch);
                break;
            case AK_F32:
                attrF(a.name, loadLE<float>(p));
                break;
            case AK_F64:
                attrF64(a.name, loadLE<double>(p));
                break;
            default:
                break;
            }
        }
        return;
    }
    switch (n.mType) {
    case PT_STRING:
    case PT_CSTRING:
        attr("value", n.getString());
        return;
    case PT_CYLINDER: {
        alignas(16) uint8_t v[160] = {};
        t.get(n, v);
        const KxValueType& c = kxValueType(PT_CAPSULE);
        for (uint32_t i = 0; i < c.attrCount; ++i) attrF(c.attrs[i].name, loadLE<float>(v + c.attrs[i].offset));
        return;
    }
    case PT_TIME: {
        KxTime time;
        n.getValue8(&time.value);
        attrD("year", time.getYear());
        attrD("month", time.getMonth());
        attrD("day", time.getDay());
        attrD("hour", time.getHour());
        attrD("minute", time.getMinute());
        attrD("second", time.getSecond());
        return;
    }
    case PT_PROPERTY:
    case PT_PROPERTYLIST: {
        KxPropertyNode p;
        n.getProperty(&p);
        auto* owner = static_cast<KxObject*>(p.mpOwner);
        // An owner outside the table has no index the reader could look up.
        attr("classname", owner ? owner->getDTI()->getName() : "null");
        attrD("classid", owner ? mS.findObject(owner) : 0);
        attrD("ptype", p.mType);
        attr("pname", p.mName ? p.mName : kxEmptyText);
        attrD("index", int32_t(p.mIndex));
        return;
    }
    case PT_OSCILLATOR: {
        // The form's names for the oscillator's lasting settings: its
        // waveform, base, amplitude, speed, the three flags and the period.
        KxOscillator o;
        n.getOscillator(&o);
        attrD("type", o.waveform);
        attrF("default_value", o.base);
        attrF("amplitude", o.amplitude);
        attrF("frequency", o.speed);
        attrBool("enable", o.flag != 0);
        attrBool("env_mode", o.flag2 != 0);
        attrBool("trigger_mode", o.oneShot != 0);
        attrF("env_time", o.period);
        return;
    }
    case PT_VARIABLE: {
        KxVariable v{};
        n.getVariable(&v);
        attrD("type", v.type);
        if (v.type == 0) attrU("value", v.u);
        else if (v.type == 1) attrD("value", v.s);
        else if (v.type == 2) attrF("value", v.f);
        return;
    }
    case PT_MATRIX33: {
        matrix44 m;
        n.getMatrix(&m);
        const float f[9] = {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[3][0], m.m[3][1], 1};
        attrFloats(kMatrix33Names, f, 9);
        return;
    }
    case PT_RECT3D_XZ: {
        // Centre and full size in the plane, then the height.
        rect3d_xz r{};
        n.getRect3dXZ(&r);
        const float x0 = r.v[0], z0 = r.v[1], x1 = r.v[6], z1 = r.v[7];
        const float f[5] = {(x0 + x1) * 0.5f, (z0 + z1) * 0.5f, x1 - x0, z1 - z0, r.v[8]};
        attrFloats(kRect3dXZNames, f, 5);
        return;
    }
    case PT_RECT3D_COLLISION: {
        // The plane's normal, the centre and the two edge lengths, which
        // setFromCentre takes back.
        rect3d_collision r;
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        n.getRect3dCollision(&r);
        const float f[8] = {r.plane.normal.x,          r.plane.normal.y,          r.plane.normal.z,
                            (r.c0.x + r.c3.x) * 0.5f, (r.c0.y + r.c3.y) * 0.5f, (r.c0.z + r.c3.z) * 0.5f,
                            r.len1,                    r.len2};
        attrFloats(kRect3dNames, f, 8);
        return;
    }
    default:
        break;
    }
    if (n.mType >= PT_CUSTOM) {
        KxCustomPropertyType* h = getCustomPropertyType(n.mType);
        attr("ctype", h ? h->getName() : kxEmptyText);
        if (!h) return;
        const char* pairs[2 * kCustomPairCapacity] = {};
        int count = h->toFields(&n, pairs);
        if (count < 0) count = 0;
        if (count > kCustomPairCapacity) count = kCustomPairCapacity;
        for (int i = 0; i < count; ++i)
            attr(pairs[2 * i] ? pairs[2 * i] : kxEmptyText, pairs[2 * i + 1] ? pairs[2 * i + 1] : kxEmptyText);
    }
}

bool KxXmlSaver::run(const char* documentTag, KxObject* root) {
    count(root, true, 0);
    if (mFailed) return false;
    for (uint32_t i = 0; i < mS.mObjectCount; ++i) mS.mpObjects[i].word &= ~KxSerializer::kWrittenBit;
    mW.writeDeclaration();
    openLevel("class");
    attr("name", documentTag ? documentTag : kxEmptyText);
    writeObject(root, true);
    closeLevel();
    mW.flush();
    return !mFailed && !mW.hasWriteFailed();
}

bool KxSerializer::saveXml(KxStream* stream, const char* documentTag, KxObject* root, uint32_t saveSet,
                           bool keepEncoding) {
    if (!stream || !stream->isWritable()) return false;
    if (!allocObjectTable(true)) return false;
    bool ok;
    {
        KxXmlWriter w(stream, keepEncoding ? KxXmlWriter::CONVERT_NONE : KxXmlWriter::CONVERT_SJIS_TO_UTF8);
        KxXmlSaver saver(*this, w, saveSet);
        ok = saver.run(documentTag, root);
    }
    freeTables();
    return ok;
}

bool KxSerializer::traceObject(KxObject* object) {
    KxMemoryStream stream;
    KxSerializer s(65536);
    const bool ok = s.saveXml(&stream, "TraceObject", object, 0, true);
    const char zero = 0;
    stream.write(&zero, 1);
    return ok;
}

// ---- loading ----------------------------------------------------------------

namespace {

// Integers the way the run-time library converts them, without its
// overflow: out-of-range texts give the nearest 32-bit value.
int32_t parseInt(const char* t) {
    if (!t) return 0;
    const long long v = std::strtoll(t, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Every character accumulated as a digit, in unsigned arithmetic.
uint32_t parseU32(const char* t) {
    uint32_t v = 0;
    for (; t && *t; ++t) v = v * 10 + uint32_t(uint8_t(*t) - uint8_t('0'));
    return v;
}

float parseF32(const char* t) { return t ? static_cast<float>(std::strtod(t, nullptr)) : 0.0f; }
double parseF64(const char* t) { return t ? std::strtod(t, nullptr) : 0.0; }
bool parseBool(const char* t) { return t && std::strcmp(t, "true") == 0; }

// Where a level element names its id and an array its count: one place
// earlier inside an array, whose elements carry no name.
int idPosition(bool inArray) { return inArray ? 1 : 2; }

// A document whose shape the loader cannot follow is refused before
// anything is created or changed: nesting beyond the levels of the loading
// handler, ids outside the object table, arrays that claim more elements
// than they hold.
class XmlCheckHandler : public KxXmlHandler {
public:
    explicit XmlCheckHandler(uint32_t tableSize)
        : mTableSize(tableSize), mpBodies(static_cast<uint8_t*>(kxser::tempAlloc(size_t(tableSize) / 8 + 1))) {
        if (!mpBodies) fail();
    }
    ~XmlCheckHandler() override { kxser::tempFree(mpBodies); }
    XmlCheckHandler(const XmlCheckHandler&) = delete;
    XmlCheckHandler& operator=(const XmlCheckHandler&) = delete;

    void startElement(const char* name, const char* const* attributes, int count) override {
        if (mDone || mError) return;
        const bool level = isLevelElement(name);
        if (mDepth == 0) {
            push(level, false, 0, checkId(attributes, count, 2));
            return;
        }
        Level& top = mLevels[mDepth - 1];
        const bool inArray = top.isArray;
        ++top.children;
        // An object's members come once: a second body could resize its
        // arrays again and delete objects that ids still name.
        if (top.id >= 0 && !top.bodied) {
            top.bodied = true;
            uint8_t& bits = mpBodies[top.id / 8];
            const uint8_t bit = uint8_t(1u << (top.id % 8));
            if (bits & bit) fail();
            bits |= bit;
        }
        if (std::strcmp(name, "property") == 0 || std::strcmp(name, "propertylist") == 0)
            checkId(attributes, count, inArray ? 1 : 2);
        if (!level) return;
        if (std::strcmp(name, "array") != 0) {
            push(true, false, 0, checkId(attributes, count, idPosition(inArray)));
            return;
        }
        int64_t claimed = 0;
        if (!inArray) {
            claimed = count > 2 ? std::strtoll(attributes[5], nullptr, 10) : 0;
            if (claimed < 0) fail();
        }
        push(true, !inArray, claimed, -1);
    }

    void endElement(const char* name) override {
        if (mDone || mError || mDepth == 0 || !mLevels[mDepth - 1].pops || !isLevelElement(name)) return;
        pop();
        if (mDepth == 0) mDone = true;
    }

    void endDocument() override {
        while (mDepth && !mError) pop();
    }

    bool failed() const { return mError != 0 || !mSawRoot; }

private:
    struct Level {
        bool pops;      // closed by its end element
        bool isArray;   // an array filling its elements
        int64_t claimed;
        int64_t children;
        int64_t id;     // the object's id, or -1
        bool bodied;    // a member of it has been met
    };

    void fail() { mError = 1; }

    // The id at the position, or -1 for none.
    int64_t checkId(const char* const* attributes, int count, int position) {
        if (position >= count) return -1;
        const int64_t id = std::strtoll(attributes[2 * position + 1], nullptr, 10);
        if (id >= int64_t(mTableSize)) fail();
        return id >= 0 && id < int64_t(mTableSize) ? id : -1;
    }

    void push(bool pops, bool isArray, int64_t claimed, int64_t id) {
        if (mDepth >= KxSerializer::kMaxDepth) {
            fail();
            return;
        }
        mSawRoot = true;
        mLevels[mDepth++] = {pops, isArray, claimed, 0, id, false};
    }

    void pop() {
        const Level& l = mLevels[--mDepth];
        if (l.isArray && l.claimed > l.children) fail();
    }

    uint32_t mTableSize;
    uint8_t* mpBodies;   // a bit for each id whose object has had its members
    Level mLevels[KxSerializer::kMaxDepth];
    uint32_t mDepth = 0;
    bool mDone = false;
    bool mSawRoot = false;
};

// A document read from a stream that cannot tell its size.
constexpr uint32_t kUnsizedDocumentLimit = 64u << 20;

// A growing array of plain values in TEMPORARY memory.
template <class T>
class TempList {
public:
    TempList() = default;
    ~TempList() { tempFree(mpData); }
    TempList(const TempList&) = delete;
    TempList& operator=(const TempList&) = delete;
    bool push(const T& v) {
        if (mSize == mCapacity) {
            const uint64_t n = mCapacity ? uint64_t(mCapacity) * 2 : 64;
            if (n * sizeof(T) > KxAllocator::kMaxBlock) return false;
            T* d = static_cast<T*>(tempAlloc(size_t(n) * sizeof(T)));
            if (!d) return false;
            if (mSize) std::memcpy(static_cast<void*>(d), mpData, size_t(mSize) * sizeof(T));
            tempFree(mpData);
            mpData = d;
            mCapacity = uint32_t(n);
        }
        mpData[mSize++] = v;
        return true;
    }
    T& operator[](uint32_t i) { return mpData[i]; }
    uint32_t size() const { return mSize; }

private:
    T* mpData = nullptr;
    uint32_t mSize = 0;
    uint32_t mCapacity = 0;
};

// What the planning pass decides and the applying pass follows: every
// object the document reaches (those that were there and those created
// for it), and for each class reference in document order the object it
// takes.
struct XmlPlan {
    // ENTRY_BYVALUE: an element a by-value array's resize makes when
    // applying; the plan walks a stand-in of its class, gone once planned,
    // and applying puts the element in its place.
    enum : uint8_t { ENTRY_EXISTING, ENTRY_CREATED, ENTRY_BYVALUE };
    struct Entry {
        KxObject* object;
        int32_t holder;
        int32_t id;   // the id that names it, or -1
        uint8_t how;
        bool held;
        bool bodied;   // its members have been met
        uint32_t skipTo = 0;   // by-value: the first decision past its members
        bool inStandIn = false;   // an existing object that lies in a stand-in
    };
    struct Decision {
        KxObject* object;
        int32_t entry;
        bool set;   // the pointer takes the object
        bool held = false;   // the object is the one the pointer held
    };

    explicit XmlPlan(uint32_t tableSize)
        : mTableSize(tableSize), mpIds(static_cast<int32_t*>(tempAlloc(size_t(tableSize) * sizeof(int32_t)))) {
        for (uint32_t i = 0; mpIds && i < tableSize; ++i) mpIds[i] = -1;
    }
    ~XmlPlan() { tempFree(mpIds); }
    XmlPlan(const XmlPlan&) = delete;
    XmlPlan& operator=(const XmlPlan&) = delete;

    bool ready() const { return mpIds != nullptr; }
    int32_t entryOfId(int32_t id) const { return id >= 0 && uint32_t(id) < mTableSize ? mpIds[id] : -1; }
    // One id, one object, and one id for an object.
    bool nameId(int32_t id, int32_t entry) {
        if (id < 0 || uint32_t(id) >= mTableSize) return true;
        if (mpIds[id] >= 0) return mpIds[id] == entry;
        Entry& e = entries[uint32_t(entry)];
        if (e.id >= 0) return false;
        e.id = id;
        mpIds[id] = entry;
        return true;
    }
    // False when the entry's members were met before: a second body could
    // resize its arrays again and destroy what the first one loaded.
    bool takeBody(int32_t entry) {
        if (entry < 0) return true;
        Entry& e = entries[uint32_t(entry)];
        if (e.bodied) return false;
        e.bodied = true;
        return true;
    }
    // The entry of an object that was there before the load, or -1 when
    // the document cannot have it (another id already names it, or an
    // owning resize destroys it).
    int32_t enterExisting(KxObject* o, int32_t id) {
        if (mDoomed.contains(o)) return -1;
        int64_t e = mExisting.find(o);
        if (e < 0) {
            e = entries.size();
            if (!entries.push({o, -1, -1, ENTRY_EXISTING, false, false}) || !mExisting.insert(o, uint32_t(e))) return -1;
        }
        return nameId(id, int32_t(e)) ? int32_t(e) : -1;
    }
    int32_t enterCreated(KxObject* o, int32_t id) {
        const int32_t e = int32_t(entries.size());
        if (!entries.push({o, -1, -1, ENTRY_CREATED, false, false})) {
            delete o;
            return -1;
        }
        return nameId(id, e) ? e : -1;
    }
    // A by-value element's stand-in, held by the object whose array it is in.
    int32_t enterStandIn(KxObject* o, int32_t id, int32_t holder) {
        const int32_t e = int32_t(entries.size());
        if (!entries.push({o, -1, -1, ENTRY_BYVALUE, false, false})) {
            delete o;
            return -1;
        }
        if (!standIns.push(e)) {
            entries[uint32_t(e)].object = nullptr;
            delete o;
            return -1;
        }
        return nameId(id, e) && hold(e, holder) ? e : -1;
    }
    // Marks entry e as lying in a stand-in when its holder does.
    void noteStandInPart(int32_t e, int32_t holder) {
        if (e < 0 || holder < 0) return;
        const Entry& h = entries[uint32_t(holder)];
        Entry& x = entries[uint32_t(e)];
        if (x.how == ENTRY_EXISTING && (h.how == ENTRY_BYVALUE || h.inStandIn)) x.inStandIn = true;
    }
    void destroyStandIns() {
        // Applying finds these again in the elements themselves.
        for (uint32_t i = 0; i < entries.size(); ++i)
            if (entries[i].inStandIn) entries[i].object = nullptr;
        for (uint32_t i = 0; i < standIns.size(); ++i) {
            Entry& x = entries[uint32_t(standIns[i])];
            delete x.object;
            x.object = nullptr;
        }
    }
    // What a decision sets: a by-value element is known only when applying.
    KxObject* objectOf(const Decision& d) { return d.entry >= 0 ? entries[uint32_t(d.entry)].object : d.object; }
    bool doom(KxObject* o) { return !mExisting.contains(o) && mDoomed.insert(o, 0); }
    // Holds entry e for the holder; false for a second holder.
    bool hold(int32_t e, int32_t holder) {
        Entry& x = entries[uint32_t(e)];
        if (x.held) return false;
        x.held = true;
        x.holder = holder;
        return true;
    }
    bool holdersFormATree() {
        const uint32_t n = entries.size();
        auto* colours = static_cast<uint8_t*>(tempAlloc(n ? n : 1));
        if (!colours) return false;
        const bool ok = kxser::holdersFormATree(n, [this](uint32_t i) { return int64_t(entries[i].holder); }, colours);
        tempFree(colours);
        return ok;
    }
    void destroyCreated() {
        for (uint32_t i = entries.size(); i > 0; --i)
            if (entries[i - 1].how == ENTRY_CREATED) delete entries[i - 1].object;
    }

    TempList<Entry> entries;
    TempList<Decision> decisions;
    uint32_t next = 0;   // the applying pass's next decision
    TempList<int32_t> standIns;   // by-value elements' entries, in document order
    uint32_t nextStandIn = 0;     // the applying pass's next one

private:
    uint32_t mTableSize;
    int32_t* mpIds;
    kxser::PtrMap mExisting;
    kxser::PtrMap mDoomed;
};

} // namespace

class KxXmlLoadHandler : public KxXmlHandler {
public:
    // Planning decides and checks everything and changes nothing but the
    // objects it creates; applying follows the plan.
    KxXmlLoadHandler(KxSerializer& s, KxObject* root, uint32_t saveSet, XmlPlan& plan, bool planning)
        : mS(s), mpGiven(root), mSaveSet(saveSet), mPlan(plan), mPlanning(planning) {}

    void startElement(const char* name, const char* const* attributes, int count) override;
    void endElement(const char* name) override;

    KxObject* result() const { return mRootFailed ? nullptr : mpRoot; }
    bool refused() const { return mRefused || mRootFailed; }

private:
    struct Level {
        KxSerializer::Members props;
        KxPropertyNode* arrayNode;   // the member being filled, in the level below
        uint32_t next;
        uint32_t available;
        uint32_t planned;  // the elements the plan counted on
        uint32_t before;   // planning: the elements the array held before the load
        int32_t entry;     // the plan entry of the level's object
        bool cleared;      // planning: an owning resize destroys them
        bool bodied;       // planning: a member of its object has been met here
        bool active;
        bool pops;
    };
    // The value attributes of one element, by position.
    struct Values {
        const char* const* attributes;
        int count;
        int base;
        bool has(int n) const { return count - base >= n; }
        const char* text(int i) const { return base + i < count ? attributes[2 * (base + i) + 1] : nullptr; }
        float f(int i) const { return parseF32(text(i)); }
        int32_t d(int i) const { return parseInt(text(i)); }
        void floats(float* out, int n) const {
            for (int i = 0; i < n; ++i) out[i] = f(i);
        }
    };

    bool accepts(const KxPropertyNode& n) const;
    void refuse() {
        mRefused = true;
        mError = 1;
    }
    void planReference(KxPropertyNode& n, const Values& v);
    void applyReference(KxPropertyNode& n, const Values& v);
    Level* pushLevel();
    void pushObject(KxObject* o, int32_t entry = -1);
    void pushInactive() { pushLevel(); }
    void pushArray(KxPropertyNode* n, uint32_t available);
    void record(int32_t id, KxObject* o);
    void applyElement(KxPropertyNode& n, uint32_t type, const Values& v);
    void applyByValue(KxPropertyNode& n, int32_t id, int32_t holder);
    void skipStandIn();
    void applyValue(const KxPropertyNode& n, uint32_t type, const Values& v);
    void applyProperty(const KxPropertyNode& n, const Values& v);

    KxSerializer& mS;
    KxObject* mpGiven;
    KxObject* mpRoot = nullptr;
    uint32_t mSaveSet;
    Level mLevels[KxSerializer::kMaxDepth];
    uint32_t mDepth = 0;
    bool mDone = false;
    bool mRootFailed = false;
    bool mRefused = false;
    uint32_t mAppendBudget = kxser::kListAppendBudget;
    XmlPlan& mPlan;
    bool mPlanning;
};

bool KxXmlLoadHandler::accepts(const KxPropertyNode& n) const {
    // A member that is never saved is never loaded either: a document must
    // not set what the class keeps to itself, such as an array's length.
    if (n.mFlags & (PF_NOSAVE | PF_NOLOAD)) return false;
    switch (mSaveSet) {
    case 0:
        return (n.mFlags & PF_SET0) || !(n.mFlags & (PF_SET1 | PF_SET2));
    case 1:
        return (n.mFlags & PF_SET1) != 0;
    case 2:
        return (n.mFlags & PF_SET2) != 0;
    default:
        return true;
    }
}

KxXmlLoadHandler::Level* KxXmlLoadHandler::pushLevel() {
    if (mDepth >= KxSerializer::kMaxDepth) {
        mError = 1;   // checked beforehand: not met in a document that passed
        return nullptr;
    }
    Level& l = mLevels[mDepth++];
    l.props.release();
    l.arrayNode = nullptr;
    l.next = l.available = l.planned = l.before = 0;
    l.entry = -1;
    l.cleared = false;
    l.bodied = false;
    l.pops = true;
    l.active = false;
    return &l;
}

// A level of the object's members; inactive without an object.
void KxXmlLoadHandler::pushObject(KxObject* o, int32_t entry) {
    Level* l = pushLevel();
    if (!l) return;
    l->entry = entry;
    if (o) l->active = l->props.take(o);
}

void KxXmlLoadHandler::pushArray(KxPropertyNode* n, uint32_t available) {
    Level* l = pushLevel();
    if (!l) return;
    l->active = true;
    l->arrayNode = n;
    l->available = available;
}

void KxXmlLoadHandler::record(int32_t id, KxObject* o) {
    if (id >= 0 && uint32_t(id) < mS.mMaxObjects && o) mS.mpObjects[id].object = o;
}

void KxXmlLoadHandler::startElement(const char* name, const char* const* attributes, int count) {
    if (mDone || mError) return;
    const bool level = isLevelElement(name);
    if (mDepth == 0) {
        const char* className = count > 1 ? attributes[3] : nullptr;
        const int32_t id = count > 2 ? parseInt(attributes[5]) : -1;
        if (!mPlanning) {
            // The plan's root: the one given or the one it created.
            mpRoot = mPlan.entries.size() ? mPlan.entries[0].object : nullptr;
            record(id, mpRoot);
        } else if (mpGiven) {
            KxDTI* dti = className ? KxDTI::findByName(className, KxDTI::root()) : nullptr;
            if (!dti || !mpGiven->isKindOf(dti) || mPlan.enterExisting(mpGiven, id) != 0) {
                mRootFailed = true;
                mError = 1;
                return;
            }
            mpRoot = mpGiven;
        } else {
            KxDTI* dti = className ? KxDTI::findByName(className, KxDTI::root()) : nullptr;
            mpRoot = dti && !dti->isAbstract() && dti->isKindOf(&KxObject::DTI) ? dti->newInstance() : nullptr;
            if (!mpRoot || mPlan.enterCreated(mpRoot, id) != 0) {
                mRootFailed = true;
                mError = 1;
                return;
            }
        }
        if (!mpRoot) {
            mRootFailed = true;
            mError = 1;
            return;
        }
        if (mPlanning) mPlan.entries[0].held = true;   // the caller's
        pushObject(mpRoot, 0);
        if (mDepth) mLevels[0].pops = level;
        return;
    }
    Level& top = mLevels[mDepth - 1];
    if (!top.active) {
        if (level) pushInactive();
        return;
    }
    if (mPlanning && !top.bodied && !top.arrayNode) {
        top.bodied = true;
        if (!mPlan.takeBody(top.entry)) {
            refuse();
            return;
        }
    }
    const uint32_t type = KxPropertyNode::getTypeCode(name);
    if (top.arrayNode) {
        KxPropertyNode& n = *top.arrayNode;
        const uint32_t index = top.next++;
        // Elements beyond the room the member made, or of another type, are passed over.
        const bool fits = type == PT_CUSTOM ? n.mType >= PT_CUSTOM : n.mType == type;
        if (!fits || type == PT_ARRAY || (mPlanning && index >= top.available)) {
            if (level) pushInactive();
            return;
        }
        if (index >= top.available) {
            // Room the plan counted on and the resize did not give.
            if (type == PT_CLASSREF && index < top.planned) ++mPlan.next;
            if (type == PT_CLASS && index < top.planned && kxser::holdsByValue(n)) skipStandIn();
            if (level) pushInactive();
            return;
        }
        n.mIndex = index;
        applyElement(n, type, {attributes, count, 0});
        return;
    }
    const char* memberName = count > 0 ? attributes[1] : nullptr;
    KxPropertyNode* n;
    if (type == PT_ARRAY) n = top.props.find(KxPropertyNode::getTypeCode(count > 1 ? attributes[3] : nullptr), memberName);
    else n = top.props.find(type, memberName);
    if (!n || !accepts(*n)) {
        if (level) pushInactive();
        return;
    }
    if (type == PT_ARRAY) {
        const int64_t claimed = count > 2 ? std::strtoll(attributes[5], nullptr, 10) : 0;
        const uint32_t wanted = claimed <= 0 ? 0 : claimed > UINT32_MAX ? UINT32_MAX : uint32_t(claimed);
        uint32_t available;
        uint32_t before = 0;
        bool cleared = false;
        if (n->isAccessor() && n->isArray()) {
            if (mPlanning) {
                // What the resize will destroy must not be reached again.
                before = n->getCount();
                // A by-value array's resize replaces every element.
                cleared = ((n->mFlags & PF_CLEARS) && n->mResize) || kxser::holdsByValue(*n);
                for (uint32_t i = 0; cleared && i < before; ++i) {
                    n->mIndex = i;
                    KxObject* doomed = n->getObject();
                    if (doomed && !mPlan.doom(doomed)) {
                        refuse();
                        return;
                    }
                }
                available = wanted;
            } else {
                n->setCount(wanted);
                // Without a resize function every element goes to the
                // setter: that is how a line takes its units.
                available = n->mResize ? n->getCount() : wanted;
            }
            // Resized once: a repeat of the member in this body is passed over.
            n->mFlags |= PF_NOSAVE;
        } else {
            // A field array keeps the room its class gave it; a list grows, one
            // element of the document at a time and within the append budget.
            uint32_t room = n->isArray() ? n->mCount : 1;
            if (n->mType == PT_PROPERTYLIST) room = wanted;
            available = wanted < room ? wanted : room;
        }
        pushArray(n, available);
        if (mDepth && mLevels[mDepth - 1].arrayNode == n) {
            Level& l = mLevels[mDepth - 1];
            l.before = before;
            l.cleared = cleared;
            l.entry = top.entry;
            l.planned = n->isAccessor() && n->isArray() ? wanted : available;
        }
        return;
    }
    n->mIndex = 0;
    // A pointer is set once per body: a repeat would drop what the first
    // one created, so it is passed over, as a repeated array is.
    if (type == PT_CLASSREF) n->mFlags |= PF_NOSAVE;
    applyElement(*n, type, {attributes, count, 1});
}

void KxXmlLoadHandler::endElement(const char* name) {
    if (mDone || mError || mDepth == 0) return;
    Level& top = mLevels[mDepth - 1];
    if (!top.pops || !isLevelElement(name)) return;
    if (mPlanning && top.entry >= 0 && !top.arrayNode) {
        XmlPlan::Entry& e = mPlan.entries[uint32_t(top.entry)];
        if (e.how == XmlPlan::ENTRY_BYVALUE) e.skipTo = mPlan.decisions.size();
    }
    top.props.release();
    top.arrayNode = nullptr;
    --mDepth;
    if (mDepth == 0) mDone = true;
}

void KxXmlLoadHandler::applyElement(KxPropertyNode& n, uint32_t type, const Values& v) {
    const int32_t holder = mDepth ? mLevels[mDepth - 1].entry : -1;
    if (type == PT_CLASS) {
        const int32_t id = v.has(2) ? v.d(1) : -1;
        if (mDepth && mLevels[mDepth - 1].arrayNode == &n && kxser::holdsByValue(n)) {
            applyByValue(n, id, holder);
            return;
        }
        KxObject* o = n.getObject();
        int32_t entry = -1;
        if (!mPlanning && o) {
            // Applying: an object embedded in a by-value element was met in its stand-in.
            const int32_t was = mPlan.entryOfId(id);
            if (was >= 0 && mPlan.entries[uint32_t(was)].how == XmlPlan::ENTRY_EXISTING)
                mPlan.entries[uint32_t(was)].object = o;
        }
        if (mPlanning && o) {
            // Embedded: held by the object it lies in, and by nothing else.
            entry = mPlan.enterExisting(o, id);
            if (entry < 0 || !mPlan.hold(entry, holder)) {
                refuse();
                return;
            }
            mPlan.noteStandInPart(entry, holder);
        }
        if (!mPlanning && o) record(id, o);
        pushObject(o, entry);
        return;
    }
    if (type == PT_CLASSREF) {
        if (mPlanning) planReference(n, v);
        else applyReference(n, v);
        return;
    }
    if (mPlanning) return;   // values wait for the applying pass
    if (type == PT_PROPERTY || type == PT_PROPERTYLIST) {
        applyProperty(n, v);
        return;
    }
    if (type >= PT_CUSTOM) {
        // Only the member's own handler may read values into it.
        KxCustomPropertyType* h = findCustomPropertyType(v.text(0));
        if (!h || h != getCustomPropertyType(n.mType)) return;
        const int first = v.base + 1;
        const int pairs = v.count > first ? v.count - first : 0;
        h->fromFields(&n, pairs ? v.attributes + 2 * first : mS.mCustomPairs, pairs);
        return;
    }
    applyValue(n, type, v);
}

void KxXmlLoadHandler::applyByValue(KxPropertyNode& n, int32_t id, int32_t holder) {
    if (mPlanning) {
        KxObject* o = n.mpPointee->isAbstract() || n.mpPointee->isRetired() ? nullptr : n.mpPointee->newInstance();
        const int32_t entry = o ? mPlan.enterStandIn(o, id, holder) : -1;
        if (entry < 0) {
            refuse();
            return;
        }
        pushObject(o, entry);
        return;
    }
    KxObject* o = n.getObject();
    if (mPlan.nextStandIn >= mPlan.standIns.size() || !o || o->getDTI() != n.mpPointee) {
        // Of another class than its stand-in: its members are passed over.
        skipStandIn();
        pushInactive();
        return;
    }
    const int32_t entry = mPlan.standIns[mPlan.nextStandIn++];
    mPlan.entries[uint32_t(entry)].object = o;
    record(id, o);
    pushObject(o, entry);
}

void KxXmlLoadHandler::skipStandIn() {
    if (mPlan.nextStandIn >= mPlan.standIns.size()) return;
    const XmlPlan::Entry& e = mPlan.entries[uint32_t(mPlan.standIns[mPlan.nextStandIn++])];
    if (e.skipTo > mPlan.next) mPlan.next = e.skipTo;
}

void KxXmlLoadHandler::planReference(KxPropertyNode& n, const Values& v) {
    const char* className = v.text(0);
    const bool refOnly = (n.mFlags & PF_REFONLY) != 0;
    const Level& top = mLevels[mDepth - 1];
    KxObject* current = n.getObject();
    if (top.arrayNode == &n && n.isAccessor() && (top.cleared || n.mIndex >= top.before)) current = nullptr;
    auto decide = [&](KxObject* o, int32_t entry, bool set) {
        if (!mPlan.decisions.push({o, entry, set, o && o == current})) {
            refuse();
            return;
        }
        pushObject(o, entry);
    };
    if (!className || std::strcmp(className, "null") == 0) {
        decide(nullptr, -1, !refOnly);
        return;
    }
    const int32_t id = v.has(2) ? v.d(1) : -1;
    KxDTI* dti = KxDTI::findByName(className, KxDTI::root());
    if (refOnly) {
        // Never created or replaced: its target is filled when it is of the
        // class the document names.
        if (!current) {
            // An object the document has entered may stand in an empty one.
            const int32_t entry = mPlan.entryOfId(id);
            KxObject* o = entry >= 0 ? mPlan.entries[uint32_t(entry)].object : nullptr;
            if (o && (!dti || !o->isKindOf(dti) || !kxser::fitsPointee(o->getDTI(), n.mpPointee))) {
                refuse();
                return;
            }
            decide(o, entry, o != nullptr);
            return;
        }
        const int32_t entry = dti && current->isKindOf(dti) ? mPlan.enterExisting(current, id) : -1;
        if (entry < 0) {
            refuse();
            return;
        }
        mPlan.noteStandInPart(entry, top.entry);
        decide(current, entry, false);
        return;
    }
    if (!dti || !dti->isKindOf(&KxObject::DTI)) {
        decide(nullptr, -1, true);   // a class the program lacks: the pointer is cleared
        return;
    }
    if (!kxser::fitsPointee(dti, n.mpPointee)) {
        refuse();
        return;
    }
    int32_t entry = mPlan.entryOfId(id);
    KxObject* o;
    if (entry >= 0) {
        o = mPlan.entries[uint32_t(entry)].object;
        if (!o->isKindOf(dti)) {
            refuse();
            return;
        }
    } else if (current && current->isKindOf(dti)) {
        o = current;
        entry = mPlan.enterExisting(o, id);
        mPlan.noteStandInPart(entry, top.entry);
    } else {
        o = dti->isAbstract() ? nullptr : dti->newInstance();
        if (!o) {
            decide(nullptr, -1, true);   // a class that cannot be created: the pointer is cleared
            return;
        }
        entry = mPlan.enterCreated(o, id);
    }
    if (entry < 0) {
        refuse();
        return;
    }
    if (n.mFlags & PF_OWNING) {
        const XmlPlan::Entry& e = mPlan.entries[uint32_t(entry)];
        if ((e.how == XmlPlan::ENTRY_EXISTING && o != current) || !mPlan.hold(entry, top.entry)) {
            refuse();
            return;
        }
    }
    decide(o, entry, true);
}

void KxXmlLoadHandler::applyReference(KxPropertyNode& n, const Values& v) {
    if (mPlan.next >= mPlan.decisions.size()) {
        pushInactive();   // not met: the plan walked the same document
        return;
    }
    const XmlPlan::Decision d = mPlan.decisions[mPlan.next++];
    KxObject* o = mPlan.objectOf(d);
    if (d.held && d.entry >= 0 && mPlan.entries[uint32_t(d.entry)].inStandIn) {
        // What the stand-in held here: the element's own one.
        o = n.getObject();
        mPlan.entries[uint32_t(d.entry)].object = o;
    }
    if (d.set && o != n.getObject()) n.setPointer(o);
    if (o && v.has(2)) record(v.d(1), o);
    pushObject(o, d.entry);
}

void KxXmlLoadHandler::applyProperty(const KxPropertyNode& n, const Values& v) {
    if (!v.has(4)) return;
    const char* className = v.text(0);
    const int32_t id = v.d(1);
    if (!className || std::strcmp(className, "null") == 0 || id < 0 || uint32_t(id) >= mS.mMaxObjects) return;
    KxObject* target = mS.mpObjects[id].object;
    if (!target) return;
    KxPropertyList list;
    target->createPropertyList(&list);
    const KxPropertyNode* found = list.findByTypeAndName(static_cast<uint16_t>(v.d(2)), v.text(3));
    if (!found) return;
    KxPropertyNode copy = *found;
    copy.mpNewer = copy.mpOlder = nullptr;
    if (v.has(5)) {
        const int32_t index = v.d(4);
        // The index must name an element, or the node would reach past its member.
        if (index < 0 || (copy.isArray() && uint32_t(index) >= copy.getCount())) return;
        copy.mIndex = uint32_t(index);
    }
    if (!kxser::spendAppendBudget(n, mAppendBudget)) return;
    n.setProperty(copy);
}

void KxXmlLoadHandler::applyValue(const KxPropertyNode& n, uint32_t type, const Values& v) {
    const KxValueType& t = kxValueType(type);
    if (t.attrs && type != PT_COLOR) {
        // The attributes by position into the value's bytes, the rest zero.
        if (!v.has(t.attrsRead)) return;
        alignas(16) uint8_t value[160] = {};
        for (int i = 0; i < t.attrsRead; ++i) {
            const KxValueAttr& a = t.attrs[i];
            uint8_t* p = value + a.offset;
            const char* text = v.text(i);
            switch (a.kind) {
            case AK_BOOL:
                p[0] = parseBool(text) ? 1 : 0;
                break;
            case AK_U8:
            case AK_S8:
                p[0] = uint8_t(parseInt(text));
                break;
            case AK_U16:
            case AK_S16:
                storeLE(p, uint16_t(parseInt(text)));
                break;
            case AK_U32:
                storeLE(p, parseU32(text));
                break;
            case AK_S32:
                storeLE(p, parseInt(text));
                break;
            case AK_U64: {
                uint64_t u = 0;
                if (std::sscanf(text, "%" SCNu64, &u) != 1) return;
                storeLE(p, u);
                break;
            }
            case AK_S64: {
                int64_t x = 0;
                if (std::sscanf(text, "%" SCNd64, &x) != 1) return;
                storeLE(p, x);
                break;
            }
            case AK_F32:
                storeLE(p, parseF32(text));
                break;
            case AK_F64:
                storeLE(p, parseF64(text));
                break;
            default:
                break;
            }
        }
        t.set(n, value);
        return;
    }
    switch (type) {
    case PT_STRING:
    case PT_CSTRING: {
        if (!v.has(1)) return;
        const KxString s(v.text(0));
        // A field cstring points at text it does not own and is left as it is.
        if (type == PT_STRING) n.setString(s);
        else n.setCString(s);
        return;
    }
    case PT_COLOR: {
        // Packed r | g << 8 | b << 16 | a << 24 from the four integers.
        if (!v.has(4)) return;
        const uint32_t c = uint32_t(v.d(0)) | uint32_t(v.d(1)) << 8 | uint32_t(v.d(2)) << 16 | uint32_t(v.d(3)) << 24;
        n.setColor(&c);
        return;
    }
    case PT_TIME: {
        if (!v.has(6)) return;
        const int64_t time = makeTime(v.d(0), v.d(1), v.d(2), v.d(3), v.d(4), v.d(5));
        n.setValue8(&time);
        return;
    }
    case PT_CYLINDER: {
        if (!v.has(7)) return;
        cylinder y;
        y.setEndPoints(v.f(0), v.f(1), v.f(2), v.f(3), v.f(4), v.f(5), v.f(6));
        capsule c{};
        c.p0 = y.p0;
        c.p1 = y.p1;
        c.r = y.r;
        n.setCapsule(c);
        return;
    }
    case PT_OSCILLATOR: {
        if (!v.has(8)) return;
        const int32_t waveform = v.d(0);
        if (waveform < 0 || waveform >= KxOscillator::WAVE_COUNT) return;
        KxOscillator o(waveform, v.f(1), v.f(2), v.f(3));
        o.flag = parseBool(v.text(4));
        o.flag2 = parseBool(v.text(5));
        o.oneShot = parseBool(v.text(6));
        o.period = v.f(7);
        n.setOscillator(o);
        return;
    }
    case PT_VARIABLE: {
        if (!v.has(1)) return;
        KxVariable x{};
        x.type = v.d(0);
        if (v.has(2)) {
            if (x.type == 0) x.u = parseU32(v.text(1));
            else if (x.type == 1) x.s = v.d(1);
            else if (x.type == 2) x.f = v.f(1);
        }
        n.setVariable(x);
        return;
    }
    case PT_MATRIX33: {
        if (!v.has(9)) return;
        matrix44 m;
        m.setIdentity();
        m.m[0][0] = v.f(0);
        m.m[0][1] = v.f(1);
        m.m[1][0] = v.f(3);
        m.m[1][1] = v.f(4);
        m.m[3][0] = v.f(6);
        m.m[3][1] = v.f(7);
        n.setMatrix(m);
        return;
    }
    case PT_RECT3D_XZ: {
        if (!v.has(5)) return;
        const float cx = v.f(0), cz = v.f(1), hx = v.f(2) * 0.5f, hz = v.f(3) * 0.5f;
        rect3d_xz r{};
        const float x0 = cx - hx, x1 = cx + hx, z0 = cz - hz, z1 = cz + hz;
        const float f[9] = {x0, z0, x0, z1, x1, z0, x1, z1, v.f(4)};
        std::memcpy(r.v, f, sizeof f);
        n.setRect3dXZ(r);
        return;
    }
    case PT_RECT3D_COLLISION: {
        if (!v.has(8)) return;
        rect3d_collision r;
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.setFromCentre({v.f(3), v.f(4), v.f(5), 0}, {v.f(0), v.f(1), v.f(2), 0}, v.f(6), v.f(7));
        n.setRect3dCollision(r);
        return;
    }
    default:
        return;
    }
}

KxObject* KxSerializer::loadXml(KxStream* stream, const char* documentTag, KxObject* root, uint32_t saveSet,
                                bool keepEncoding) {
    (void)documentTag;   // the root's "name" is not compared
    if (!stream || !stream->isReadable()) return nullptr;
    // The whole document, so that it can be checked before it is applied.
    const uint32_t size = stream->getSize();
    const uint32_t at = stream->tell();
    uint32_t capacity = size ? (size > at ? size - at : 0) : 65536;
    if (capacity > kUnsizedDocumentLimit && !size) capacity = kUnsizedDocumentLimit;
    auto* text = static_cast<char*>(tempAlloc(size_t(capacity) + 1));
    if (!text) return nullptr;
    uint32_t length = 0;
    for (;;) {
        if (length == capacity) {
            if (size || capacity >= kUnsizedDocumentLimit) break;
            const uint32_t grown = capacity * 2 > kUnsizedDocumentLimit ? kUnsizedDocumentLimit : capacity * 2;
            auto* bigger = static_cast<char*>(tempAlloc(size_t(grown) + 1));
            if (!bigger) {
                tempFree(text);
                return nullptr;
            }
            std::memcpy(bigger, text, length);
            tempFree(text);
            text = bigger;
            capacity = grown;
        }
        const uint32_t got = stream->read(text + length, capacity - length);
        if (!got || got > capacity - length) break;
        length += got;
    }
    KxObject* result = nullptr;
    const uint32_t mode = keepEncoding ? KxXmlReader::CONVERT_NONE : KxXmlReader::CONVERT_UTF8_TO_SJIS;
    if (length && allocObjectTable(false)) {
        KxMemoryStream document(text, length, KxMemoryStream::FLAG_READ);
        XmlCheckHandler check(mMaxObjects);
        bool ok;
        {
            KxXmlReader reader(&document, mode);
            ok = reader.parse(&check) && !check.failed();
        }
        // The plan decides and checks every object the document reaches;
        // a document it refuses changes nothing.
        XmlPlan plan(mMaxObjects);
        if (ok && plan.ready()) {
            document.seek(0, KxStream::ORIGIN_BEGIN);
            KxXmlLoadHandler planner(*this, root, saveSet, plan, true);
            KxXmlReader reader(&document, mode);
            reader.parse(&planner);
            // Stand-ins go only now: no object the plan meets can take one's address.
            plan.destroyStandIns();
            if (planner.refused() || !planner.result() || !plan.holdersFormATree()) {
                plan.destroyCreated();
                ok = false;
            }
        } else {
            ok = false;
        }
        if (ok) {
            document.seek(0, KxStream::ORIGIN_BEGIN);
            KxXmlLoadHandler handler(*this, root, saveSet, plan, false);
            KxXmlReader reader(&document, mode);
            reader.parse(&handler);
            result = handler.result();
        }
    }
    freeTables();
    tempFree(text);
    return result;
}
