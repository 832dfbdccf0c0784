/*
 * Reads a way-point file into a tree of node graphs and a quadtree over them, writes both back,
 * and presents the graph as reflected properties. load copies the stream into one buffer that a
 * WayReader walks through readGraph, readNode and readLink; counts are checked against the bytes
 * left before arrays are sized. The quadtree is read last, because its entries become pointers
 * into the node arrays. writeGraph follows the same field order and recomputes the totals. The
 * resize methods own the arrays and free the old content first, so pointers into them do not
 * survive a resize.
 */
#include "engine/world/rAIWayPointGraph.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

using Link = rAIWayPointGraph::Link;

KX_IMPLEMENT_CLASS_FLAGS(rAIWayPointGraph::Link, KxObject, "rAIWayPointGraph::Link", 0)

namespace {

Link* asLink(void* o) { return static_cast<Link*>(o); }
uint32_t propGetAttribute(void* o, uint32_t i) {
    const Link* l = asLink(o);
    // An index past the count reads 0, and propSetAttribute drops such a write, so an index kept
    // across a resize cannot reach outside the array.
    return i < l->mNumberOfAttribute ? l->mpAttribute[i] : 0;
}
void propSetAttribute(void* o, uint32_t v, uint32_t i) {
    Link* l = asLink(o);
    if (i < l->mNumberOfAttribute) l->mpAttribute[i] = v;
}
uint32_t propCountAttributes(void* o) { return asLink(o)->mNumberOfAttribute; }
// The result is dropped because the accessor has no way to report it; after a failure the count is
// 0, so later element writes do nothing.
void propResizeAttributes(void* o, uint32_t n) { asLink(o)->resizeAttributes(n); }

} // namespace

Link::~Link() {
    // The words are raw memory from the class allocator, so they go back through free and not
    // through delete[].
    if (mpAttribute)
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpAttribute);
    mpAttribute = nullptr;
}

bool Link::resizeAttributes(uint32_t count) {
    KxAllocator* a = DTI.getAllocator();
    // The old words go before the new count is judged, so a refused count still empties the link:
    // 300 exceeds 0xFF and gives false with no words, while 0 gives true.
    if (mpAttribute && a) a->free(mpAttribute);
    mpAttribute = nullptr;
    mNumberOfAttribute = 0;
    // The count is a byte.
    if (!count || count > 0xFF || !a) return count == 0;
    mpAttribute = static_cast<uint32_t*>(a->alloc(sizeof(uint32_t) * count, 16));
    if (!mpAttribute) return false;
    std::memset(mpAttribute, 0, sizeof(uint32_t) * count);
    // Set last, once zeroed words exist, so that the accessors never index a null array.
    mNumberOfAttribute = uint8_t(count);
    return true;
}

void Link::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U16, "mIndex", &mIndex, 0);
    list->addField(this, PT_U16, "mSubIndex", &mSubIndex, 0);
    list->addField(this, PT_U32, "mAttribute", &mAttribute, 0);
    list->addAccessor(this, PT_U32, "mpAttribute", &propGetAttribute, &propSetAttribute, PF_ARRAY,
                      &propCountAttributes, &propResizeAttributes);
    // Shown but neither edited nor saved: the count must agree with the array, and the accessor
    // above changes both together.
    list->addField(this, PT_U8, "mNumberOfAttribute", &mNumberOfAttribute, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_F32, "mSize", &mSize, 0);
    list->addField(this, PT_F32, "mHeight", &mHeight, 0);
}

// Being noexcept, it may return null; new Link[n] then yields null without running a constructor,
// which is what resizeLinks tests for.
void* Link::operator new[](size_t n) noexcept { return kxAllocInstance(DTI, n); }
void Link::operator delete[](void* p) noexcept { kxFreeInstance(DTI, p); }

// ---- nodes and graphs ----

#include "engine/collision/KxGeomShapes.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "engine/world/ai/cAIGraph.h"

#include <new>

using WayNode = rAIWayPointGraph::Node;
using NodeGraph = rAIWayPointGraph::NodeGraph;

KX_IMPLEMENT_CLASS(rAIWayPointGraph, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rAIWayPointGraph::Node, KxObject, "rAIWayPointGraph::Node", 0)
KX_IMPLEMENT_CLASS_FLAGS(rAIWayPointGraph::NodeGraph, KxObject, "rAIWayPointGraph::NodeGraph", 0)

