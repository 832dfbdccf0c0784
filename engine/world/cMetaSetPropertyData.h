// The initial value of one property of an object that a meta set creates:
// name, type code, element count and the values in a stored form that does
// not depend on the target's layout. It writes them into a live property
// (apply), copies them out of one (capture), and presents them as reflected
// properties of its own, so that the serialiser saves and loads them; while
// bound to a live object those presented properties reach the object.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxArray;
class cResource;
struct KxPropertyNode;

class cMetaSetPropertyData : public KxObject {
    KX_DECLARE_CLASS(cMetaSetPropertyData, KxObject)
public:
    cMetaSetPropertyData() = default;
    // From a compact record: strings and resources never take the bytes.
    cMetaSetPropertyData(const char* name, uint32_t type, uint32_t count, const void* bytes, uint32_t size);
    // Over a compact record's bytes in place, for one apply: nothing is
    // copied, and the bytes must outlive it and are never written.
    struct InPlace {};
    cMetaSetPropertyData(InPlace, uint32_t type, uint32_t count, const void* bytes, uint32_t size);
    ~cMetaSetPropertyData() override;
    cMetaSetPropertyData(const cMetaSetPropertyData&) = delete;
    cMetaSetPropertyData& operator=(const cMetaSetPropertyData&) = delete;

    void* getReserved(void* arg) override;
    bool isValid() override { return true; }
    void createPropertyList(KxPropertyList* list) override;

    void apply(const KxPropertyNode& node);
    void capture(const KxPropertyNode& node);
    void captureFromBound();
    KxObject* bind(KxObject* object);
    void setObjectList(KxArray* list) { mpObjectList = list; }
    // The value property of the typed list.
    KxPropertyNode* buildValueNode(KxPropertyNode* node);
    void setCount(uint32_t count);

    // Element accessors of the special kinds.
    const char* getStringAt(uint32_t i);
    void setStringAt(const KxString* string, uint32_t i);
    KxObject* getObjectAt(uint32_t i);
    void setObjectAt(KxObject* object, uint32_t i);
    int32_t getIndexAt(uint32_t i) const;
    void setIndexAt(int32_t value, uint32_t i);
    cResource* getResourceAt(uint32_t i);
    void setResourceAt(cResource* resource, uint32_t i);

    void captureObjectIndices(const KxPropertyNode& node);
    void applyObjectIndices(const KxPropertyNode& node);
    void captureResources(const KxPropertyNode& node);
    void applyResources(const KxPropertyNode& node);

    const char* getName() const { return mName.c_str(); }
    uint32_t getType() const { return mType; }
    uint32_t getCount() const { return mCount; }
    const void* getData() const { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }
    KxObject* getBound() const { return mpObject; }
    // No meta-set value comes near this; a file's count must not take the
    // machine's memory (nor its time, saving).
    static constexpr uint32_t kMaxStorageBytes = 1u << 20;
    // Whether mCount elements of mType fit that bound.
    bool countFits() const;
    // Whether code has a stored form.
    static bool isSupported(uint32_t code);
    // Bytes of one element in the stored form; 0 for codes without one.
    static uint32_t elementSizeOf(uint32_t code);

    KxString mName;
    uint32_t mType = 0;
    uint32_t mCount = 1;

    // What the storage holds: a plain block, string handles or resource references.
    enum Storage : uint8_t { STORE_NONE, STORE_BLOCK, STORE_STRINGS, STORE_RESOURCES };

    // Internal, shared with the accessor functions of the source file.
    uint8_t* element(uint32_t i, uint32_t size) const;
    KxPropertyNode* findLive(KxPropertyList* list, uint32_t type) const;
    bool makeBlock(uint32_t size, int fill);
    bool makeStrings();
    bool makeResources();
    void releaseStorage();
    KxString* strings() const;
    cResource** resources() const;
    Storage storage() const { return Storage(mStorage); }

private:
    void* mpData = nullptr;
    uint32_t mDataSize = 0;
    KxObject* mpObject = nullptr;
    KxArray* mpObjectList = nullptr;
    uint8_t mStorage = STORE_NONE;
    bool mInPlace = false;   // mpData is somebody else's block
};
