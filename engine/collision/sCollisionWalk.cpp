// The static-world walk: the broad-phase trees of bodies and moved parts,
// the parts' blocks down to their leaves, the height fields, the skinned
// bodies and the geometry units, and the candidate walk over a list that
// queryGeometry filled. Each leaf turns what it reached into calls of the
// query's callback row; results are ORed.
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uDynamicSbc.h"
#include "engine/collision/uScrollCollision.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;

namespace {

using Query = sCollision::ScrColQuery;
using Hit = sCollision::SbcInfo;

// Turns a pointer to an sCollision method into the callback type that the block walks call through
// a KxObject. This holds only while the owner passed beside it is an sCollision, which is why the
// calls here pass this.
template <class F>
auto memberLeaf(F f) {
    return static_cast<nCollision::LeafCallback>(f);
}
template <class F>
auto treeLeaf(F f) {
    return static_cast<cDynamicBVHCollision::LeafCallback>(f);
}

// Zeroes w, so that whatever getAABB left there does not travel on with the box.
aabb boxOf(const KxGeometry& g) {
    aabb b;
    g.getAABB(b);
    b.minpos.w = b.maxpos.w = 0.0f;
    return b;
}

// With no filter object or no function, everything passes. The filter learns what it judges only
// from h, so the caller must have stored the polygon, triangle or geometry number there first.
bool passesTriangleFilter(const sCollision::ScrColParam* p, Hit* h) {
    if (!p || !p->mpFilterObject || !p->mFilterFunc) return true;
    return (p->mpFilterObject->*p->mFilterFunc)(h, p->mFilterArg);
}

bool hasTriangleFilter(const sCollision::ScrColParam* p) { return p && p->mpFilterObject && p->mFilterFunc; }

// Leaves number their polygons from the start of the part. With firstPolygon = 100, polygon 7 is
// stored as mPolyNo 7 while mpPolygon points at element 107. mpPartInfo must be set beforehand.
void selectPolygon(Hit* h, const rCollision* r, uint32_t polygon) {
    h->mPolyNo = int32_t(polygon);
    h->mpPolygon = &r->mpPolygons[h->mpPartInfo->firstPolygon + polygon];
}

} // namespace

int32_t sCollision::traverseStaticWorld(KxGeometry* shape, ScrColQuery* q) {
    if (!shape || !q || !q->mpParam) return 0;
    const ScrColParam& p = *q->mpParam;
    // Done before any walk, because the callbacks receive the state and not the query. The state
    // behind mpInfo must therefore begin as a ScrColInfoBasicBase.
    if (auto* st = static_cast<ScrColInfoBasicBase*>(q->mpInfo)) st->mpParam = q->mpParam;
    const uint32_t slot = getThreadSlot();
    // Declared at function scope because shape may be redirected to it below and is used until the
    // end.
    KxGeomAABB segmentBox;
    if (shape->mType == GEOM_LINESEGMENT && shape->isKindOf(&KxGeomLineSegment::DTI)) {
        const linesegment& s = static_cast<KxGeomLineSegment*>(shape)->mLineSegment;
        // Squared lengths save the root. A segment shorter than the threshold is walked as its
        // bounding box, since so short a direction gives the segment tests little to work with.
        if (lengthSq(sub(s.p1, s.p0)) < mThresholdRayLengthSq) {
            segmentBox.mAABB = boxOf(*shape);
            shape = &segmentBox;
        }
    }
    // Taken after the possible swap, so bounds and shape agree. The later stages and visitQuad's
    // box rejection read mBounds.
    q->mBounds.mAABB = boxOf(*shape);
    q->mpShape = shape;
    q->mThreadSlot = slot;
    int32_t result = 0;
    // Bit 4 opens the polygon bodies as a whole and bit 2 the tree of resting bodies. A value of 6
    // walks that tree and the part trees; a value of 5 walks the part trees only.
    if (p.mContentBits & 4) {
        if ((p.mContentBits & 2) && mpSbcArray)
            result |= mpSbcArray->tree(cSbcArrayBP::STOP_SBC)
                          .traverse(shape, this, treeLeaf(&sCollision::leafBroadPhaseBody), q, false, int32_t(slot));
        result |= traversePartTrees(shape, q, slot);
    }
    // Geometry units and skinned bodies get the bounding box in place of the shape. The block
    // walks under a skinned body take only boxes and segments, so a sphere or capsule would find
    // nothing there.
    if (p.mFlgGeometryUnit && (p.mContentBits & 8)) result |= traverseGeometryUnits(&q->mBounds, q, slot);
    if (p.mFlgDynamicSbc) result |= traverseDynamicSbcs(&q->mBounds, q, slot);
    // Height fields depend on no content bit here, only on each entry being usable.
    result |= traverseHeightFields(shape, q, slot);
    return result;
}