namespace {

WayNode* asNode(void* o) { return static_cast<WayNode*>(o); }
uint32_t nodeAttrGet(void* o, uint32_t i) {
    WayNode* n = asNode(o);
    return i < n->mNumberOfAttribute ? n->mpAttribute[i] : 0;
}
void nodeAttrSet(void* o, uint32_t v, uint32_t i) {
    WayNode* n = asNode(o);
    if (i < n->mNumberOfAttribute) n->mpAttribute[i] = v;
}
uint32_t nodeAttrCount(void* o) { return asNode(o)->mNumberOfAttribute; }
void nodeAttrResize(void* o, uint32_t n) { asNode(o)->resizeAttributes(n); }
KxObject* nodeLinkGet(void* o, uint32_t i) {
    WayNode* n = asNode(o);
    // Points into the node's own array, so the result is valid until the next resizeLinks.
    return i < n->mNumberOfLink ? &n->mpLink[i] : nullptr;
}
uint32_t nodeLinkCount(void* o) { return asNode(o)->mNumberOfLink; }
void nodeLinkResize(void* o, uint32_t n) { asNode(o)->resizeLinks(n); }
// The cast does not adjust the pointer, so it relies on the KxObject part lying at the start of
// the geometry.
KxObject* nodeGeomGet(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asNode(o)->mpGeometry); }

NodeGraph* asGraph(void* o) { return static_cast<NodeGraph*>(o); }
KxObject* graphNodeGet(void* o, uint32_t i) { return asGraph(o)->getNode(i); }
uint32_t graphNodeCount(void* o) { return asGraph(o)->mNumberOfNode; }
void graphNodeResize(void* o, uint32_t n) { asGraph(o)->resizeNodes(n); }
// Null is possible for an index inside the count as well, since a slot may hold no graph.
KxObject* graphLowGet(void* o, uint32_t i) { return asGraph(o)->getLowNode(i); }
uint32_t graphLowCount(void* o) { return asGraph(o)->mNumberOfLowNode; }
void graphLowResize(void* o, uint32_t n) { asGraph(o)->resizeLowNodes(n); }

// The smallest records, so that a count can be checked against the bytes left.
constexpr uint32_t kMinNode = 4 + 12 + 4 + 4 + 4 + 1;
// Index 2, size 4, height 4, sub-index 2 and attribute count 1 make 13 bytes before any attribute
// word. With 100 bytes left, a count of 8 links claims 104 and is refused before an array is
// allocated.
constexpr uint32_t kMinLink = 2 + 4 + 4 + 2 + 1;

