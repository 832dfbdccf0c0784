/*
 * Collects collision nodes and contact requests during a frame and tests them against each other
 * in passes. registerNode and requestContact append to the list of a channel and the current pass,
 * in a row picked by the caller's thread slot. runPass counts the rows, sets the nodes up, gathers
 * registered nodes into groups with a common box, tests requests against those groups and reports
 * through callbacks, then moves to the next pass index. beginFrame returns to pass 0 and empties
 * the rows, so it has to come before a new frame's registrations.
 */
#include "engine/collision/sCollisionContact.h"

#include "engine/app/sMain.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS_FLAGS(sCollision::Collider, KxObject, "sCollision::Collider", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::Collider::cNodeListArray, KxArray, "sCollision::Collider::cNodeListArray", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::NodeList, KxObject, "sCollision::NodeList", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::RequestPacket, KxObject, "sCollision::RequestPacket", 0)

namespace {

using CollNode = sCollision::Node;
using NodeList = sCollision::NodeList;
using RequestPacket = sCollision::RequestPacket;

// Slot numbers have to stay below 32: forEachRow walks them as bits of a 32-bit mask, and a job
// value has five bits for them.
constexpr uint32_t kSlots = sCollision::kThreadSlots;

// A job's value: the row in the top five bits, the request below.
constexpr uint32_t kRowShift = 27;
constexpr uint32_t kMaxJobRequests = 1u << kRowShift;
// Row 3, request 5 gives 3 * 134217728 + 5 = 402653189; shifting right by 27 returns 3 and masking
// the low 27 bits returns 5. A larger i would spill into the row bits, which is why forEachRequest
// checks the count against kMaxJobRequests first.
constexpr uint32_t jobValue(uint32_t row, uint32_t i) { return (row << kRowShift) | i; }

// Without a main object the answer is 1, which makes createChannels turn the job phases off.
uint32_t jobThreadCount() {
    const sMain* m = IMain();
    return m ? m->getJobThreadNum() : 1;
}

// Only ever raises the capacity, so a smaller reserve request leaves a row that has already grown
// alone.
void growTo(KxArray& row, uint32_t capacity) {
    if (row.mCapacity < capacity) row.setCapacity(capacity);
}

// Reports on a request as a whole, hence the null partner and null hit: a callback has to look at
// the kind before using either. A request without an owner or callback is silently skipped.
void callOwner(RequestPacket* p, uint32_t kind) {
    const sCollision::ContactFn fn = p->mCallback;
    KxObject* owner = p->mpOwner;
    if (owner && fn) (owner->*fn)(kind, p->mpRequestNode, nullptr, nullptr, p->mSendParam, 0, 0, 0, 0);
}

// The jobs of the pass: object = the node list, value = row (and request).
void setupRegisteredJob(void* o, uint32_t row) { static_cast<NodeList*>(o)->setupRegistered(row); }
void setupRequestsJob(void* o, uint32_t row) { static_cast<NodeList*>(o)->setupRequests(row); }
void buildGroupsJob(void* o, uint32_t) { static_cast<NodeList*>(o)->buildGroups(); }
// Splits the value built by jobValue back into row and index. The request is looked up when the
// job runs, so the row must keep its order until then.
void contactJob(void* o, uint32_t v) {
    auto* list = static_cast<NodeList*>(o);
    list->processRequest(list->getRequest(v >> kRowShift, v & (kMaxJobRequests - 1)));
}
void contactEndJob(void* o, uint32_t v) {
    auto* list = static_cast<NodeList*>(o);
    list->endRequest(list->getRequest(v >> kRowShift, v & (kMaxJobRequests - 1)));
}

} // namespace

// ---- RequestPacket ----

namespace {
RequestPacket* asPacket(void* o) { return static_cast<RequestPacket*>(o); }
uint64_t propOwnerAddress(void* o, uint32_t) { return reinterpret_cast<uintptr_t>(asPacket(o)->mpOwner); }
// Read through the node at the time of the query, so it follows later changes to the node; a
// packet without a node shows 0.
uint32_t propPacketGroup(void* o, uint32_t) {
    const CollNode* n = asPacket(o)->mpRequestNode;
    return n ? n->mGroup : 0;
}
uint32_t propPacketAttribute(void* o, uint32_t) {
    const CollNode* n = asPacket(o)->mpRequestNode;
    return n ? n->mAttribute : 0;
}
} // namespace

