/*
 * Builds graphs of linked nodes, searches them with A* one expansion at a time, and builds
 * quadtrees stored as one array of nodes. startSearch sets up one record and one state per node
 * index and opens the start; each step then takes the open record with the smallest key and either
 * ends the search or reaches its neighbours. The open list holds pointers into the record array,
 * so freeSearch drops both together. As a task, the search runs through stepJob. Memory goes back
 * to the allocator of the class that asked for it.
 */
#include "engine/world/ai/cAIGraph.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(cAIGraph, cAITask)
KX_IMPLEMENT_CLASS_FLAGS(cAIGraph::Node, KxObject, "cAIGraph::Node", 0)
KX_IMPLEMENT_CLASS_FLAGS(cAIGraph::Area, cAIGraph::Node, "cAIGraph::Area", 0)
KX_IMPLEMENT_CLASS(cAIAStar, cAIGraph)
KX_IMPLEMENT_CLASS(cAITreeBase, cAITask)
KX_IMPLEMENT_CLASS_FLAGS(cAITreeBase::Node, KxObject, "cAITreeBase::Node", 0)
KX_IMPLEMENT_CLASS(cAIQuadTree, cAITreeBase)

namespace {

// Returns raw memory and runs no constructors, so callers fill it or use placement new. Zero
// elements or more than 0x7FFFFFFF bytes give null: with 2-byte elements, 0x3FFFFFFF of them pass
// and 0x40000000 do not.
template <class T>
T* allocArray(const KxDTI& owner, uint64_t n) {
    KxAllocator* a = owner.getAllocator();
    if (!a || !n || n * sizeof(T) > 0x7FFFFFFF) return nullptr;
    return static_cast<T*>(a->alloc(size_t(n * sizeof(T)), 16));
}

void freeArray(const KxDTI& owner, void* p) {
    if (!p) return;
    if (KxAllocator* a = owner.getAllocator()) a->free(p);
}

} // namespace

// ---- graph ----

cAIGraph::Node::~Node() {
    if (!mOwnsLinks) return;
    for (Link* l = mpFirstLink; l;) {
        Link* next = l->mpNext;
        l->mpDestination = nullptr;
        l->mpNext = nullptr;
        freeArray(cAIGraph::DTI, l);
        l = next;
    }
    mpFirstLink = nullptr;
}

void cAIGraph::Node::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U16, "mID", &mID, PF_READONLY);
    list->addField(this, PT_U8, "mNumberOfLink", &mNumberOfLink, PF_READONLY);
}

cAIGraph::Area::~Area() {
    if (mOwnsBlock) freeArray(cAIGraph::DTI, mpBlock);
    mpBlock = nullptr;
}

cAIGraph::~cAIGraph() {
    mNodes.mAutoDelete = mOwnsNodes != 0;
    mAreas.mAutoDelete = mOwnsAreas != 0;
    mNodes.setLength(0);
    mAreas.setLength(0);
}

cAIGraph::Node* cAIGraph::addNode(uint16_t id, void* userData) {
    auto* n = new Node;
    if (!n) return nullptr;
    n->mpOwner = this;
    n->mpUserData = userData;
    n->mID = id;
    n->mOwnsLinks = 1;
    mNodes.add(n);
    mOwnsNodes = 1;
    return n;
}

cAIGraph::Link* cAIGraph::addLink(Node* from, Node* to, float cost, uint32_t data) {
    if (!from || !to) return nullptr;
    Link* l = allocArray<Link>(cAIGraph::DTI, 1);
    if (!l) return nullptr;
    new (l) Link{to, cost, nullptr, data, 1};
    // Appending at the tail keeps links in the order they were added, and that order gives the
    // index the link filter receives.
    Link** tail = &from->mpFirstLink;
    while (*tail) tail = &(*tail)->mpNext;
    *tail = l;
    ++from->mNumberOfLink;
    return l;
}

// ---- open list ----

bool AIOpenList::insert(Record* r) {
    if (mCount == mCapacity) {
        const uint32_t cap = mCapacity ? mCapacity * 2 : 16;
        auto* grown = allocArray<Record*>(cAIAStar::DTI, cap);
        if (!grown) return false;
        if (mCount) std::memcpy(grown, mpArray, sizeof(Record*) * mCount);
        freeArray(cAIAStar::DTI, mpArray);
        mpArray = grown;
        mCapacity = cap;
    }
    // The first entry whose key is not greater than the new one.
    uint32_t lo = 0, hi = mCount;
    // Binary search over descending keys. With keys 50, 30, 30, 10 and a new 30, lo ends at 1, so
    // the new record goes in front of its equals and the older ones are taken first.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (mpArray[mid]->mKey > r->mKey) lo = mid + 1;
        else hi = mid;
    }
    std::memmove(mpArray + lo + 1, mpArray + lo, sizeof(Record*) * (mCount - lo));
    mpArray[lo] = r;
    ++mCount;
    return true;
}

void AIOpenList::removeAt(uint32_t i) {
    if (i >= mCount) return;
    std::memmove(mpArray + i, mpArray + i + 1, sizeof(Record*) * (mCount - i - 1));
    --mCount;
}

