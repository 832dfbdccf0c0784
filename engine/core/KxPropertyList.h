// The list a class fills with its reflected members. Nodes come from one
// global pool of 8192, so building a list never calls an allocator.
#pragma once
#include "engine/core/KxPropertyNode.h"

class KxPropertyList {
public:
    static constexpr uint32_t kPoolSize = 8192;

    KxPropertyList() = default;
    virtual ~KxPropertyList();
    KxPropertyList(const KxPropertyList&) = delete;
    KxPropertyList& operator=(const KxPropertyList&) = delete;

    void clear();
    static KxPropertyNode* allocNode();
    KxPropertyNode* addProperty(const KxPropertyNode& node);
    KxPropertyNode* getFirst() const;
    KxPropertyNode* getHead() const { return mpHead; }
    KxPropertyNode* getAt(uint32_t index) const;
    uint32_t getCount() const;
    KxPropertyNode* findByName(const char* name) const;
    KxPropertyNode* findByTypeAndName(uint16_t type, const char* name) const;
    KxPropertyNode* insertCopyAfter(const KxPropertyNode& node, KxPropertyNode* position);
    KxPropertyNode* insertListCopyAfter(const KxPropertyList& other, KxPropertyNode* position);

    // Pool statistics, for tests and the debug views.
    static uint32_t getPoolUsedCount();
    static const KxPropertyNode* getPoolBase();

private:
    KxPropertyNode* mpHead = nullptr;   // the newest node
};