void sCollision::RequestPacket::createPropertyList(KxPropertyList* list) {
    list->addClassRef(this, "RequestNode", &mpRequestNode, PF_REFONLY | PF_NOSAVE);
    // The owner's address is pointer-width on this build.
    list->addAccessor(this, PT_U64, "OwnerObjectPtr", &propOwnerAddress, nullptr, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "SendParam", &mSendParam);
    list->addField(this, PT_U32, "ContactType", &mContactType);
    list->addAccessor(this, PT_U32, "Group", &propPacketGroup, nullptr, PF_READONLY | PF_NOSAVE);
    list->addAccessor(this, PT_U32, "Attribute", &propPacketAttribute, nullptr, PF_READONLY | PF_NOSAVE);
}

// ---- NodeList ----

sCollision::NodeList::~NodeList() {
    // A packet sits either in a request row or in a free row, and a group in mGroups or
    // mFreeGroups, so flagging both sides covers each object once. The mRegistered rows are not
    // flagged here: their nodes come from callers.
    for (uint32_t s = 0; s < kSlots; ++s) {
        mRequests[s].mAutoDelete = true;
        mFreePackets[s].mAutoDelete = true;
    }
    mGroups.mAutoDelete = true;
    mFreeGroups.mAutoDelete = true;
}

bool sCollision::NodeList::reserve(uint32_t passiveCapacity, uint32_t activeCapacity) {
    const uint32_t jobs = jobThreadCount();
    for (uint32_t s = 0; s < kSlots; ++s) {
        // Slots beyond the job threads are skipped to save memory, except those from
        // kDelaySlotBase up, which are reserved whatever the thread count.
        if (s >= jobs && s < kDelaySlotBase) continue;
        growTo(mRegistered[s], passiveCapacity);
        growTo(mRequests[s], activeCapacity);
    }
    return true;
}

void sCollision::NodeList::appendNode(uint32_t slot, CollNode* node) {
    if (slot >= kSlots) return;
    // The mark is what makes count, the setup phases and clearRows visit this row; an entry in an
    // unmarked row would be neither processed nor cleared.
    markRow(slot);
    mRegistered[slot].add(node);
}

// Takes a packet from the slot's own free row before allocating. A reused packet still carries the
// values of its last request, so the caller has to fill in every field.
sCollision::RequestPacket* sCollision::NodeList::appendRequest(uint32_t slot) {
    if (slot >= kSlots) return nullptr;
    markRow(slot);
    KxArray& free = mFreePackets[slot];
    RequestPacket* p = nullptr;
    if (free.mLength) {
        p = static_cast<RequestPacket*>(free.mpArray[--free.mLength]);
    } else {
        p = new RequestPacket;
        if (!p) return nullptr;
    }
    if (mRequests[slot].add(p) == 0xFFFFFFFFu) {
        // The packet is in no array at this point; it goes back to the free row or is deleted so
        // that it does not leak.
        if (free.add(p) == 0xFFFFFFFFu) delete p;
        return nullptr;
    }
    return p;
}