void AIOpenList::clear() {
    freeArray(cAIAStar::DTI, mpArray);
    mpArray = nullptr;
    mCapacity = mCount = 0;
}

// ---- A* ----

uint32_t cAIAStar::keyOf(float g, float h) {
    // For example, g 1.25 and h 2.5 give the key 375. Sums less than a hundredth apart can share a
    // key, and their order of insertion then decides.
    const float k = (g + h) * 100.0f;
    // Negative, huge or NaN costs are clamped (NaN: the largest).
    if (std::isnan(k) || k >= 4294967295.0f) return 0xFFFFFFFFu;
    if (k <= 0.0f) return 0;
    return uint32_t(k);
}

cAIAStar::~cAIAStar() {
    freeArray(DTI, mpPath);
    mpPath = nullptr;
    freeSearch();
}

void cAIAStar::createPropertyList(KxPropertyList* list) {
    cAITask::createPropertyList(list);
    list->addField(this, PT_F32, "mSecurityCost", &mSecurityCost);
}

void cAIAStar::createJobPrims(cAITaskJobPrimList* list) {
    auto* p = new cAITaskJobPrim;
    if (!p) return;
    p->mpObject = this;
    p->mpFunction = +[](cAIObject* o) { static_cast<cAIAStar*>(o)->stepJob(); };
    list->append(p);
}

void cAIAStar::freeSearch() {
    mOpen.clear();
    freeArray(DTI, mpRecords);
    freeArray(DTI, mpStates);
    mpRecords = nullptr;
    mpStates = nullptr;
    mSearchSize = 0;
}

float cAIAStar::heuristic(Node* to) const {
    return mpHeuristic ? mpHeuristic(mpHeuristicObject, mpGoal ? mpGoal->mpUserData : nullptr, to->mpUserData)
                       : 0.0f;
}

namespace {
// The base lets nodes of several graphs share one set of search arrays: base 100 with ID 5 gives
// index 105, so nodeCount must be at least 106.
uint32_t indexOf(const cAIGraph::Node* n) { return uint32_t(n->mpOwner ? n->mpOwner->mIndexBase : 0) + n->mID; }
} // namespace

bool cAIAStar::startSearch(uint32_t nodeCount, Node* start, Node* goal) {
    freeSearch();
    mpGoal = goal;
    // Clearing this lets a task that has already ended run again. The path of an earlier search
    // stays readable until a new one is found.
    mFinished = 0;
    if (!start || !nodeCount) return false;
    mpRecords = allocArray<AIOpenList::Record>(DTI, nodeCount);
    mpStates = allocArray<uint16_t>(DTI, nodeCount);
    if (!mpRecords || !mpStates) {
        freeSearch();
        return false;
    }
    mSearchSize = nodeCount;
    // Zeroed records give the start a null parent and null link data, which is where the path walk
    // in step ends. In the states, 0 is not reached, 1 is open and 2 is closed.
    std::memset(static_cast<void*>(mpRecords), 0, sizeof(AIOpenList::Record) * nodeCount);
    std::memset(mpStates, 0, sizeof(uint16_t) * nodeCount);
    const uint32_t i = indexOf(start);
    if (i >= nodeCount) {
        freeSearch();
        return false;
    }
    AIOpenList::Record& r = mpRecords[i];
    r.mpNode = start;
    r.mG = 0.0f;
    r.mH = heuristic(start);
    r.mKey = keyOf(r.mG, r.mH);
    mpStates[i] = 1;
    return mOpen.insert(&r);
}