// ---- bodies and parts ----

int32_t sCollision::leafBroadPhaseBody(KxGeometry* shape, void* body, void* query) {
    auto* q = static_cast<ScrColQuery*>(query);
    auto* b = static_cast<Sbc*>(body);
    if (!passesBodyFilter(b, *q->mpParam, true)) return 0;
    // Must come before the parts are walked: the leaf receives just a part number and looks up the
    // body here.
    q->mpSbc = b;
    return b->getResource()->traverseParts(shape, this, memberLeaf(&sCollision::leafBodyPart), q, q->mThreadSlot);
}

int32_t sCollision::leafBodyPart(void* query, uint32_t part, const nCollision::VisitMark* mark) {
    return visitBodyPart(static_cast<ScrColQuery*>(query), part, mark, false);
}

int32_t sCollision::visitBodyPart(ScrColQuery* q, uint32_t part, const nCollision::VisitMark* mark, bool firstHit) {
    Sbc* b = q->mpSbc;
    rCollision* r = b ? b->getResource() : nullptr;
    Sbc::Parts* ps = b ? b->getPart(part) : nullptr;
    // A part number outside the resource, a part the body lacks and an inactive part all count as
    // no hit.
    if (!r || !ps || part >= r->getPartsNum() || !ps->isActive()) return 0;
    // Parts with a matrix are reached through the part trees.
    if (ps->mMatrixInfo.mFlgMoveEnable || ps == q->mpParam->mpIgnorePart) return 0;
    // In a grid a part can be listed in several cells. The visit mark lets it through once per
    // walk, and since sharing a cell does not mean touching, its box is tested as well.
    if (r->mHeader.splitParts == rCollision::kSplitGrid) {
        if (r->mpPartsElements && part < r->mPartsElementNum && mark && !r->mpPartsElements[part].visit(*mark)) return 0;
        if (!q->mpShape->isHit(r->mpParts[part].box)) return 0;
    }
    SbcInfo h;
    h.setPart(int32_t(b->mSbcArrayIndex), part, int32_t(getSecondBufferSelector(q->mThreadSlot)),
              int32_t(getFirstBufferSelector(q->mThreadSlot)));
    // The record lives on this stack frame, so the query may point at it only until this method
    // returns. It is filled before enterWorld, which reads it.
    q->mpHit = &h;
    if (q->row().enterWorld) q->row().enterWorld(this, q->mpShape, &h, q->mpInfo);
    // A part without a matrix lies in world space already, so the shape is used as it is.
    // visitMovedPart stores a private copy here instead.
    q->mpPartShape = q->mpShape;
    const auto leaf = memberLeaf(&sCollision::leafQuadMailbox);
    const int32_t result = firstHit ? r->traversePart(part, q->mpShape, this, leaf, q, q->mThreadSlot)
                                    : r->traversePartAllHits(part, q->mpShape, this, leaf, q, q->mThreadSlot);
    q->mpHit = nullptr;
    return result;
}

int32_t sCollision::traversePartTrees(KxGeometry* shape, ScrColQuery* q, uint32_t slot) {
    // Checked again, though traverseStaticWorld has done so, so that the method can also be called
    // by itself.
    if (!(q->mpParam->mContentBits & 4) || !mpSbcArray) return 0;
    // The trees are walked with the bounding box, and that box, not the original shape, is what
    // leafTreePart gets.
    KxGeomAABB box(boxOf(*shape));
    q->mThreadSlot = slot;
    const auto leaf = treeLeaf(&sCollision::leafTreePart);
    int32_t result = mpSbcArray->tree(cSbcArrayBP::STOP_PARTS).traverse(&box, this, leaf, q, false, int32_t(slot));
    result |= mpSbcArray->tree(cSbcArrayBP::MOVE_PARTS).traverse(&box, this, leaf, q, false, int32_t(slot));
    return result;
}

