// The expanding polytope: from the final GJK simplex of an overlapping
// pair, grows a polytope inside the Minkowski difference toward its face
// nearest the origin, whose direction is the contact normal. Every vertex,
// face and list node is cut from one block of the GLOBAL allocator, taken
// by build and released by the destructor.
#pragma once
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxDTI.h"

#include <cstdint>

class KxAllocator;
class KxGeomMinkowskiDiffBase;
struct KxGjkSimplex;

struct EpaVertex {
    vector3 w;    // point of the difference
    vector3 pA;   // support point of A
    vector3 pB;   // support point of B
};

struct EpaFace {
    EpaVertex* c[3];   // edge k joins corner k and corner (k + 1) mod 3
    KxHitInfo record;  // the face's plane: mNormal outward, mSeparation the reference point's depth below it, mPos its foot
    uint8_t removed;
    EpaFace* neighbour[3];
    uint8_t neighbourEdge[3];

    void update(const vector3& referencePoint);
    // Winds the corners so that their cross product points away from a
    // point inside the polytope.
    void orient(const vector3& interior);
};

// Items are cut in order; nothing goes back before the block is released.
struct EpaBlock {
    KxAllocator* allocator = nullptr;
    uint8_t* block = nullptr;
    uint32_t used = 0;
    uint32_t capacity = 0;

    ~EpaBlock() { release(); }
    bool acquire(uint32_t bytes);
    void release();
    void* cut(uint32_t bytes);   // null when it would not fit
};

struct EpaNode {
    void* item;
    EpaNode* prev;
    EpaNode* next;
};

struct EpaList {
    EpaBlock* pool = nullptr;
    EpaNode* head = nullptr;
    EpaNode* tail = nullptr;
    EpaNode* freeNodes = nullptr;
    uint32_t count = 0;

    void clear(EpaBlock* block);
    bool pushFront(void* item);
    bool pushBack(void* item);
    void* popFront();
    bool insertAt(EpaNode* before, void* item);   // before null: at the tail

private:
    EpaNode* takeNode(void* item);
};

class KxCollisionEpa : public KxObject {
    KX_DECLARE_CLASS(KxCollisionEpa, KxObject)
public:
    // Capacities the item sizes of this build need to hold what the
    // original 30720-byte block holds at 48-byte vertices, 96-byte faces
    // and 16-byte nodes.
    static constexpr uint32_t kMaxSteps = 32;
    static constexpr uint32_t kDefaultStack = 33;
    static uint32_t defaultBlockBytes();

    KxCollisionEpa();
    // Tests shrink the capacities; the stack holds at most kDefaultStack.
    KxCollisionEpa(uint32_t blockBytes, uint32_t stackEntries);
    ~KxCollisionEpa() override;

    // The starting polytope; the result is the pair's hit flag.
    bool build(const KxGeomMinkowskiDiffBase* difference, const KxGjkSimplex& simplex);
    // false when no face could be taken.
    bool expand(vector3* outNormal, vector3 outTriA[3], vector3 outTriB[3]);

    // The last face taken by expand: its plane's depth below the origin and
    // the weights of the corners at the origin's foot on it.
    float getDepth() const { return lastDistance; }
    void getFootWeights(float outWeights[3]) const;
    uint32_t getIterationCount() const { return iterationCount; }
    uint32_t getFaceCount() const { return faceList.count; }

    vector3 referencePoint;
    const KxGeomMinkowskiDiffBase* difference = nullptr;
    EpaList vertexList;
    EpaList faceList;
    EpaList freeFaceList;
    EpaList newFaceList;   // faces of one step before the merge
    uint32_t iterationCount = 0;
    EpaBlock block;

private:
    struct StackEntry {
        EpaFace* face;
        uint32_t edge;
    };

    EpaFace* allocFace();
    EpaVertex* newVertex();
    bool addSupportVertex(const vector3& dir, EpaVertex* vertex);
    bool pushFaces(EpaFace* const* faces, const int* order, int n);
    // false when the stack or the block ran out.
    bool floodSilhouette(EpaFace* face, uint32_t edge, EpaVertex* p, EpaList& newFaces);
    bool addHorizonFace(EpaFace* g, uint32_t k, EpaVertex* p, EpaList& newFaces);
    bool finishInitial(EpaFace* const* faces, int n);
    void placeFaces(EpaFace* const* faces, int n);

    vector3 interiorPoint = kZeroVector;   // inside every polytope of this query
    float magnitude = 0.0f;                // of the starting polytope about the reference point
    float lastDistance = 0.0f;
    vector3 lastFoot = kZeroVector;
    EpaVertex* lastCorners[3] = {};
    uint32_t mBlockBytes;
    uint32_t mStackEntries;
    StackEntry silhouetteStack[kDefaultStack];
};

void linkFaceEdge(EpaFace* f, uint32_t k, EpaFace* g, uint32_t j);
void connectNewFace(EpaFace* h, EpaNode* first);
void linkInitialFaces(EpaFace* const* faces, int n);
void sortFacesByDistance(EpaFace* const* faces, int n, int* order);
void buildTetrahedron(EpaFace* const* f, EpaVertex* p0, EpaVertex* p1, EpaVertex* p2, EpaVertex* p3);
void buildBipyramid(EpaFace* const* f, EpaVertex* p0, EpaVertex* p1, EpaVertex* p2, EpaVertex* apex1,
                    EpaVertex* apex2);
void buildOctahedron(EpaFace* const* f, EpaVertex* a, EpaVertex* a2, EpaVertex* b, EpaVertex* b2, EpaVertex* c,
                     EpaVertex* c2);
bool isOriginInTetrahedron(const vector3& a, const vector3& b, const vector3& c, const vector3& d);