uint32_t cAIAStar::step() {
    if (mOpen.mCount == 0) {
        freeSearch();
        return mResult = RESULT_NONE;
    }
    mCurrentEntry = uint16_t(mOpen.mCount - 1);
    AIOpenList::Record* c = mOpen.mpArray[mOpen.mCount - 1];
    // The goal is tested when its record is taken, not when it is first reached, so a cheaper
    // route found in between can still replace its parent and cost. The test also comes before the
    // mSecurityCost limit, which therefore never rejects the goal.
    if (c->mpNode == mpGoal) {
        freeArray(DTI, mpPath);
        mpPath = nullptr;
        mPathLength = 0;
        uint32_t n = 0;
        for (const AIOpenList::Record* r = c; r; r = r->mpParent) ++n;
        mpPath = allocArray<PathEntry>(DTI, n);
        if (mpPath) {
            mPathLength = n;
            uint32_t k = 0;
            // The path is stored backwards: entry 0 is the goal and the last entry is the start.
            // Entries point at the links' own mData, so the links must outlive the path.
            for (const AIOpenList::Record* r = c; r; r = r->mpParent) mpPath[k++] = {r->mpNode, r->mpLinkData};
        }
        mPathCost = c->mG;
        freeSearch();
        return mResult = RESULT_FOUND;
    }
    if (c->mH > mSecurityCost) {
        freeSearch();
        return mResult = RESULT_TOO_FAR;
    }
    mOpen.removeAt(mOpen.mCount - 1);
    const uint32_t ci = indexOf(c->mpNode);
    if (ci < mSearchSize) mpStates[ci] = 2;
    uint32_t linkIndex = 0;
    // linkIndex also advances over skipped links, so the filter gets the link's place in the whole
    // list.
    for (Link* l = c->mpNode->mpFirstLink; l; l = l->mpNext, ++linkIndex) {
        Node* d = l->mpDestination;
        if (!d) continue;
        const uint32_t di = indexOf(d);
        // Destinations outside the search arrays are skipped.
        if (di >= mSearchSize || (mpStates[di] & 2) || !l->mEnabled) continue;
        if (mpNodeFilter && !mpNodeFilter(mpNodeFilterObject, d->mpUserData, c->mpNode->mpUserData)) continue;
        if (mpLinkFilter && !mpLinkFilter(mpLinkFilterObject, c->mpNode->mpUserData, linkIndex)) continue;
        const float h = heuristic(d);
        float g = l->mCost + c->mG;
        // The callback receives the whole cost from the start, not just this link's share, and may
        // replace it.
        if (mpCost) mpCost(mpCostObject, d->mpUserData, &g);
        AIOpenList::Record& r = mpRecords[di];
        if (mpStates[di] & 1) {
            if (r.mG + r.mH > g + h) {
                r.mpParent = c;
                r.mpLinkData = &l->mData;
                r.mG = g;
                r.mH = h;
                r.mKey = keyOf(g, h);
            }
            continue;
        }
        r.mpNode = d;
        r.mpParent = c;
        r.mpLinkData = &l->mData;
        r.mG = g;
        r.mH = h;
        r.mKey = keyOf(g, h);
        mpStates[di] = 1;
        mOpen.insert(&r);
    }
    return mResult = RESULT_CONTINUE;
}

// A too-far result does not finish the task at once. It has freed the search, so the next step
// finds an empty open list, returns RESULT_NONE and finishes then.
void cAIAStar::stepJob() {
    const uint32_t r = step();
    if (r == RESULT_FOUND || r == RESULT_NONE) markFinished();
}

// ---- quadtree ----

bool cAITreeBase::Node::allocate(uint32_t n) {
    clear();
    if (!n) return true;
    mpEntries = allocArray<Entry>(cAITreeBase::DTI, n);
    if (!mpEntries) return false;
    for (uint32_t i = 0; i < n; ++i) mpEntries[i] = {0, nullptr};
    mCount = n;
    return true;
}

// The pointers are references only: what they point to is not deleted.
void cAITreeBase::Node::clear() {
    for (uint32_t i = 0; i < mCount; ++i) mpEntries[i].mpPointer = nullptr;
    freeArray(cAITreeBase::DTI, mpEntries);
    mpEntries = nullptr;
    mCount = 0;
}

void cAITreeBase::freeNodes() {
    if (mpNodes) {
        // The nodes were made by placement new in one block, so each destructor is called by hand
        // before the block is freed.
        for (uint32_t i = 0; i < mNodeCount; ++i) mpNodes[i].~Node();
        freeArray(cAITreeBase::DTI, mpNodes);
    }
    mpNodes = nullptr;
    mNodeCount = 0;
}

cAITreeBase::~cAITreeBase() { freeNodes(); }

cAIQuadTree::~cAIQuadTree() {
    freeArray(cAIQuadTree::DTI, mpBlock);
    mpBlock = nullptr;
}

// Sums 1 + 4 + 16 and so on: 3 levels give 21 nodes. The cap of 16 levels keeps the sum inside 32
// bits.
uint32_t cAIQuadTree::nodeCountOf(uint32_t levels) {
    uint32_t n = 0, level = 1;
    for (uint32_t i = 0; i < levels && i < 16; ++i, level *= 4) n += level;
    return n;
}

bool cAIQuadTree::build(const aabb& box, uint32_t levels, uint8_t flag) {
    freeNodes();
    mLevels = 0;
    mCellsPerSide = 0;
    if (levels > kMaxLevels) return false;
    const uint32_t n = nodeCountOf(levels);
    if (n) {
        mpNodes = allocArray<Node>(cAITreeBase::DTI, n);
        if (!mpNodes) return false;
        for (uint32_t i = 0; i < n; ++i) new (&mpNodes[i]) Node;
    }
    mNodeCount = n;
    mLevels = uint8_t(levels);
    // The deepest level has 2^(levels - 1) cells a side: 3 levels give 4, and the limit of 8 gives
    // 128. Zero levels is a valid build without nodes.
    mCellsPerSide = levels ? uint8_t(1u << (levels - 1)) : 0;
    mOrigin = {box.minpos.x, box.minpos.y, box.minpos.z, 0.0f};
    mSize = {box.maxpos.x - box.minpos.x, box.maxpos.y - box.minpos.y, box.maxpos.z - box.minpos.z, 0.0f};
    mFlag = flag;
    return true;
}

aabb cAIQuadTree::getBounds() const {
    aabb b;
    b.minpos = mOrigin;
    b.maxpos = {mOrigin.x + mSize.x, mOrigin.y + mSize.y, mOrigin.z + mSize.z, 0.0f};
    return b;
}