// The rows of the slots a frame used, lowest first.
namespace {
template <class F>
void forEachRow(uint32_t rows, F&& f) {
    // rows & (rows - 1) drops the lowest set bit: 10 (binary 1010) visits row 1, becomes 8, visits
    // row 3, becomes 0. The loop test also keeps zero away from __builtin_ctz, whose result is
    // undefined there. The mask is a copy, so rows marked during the walk are not visited.
    for (; rows; rows &= rows - 1) f(uint32_t(__builtin_ctz(rows)));
}

// The jobs of one setup phase. A phase of one job, with no job of anyone
// else waiting for the run, goes at once on the calling thread: the job
// machinery would only hand it back.
class PhaseJobs {
public:
    explicit PhaseJobs(sMain* main) : mpMain(main) {}
    void add(NodeList* list, void (*fn)(void*, uint32_t), uint32_t value) {
        // A full buffer is flushed early, so the jobs of one phase may run in more than one batch
        // and must not depend on one another.
        if (mCount == kRoom) run();
        mJobs[mCount++] = {list, fn, value};
    }
    void run() {
        // With nothing collected the other branch is taken too: it adds no job but still calls
        // runJobs, which covers jobs that others have queued.
        if (mCount == 1 && mpMain->getJobCount() == 0) {
            mJobs[0].fn(mJobs[0].list, mJobs[0].value);
        } else {
            for (uint32_t i = 0; i < mCount; ++i) mpMain->addJob(mJobs[i].list, mJobs[i].fn, mJobs[i].value);
            mpMain->runJobs(sMain::JOB_VALUE);
        }
        mCount = 0;
    }

private:
    struct Job {
        NodeList* list;
        void (*fn)(void*, uint32_t);
        uint32_t value;
    };
    static constexpr uint32_t kRoom = sCollision::kChannels * kSlots;
    sMain* mpMain;
    Job mJobs[kRoom];
    uint32_t mCount = 0;
};
} // namespace

// Only the rows used since the last clear hold anything: a frame's cost
// follows the threads that took part, not every slot of every channel.
void sCollision::NodeList::clearRows() {
    if (!getUsedRows()) return;   // most lists of most frames: no locked exchange
    forEachRow(mUsedRows.exchange(0, std::memory_order_relaxed), [this](uint32_t s) {
        // Lengths are reset while the capacity stays, so the next frame can fill the row without
        // allocating.
        mRegistered[s].mLength = 0;
        KxArray& req = mRequests[s];
        KxArray& free = mFreePackets[s];
        // Room for all packets is made in one step: 3 free and 5 requested need a capacity of 8.
        // The loop below can then store directly, without add.
        const uint32_t need = free.mLength + req.mLength;
        if (free.mCapacity < need) free.setCapacity(need);
        for (uint32_t i = 0; i < req.mLength; ++i) {
            KxObject* p = req.mpArray[i];
            if (free.mLength < free.mCapacity) free.mpArray[free.mLength++] = p;
            else delete p;   // no room: the packet goes rather than being lost
        }
        req.mLength = 0;
    });
}

// The totals are a snapshot taken at the start of a pass. forEachRequest uses them to skip empty
// channels, and they keep their last values until the list is counted again.
void sCollision::NodeList::count() {
    uint32_t nodes = 0, requests = 0;
    forEachRow(getUsedRows(), [&](uint32_t s) {
        nodes += mRegistered[s].mLength;
        requests += mRequests[s].mLength;
    });
    mTotalNodeNum = nodes;
    mTotalRequestNum = requests;
}

// The flag is tested and set atomically: a node in several rows or channels
// runs its setup once, and only that call refreshes its box.
void sCollision::NodeList::setupRegistered(uint32_t row) {
    const KxArray& r = mRegistered[row];
    for (uint32_t i = 0; i < r.mLength; ++i) {
        auto* n = static_cast<CollNode*>(r.mpArray[i]);
        if (n && n->callSetup()) n->updateBoundingAABB();
    }
}

// Covers request nodes that were never registered. One that was registered and already set up in
// this pass is turned away by callSetup, so its box is not computed twice.
void sCollision::NodeList::setupRequests(uint32_t row) {
    const KxArray& r = mRequests[row];
    for (uint32_t i = 0; i < r.mLength; ++i) {
        auto* p = static_cast<RequestPacket*>(r.mpArray[i]);
        CollNode* n = p ? p->mpRequestNode : nullptr;
        if (n && n->callSetup()) n->updateBoundingAABB();
    }
}

nCollision::cCollisionNodeGroup* sCollision::NodeList::takeGroup() {
    nCollision::cCollisionNodeGroup* g = nullptr;
    if (mFreeGroups.mLength) {
        g = static_cast<nCollision::cCollisionNodeGroup*>(mFreeGroups.mpArray[--mFreeGroups.mLength]);
        // A reused group still holds the nodes and box of its last use, so it must be emptied
        // before nodes are added.
        g->reset();
    } else {
        g = new nCollision::cCollisionNodeGroup;
        if (!g) return nullptr;
    }
    if (mGroups.add(g) == 0xFFFFFFFFu) {
        delete g;
        return nullptr;
    }
    return g;
}