int32_t sCollision::leafTreePart(KxGeometry* shape, void* part, void* query) {
    auto* q = static_cast<ScrColQuery*>(query);
    auto* p = static_cast<Sbc::Parts*>(part);
    Sbc* b = p ? p->mpOwnerSbc : nullptr;
    const ScrColParam& prm = *q->mpParam;
    if (!passesBodyFilter(b, prm, false)) return 0;
    // A part with mFlgMatResetSet needs content bit 2, any other part bit 1. With content bits 5,
    // the first kind is refused and the second tested.
    const uint32_t want = p->mMatrixInfo.mFlgMatResetSet ? 2u : 1u;
    if (!(prm.mContentBits & want) || p == prm.mpIgnorePart) return 0;
    return testPartByQueryType(shape, b, p->mPartsIndex, q, uint32_t(q->mRow));
}

int32_t sCollision::testPartByQueryType(KxGeometry* query, Sbc* body, uint32_t part, ScrColQuery* q, uint32_t) {
    if (!query) return 0;
    // The five shapes share one path; another type is left untested and reported as no hit.
    // leafTreePart arrives here with the box made by traversePartTrees.
    switch (query->mType) {
    case GEOM_LINESEGMENT:
    case GEOM_SPHERE:
    case GEOM_CAPSULE:
    case GEOM_AABB:
    case GEOM_OBB: return visitMovedPart(query, body, part, q, q->mThreadSlot);
    default: return 0;
    }
}

int32_t sCollision::visitMovedPart(KxGeometry* shape, Sbc* body, uint32_t part, ScrColQuery* q, uint32_t slot) {
    Sbc::Parts* ps = body ? body->getPart(part) : nullptr;
    rCollision* r = body ? body->getResource() : nullptr;
    if (!ps || !r || part >= r->getPartsNum() || !ps->isActive() || body == q->mpParam->mpIgnoreSbc) return 0;
    SbcInfo h;
    // The leaves read the body, the record and the slot from the query, so all of them must be in
    // place before the part is walked.
    q->mpSbc = body;
    q->mpHit = &h;
    q->mpShape = shape;
    q->mThreadSlot = slot;
    h.setPart(int32_t(body->mSbcArrayIndex), part, int32_t(getSecondBufferSelector(slot)),
              int32_t(getFirstBufferSelector(slot)));
    // enterLocal is handed this copy so that it can bring it into the part's space without
    // disturbing the caller's shape, which the next parts need unchanged. The zero offset makes it
    // a plain copy.
    KxGeometry* copy = getTranslatedScratchGeometry(*shape, 5, kZeroVector);
    if (!copy) return 0;
    if (q->row().enterLocal) q->row().enterLocal(this, copy, &h, q->mpInfo);
    q->mpPartShape = copy;
    // The part's block is walked with the copy, while q->mpShape keeps the shape as it came in.
    const int32_t result =
        r->traversePartAllHits(part, copy, this, memberLeaf(&sCollision::leafQuadMailbox), q, slot);
    q->mpHit = nullptr;
    return result;
}

int32_t sCollision::leafQuadMailbox(void* query, uint32_t quad, const nCollision::VisitMark* mark) {
    return visitQuad(static_cast<ScrColQuery*>(query), quad, mark, true);
}