// A little-endian cursor over the file's bytes; past the end it reads
// zeros and remembers that it ran short.
class WayReader {
public:
    WayReader(const uint8_t* p, size_t n) : mp(p), mSize(n) {}
    // The position can lie past the end, where a plain subtraction would wrap to a huge size.
    size_t left() const { return mAt < mSize ? mSize - mAt : 0; }
    // The count is 64 bits wide so that the product cannot wrap: 0x40000000 elements of 4 bytes
    // would come to 0 in 32 bits and pass.
    bool fits(uint64_t count, uint32_t each) const { return count * each <= left(); }
    void bytes(void* out, size_t n) {
        // Copies what is there and zero-fills the rest: u32 with only the bytes 01 02 left gives
        // 0x00000201.
        const size_t have = left() < n ? left() : n;
        if (have) std::memcpy(out, mp + mAt, have);
        if (have < n) std::memset(static_cast<uint8_t*>(out) + have, 0, n - have);
        // Advances by the full request even past the end, so that left() stays 0 from then on.
        mAt += n;
    }
    uint8_t u8() {
        uint8_t v;
        bytes(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint8_t b[2];
        bytes(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        // The casts keep the shift by 24 unsigned; a byte of 0x80 promoted to int would reach the
        // sign bit.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    float f32() {
        const uint32_t v = u32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }

private:
    const uint8_t* mp;
    size_t mSize;
    size_t mAt = 0;
};

bool readLink(WayReader& r, Link& l) {
    l.mIndex = r.u16();
    l.mSize = r.f32();
    l.mHeight = r.f32();
    l.mSubIndex = r.u16();
    const uint8_t c = r.u8();
    if (!r.fits(c, 4)) return false;
    // The words read here go to mpAttribute; the single mAttribute is what writeGraph falls back
    // to when a link has no words.
    l.mAttribute = 0;
    if (!l.resizeAttributes(c)) return false;
    for (uint32_t i = 0; i < c; ++i) l.mpAttribute[i] = r.u32();
    return true;
}

bool readNode(WayReader& r, WayNode& n) {
    n.mID = r.u32();
    n.mPos.x = r.f32();
    n.mPos.y = r.f32();
    n.mPos.z = r.f32();
    // The file holds three coordinates, so w is filled in here.
    n.mPos.w = 0.0f;
    n.mCost = r.f32();
    const uint32_t a = r.u32();
    // The size check comes first, so that a damaged count is refused before resizeAttributes
    // allocates for it.
    if (!r.fits(a, 4) || !n.resizeAttributes(a)) return false;
    for (uint32_t i = 0; i < a; ++i) n.mpAttribute[i] = r.u32();
    const uint32_t k = r.u32();
    if (!r.fits(k, kMinLink) || !n.resizeLinks(k)) return false;
    for (uint32_t i = 0; i < k; ++i)
        if (!readLink(r, n.mpLink[i])) return false;
    n.mType = r.u8();
    // The type decides how many floats follow: 4 for a sphere, 20 for a box, none for other
    // values. A wrong length here would shift everything read after this node.
    if (n.mType == 1) {
        auto* g = new KxGeomSphere;
        if (!g) return false;
        // Braces evaluate their elements from left to right, so the three reads happen in file
        // order; function arguments would give no such promise.
        g->mSphere.pos = {r.f32(), r.f32(), r.f32()};
        g->mSphere.r = r.f32();
        n.setGeometry(g);
    } else if (n.mType == 2) {
        auto* g = new KxGeomOBB;
        if (!g) return false;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) g->mOBB.coord.m[row][c] = r.f32();
        g->mOBB.extent = {r.f32(), r.f32(), r.f32(), 0.0f};
        // writeGraph puts a zero float here, and skipping it keeps the cursor on the next node.
        r.f32();   // pad
        n.setGeometry(g);
    }
    return true;
}

bool readGraph(WayReader& r, NodeGraph& g, uint32_t depth) {
    // The root is depth 0, so depth 16 is still accepted and 17 fails. Without the bound the file
    // would decide how deep the recursion goes.
    if (depth > rAIWayPointGraph::kMaxNesting) return false;
    const uint32_t n = r.u32();
    if (!r.fits(n, kMinNode) || !g.resizeNodes(n)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!readNode(r, g.mpNode[i])) return false;
    g.mLinkTotal = r.u32();
    g.mAttributeTotal = r.u32();
    g.mLinkAttributeTotal = r.u32();
    const uint32_t slots = r.u32();
    // A slot takes at least its presence byte, hence the element size of 1. The call also clears
    // mPresentLowNodes, so that field has to be read after it.
    if (!r.fits(slots, 1) || !g.resizeLowNodes(slots)) return false;
    for (uint32_t i = 0; i < slots; ++i) {
        // An absent graph leaves its slot null instead of closing the gap, because quadtree keys
        // address graphs by slot number.
        if (r.u8() != 1) continue;
        auto* sub = new NodeGraph;
        if (!sub) return false;
        // Stored before it is read, so that a failure further down frees it together with its
        // parent.
        g.mpLowNode[i] = sub;
        if (!readGraph(r, *sub, depth + 1)) return false;
    }
    g.mPresentLowNodes = r.u32();
    g.mLowNodeTotal = r.u32();
    g.mLowLinkTotal = r.u32();
    g.mLowAttributeTotal = r.u32();
    g.mLowLinkAttributeTotal = r.u32();
    return true;
}

} // namespace

void* WayNode::operator new[](size_t n) noexcept { return kxAllocInstance(DTI, n); }
void WayNode::operator delete[](void* p) noexcept { kxFreeInstance(DTI, p); }

WayNode::~Node() {
    // A count of 0 is the release path of the resize methods; freeing the links also frees their
    // words.
    resizeAttributes(0);
    resizeLinks(0);
    setGeometry(nullptr);
}

bool WayNode::resizeAttributes(uint32_t count) {
    KxAllocator* a = DTI.getAllocator();
    if (mpAttribute && a) a->free(mpAttribute);
    mpAttribute = nullptr;
    mNumberOfAttribute = 0;
    if (!count) return true;
    // The cap of 0x1000000 words is 64 MiB, which also keeps the byte size well inside 32 bits.
    if (!a || count > 0x1000000) return false;
    mpAttribute = static_cast<uint32_t*>(a->alloc(sizeof(uint32_t) * count, 16));
    if (!mpAttribute) return false;
    std::memset(mpAttribute, 0, sizeof(uint32_t) * count);
    mNumberOfAttribute = count;
    return true;
}

