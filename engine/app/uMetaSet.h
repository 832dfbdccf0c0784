// A unit that instantiates one meta set: setting its resource has the set
// create its objects (units go to the unit manager), and each frame the
// units that died are dropped from its lists.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"

class rMetaSet;

class uMetaSet : public cUnit {
    KX_DECLARE_CLASS(uMetaSet, cUnit)
public:
    // One created object of an XML set and the entry it came from.
    class Instance : public KxObject {
        KX_DECLARE_CLASS(Instance, KxObject)
    public:
        KxObject* mpObject = nullptr;
        bool mPlain = false;    // not a unit: the record owns it
        int32_t mIndex = -1;    // -1 once its unit has died
    };

    uMetaSet();
    ~uMetaSet() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    rMetaSet* getResource() const { return mpResource; }
    void setResource(rMetaSet* resource);
    const KxArray& getObjects() const { return mObjects; }
    const KxArray& getInstances() const { return mInstances; }

private:
    void instantiate();
    void clear();
    void unbind();
    void rebuildObjects();

    rMetaSet* mpResource = nullptr;
    KxArray mInstances;   // Instance records, owned
    KxArray mObjects;     // the created objects; null where one went away
    bool mPlainSet = false;   // the objects came from a plain set
};