// Starts from scratch on each call: the old groups go to the free array, then the nodes of all
// used rows are packed again. Repeated calls in a pass therefore replace the groups instead of
// adding to them.
void sCollision::NodeList::buildGroups() {
    for (uint32_t i = 0; i < mGroups.mLength; ++i)
        if (mFreeGroups.add(mGroups.mpArray[i]) == 0xFFFFFFFFu) delete mGroups.mpArray[i];
    mGroups.mLength = 0;
    nCollision::cCollisionNodeGroup* current = nullptr;
    forEachRow(getUsedRows(), [&](uint32_t s) {
        const KxArray& r = mRegistered[s];
        for (uint32_t i = 0; i < r.mLength; ++i) {
            auto* n = static_cast<CollNode*>(r.mpArray[i]);
            if (!n) continue;
            if (!current) current = takeGroup();
            // Groups are filled one at a time in row order. When addNode refuses a node, a new
            // group is opened for it and the earlier one is not tried again.
            if (current && current->addNode(n)) continue;
            current = takeGroup();
            if (current) current->addNode(n);
        }
    });
}

void sCollision::NodeList::onPair(nCollision::cCollisionNodeObject*, nCollision::cCollisionNodeObject* other,
                                  uint32_t i, uint32_t j, KxHitInfo* hit, void* userData) {
    // userData is the packet that processRequest handed to testContact.
    auto* p = static_cast<RequestPacket*>(userData);
    // Kinds 0 and 1 see the distance negated: an overlap reports a positive depth.
    hit->mSeparation = -hit->mSeparation;
    const ContactFn fn = p->mCallback;
    KxObject* owner = p->mpOwner;
    if (owner && fn)
        (owner->*fn)(CONTACT_PAIR, p->mpRequestNode, static_cast<CollNode*>(other), hit, p->mSendParam, 0,
                                     int32_t(i), int32_t(j), 0);
    // The partner hears of the pair even if the request has no owner or callback. The two indices
    // are swapped so that each side gets its own first: for i = 0 and j = 2 the owner sees 0, 2
    // and the partner 2, 0.
    static_cast<CollNode*>(other)->notifyContact(CONTACT_PARTNER, p->mpRequestNode, p->mSendParam, hit, 0, int32_t(j),
                                             int32_t(i), 0);
}

// Tests one request against the groups of its list. Group boxes are compared first, so a whole
// group is dropped with one test. onPair reports the pairs from inside testContact. Requests of a
// row may run at the same time on several threads; the groups are only read here, but callbacks
// have to cope with running in parallel.
void sCollision::NodeList::processRequest(RequestPacket* p) {
    if (!p) return;
    CollNode* request = p->mpRequestNode;
    if (!request || request->getGeometryNum() == 0) return;
    const aabb& box = *request->getBoundingAABB();
    const auto pair = static_cast<nCollision::cCollisionNodeObject::PairFn>(&NodeList::onPair);
    bool hit = false;
    for (uint32_t g = 0; g < mGroups.mLength; ++g) {
        auto* group = static_cast<nCollision::cCollisionNodeGroup*>(mGroups.mpArray[g]);
        if (!nCollision::boxesOverlap(group->mAreaAABB, box)) continue;
        const KxArray& nodes = group->mGroupNodeArray;
        for (uint32_t k = 0; k < nodes.mLength; ++k) {
            auto* other = static_cast<CollNode*>(nodes.mpArray[k]);
            // A node may be both registered and requesting in the same channel, and must not hit
            // itself. Null entries need no check because buildGroups leaves them out.
            if (other == request || other->getGeometryNum() == 0) continue;
            nCollision::ContactResult r;
            request->testContact(&r, other, p->mContactType, this, pair, p);
            if (r.hits) hit = true;
        }
    }
    // Comes once, after the pair calls: a request that hit three partners still gets a single
    // CONTACT_REQUEST.
    if (hit) callOwner(p, CONTACT_REQUEST);
}

void sCollision::NodeList::endRequest(RequestPacket* p) {
    if (p) callOwner(p, CONTACT_END);
}

