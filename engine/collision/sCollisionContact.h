// The node lists of the contact channels: per thread slot the registered
// nodes, the requests and the packets kept for reuse, and the groups the
// pass builds over the registrations.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionNode.h"

#include <atomic>
#include <cstdint>

class sCollision::RequestPacket : public KxObject {
    KX_DECLARE_CLASS(RequestPacket, KxObject)
public:
    RequestPacket() = default;
    void createPropertyList(KxPropertyList* list) override;

    Node* mpRequestNode = nullptr;
    KxObject* mpOwner = nullptr;
    ContactFn mCallback = nullptr;
    uint32_t mSendParam = 0;
    uint32_t mContactType = 1;
};

class sCollision::NodeList : public KxObject {
    KX_DECLARE_CLASS(NodeList, KxObject)
public:
    NodeList() = default;
    ~NodeList() override;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    void createPropertyList(KxPropertyList* list) override;

    // Grows (never shrinks) the rows of the slots threads use.
    bool reserve(uint32_t passiveCapacity, uint32_t activeCapacity);
    void appendNode(uint32_t slot, Node* node);
    // The packet queued, or null when none could be had.
    RequestPacket* appendRequest(uint32_t slot);
    // The packets of the frame return to the free rows; the rows used empty.
    void clearRows();
    void count();
    void setupRegistered(uint32_t row);
    void setupRequests(uint32_t row);
    void buildGroups();
    void processRequest(RequestPacket* packet);
    void endRequest(RequestPacket* packet);

    uint32_t getRegisteredCount(uint32_t row) const { return row < kThreadSlots ? mRegistered[row].mLength : 0; }
    uint32_t getRequestCount(uint32_t row) const { return row < kThreadSlots ? mRequests[row].mLength : 0; }
    RequestPacket* getRequest(uint32_t row, uint32_t i) const {
        return static_cast<RequestPacket*>(mRequests[row].getElement(i));
    }
    // Bit s: row s has been appended to since the rows were last cleared.
    uint32_t getUsedRows() const { return mUsedRows.load(std::memory_order_relaxed); }
    uint32_t getGroupCount() const { return mGroups.mLength; }
    nCollision::cCollisionNodeGroup* getGroup(uint32_t i) const {
        return static_cast<nCollision::cCollisionNodeGroup*>(mGroups.getElement(i));
    }

    bool mActive = true;
    KxArray mRegistered[kThreadSlots];
    KxArray mRequests[kThreadSlots];
    KxArray mFreePackets[kThreadSlots];
    KxArray mGroups;
    KxArray mFreeGroups;
    uint32_t mTotalNodeNum = 0;
    uint32_t mTotalRequestNum = 0;

private:
    static_assert(kThreadSlots <= 32, "a bit a row");
    // Threads append to their own rows at once; the pass reads the bits
    // after the jobs have joined.
    std::atomic<uint32_t> mUsedRows{0};
    void markRow(uint32_t slot) {
        // A thread sees its own bit: the locked write only for a row's first entry.
        if (!(mUsedRows.load(std::memory_order_relaxed) & (1u << slot)))
            mUsedRows.fetch_or(1u << slot, std::memory_order_relaxed);
    }
    nCollision::cCollisionNodeGroup* takeGroup();
    void onPair(nCollision::cCollisionNodeObject* self, nCollision::cCollisionNodeObject* other, uint32_t i,
                uint32_t j, KxHitInfo* hit, void* userData);
};

// The node lists of one channel, by pass index; owns them.
class sCollision::Collider::cNodeListArray : public KxArray {
    KX_DECLARE_CLASS(cNodeListArray, KxArray)
public:
    cNodeListArray() { mAutoDelete = true; }
    void createPropertyList(KxPropertyList* list) override;
    bool isAllActive() const;
    void setAllActive(bool on);
};
