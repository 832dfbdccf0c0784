// The bounding-volume hierarchy block of the collision resources: a tree
// over a set of items (the leaves of a mesh part, the parts of a mesh, the
// shapes of an object part, the triangles of a skinned body) indexed by
// their boxes. File blocks ("BVHC") hold four-wide nodes with float or
// 16-bit boxes, or two-way nodes; the run-time build makes a two-way tree
// of linked nodes that pairs items strictly in the order given. The walks
// over every form live with the collision system (sCollisionTraverse.cpp).
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxDataReader;
class KxDataWriter;

class cBVHCollision : public KxObject {
    KX_DECLARE_CLASS(cBVHCollision, KxObject)
public:
    static constexpr uint32_t kMagic = 0x43485642u;   // 'B', 'V', 'H', 'C'
    static constexpr uint32_t kVersion = 0x77B17B24u;
    static constexpr uint32_t kHeaderBytes = 64;
    static constexpr uint32_t kQuadBytes = 112;
    static constexpr uint32_t kQuad16Bytes = 64;
    static constexpr uint32_t kPairBytes = 80;
    // Levels of inner nodes (the root level included) the walks' stacks of
    // 255 frames hold: 3 (L - 1) + 1 frames four-wide, L two-way.
    static constexpr uint32_t kMaxFourWideLevels = 85;
    static constexpr uint32_t kMaxTwoWayLevels = 255;
    // Level starts of the build tree: 33 levels cover 2^32 items, one more
    // entry closes the last.
    static constexpr uint32_t kMaxLevelStarts = 34;
    static constexpr uint32_t kQuadNodeMask = 0x08040201u;   // byte i, bit i: child i is a node
    static constexpr uint32_t kQuadItemMask = 0x80402010u;   // byte i, bit 4 + i: child i is an item

    enum BlockType : uint32_t { TYPE_BUILD = 0, TYPE_QUAD = 1, TYPE_QUAD16 = 2, TYPE_PAIR = 3 };

    struct Header {
        uint32_t magic = 0;
        uint32_t version = 0;
        uint32_t type = 0;
        uint8_t unread0[4] = {};
        aabb root = {};   // the fourth words as read
        uint32_t nodeCount = 0;
        uint32_t itemCount = 0;
        uint8_t unread1[8] = {};
    };

    // Four-wide node with float boxes, rows of lanes (lane i = child i).
    struct alignas(16) QuadNode {
        uint32_t flags;   // byte i: bit i node, bit 4 + i item; both is a node
        uint16_t child[4];
        uint8_t unread[4];
        aabb4 rows;   // min x, min y, min z, max x, max y, max z
    };
    // The same with 16-bit boxes relative to the node's own box.
    struct alignas(16) QuadNode16 {
        uint32_t flags;
        uint16_t child[4];
        uint8_t unread[4];
        uint16_t rows[6][4];   // min x, max x, min y, max y, min z, max z
    };
    // Two-way node with float boxes.
    struct PairNode {
        aabb box[2];   // the fourth words as read
        uint16_t child[2];
        uint8_t flags;   // bit 0/1: child 0/1 is a node; bit 2/3: child 0/1 is an item
        uint8_t unread[11];
    };
    // Two-way node of the run-time build; it carries its own box.
    struct BuildNode {
        BuildNode();
        aabb box;
        // Item numbers are kept whole: a skinned part may have more than
        // 65,536 triangles in one block.
        uint32_t item[2];
        uint8_t flags;   // as PairNode::flags
        BuildNode* child[2];
    };

    // One four-wide node with work words; nothing reads the words.
    class cNodeOuadWork : public KxObject {
        KX_DECLARE_CLASS(cNodeOuadWork, KxObject)
    public:
        cNodeOuadWork();
        // Clears flags and references and puts the box into all four lanes.
        void initNode(const aabb& box);
        QuadNode mNode;
        uint32_t mWork[9];
    };

    cBVHCollision() = default;
    ~cBVHCollision() override;
    cBVHCollision(const cBVHCollision&) = delete;
    cBVHCollision& operator=(const cBVHCollision&) = delete;

    // A block from the reader; false (zero header, no tree) on a wrong magic
    // or version, on a stream that ends inside the block, and on a tree the
    // walks cannot take: a reference at or past the node count, a node
    // reached twice, or more levels than their stacks hold.
    bool load(KxDataReader& reader) { return loadData(reader); }
    bool loadData(KxDataReader& reader);
    bool save(KxDataWriter& writer) const { return saveData(writer); }
    bool saveData(KxDataWriter& writer) const;
    const aabb& getAABB() const { return mHeader.root; }

    void setItems(const void* source, uint32_t count);
    // The caller's boxes stay in use until the next build with other boxes.
    void build(const aabb& root, const aabb* itemBoxes, bool rebuild);
    void release();
    void allocBuildTree();
    void updateBuildTree(bool rebuild);

    uint32_t getType() const { return mHeader.type; }
    uint32_t getNodeCount() const { return mHeader.nodeCount; }
    uint32_t getItemCount() const { return mHeader.itemCount; }
    // A loaded tree reaches items below this number only.
    uint32_t getItemBound() const { return mItemBound; }
    // True when a walk has nodes to start from.
    bool hasTree() const;

    // The four child boxes of a 16-bit node inside its own box, in the
    // float node's row order.
    static void decodeQuad16(const QuadNode16& node, const aabb& box, aabb4* out);

    Header mHeader;
    BuildNode* mpBuildNodes = nullptr;   // entry 0 a copy of the root
    uint32_t mBuildCapacity = 0;
    bool mBuildAllocated = false;
    PairNode* mpPairNodes = nullptr;
    QuadNode* mpQuadNodes = nullptr;
    QuadNode16* mpQuad16Nodes = nullptr;
    const void* mpItemSource = nullptr;
    const aabb* mpItemBoxes = nullptr;
    bool mOwnsItemBoxes = true;
    bool mTreeValid = false;
    uint32_t mLevelStart[kMaxLevelStarts] = {};   // counted from build-node entry 1, leaves first
    uint32_t mLevelCount = 0;

private:
    void releaseBuildTree();
    // Walks the loaded tree from node 0 once; sets mItemBound.
    bool checkTree();
    uint32_t mItemBound = 0;
};
