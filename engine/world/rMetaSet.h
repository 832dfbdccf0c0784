// Meta sets: a population of objects described by class, id, group, move
// line and initial property values. The compact form ("mst") is held as the
// file's image and walked in place through its offset tables; the XML form
// ("mst.xml") is a tree of entries that can stay bound to the objects they
// created, and converts to the compact form.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxDataWriter;
class KxPropertyList;
class cMetaSetPropertyData;

class rMetaSet : public cResource {
    KX_DECLARE_CLASS(rMetaSet, cResource)
public:
    static constexpr uint32_t kMagic = 0x2054534D;   // "MST "
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint32_t kRecordSize = 28;
    static constexpr uint32_t kPropertyHeaderSize = 16;

    rMetaSet();
    ~rMetaSet() override;
    rMetaSet(const rMetaSet&) = delete;
    rMetaSet& operator=(const rMetaSet&) = delete;

    const char* getExtension() override { return "mst"; }
    bool onLoaded() override { return true; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override {}

    virtual void createAll(KxArray& out);
    virtual KxObject* createById(uint32_t id, bool addToMoveLine);
    virtual void createByGroup(KxArray* out, uint32_t group, bool addToMoveLine);

    // An object of the class, or null: no class, an abstract one, and
    // neither systems nor resources (a file must not create those).
    static KxObject* createObjectOf(uint32_t classId);
    // Puts a unit on its move line; a unit the manager refuses is deleted
    // (false). Objects that are not units pass unchanged.
    static bool placeUnit(KxObject* object, uint32_t moveLine);
    // The name CRC of the compact form (no final inversion).
    static uint32_t nameCrc(const char* name);

    uint32_t getObjectNum() const { return mObjectNum; }
    uint32_t getImageSize() const { return mImageSize; }
    const void* getImage() const { return mpImage; }

protected:
    void applyRecord(KxObject* object, uint32_t record, KxArray* list, uint32_t depth) const;
    // Name CRCs of a property list's nodes, each worked out once per record.
    struct NameCrcs;
    void applyRecordProperty(const KxPropertyList& list, NameCrcs& crcs, uint32_t property, KxArray* list2) const;
    // The word at an offset; false when it lies outside the image.
    bool word(uint64_t offset, uint32_t* out) const;
    // The offset of top-level record i; 0 when it is absent.
    uint32_t recordAt(uint32_t i) const;
    bool recordFits(uint32_t record, uint32_t* p, uint32_t* c) const;

    void* mpImage = nullptr;
    uint32_t mObjectNum = 0;
    uint32_t mImageSize = 0;
};

class rMetaSetXml : public rMetaSet {
    KX_DECLARE_CLASS(rMetaSetXml, rMetaSet)
public:
    class ObjectData;
    // One listed property of a bound object: its type code and name.
    class PropertyEntry : public KxObject {
    public:
        ObjectData* mpOwner = nullptr;
        uint32_t mPropType = 0;
        KxString mPropName;
        static void* operator new(size_t n) noexcept;
        static void operator delete(void* p) noexcept;
    };

    class ObjectData : public KxObject {
        KX_DECLARE_CLASS(ObjectData, KxObject)
    public:
        static constexpr uint32_t kMaxDepth = 32;
        ObjectData();
        ~ObjectData() override;
        ObjectData(const ObjectData&) = delete;
        ObjectData& operator=(const ObjectData&) = delete;
        void createPropertyList(KxPropertyList* list) override;

        void apply(KxObject* object);
        void bind(KxObject* object);
        void listProperties();
        void setObjectList(KxArray* list);
        void captureValues();
        const char* getDTIName() const;

        // Builders for sets made in code.
        cMetaSetPropertyData* addValue(uint32_t type, const char* name, uint32_t count = 1);
        ObjectData* addInner(const char* className, uint32_t classId, uint32_t classIndex = 0);

        int32_t mIndex = -1;
        bool mAutoCreation = true;
        uint32_t mID = 0xFFFFFFFFu;
        uint32_t mGroup = 0xFFFFFFFFu;
        uint32_t mDTI = 0xFFFFFFFFu;
        uint32_t mMoveLine = 0;
        KxArray mInitPropertyList;   // owns its cMetaSetPropertyData elements
        KxString mComment;
        KxObject* mpObject = nullptr;
        KxArray* mpObjectList = nullptr;
        KxArray mInnerClass;         // owns its inner entries
        KxString mClassName;
        uint32_t mClassIndex = 0;
        KxArray mPropertyEntries;    // owns its PropertyEntry elements
    };

    rMetaSetXml();
    ~rMetaSetXml() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "mst.xml"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    using cResource::convert;
    // Writes the compact form of every top-level entry.
    bool convert(KxStream* stream);

    void createAll(KxArray& out) override;
    KxObject* createById(uint32_t id, bool addToMoveLine) override;
    void createByGroup(KxArray* out, uint32_t group, bool addToMoveLine) override;

    ObjectData* addObjectData(uint32_t classId, uint32_t moveLine, bool autoCreation);
    ObjectData* getObjectData(uint32_t index) const;
    uint32_t getObjectDataCount() const { return mObjectArray.getLength(); }
    // Unbinds every entry (and its values) from its object.
    void unbindAll();

    static bool isListedProperty(const KxPropertyNode& node);

private:
    void writeRecord(KxDataWriter& writer, ObjectData* entry, bool top, uint32_t depth);
    KxArray mObjectArray;   // owns its entries
};