int32_t sCollision::visitQuad(ScrColQuery* q, uint32_t quad, const nCollision::VisitMark* mark, bool useMailbox) {
    SbcInfo* h = q->mpHit;
    // The leaf gets only a quad number; the part it belongs to comes from the record that
    // visitBodyPart, visitMovedPart or traverseCandidates put into the query.
    rCollision* r = h ? h->getPolyResource() : nullptr;
    if (!r || !h->mpPartInfo) return 0;
    const rCollision::Leaf* leaf = r->getLeaf(uint32_t(h->mPartNo), quad);
    if (!leaf) return 0;
    const rCollision::PartsInfo& part = *h->mpPartInfo;
    // Vertex base, quad number and attribute go into the record before any filtering, since both
    // the filters and the tests read them from there.
    h->mpVertex = r->mpVertices + part.firstVertex;
    h->mQuadNo = int32_t(quad);
    const rCollision::Material* mat = r->getLeafMaterial(*leaf);
    h->mpAttribute = mat ? &mat->mAttribute : nullptr;
    const ScrColParam* p = q->mpParam;
    const uint32_t kind = r->mHeader.splitTriangle;
    if (kind <= 2) {
        if (!isFilterMatch(p->mAttributeMask, h->mpAttribute)) return 0;
    } else if (kind == rCollision::kSplitGrid) {
        cGridCollision::Element* e = part.mpElements && quad < part.elementNum ? &part.mpElements[quad] : nullptr;
        // A quad that spans several grid cells is reached once per cell, and the mark stops the
        // repeats. It is set only after the attribute check, so a quad refused by its attribute is
        // simply refused again in the next cell.
        if (useMailbox && mark && e && e->isVisited(*mark)) return 0;
        if (!isFilterMatch(p->mAttributeMask, h->mpAttribute)) return 0;
        if (useMailbox && mark && e) {
            e->visit(*mark);
            // Only for parts that do not move: mBounds is in world space and the element box in
            // the resource's space, and the two can be compared only when no matrix lies between
            // them.
            if (!h->mFlgMove && QueryTests::isBoxDisjoint(e->getBox(), q->mBounds.mAABB)) return 0;
        }
    }
    const QueryRow& row = q->row();
    void* st = q->mpInfo;
    // kNoPolygon in the second place marks a leaf with a single triangle.
    if (leaf->polygon[1] == rCollision::kNoPolygon) {
        selectPolygon(h, r, leaf->polygon[0]);
        return row.testTriangle ? row.testTriangle(this, h, st) : 0;
    }
    // Bit k says that triangle k is accepted, and 3 means both. If the filter refuses the first
    // and takes the second, accepted is 2 and the selection below picks polygon[1].
    uint32_t accepted = 3;
    if (hasTriangleFilter(p)) {
        accepted = 0;
        for (uint32_t k = 0; k < 2; ++k) {
            selectPolygon(h, r, leaf->polygon[k]);
            if (passesTriangleFilter(p, h)) accepted |= 1u << k;
        }
        if (!accepted) return 0;
        if (accepted != 3) {
            // Selected again because the filter loop left the record on the second polygon.
            selectPolygon(h, r, leaf->polygon[accepted == 1 ? 0 : 1]);
            return row.testTriangle ? row.testTriangle(this, h, st) : 0;
        }
    }
    // The quad test takes both triangles in one call and finds the first one selected. It is
    // reached only when both were accepted, as it has no way to be told to leave one out.
    if (row.testQuad) {
        selectPolygon(h, r, leaf->polygon[0]);
        return row.testQuad(this, h, st);
    }
    int32_t result = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        selectPolygon(h, r, leaf->polygon[k]);
        if (row.testTriangle) result |= row.testTriangle(this, h, st);
    }
    return result;
}

// ---- height fields ----

int32_t sCollision::traverseHeightFields(KxGeometry* shape, ScrColQuery* q, uint32_t slot) {
    if (!mpHeightField) return 0;
    SbcInfo h;
    // One record serves all the fields, with its field number renewed in each round. The cell
    // callback gets no field number, so it must be stored before the field is walked.
    q->mpHit = &h;
    int32_t result = 0;
    for (uint32_t i = 0; i < mpHeightField->getNum(); ++i) {
        cSbcHeightFieldEntry* e = mpHeightField->get(i);
        if (!e || !e->isUsable()) continue;
        h.mHeightFieldNo = int32_t(i);
        result |= e->getResource()->traverse(shape, this,
                                             static_cast<cGridCollision::ItemCallback>(&sCollision::leafHeightCell), q,
                                             int32_t(slot));
    }
    q->mpHit = nullptr;
    return result;
}

int32_t sCollision::leafHeightCell(uint32_t x, uint32_t z, uint32_t, void* query, const nCollision::VisitMark*) {
    // The field's walk meets each group once.
    return visitHeightFieldTriangle(x, z, static_cast<ScrColQuery*>(query), false);
}