void sCollision::NodeList::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "Active", &mActive);
    list->addField(this, PT_U32, "mTotalNodeNum", &mTotalNodeNum, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mTotalRequestNum", &mTotalRequestNum, PF_READONLY | PF_NOSAVE);
}

// ---- the node lists of a channel ----

bool sCollision::Collider::cNodeListArray::isAllActive() const {
    // One inactive list is enough for false. Null entries are ignored, and an empty array counts
    // as active.
    for (uint32_t i = 0; i < mLength; ++i)
        if (auto* l = static_cast<NodeList*>(mpArray[i]); l && !l->mActive) return false;
    return true;
}

void sCollision::Collider::cNodeListArray::setAllActive(bool on) {
    for (uint32_t i = 0; i < mLength; ++i)
        if (auto* l = static_cast<NodeList*>(mpArray[i])) l->mActive = on;
}

namespace {
using ListArray = sCollision::Collider::cNodeListArray;
uint8_t propListsActive(void* o, uint32_t) { return static_cast<ListArray*>(o)->isAllActive() ? 1 : 0; }
void propSetListsActive(void* o, uint8_t v, uint32_t) { static_cast<ListArray*>(o)->setAllActive(v != 0); }
} // namespace

void sCollision::Collider::cNodeListArray::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_BOOL, "Active", &propListsActive, &propSetListsActive, PF_NOSAVE);
    KxArray::createPropertyList(list);
}

// ---- Collider ----

sCollision::Collider::~Collider() {
    mChannels.mAutoDelete = true;
    mChannels.deleteAll();
}

sCollision::NodeList* sCollision::Collider::getNodeList(uint32_t channel, uint32_t pass) const {
    auto* lists = static_cast<cNodeListArray*>(mChannels.getElement(channel));
    return lists ? static_cast<NodeList*>(lists->getElement(pass)) : nullptr;
}

// Drops the existing channels with their lists, so NodeList pointers obtained earlier are no
// longer valid, nor is anything registered in them.
void sCollision::Collider::createChannels(uint32_t count) {
    mChannels.mAutoDelete = true;
    mChannels.deleteAll();
    for (uint32_t c = 0; c < count; ++c) {
        auto* lists = new cNodeListArray;
        if (lists && mChannels.add(lists) == 0xFFFFFFFFu) delete lists;
    }
    setPassCount(uint32_t(mPassCapacity));
    // Any job-thread count but one runs the phases as jobs.
    const bool jobs = jobThreadCount() != 1;
    mSetupInJobs = jobs;
    mContactInJobs = jobs;
    mContactEndInJobs = jobs;
}

// Brings each channel to n lists, trimming from the end or appending. Calling it again with the
// same n only fills in lists that could not be made before, which is how takeNodeList uses it.
void sCollision::Collider::setPassCount(uint32_t n) {
    mPassCapacity = int32_t(n);
    for (uint32_t c = 0; c < mChannels.mLength; ++c) {
        auto* lists = static_cast<cNodeListArray*>(mChannels.mpArray[c]);
        if (!lists) continue;
        while (lists->mLength > n) lists->removeAt(lists->mLength - 1);
        while (lists->mLength < n) {
            auto* l = new NodeList;
            if (!l) break;
            l->reserve(mPassiveReserve, mActiveReserve);
            if (lists->add(l) == 0xFFFFFFFFu) {
                delete l;
                break;
            }
        }
    }
}

// Affects only lists that exist now. Lists made later take their sizes from mPassiveReserve and
// mActiveReserve, which are not changed here.
void sCollision::Collider::reserve(uint32_t channelMask, uint32_t passiveCapacity, uint32_t activeCapacity) {
    // Bit c of the mask selects channel c, so 5 means channels 0 and 2. The limit of 32 keeps the
    // shift within the width of the mask.
    for (uint32_t c = 0; c < mChannels.mLength && c < 32; ++c) {
        if (!(channelMask & (1u << c))) continue;
        auto* lists = static_cast<cNodeListArray*>(mChannels.mpArray[c]);
        for (uint32_t i = 0; lists && i < lists->mLength; ++i)
            if (auto* l = static_cast<NodeList*>(lists->mpArray[i])) l->reserve(passiveCapacity, activeCapacity);
    }
}