bool WayNode::resizeLinks(uint32_t count) {
    delete[] mpLink;
    mpLink = nullptr;
    mNumberOfLink = 0;
    if (!count) return true;
    if (count > 0x1000000) return false;
    mpLink = new Link[count];
    if (!mpLink) return false;
    mNumberOfLink = count;
    return true;
}

void WayNode::setGeometry(KxGeometry* geometry) {
    // Setting the geometry the node already holds must not delete it.
    if (mpGeometry != geometry) delete mpGeometry;
    mpGeometry = geometry;
}

void WayNode::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mID", &mID);
    list->addField(this, PT_VECTOR3, "mPos", &mPos);
    list->addField(this, PT_F32, "mCost", &mCost);
    list->addField(this, PT_U32, "mNumberOfAttribute", &mNumberOfAttribute, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mNumberOfLink", &mNumberOfLink, PF_READONLY | PF_NOSAVE);
    list->addAccessor(this, PT_U32, "mpAttribute", &nodeAttrGet, &nodeAttrSet, PF_ARRAY, &nodeAttrCount,
                      &nodeAttrResize);
    // There is no setter: links live inside the node's array, so they are reached in place and
    // their number changes through nodeLinkResize.
    list->addAccessor(this, PT_CLASS, "mpLink", &nodeLinkGet, nullptr, PF_ARRAY, &nodeLinkCount, &nodeLinkResize);
    list->addField(this, PT_U8, "mType", &mType);
    list->addAccessor(this, PT_CLASSREF, "mpGeometry", &nodeGeomGet, nullptr, PF_READONLY | PF_NOSAVE);
}

NodeGraph::~NodeGraph() {
    resizeNodes(0);
    resizeLowNodes(0);
}

bool NodeGraph::resizeNodes(uint32_t count) {
    // Destroys the nodes with their links and shapes. Quadtree entries are plain pointers into
    // this array, so a tree built over these nodes must be replaced along with them.
    delete[] mpNode;
    mpNode = nullptr;
    mNumberOfNode = 0;
    if (!count) return true;
    if (count > 0x1000000) return false;
    mpNode = new WayNode[count];
    if (!mpNode) return false;
    mNumberOfNode = count;
    return true;
}

bool NodeGraph::resizeLowNodes(uint32_t count) {
    KxAllocator* a = DTI.getAllocator();
    // Each graph deletes its own low graphs in turn; a null slot costs nothing.
    for (uint32_t i = 0; i < mNumberOfLowNode; ++i) delete mpLowNode[i];
    if (mpLowNode && a) a->free(mpLowNode);
    mpLowNode = nullptr;
    mNumberOfLowNode = 0;
    mPresentLowNodes = 0;
    if (!count) return true;
    if (!a || count > 0x1000000) return false;
    mpLowNode = static_cast<NodeGraph**>(a->alloc(sizeof(NodeGraph*) * count, 16));
    if (!mpLowNode) return false;
    // Null marks an absent graph, and both the loop above and writeGraph depend on that for slots
    // not yet filled.
    std::memset(static_cast<void*>(mpLowNode), 0, sizeof(NodeGraph*) * count);
    mNumberOfLowNode = count;
    return true;
}

void NodeGraph::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_U32, "mNumberOfNode", &mNumberOfNode, PF_READONLY | PF_NOSAVE);
    list->addAccessor(this, PT_CLASS, "Node", &graphNodeGet, nullptr, PF_ARRAY, &graphNodeCount, &graphNodeResize);
    list->addField(this, PT_U32, "mNumberOfLowNode", &mNumberOfLowNode, PF_READONLY | PF_NOSAVE);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "LowNode", &graphLowGet, nullptr, PF_ARRAY,
                                                  &graphLowCount, &graphLowResize),
                                &NodeGraph::DTI);
}

// ---- the resource ----

rAIWayPointGraph::rAIWayPointGraph() { mAttr = 22; }

rAIWayPointGraph::~rAIWayPointGraph() {
    delete mpQuadTree;
    delete mpRootNode;
    mpQuadTree = nullptr;
    mpRootNode = nullptr;
}

namespace {
KxObject* rootGet(void* o, uint32_t) { return static_cast<rAIWayPointGraph*>(o)->getRoot(); }
} // namespace

void rAIWayPointGraph::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addAccessor(this, PT_CLASSREF, "mpRootNode", &rootGet, nullptr, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_STRING, "mName", &mName);
}