int32_t sCollision::visitHeightFieldTriangle(uint32_t x, uint32_t z, ScrColQuery* q, bool) {
    SbcInfo* h = q->mpHit;
    if (!h) return 0;
    const int32_t field = h->mHeightFieldNo;
    cSbcHeightFieldEntry* e = field >= 0 ? getHeightField(uint32_t(field)) : nullptr;
    rCollisionHeightField* r = e ? e->getResource() : nullptr;
    if (!r) return 0;
    // The triangle number is -1 until one is chosen below, so enterWorld sees a cell without a
    // triangle.
    h->setHeightField(field, -1, int32_t(x), int32_t(z));
    const QueryRow& row = q->row();
    void* st = q->mpInfo;
    // Runs for each cell visited and passes no shape, so a callback used with height fields has to
    // accept null there.
    if (row.enterWorld) row.enterWorld(this, nullptr, h, st);
    // A negative index means the cell belongs to no group, and it is left as no hit.
    const int32_t g = r->getGroupIndex(int32_t(x), int32_t(z));
    const rCollisionHeightField::Group* grp = g >= 0 ? r->getGroup(uint32_t(g)) : nullptr;
    if (!grp) return 0;
    const ScrColParam* p = q->mpParam;
    // The range check comes first, so an unknown material number refuses the triangle instead of
    // reading beyond the table.
    auto attrPasses = [&](uint16_t m) {
        return m < r->mMaterialNum && isFilterMatch(p->mAttributeMask, &r->mpMaterials[m].mAttribute);
    };
    auto triangleTest = [&](int32_t k) {
        h->mHfTriNo = k;
        return row.testTriangle ? row.testTriangle(this, h, st) : 0;
    };
    // Both triangles of such a group share material0, so one attribute check settles the cell.
    if (grp->singleCell) {
        if (!attrPasses(grp->material0)) return 0;
        // The whole-cell test is used only if the filter takes both triangles, since it cannot
        // skip one. If just triangle 0 passes, a0 is true and a1 false, and triangleTest(0) alone
        // runs.
        if (row.testHeightCell) {
            if (!hasTriangleFilter(p)) return row.testHeightCell(this, q, st);
            h->mHfTriNo = 0;
            const bool a0 = passesTriangleFilter(p, h);
            h->mHfTriNo = 1;
            const bool a1 = passesTriangleFilter(p, h);
            if (a0 && a1) return row.testHeightCell(this, q, st);
            int32_t result = 0;
            if (a0) result |= triangleTest(0);
            if (a1) result |= triangleTest(1);
            return result;
        }
        int32_t result = 0;
        for (int32_t k = 0; k < 2; ++k) {
            h->mHfTriNo = k;
            if (passesTriangleFilter(p, h)) result |= triangleTest(k);
        }
        return result;
    }
    // Here each triangle has its own enable flag and material. The triangle number is stored
    // before each check because the filter reads it from the record.
    int32_t result = 0;
    h->mHfTriNo = 0;
    if (grp->enabled0 && attrPasses(grp->material0) && passesTriangleFilter(p, h)) result = triangleTest(0);
    h->mHfTriNo = 1;
    if (grp->enabled1 && attrPasses(grp->material1) && passesTriangleFilter(p, h)) result |= triangleTest(1);
    return result;
}

// ---- skinned bodies ----

int32_t sCollision::traverseDynamicSbcs(KxGeometry* shape, ScrColQuery* q, uint32_t slot) {
    if (!mpSkinMesh || !mpSkinMesh->isEnabled()) return 0;
    q->mpShape = shape;
    // Clears what an earlier stage of the same query left, so that a callback cannot take an old
    // hit for one on this unit.
    q->mpUnit = nullptr;
    q->mpHit = nullptr;
    q->mThreadSlot = slot;
    return mpSkinMesh->getTree()->traverse(shape, this, treeLeaf(&sCollision::leafDynamicSbc), q, false,
                                           int32_t(slot));
}

int32_t sCollision::leafDynamicSbc(KxGeometry* shape, void* unit, void* query) {
    return visitDynamicSbc(shape, static_cast<uDynamicSbc*>(unit), static_cast<ScrColQuery*>(query));
}

