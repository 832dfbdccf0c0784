// Meta sets: a group of objects described by class, move line and initial
// property values. The plain form creates one object per record; the XML
// form creates the entries marked for automatic creation, hands units to
// the unit manager and then applies, binds and collects each entry's data.
// Loading them from files belongs to the zone and meta-set subsystem; here
// they are built in code.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxString.h"

#include <cstdint>

class rMetaSet : public cResource {
    KX_DECLARE_CLASS(rMetaSet, cResource)
public:
    // One initial property value: its type, name and value.
    class InitProperty : public KxObject {
        KX_DECLARE_CLASS(InitProperty, KxObject)
    public:
        // A node that reads the value held here.
        KxPropertyNode valueNode();
        void setU32(uint32_t v);
        void setS32(int32_t v);
        void setF32(float v);
        void setBool(bool v);
        void setVector3(const vector3& v);
        void setString(const char* text);

        uint16_t mType = 0;
        KxString mName;
        alignas(16) uint8_t mValue[kPropScratchSize] = {};
        KxString mText;                 // string values
        KxObject* mpBound = nullptr;    // the object it was bound to
    };

    // A plain set's record: the class of its object (0: none) and its values.
    class ObjectRecord : public KxObject {
        KX_DECLARE_CLASS(ObjectRecord, KxObject)
    public:
        ObjectRecord();
        InitProperty* addInit(uint16_t type, const char* name);
        uint32_t mDTI = 0;
        KxArray mInitPropertyList;   // owns its InitProperty elements
    };

    rMetaSet();
    ~rMetaSet() override = default;

    const char* getExtension() override { return "mst"; }
    // Creates the set's objects into the list, which grows as needed.
    virtual void createObjects(KxArray* list);

    ObjectRecord* addRecord(uint32_t classId);
    uint32_t getRecordCount() const { return mRecords.getLength(); }

    // Writes each value into the object's property of the same type and name.
    static void applyValues(const KxArray& values, KxObject* object);

protected:
    KxArray mRecords;   // owns its ObjectRecord elements
};

class rMetaSetXml : public rMetaSet {
    KX_DECLARE_CLASS(rMetaSetXml, rMetaSet)
public:
    class ObjectData;
    // A member entry: the class property of that name and the entry for its object.
    class Member : public KxObject {
        KX_DECLARE_CLASS(Member, KxObject)
    public:
        ~Member() override;
        KxString mName;
        ObjectData* mpData = nullptr;   // owned
    };
    // A property kept by collection: its type and name.
    class Collected : public KxObject {
        KX_DECLARE_CLASS(Collected, KxObject)
    public:
        uint16_t mType = 0;
        KxString mName;
    };

    class ObjectData : public KxObject {
        KX_DECLARE_CLASS(ObjectData, KxObject)
    public:
        ObjectData();
        InitProperty* addInit(uint16_t type, const char* name);
        ObjectData* addMember(const char* name, uint32_t classId);

        void applyProperties(KxObject* object);
        void bindObject(KxObject* object);
        void collectProperties();

        uint32_t mIndex = 0;
        bool mAutoCreation = true;
        KxString mID;
        KxString mGroup;
        uint32_t mDTI = 0;
        uint32_t mMoveLine = 0;
        KxArray mInitPropertyList;   // owns its InitProperty elements
        KxString mComment;
        KxArray mMembers;            // owns its Member elements
        KxObject* mpBound = nullptr;
        // Collection keeps the properties without any of these flags.
        uint16_t mFilterFlags = PF_NOSAVE;
        bool mCollectedOnce = false;
        KxArray mCollected;          // owns its Collected elements
    };

    rMetaSetXml();
    ~rMetaSetXml() override = default;

    const char* getExtension() override { return "mst.xml"; }
    void createObjects(KxArray* list) override;

    ObjectData* addObjectData(uint32_t classId, uint32_t moveLine, bool autoCreation);
    ObjectData* getObjectData(uint32_t index) const;
    uint32_t getObjectDataCount() const { return mObjectData.getLength(); }

private:
    KxArray mObjectData;   // owns its ObjectData elements
};