sCollision::NodeList* sCollision::Collider::takeNodeList(uint32_t channel) {
    NodeList* l = getNodeList(channel, uint32_t(mPassIndex));
    // Lists are made only on the update thread: the channel arrays are shared.
    if (!l && getThreadSlot() == 0) {
        setPassCount(uint32_t(mPassCapacity));
        l = getNodeList(channel, uint32_t(mPassIndex));
    }
    return l;
}

void sCollision::Collider::registerNode(CollNode* node, uint32_t channelMask) {
    if (!node) return;
    const uint32_t slot = getThreadSlot();
    for (uint32_t c = 0; c < mChannels.mLength && c < 32; ++c) {
        if (!(channelMask & (1u << c))) continue;
        NodeList* l = takeNodeList(c);
        if (!l) continue;
        l->appendNode(slot, node);
        node->clearCounter();
    }
}

// Queues a separate packet for each selected channel: a mask of 6 puts one in channel 1 and one in
// channel 2, and the owner is called back for each on its own.
bool sCollision::Collider::requestContact(CollNode* node, uint32_t channelMask, KxObject* owner, ContactFn callback,
                                          uint32_t sendParam, uint32_t contactType) {
    if (!node) return false;
    const uint32_t slot = getThreadSlot();
    bool queued = false;
    for (uint32_t c = 0; c < mChannels.mLength && c < 32; ++c) {
        if (!(channelMask & (1u << c))) continue;
        NodeList* l = takeNodeList(c);
        if (!l) continue;
        RequestPacket* p = l->appendRequest(slot);
        queued = p != nullptr;
        if (!p) continue;
        // All five fields are written, since the packet may be a reused one.
        p->mpRequestNode = node;
        p->mpOwner = owner;
        p->mCallback = callback;
        p->mSendParam = sendParam;
        p->mContactType = contactType;
        node->clearCounter();
    }
    return queued;
}

void sCollision::Collider::beginFrame() {
    // A frame that needed more passes than there were lists gets more from now on.
    if (mPassIndex > mPassCapacity) {
        // mPassIndex still holds the number of passes run since the last beginFrame. With a
        // capacity of 2 and three passes, 3 > 2 raises the capacity to 3, giving pass index 2 a
        // list. The check has to come before the index is reset.
        mPassCapacity = mPassIndex;
        setPassCount(uint32_t(mPassCapacity));
    }
    mPassIndex = 0;
    for (uint32_t c = 0; c < mChannels.mLength; ++c) {
        auto* lists = static_cast<cNodeListArray*>(mChannels.mpArray[c]);
        for (uint32_t i = 0; lists && i < lists->mLength; ++i)
            if (auto* l = static_cast<NodeList*>(lists->mpArray[i])) l->clearRows();
    }
}

// The pass delivers everything inside the update: nothing is left to finish.
void sCollision::Collider::finishContacts() {}