int32_t sCollision::visitDynamicSbc(KxGeometry* shape, uDynamicSbc* unit, ScrColQuery* q) {
    if (!unit || !unit->isReady()) return 0;
    // The owner is compared as a number with the handle to ignore, so the handle is not followed
    // as a pointer.
    if (reinterpret_cast<uintptr_t>(unit->getOwner()) == q->mpParam->mIgnoreHandle) return 0;
    q->mpShape = shape;
    q->mpUnit = unit;
    q->mpHit = nullptr;
    int32_t result = 0;
    const uDynamicSbc::PartRecord* parts = unit->getPartRecords();
    for (uint32_t j = 0; parts && j < unit->getPartRecordNum(); ++j) {
        const uDynamicSbc::PartRecord& pr = parts[j];
        // The id is checked against the table size before it is used as an index into the active
        // flags.
        if (pr.mPartId >= uDynamicSbc::kPartFlags || !unit->mFlgPartsActive[pr.mPartId]) continue;
        // This is the position in the record array, not mPartId, because visitDynamicTriangle
        // indexes the records with it. Together with the chunk number it tells that leaf which
        // triangle a bare polygon number means.
        q->mWalkPart = int32_t(j);
        for (uint32_t k = 0; k < pr.mChunkNum; ++k) {
            q->mWalkSub = int32_t(k);
            // Each chunk has a block of its own. A null block gives 0 and the loop moves on to the
            // next chunk.
            result |= traverseSplitSpace(pr.mChunk[k].mpBVH, shape, this, memberLeaf(&sCollision::leafDynamicTriangle),
                                         q, q->mThreadSlot);
        }
    }
    return result;
}

int32_t sCollision::leafDynamicTriangle(void* query, uint32_t polygon, const nCollision::VisitMark*) {
    return visitDynamicTriangle(static_cast<ScrColQuery*>(query), polygon);
}

int32_t sCollision::visitDynamicTriangle(ScrColQuery* q, uint32_t polygon) {
    SbcInfo h;
    h.setDynamic(q->mpUnit, q->mWalkPart, uint16_t(q->mWalkSub), int32_t(polygon));
    // The previous record is put back at the end, because h goes out of scope with this call.
    SbcInfo* saved = q->mpHit;
    q->mpHit = &h;
    const QueryRow& row = q->row();
    // Runs for each triangle reached, before its attribute and filter checks, so a callback may
    // see triangles that are then refused.
    if (row.enterWorld) row.enterWorld(this, q->mpShape, &h, q->mpInfo);
    int32_t result = 0;
    const rDynamicSbc* d = q->mpUnit->getStaticData();
    const uDynamicSbc::PartRecord& pr = q->mpUnit->getPartRecords()[q->mWalkPart];
    const uDynamicSbc::Chunk& c = pr.mChunk[q->mWalkSub];
    const rDynamicSbc::Part* part = d && c.mPartIndex < d->mPartNum ? &d->mpParts[c.mPartIndex] : nullptr;
    // The chunk's block counts triangles from the chunk's start. With mFirst = 64, polygon 5 is
    // entry 69 of the part's triangle list.
    const uint32_t local = c.mFirst + polygon;
    // Each index is checked before it is followed: the place in the part, the triangle it names
    // and then that triangle's attribute. If one is out of range the triangle gives no hit.
    if (part && local < part->count && part->mpTriangles[local] < d->mTriListNum) {
        const uint16_t a = d->mpTriangles[part->mpTriangles[local]].attribute;
        if (a < d->mAttributeNum && isFilterMatch(q->mpParam->mAttributeMask, &d->mpAttributes[a].mAttribute) &&
            passesTriangleFilter(q->mpParam, &h) && row.testTriangle)
            result = row.testTriangle(this, &h, q->mpInfo);
    }
    q->mpHit = saved;
    return result;
}

// ---- geometry units ----

int32_t sCollision::traverseGeometryUnits(KxGeometry* shape, ScrColQuery* q, uint32_t slot) {
    if (!mpSbcObject || !mpSbcObject->mFlgActive) return 0;
    const auto leaf = treeLeaf(&sCollision::leafGeometryUnit);
    // Resting and moving units live in separate trees, and both are searched with the same leaf.
    int32_t result = mpSbcObject->mStopTree.traverse(shape, this, leaf, q, false, int32_t(slot));
    result |= mpSbcObject->mMoveTree.traverse(shape, this, leaf, q, false, int32_t(slot));
    return result;
}

