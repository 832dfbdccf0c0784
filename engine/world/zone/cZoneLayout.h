// Zone layouts: the zones of one category, each an element with a shape, a
// priority, an enable flag and a list of contents objects from the layout's
// pool; with a grid and a listener list that the layout only stores. The
// property lists are the persistent form.
#pragma once
#include "engine/core/KxArray.h"
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxPropertyList;

namespace nZone {
class ShapeInfoBase;
}

// Something a zone carries for a category, such as an effect colour.
class cZoneContents : public KxObject {
    KX_DECLARE_CLASS(cZoneContents, KxObject)
public:
    KxString mName;
    KxString mCategoryName;

    void createPropertyList(KxPropertyList* list) override;
    // Property by property.
    virtual void copyFrom(const cZoneContents* other);
};

// Copies the source's properties into the destination's, by type and name,
// through embedded and referenced objects. A pair already on the path is
// not entered again and the depth is bounded, so cycles in the data end.
void copyObjectProperties(KxObject* destination, KxObject* source);

namespace nZone {

class cContentsPool : public KxObject {
    KX_DECLARE_CLASS(cContentsPool, KxObject)
public:
    class cContentsList : public KxObject {
        KX_DECLARE_CLASS(cContentsList, KxObject)
    public:
        cContentsList() = default;
        ~cContentsList() override;
        KxArray mZoneContentsArray;   // its objects are deleted with the list
        int32_t mGroupID = -1;
        void createPropertyList(KxPropertyList* list) override;
    };

    cContentsPool() { mContentsListArray.mAutoDelete = true; }
    KxArray mContentsListArray;   // of cContentsList, owned
    void createPropertyList(KxPropertyList* list) override;
    cContentsList* getList(int32_t index) const;
};

// Owns one shape description; a new one holds the plain base.
class cZoneShape : public KxObject {
    KX_DECLARE_CLASS(cZoneShape, KxObject)
public:
    cZoneShape();
    ~cZoneShape() override;
    cZoneShape(const cZoneShape&) = delete;
    cZoneShape& operator=(const cZoneShape&) = delete;
    ShapeInfoBase* mpShapeInfo = nullptr;
    void createPropertyList(KxPropertyList* list) override;
    // Takes the description; a different one held before is deleted.
    void setShapeInfo(ShapeInfoBase* shape);
};

class cLayoutElement : public KxObject {
    KX_DECLARE_CLASS(cLayoutElement, KxObject)
public:
    cLayoutElement();
    ~cLayoutElement() override;
    cLayoutElement(const cLayoutElement&) = delete;
    cLayoutElement& operator=(const cLayoutElement&) = delete;

    int32_t mPriority = 512;   // higher wins
    cZoneShape mShape;
    int32_t mContentsPoolID = -1;
    int32_t GNo = -1;
    cContentsPool* mpContentsPool = nullptr;   // not owned
    bool mIsEnable = true;
    bool mIsDynamic = false;
    uint32_t mIndex = 0;
    KxObject* mpExtendObj = nullptr;   // owned
    cLayoutElement* mpNextLayoutElement = nullptr;
    cLayoutElement* mpPrevLayoutElement = nullptr;
    KxArray mContents;   // its objects are deleted with the element

    void createPropertyList(KxPropertyList* list) override;
    virtual void copyFrom(const cLayoutElement* other);
    // What the array setter stores: the persistent members, not the pool,
    // the extension, the links or the contents.
    void assignFrom(const cLayoutElement& source);

    uint32_t getContentsCount() const;
    cZoneContents* getContents(uint32_t index) const;
    void setContentsPoolID(int32_t id);
    void setGroupNo(int32_t g);
};

class Grid : public KxObject {
    KX_DECLARE_CLASS(Grid, KxObject)
public:
    static constexpr uint32_t kCells = 1024;
    class Cell : public KxObject {
        KX_DECLARE_CLASS(Cell, KxObject)
    public:
        Cell() = default;
        ~Cell() override { resize(0); }
        Cell(const Cell&) = delete;
        Cell& operator=(const Cell&) = delete;
        int32_t* mpLayoutIDList = nullptr;
        uint32_t mLayoutIDCount = 0;
        void createPropertyList(KxPropertyList* list) override;
        // n entries of -1 (none for 0); false when no block can be had.
        bool resize(uint32_t n);
        // Entries at or past the count read -1 and take nothing.
        int32_t get(uint32_t i) const { return i < mLayoutIDCount ? mpLayoutIDList[i] : -1; }
        void set(uint32_t i, int32_t v) {
            if (i < mLayoutIDCount) mpLayoutIDList[i] = v;
        }
    };

    vector3 mMinGridPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mMaxGridPos = {0.0f, 0.0f, 0.0f, 0.0f};
    Cell mCell[kCells];
    void createPropertyList(KxPropertyList* list) override;
};

} // namespace nZone

class cZoneLayout : public KxObject {
    KX_DECLARE_CLASS(cZoneLayout, KxObject)
public:
    // A listener: its two links, nothing else (nothing calls it).
    class cListener : public KxObject {
        KX_DECLARE_CLASS(cListener, KxObject)
    public:
        cListener* mpNext = nullptr;
        cListener* mpPrev = nullptr;
        void createPropertyList(KxPropertyList* list) override;
    };
    class cListenerList : public KxObject {
        KX_DECLARE_CLASS(cListenerList, KxObject)
    public:
        cListenerList() = default;
        ~cListenerList() override { clear(); }
        cListener* mpTop = nullptr;
        cListener* mpBottom = nullptr;
        void createPropertyList(KxPropertyList* list) override;
        // Unlinks every listener from the top; a cycle in the links ends the
        // walk at a node already met, and it never runs past 65536 nodes.
        void clear();
    };

    cZoneLayout() = default;
    ~cZoneLayout() override;
    cZoneLayout(const cZoneLayout&) = delete;
    cZoneLayout& operator=(const cZoneLayout&) = delete;

    uint32_t mHandle = 0x7FFFFFFF;
    KxString mCategoryName;
    nZone::cContentsPool mContentsPool;
    nZone::Grid mGrid;
    cListenerList mListenerList;

    void createPropertyList(KxPropertyList* list) override;
    uint32_t getElementCount() const { return mElementCount; }
    nZone::cLayoutElement* getElement(uint32_t i) const { return i < mElementCount ? &mpElements[i] : nullptr; }
    // n default elements in place of the old ones; false (and none) when
    // the block cannot be had.
    bool resizeElements(uint32_t n);
    void setElement(uint32_t i, const nZone::cLayoutElement& source);
    // The grid bounds and every element's shape move by the offset.
    void shift(const vector3& offset);

private:
    nZone::cLayoutElement* mpElements = nullptr;
    uint32_t mElementCount = 0;
};