bool rAIWayPointGraph::load(KxStream* stream) {
    if (!stream) return false;
    const uint32_t size = stream->getSize();
    KxAllocator* a = DTI.getAllocator();
    if (!a || size < 8) return false;
    auto* bytes = static_cast<uint8_t*>(a->alloc(size, 16));
    if (!bytes) return false;
    uint32_t got;
    {
        KxDataReader in(stream, 4096);
        got = in.read(bytes, size);
    }
    // Bounded by got and not by size, so a short read never exposes the unfilled tail of the
    // buffer.
    WayReader r(bytes, got);
    mMagic = r.u32();
    mVersion = r.u32();
    bool ok = mMagic == kMagic && mVersion == kVersion;
    // A failed load leaves the previous graph.
    auto* root = ok ? new NodeGraph : nullptr;
    auto* tree = ok ? new cAIQuadTree : nullptr;
    // A bad header or failed allocation leaves a null here and ends the load before readGraph uses
    // it.
    ok = root && tree && readGraph(r, *root, 0);
    if (ok) {
        const uint32_t levels = r.u8();
        aabb box;
        box.maxpos = {r.f32(), r.f32(), r.f32(), 0.0f};
        box.minpos = {r.f32(), r.f32(), r.f32(), 0.0f};
        tree->mCreated = 0;
        // build lays out the tree nodes from the box and the level count; the file then holds one
        // entry list per tree node in getNode order, the order save uses too.
        ok = tree->build(box, levels, 0);
        for (uint32_t i = 0; ok && i < tree->getNodeCount(); ++i) {
            const uint32_t n = r.u32();
            cAITreeBase::Node* tn = tree->getNode(i);
            if (!r.fits(n, 8) || !tn->allocate(n)) {
                ok = false;
                break;
            }
            uint32_t stored = 0;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t index = r.u32();
                const uint32_t key = r.u32();
                const uint32_t low = key & 0xFFFF;
                WayNode* node = nullptr;
                // The low half of the key tells the root's own nodes from those of its low graphs.
                // With mPresentLowNodes at 3, key 0x00000003 names a root node, while 0x00020001
                // picks slot 2 and takes index inside that graph.
                if (low == root->mPresentLowNodes) node = root->getNode(index);
                else if (NodeGraph* sub = root->getLowNode(key >> 16)) node = sub->getNode(index);
                // An entry naming no node is not stored: save never meets a null.
                if (!node) continue;
                tn->mpEntries[stored++] = {low, node};
            }
            // Skipped entries leave no gaps, so the count shrinks to match: 5 read with 1
            // unresolved leaves 4.
            tn->mCount = stored;
        }
    }
    a->free(bytes);
    if (!ok) {
        delete root;
        delete tree;
        return false;
    }
    // The old graph and tree go together, since the old tree's entries point into the old graph.
    delete mpRootNode;
    delete mpQuadTree;
    mpRootNode = root;
    mpQuadTree = tree;
    return true;
}