int32_t sCollision::leafGeometryUnit(KxGeometry* shape, void* unit, void* query) {
    return visitGeometryUnit(shape, static_cast<uScrollCollisionGeometry*>(unit), static_cast<ScrColQuery*>(query));
}

int32_t sCollision::visitGeometryUnit(KxGeometry* shape, uScrollCollisionGeometry* unit, ScrColQuery* q) {
    if (!unit || !unit->isMovable()) return 0;
    // The owner is tested for null first; otherwise a unit without an owner would equal an ignore
    // handle of 0 and be skipped whenever nothing is to be ignored.
    if (unit->mpOwner && reinterpret_cast<uintptr_t>(unit->mpOwner) == q->mpParam->mIgnoreHandle) return 0;
    const QueryRow& row = q->row();
    if (!row.testGeometryUnit) return 0;
    // A hit counts as 1 here, while the candidate walk ORs in 0x20 for the same test, so callers
    // can rely only on the result being non-zero.
    return row.testGeometryUnit(this, boxOf(*shape), q, unit, q->mpInfo) ? 1 : 0;
}

bool sCollision::testGeometryUnit(const aabb& box, ScrColQuery* q, uScrollCollisionGeometry* unit, void* extra,
                                  GeometryStep step) {
    const ScrColParam* p = q->mpParam;
    // The cheap refusals come first: the ignored unit, the type and group masks, then the unit's
    // whole box. The record and the callbacks are set up only for a unit that passes them.
    if (!unit || unit == p->mpIgnoreUnit || !unit->isFilterMatch(p->mTypeMask, p->mGroupMask)) return false;
    if (QueryTests::isBoxDisjoint(*unit->getBoundingAABB(), box)) return false;
    SbcInfo h;
    h.setGeometryUnit(unit, int32_t(getSecondBufferSelector(q->mThreadSlot)), int32_t(getFirstBufferSelector(q->mThreadSlot)));
    // A private copy, because enterLocal may move it into the unit's space. The geometry boxes
    // below are compared with this copy and not with the caller's box.
    KxGeomAABB b(box);
    const QueryRow& row = q->row();
    if (h.mFlgMove) {
        if (row.enterLocal) row.enterLocal(this, &b, &h, q->mpInfo);
    } else if (row.enterWorld) {
        row.enterWorld(this, &b, &h, q->mpInfo);
    }
    bool result = false;
    for (uint32_t i = 0; i < unit->getGeometryNum(); ++i) {
        if (!unit->isGeometryActive(i)) continue;
        const auto* attr = unit->getGeometryAttributes(i);
        KxGeometry* g = unit->getGeometry(i);
        const aabb* gb = unit->getGeometryAABB(i);
        if (!attr || !g || !gb || !isFilterMatch(p->mAttributeMask, &attr->mAttribute)) continue;
        // Must precede the filter, which learns from the record which geometry is meant.
        h.setGeometryNo(int32_t(i));
        // A refused geometry ends the unit with what it found so far, so a
        // hit already taken keeps its unit.
        if (!passesTriangleFilter(p, &h)) return result;
        // A hit does not end the loop: the step runs for each remaining geometry whose box is
        // touched, so it can keep the best result in its own state.
        if (!QueryTests::isBoxDisjoint(b.mAABB, *gb) && step(this, q, &h, g, extra, unit, int32_t(i))) result = true;
    }
    return result;
}

// ---- candidate lists ----