// Works on the lists at mPassIndex only. The order is fixed: contact tests need the groups, and
// the groups need the boxes of nodes already set up. Without a main object everything runs on the
// calling thread.
void sCollision::Collider::runPass() {
    sMain* main = IMain();
    const uint32_t channels = mChannels.mLength;

    // Count.
    for (uint32_t c = 0; c < channels; ++c)
        if (NodeList* l = activeList(c)) l->count();

    // Setup: registered nodes, the groups over them, then the request nodes.
    if (mSetupInJobs && main) {
        PhaseJobs jobs(main);
        for (uint32_t c = 0; c < channels; ++c)
            if (NodeList* l = activeList(c))
                forEachRow(l->getUsedRows(), [&](uint32_t s) {
                    if (l->getRegisteredCount(s)) jobs.add(l, &setupRegisteredJob, s);
                });
        jobs.run();
        // A list no thread used only drops its last groups.
        for (uint32_t c = 0; c < channels; ++c)
            if (NodeList* l = activeList(c)) {
                if (l->getUsedRows()) jobs.add(l, &buildGroupsJob, 0);
                else if (l->getGroupCount()) l->buildGroups();
            }
        // Each run closes a phase. Building groups must not overlap the setup of registered nodes,
        // which is still changing their boxes.
        jobs.run();
        for (uint32_t c = 0; c < channels; ++c)
            if (NodeList* l = activeList(c))
                forEachRow(l->getUsedRows(), [&](uint32_t s) {
                    if (l->getRequestCount(s)) jobs.add(l, &setupRequestsJob, s);
                });
        jobs.run();
    } else {
        // Row by row: the last group building sees every node set up.
        for (uint32_t c = 0; c < channels; ++c)
            if (NodeList* l = activeList(c)) {
                if (!l->getUsedRows() && l->getGroupCount()) l->buildGroups();
                forEachRow(l->getUsedRows(), [l](uint32_t s) {
                    l->setupRegistered(s);
                    l->buildGroups();
                    l->setupRequests(s);
                });
            }
    }

    // Contact, row after row; the requests of a row run as jobs together.
    // Then the contact end: every request of the pass, hit or not.
    forEachRequest(mContactInJobs, true, &contactJob, &NodeList::processRequest);
    // Passes false for needNodes, so requests in a channel without registered nodes, which the
    // contact phase skipped, still get their CONTACT_END.
    forEachRequest(mContactEndInJobs, false, &contactEndJob, &NodeList::endRequest);
    mChannelBit = 0;
    // From here on, registrations and requests go to the lists of the next pass.
    ++mPassIndex;
}

// An inactive list still collects nodes and requests, because takeNodeList does not look at the
// flag; they are just not processed, and beginFrame clears them.
sCollision::NodeList* sCollision::Collider::activeList(uint32_t channel) const {
    NodeList* l = getNodeList(channel, uint32_t(mPassIndex));
    return l && l->mActive ? l : nullptr;
}

// job and fn must do the same work, as the row size decides which is used. mChannelBit is 1 << c
// while channel c is handled, for instance 8 for channel 3; it moves on in the loop header so that
// skipped channels count too.
void sCollision::Collider::forEachRequest(bool inJobs, bool needNodes, void (*job)(void*, uint32_t),
                                          void (NodeList::*fn)(RequestPacket*)) {
    sMain* main = IMain();
    const uint32_t channels = mChannels.mLength;
    mChannelBit = 1;
    for (uint32_t c = 0; c < channels; ++c, mChannelBit <<= 1) {
        NodeList* l = activeList(c);
        if (!l || !l->mTotalRequestNum || (needNodes && !l->mTotalNodeNum)) continue;
        forEachRow(l->getUsedRows(), [&](uint32_t s) {
            const uint32_t n = l->getRequestCount(s);
            // A single request is called directly, as a job would gain nothing. Jobs are run
            // before the next row is queued, so requests of different rows are not batched
            // together.
            if (inJobs && main && n > 1 && n < kMaxJobRequests) {
                for (uint32_t i = 0; i < n; ++i) main->addJob(l, job, jobValue(s, i));
                main->runJobs(sMain::JOB_VALUE);
            } else {
                for (uint32_t i = 0; i < n; ++i) (l->*fn)(l->getRequest(s, i));
            }
        });
    }
}

void sCollision::Collider::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "MultiThread Status", 6);
    // The three switches are read on each runPass, so a change applies from the next pass;
    // createChannels sets them again from the thread count.
    list->addField(this, PT_BOOL, "ObjCollision Setup", &mSetupInJobs);
    list->addField(this, PT_BOOL, "Contact", &mContactInJobs);
    list->addField(this, PT_BOOL, "Contact End", &mContactEndInJobs);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "OneFrameRunCount", 6);
    list->addField(this, PT_S32, "ObjCollisionMoveCount(Now)", &mPassIndex, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_S32, "ObjCollisionMoveCount(Max)", &mPassCapacity, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "ReserveBufferInfo", 6);
    // Read when setPassCount makes a list, so an edit does not resize lists that already exist.
    list->addField(this, PT_U32, "PassiveNodeNum", &mPassiveReserve);
    list->addField(this, PT_U32, "ActiveNodeNum", &mActiveReserve);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUP, "NodeList", 6);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "NodeListArray", &mChannels, PF_NOSAVE), &KxArray::DTI);
    list->addMarker(PT_GROUPEND, "");
}
