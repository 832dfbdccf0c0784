// The area manager: a stack of at most eight nested areas (root to leaf),
// a tree of all area classes built from the type records, and the switch
// of the stack to another area class that keeps the levels both share.
#pragma once
#include "engine/app/cArea.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxString.h"

#include <cstdint>

class sArea : public cSystem {
    KX_DECLARE_CLASS(sArea, cSystem)
public:
    static constexpr uint32_t kMaxNodes = 512;
    static constexpr uint32_t kMaxLevels = 8;

    // One node of the area tree; links are node indices, -1 for none.
    class AreaInfo : public KxObject {
        KX_DECLARE_CLASS(AreaInfo, KxObject)
    public:
        AreaInfo() = default;
        KxString mName;
        KxDTI* mpDTI = nullptr;
        int32_t mParent = -1;
        int32_t mChild = -1;
        int32_t mNext = -1;
    };

    sArea();
    ~sArea() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    void createSysMenu(KxPropertyList* list) override;

    virtual void reload();
    virtual void setNextArea(KxDTI* record);

    void changeArea(KxDTI* record);
    void buildTree(KxDTI* record);

    cArea* getArea(uint32_t level) const { return level < kMaxLevels ? mpArea[level] : nullptr; }
    void setArea(uint32_t level, KxObject* area);
    uint32_t getDepth() const { return mAreaPt; }
    KxDTI* getRequest() const { return mpRequest; }
    uint32_t getNodeCount() const { return mNodeCount; }
    const AreaInfo* getNode(uint32_t i) const { return i < mNodeCount ? &mNodes[i] : nullptr; }
    int32_t findNode(const KxDTI* record) const;

private:
    int32_t findOrAddNode(KxDTI* record);
    bool isAncestor(int32_t node, int32_t of) const;
    void appendChild(int32_t parent, int32_t child);
    // Finishes and deletes the areas from the top of the stack down to level.
    void removeFrom(uint32_t level);
    // Puts a new area of record at level; false when the record makes none.
    bool makeLevel(uint32_t level, KxDTI* record);
    void addMenuNode(KxPropertyList* list, int32_t node);

    AreaInfo mNodes[kMaxNodes];
    uint32_t mNodeCount = 0;
    uint32_t mAreaPt = 0;
    KxDTI* mpRequest = nullptr;
    cArea* mpArea[kMaxLevels] = {};
};

sArea* IArea();