namespace {

// The words writeGraph emits for a link, which is at least one even when the link holds none.
uint32_t linkWords(const Link& l) { return l.mNumberOfAttribute ? l.mNumberOfAttribute : 1; }

void writeGraph(KxDataWriter& w, NodeGraph& g, uint32_t depth) {
    w.writeU32(g.mNumberOfNode);
    uint32_t links = 0, attrs = 0, linkAttrs = 0;
    for (uint32_t i = 0; i < g.mNumberOfNode; ++i) {
        const WayNode& n = g.mpNode[i];
        w.writeU32(n.mID);
        w.writeF32(n.mPos.x);
        w.writeF32(n.mPos.y);
        w.writeF32(n.mPos.z);
        w.writeF32(n.mCost);
        w.writeU32(n.mNumberOfAttribute);
        for (uint32_t k = 0; k < n.mNumberOfAttribute; ++k) w.writeU32(n.mpAttribute[k]);
        w.writeU32(n.mNumberOfLink);
        for (uint32_t k = 0; k < n.mNumberOfLink; ++k) {
            const Link& l = n.mpLink[k];
            w.writeU16(l.mIndex);
            w.writeF32(l.mSize);
            w.writeF32(l.mHeight);
            w.writeU16(l.mSubIndex);
            if (l.mNumberOfAttribute) {
                w.writeU8(l.mNumberOfAttribute);
                for (uint32_t j = 0; j < l.mNumberOfAttribute; ++j) w.writeU32(l.mpAttribute[j]);
            } else {
                // The fallback word is written with a count of 1, so readLink returns it as
                // mpAttribute[0].
                w.writeU8(1);
                w.writeU32(l.mAttribute);
            }
            linkAttrs += linkWords(l);
        }
        w.writeU8(n.mType);
        // The shape's real class must agree with mType, because readNode goes by mType alone when
        // it counts the floats to take.
        if (auto* s = kxCast<KxGeomSphere>(reinterpret_cast<KxObject*>(n.mpGeometry)); s && n.mType == 1) {
            w.writeF32(s->mSphere.pos.x);
            w.writeF32(s->mSphere.pos.y);
            w.writeF32(s->mSphere.pos.z);
            w.writeF32(s->mSphere.r);
        } else if (auto* b = kxCast<KxGeomOBB>(reinterpret_cast<KxObject*>(n.mpGeometry)); b && n.mType == 2) {
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 4; ++c) w.writeF32(b->mOBB.coord.m[row][c]);
            w.writeF32(b->mOBB.extent.x);
            w.writeF32(b->mOBB.extent.y);
            w.writeF32(b->mOBB.extent.z);
            w.writeF32(0.0f);
        } else if (n.mType == 1 || n.mType == 2) {
            // A shape the node lost: zeros keep the record's length.
            for (int k = 0; k < (n.mType == 1 ? 4 : 20); ++k) w.writeF32(0.0f);
        }
        links += n.mNumberOfLink;
        attrs += n.mNumberOfAttribute;
    }
    // Kept on the graph as well as written, because the parent's loop reads them from here after
    // the recursive call.
    g.mLinkTotal = links;
    g.mAttributeTotal = attrs;
    g.mLinkAttributeTotal = linkAttrs;
    w.writeU32(links);
    w.writeU32(attrs);
    w.writeU32(linkAttrs);
    w.writeU32(g.mNumberOfLowNode);
    uint32_t present = 0, nodes = 0, subLinks = 0, subAttrs = 0, subLinkAttrs = 0;
    for (uint32_t i = 0; i < g.mNumberOfLowNode; ++i) {
        // A graph at depth 16 writes its slots as empty, since readGraph refuses depth 17.
        NodeGraph* sub = depth < rAIWayPointGraph::kMaxNesting ? g.mpLowNode[i] : nullptr;
        w.writeU8(sub ? 1 : 0);
        if (!sub) continue;
        writeGraph(w, *sub, depth + 1);
        ++present;
        // These sums cover the direct low graphs; what lies deeper is counted in the mLow fields
        // of each of those.
        nodes += sub->mNumberOfNode;
        subLinks += sub->mLinkTotal;
        subAttrs += sub->mAttributeTotal;
        subLinkAttrs += sub->mLinkAttributeTotal;
    }
    g.mPresentLowNodes = present;
    g.mLowNodeTotal = nodes;
    g.mLowLinkTotal = subLinks;
    g.mLowAttributeTotal = subAttrs;
    g.mLowLinkAttributeTotal = subLinkAttrs;
    w.writeU32(present);
    w.writeU32(nodes);
    w.writeU32(subLinks);
    w.writeU32(subAttrs);
    w.writeU32(subLinkAttrs);
}

} // namespace

bool rAIWayPointGraph::save(KxStream* stream) {
    if (!stream || !mpRootNode || !mpQuadTree) return false;
    KxDataWriter w(stream, 4096);
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    writeGraph(w, *mpRootNode, 0);
    w.writeU8(mpQuadTree->mLevels);
    const aabb box = mpQuadTree->getBounds();
    w.writeF32(box.maxpos.x);
    w.writeF32(box.maxpos.y);
    w.writeF32(box.maxpos.z);
    w.writeF32(box.minpos.x);
    w.writeF32(box.minpos.y);
    w.writeF32(box.minpos.z);
    for (uint32_t i = 0; i < mpQuadTree->getNodeCount(); ++i) {
        const cAITreeBase::Node* tn = mpQuadTree->getNode(i);
        w.writeU32(tn->mCount);
        for (uint32_t k = 0; k < tn->mCount; ++k) {
            const auto* n = static_cast<const WayNode*>(tn->mpEntries[k].mpPointer);
            w.writeU32(n ? n->mID : 0);
            w.writeU32(tn->mpEntries[k].mKey);
        }
    }
    // The writer buffers, so a failure may not show before this flush; the result is asked for
    // after it.
    w.flushBuffer();
    return !w.hasWriteFailed();
}