int32_t sCollision::traverseCandidates(KxGeometry* shape, ScrColQuery* q) {
    const uint32_t slot = getThreadSlot();
    PoolBuffer* list = getCandidateList(slot);
    // Without a list, or with its flag set, the list cannot stand in for the world and the full
    // walk is done instead.
    if (!list || list->mFlag) return traverseStaticWorld(shape, q);
    const ScrColParam* p = q->mpParam;
    if (auto* st = static_cast<ScrColInfoBasicBase*>(q->mpInfo)) st->mpParam = p;
    const aabb box = boxOf(*shape);
    KxGeomAABB walkBox(box);
    // The shape callbacks see is the bounding box, as the records were collected beforehand and
    // only need narrowing down.
    q->mpShape = &walkBox;
    q->mBounds.mAABB = box;
    q->mThreadSlot = slot;
    const auto* records = static_cast<const SbcCompact*>(list->mpBlock);
    const QueryRow& row = q->row();
    // Remembers which space was entered last, to avoid repeating enterWorld. Two fixed quads, a
    // moved one and another fixed one call enterWorld, nothing, enterLocal and enterWorld. Moved
    // quads enter anew each time because each may have a different matrix.
    enum { NONE, WORLD, LOCAL } entered = NONE;
    const uScrollCollisionGeometry* lastUnit = nullptr;
    int32_t result = 0;
    for (uint32_t i = 0; records && i < list->mCount; ++i) {
        SbcInfo h;
        SbcInfoBase::expand(records[i], &h);
        q->mpHit = &h;
        // Which pointer or number the expanded record holds decides its kind. A record with none
        // of the three is passed over.
        if (h.mpPartInfo) {
            Sbc* b = getSbc(uint32_t(h.mPolySbcNo));
            if (!passesBodyFilter(b, *p, true)) continue;
            if (h.mFlgMove) {
                // A fresh copy for each record, so that the transform starts from the world box
                // and not from the last part's local one.
                KxGeomAABB local(box);
                if (row.enterLocal) row.enterLocal(this, &local, &h, q->mpInfo);
                entered = LOCAL;
            } else if (entered != WORLD) {
                if (row.enterWorld) row.enterWorld(this, &walkBox, &h, q->mpInfo);
                entered = WORLD;
            }
            rCollision* r = b->getResource();
            const rCollision::Leaf* leaf = r->getLeaf(uint32_t(h.mPartNo), uint32_t(h.mQuadNo));
            // Moved quads skip this test, because their vertices are in the part's space and the
            // box is in world space.
            if (!h.mFlgMove) {
                // Starts inside out so that the first vertex sets both ends: x values of 3, 1 and
                // 5 give 1 to 5. A leaf with one triangle adds just three vertices.
                aabb qb = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
                for (uint32_t t = 0; t < 2; ++t) {
                    const rCollision::Polygon* poly = r->getLeafPolygon(uint32_t(h.mPartNo), *leaf, t);
                    for (uint32_t k = 0; poly && k < 3; ++k) {
                        const vector3* v = r->getPolygonVertex(uint32_t(h.mPartNo), *poly, k);
                        if (!v) continue;
                        qb.minpos = make(floatMin(qb.minpos.x, v->x), floatMin(qb.minpos.y, v->y), floatMin(qb.minpos.z, v->z));
                        qb.maxpos = make(floatMax(qb.maxpos.x, v->x), floatMax(qb.maxpos.y, v->y), floatMax(qb.maxpos.z, v->z));
                    }
                }
                if (QueryTests::isBoxDisjoint(qb, box)) continue;
            }
            // Saved before setPart refills the record, as that call is given no quad number.
            const int32_t quad = h.mQuadNo;
            h.setPart(h.mPolySbcNo, uint32_t(h.mPartNo), int32_t(getSecondBufferSelector(slot)),
                      int32_t(getFirstBufferSelector(slot)));
            // There is no visit mark here and the mailbox is off, so each record that gets this
            // far is tested, even if the list names a quad twice.
            result |= visitQuad(q, uint32_t(quad), nullptr, false);
        } else if (h.mpGeometryUnit) {
            // Neighbouring records of one unit share a single enterWorld, though the unit test
            // itself runs for each of them.
            if (h.mpGeometryUnit != lastUnit) {
                if (row.enterWorld) row.enterWorld(this, &walkBox, &h, q->mpInfo);
                lastUnit = h.mpGeometryUnit;
            }
            // Forces the next fixed quad to call enterWorld again, since the unit's callbacks may
            // have replaced what the state held.
            entered = NONE;
            if (row.testGeometryUnit && row.testGeometryUnit(this, box, q, h.mpGeometryUnit, q->mpInfo)) result |= 0x20;
        } else if (h.mHeightFieldNo != -1) {
            entered = NONE;
            // The field number is not passed on; it is read from this record through q->mpHit.
            result |= visitHeightFieldTriangle(uint32_t(h.mHfCellX), uint32_t(h.mHfCellZ), q, false);
        }
    }
    // The records were local to the loop, so the query must not keep pointing at the last one.
    q->mpHit = nullptr;
    return result;
}
