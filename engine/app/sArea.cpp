/*
 * Holds a stack of nested areas and switches it from one area class to another. The constructor
 * builds a tree of area classes from the type records, and its parent links later tell changeArea
 * which chain of levels a target needs. A jump takes two steps: setNextArea stores a record, and
 * update acts on it after the areas have moved and the top one is initialised. removeFrom and
 * makeLevel delete and create the levels, while mAreaPt holds the depth that results.
 */
#include "engine/app/sArea.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"

// Created once by the main system; the record makes none.
KX_IMPLEMENT_ABSTRACT(sArea, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sArea::AreaInfo, KxObject, "sArea::AreaInfo", 0)

namespace {

constinit sArea* gArea = nullptr;

sArea* asArea(void* o) { return static_cast<sArea*>(o); }
KxObject* propGetArea(void* o, uint32_t i) { return asArea(o)->getArea(i); }
void propSetArea(void* o, KxObject* v, uint32_t i) { asArea(o)->setArea(i, v); }
// The property list sees a fixed array of eight slots, null where a level is empty, so the resize
// callback has nothing to do.
uint32_t propAreaCount(void*) { return sArea::kMaxLevels; }
void propAreaResize(void*, uint32_t) {}
void reloadEvent(void* o) { asArea(o)->reload(); }
// Here o is the tree node that addMenuNode handed to addEvent, not the manager.
void jumpEvent(void* o) {
    if (sArea* m = IArea()) m->setNextArea(static_cast<sArea::AreaInfo*>(o)->mpDTI);
}

} // namespace

sArea* IArea() { return gArea; }

sArea::sArea() {
    // Set before buildTree, so IArea() already answers while the temporary areas are constructed.
    gArea = this;
    mNodes[0].mName = "AreaRoot";
    // Node 0 stands for cArea itself, so a class that names cArea as its parent lands directly
    // under the root.
    mNodes[0].mpDTI = &cArea::DTI;
    mNodeCount = 1;
    buildTree(&cArea::DTI);
}

sArea::~sArea() {
    removeFrom(0);
    mpRequest = nullptr;
    if (gArea == this) gArea = nullptr;
}

// ---- the area tree ----

int32_t sArea::findNode(const KxDTI* record) const {
    for (uint32_t i = 0; i < mNodeCount; ++i)
        if (mNodes[i].mpDTI == record) return static_cast<int32_t>(i);
    return -1;
}

int32_t sArea::findOrAddNode(KxDTI* record) {
    const int32_t found = findNode(record);
    // With a full table an unknown record yields -1, which callers must test before they index
    // mNodes.
    if (found >= 0 || mNodeCount >= kMaxNodes) return found;
    AreaInfo& n = mNodes[mNodeCount];
    n.mpDTI = record;
    n.mParent = n.mChild = n.mNext = -1;
    return static_cast<int32_t>(mNodeCount++);
}

bool sArea::isAncestor(int32_t node, int32_t of) const {
    // A node counts as its own ancestor. The step limit ends the walk even if the links formed a
    // loop.
    for (uint32_t steps = 0; of >= 0 && steps <= kMaxNodes; ++steps) {
        if (of == node) return true;
        of = mNodes[of].mParent;
    }
    return false;
}

void sArea::appendChild(int32_t parent, int32_t child) {
    mNodes[child].mParent = parent;
    mNodes[child].mNext = -1;
    int32_t* link = &mNodes[parent].mChild;
    while (*link >= 0) link = &mNodes[*link].mNext;
    *link = child;
}

// Goes depth first through the derived classes. Abstract and retired ones get no instance, but
// their own children are still visited.
void sArea::buildTree(KxDTI* record) {
    for (KxDTI* c = record->getChild(); c; c = c->getNext()) {
        if (!c->isAbstract() && !c->isRetired()) {
            const int32_t node = findOrAddNode(c);
            // Name and parent come from virtual calls, so a temporary instance is made just to ask
            // for them and deleted below.
            KxObject* o = node >= 0 ? c->newInstance() : nullptr;
            if (cArea* a = kxCast<cArea>(o)) {
                const char* name = a->getAreaName();
                mNodes[node].mName = name ? name : "";
                KxDTI* p = a->getParentAreaDTI();
                // The parent may not have been visited yet. Its node is then added without a name,
                // which is filled in if the walk instantiates that class.
                int32_t parent = p && p->isKindOf(&cArea::DTI) ? findOrAddNode(p) : 0;
                // A parent that would close a loop puts the class under the root.
                if (parent < 0 || isAncestor(node, parent)) parent = 0;
                if (mNodes[node].mParent < 0) appendChild(parent, node);
            }
            delete o;
        }
        buildTree(c);
    }
}

// ---- the stack ----

void sArea::setArea(uint32_t level, KxObject* area) {
    if (level >= kMaxLevels) return;
    // Only an area can stand on the stack: the frame step calls its area operations.
    if (area && !kxCast<cArea>(area)) return;
    mpArea[level] = static_cast<cArea*>(area);
}

void sArea::removeFrom(uint32_t level) {
    // Runs from the top down, so a nested area is finished before the one that holds it. The test
    // precedes the decrement, which lets level 0 work with an unsigned index.
    for (uint32_t i = kMaxLevels; i-- > level;) {
        cArea* a = mpArea[i];
        if (!a) continue;
        a->finish();
        mpArea[i] = nullptr;
        delete a;
    }
    if (mAreaPt > level) mAreaPt = level;
}

bool sArea::makeLevel(uint32_t level, KxDTI* record) {
    KxObject* o = record->newInstance();
    cArea* a = kxCast<cArea>(o);
    if (!a) {
        delete o;
        return false;
    }
    a->mAreaPt = static_cast<int32_t>(level);
    mpArea[level] = a;
    return true;
}

void sArea::reset() {
    removeFrom(0);
    mpRequest = nullptr;
    mAreaPt = 0;
}

// Stores the request without touching the stack, so an area may call this from its own move(). A
// later call replaces an earlier one, and null withdraws it.
void sArea::setNextArea(KxDTI* record) { mpRequest = record; }

void sArea::changeArea(KxDTI* record) {
    if (!record || !record->isKindOf(&cArea::DTI) || record->isAbstract()) return;
    int32_t node = findOrAddNode(record);
    // Refuses the root (0) and a full table (-1).
    if (node <= 0) return;
    // The chain from the root's child down to the target; a node without a
    // parent stands directly under the root.
    int32_t chain[kMaxLevels];
    uint32_t n = 0;
    for (int32_t at = node; at > 0; at = mNodes[at].mParent) {
        if (n == kMaxLevels) return;   // deeper than the stack
        chain[n++] = at;
    }
    for (uint32_t i = 0; i < n / 2; ++i) {
        const int32_t t = chain[i];
        chain[i] = chain[n - 1 - i];
        chain[n - 1 - i] = t;
    }
    // Counts the levels that can stay. With A, B, C on the stack and a target chain A, B, D, k
    // stops at 2: C is removed and D is made at level 2. With A, B on the stack and B as target, k
    // reaches 2 and drops to 1, so B is made anew.
    uint32_t k = 0;
    while (k < mAreaPt && k < n && mpArea[k] && mpArea[k]->isKindOf(mNodes[chain[k]].mpDTI)) ++k;
    if (k == n && n == mAreaPt) k = n - 1;   // a jump to the top area rebuilds it
    removeFrom(k);
    // If a level can't be made, the stack ends there and mAreaPt counts just the levels that
    // exist.
    uint32_t level = k;
    while (level < n && makeLevel(level, mNodes[chain[level]].mpDTI)) ++level;
    mAreaPt = level;
}

void sArea::reload() {
    // The records are noted first, because removeFrom deletes the areas that could name them.
    KxDTI* records[kMaxLevels] = {};
    uint32_t depth = 0;
    while (depth < kMaxLevels && mpArea[depth]) {
        records[depth] = mpArea[depth]->getDTI();
        ++depth;
    }
    removeFrom(0);
    uint32_t level = 0;
    while (level < depth && makeLevel(level, records[level])) ++level;
    mAreaPt = level;
}

void sArea::update() {
    for (uint32_t i = 0; i < kMaxLevels && mpArea[i]; ++i) {
        cArea* a = mpArea[i];
        if (!a->mInit) {
            if (!a->loadPackage()) break;   // the deeper levels wait too
            a->start();
            a->mInit = true;
        }
        a->move();
    }
    if (KxDTI* request = mpRequest) {
        const cArea* top = mAreaPt ? mpArea[mAreaPt - 1] : nullptr;
        if (mAreaPt == 0 || (top && top->mInit)) {
            // Cleared before the switch, so a request made by a newly constructed area is kept for
            // the next update.
            mpRequest = nullptr;
            changeArea(request);
            // Each new screen reaches the pictures, however slow the drawing.
            if (sRender* render = IRender()) render->requestPicture();
        }
    }
}

// ---- property page and menu ----

void sArea::createPropertyList(KxPropertyList* list) {
    // The manager owns the areas on its stack.
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpArea", &propGetArea, &propSetArea,
                                                  PF_ARRAY | PF_OWNING, &propAreaCount, &propAreaResize),
                                &cArea::DTI);
    list->addField(this, PT_U32, "mAreaPt", &mAreaPt, PF_READONLY);
}

void sArea::addMenuNode(KxPropertyList* list, int32_t node) {
    const AreaInfo& info = mNodes[node];
    if (info.mpDTI && info.mpDTI->isHidden()) return;   // with the classes listed under it
    // A class with children becomes a page, and a class without children becomes the event that
    // jumps to it.
    if (info.mChild >= 0) {
        list->addMarker(PT_PAGEBEGIN, info.mName.c_str());
        for (int32_t c = info.mChild; c >= 0; c = mNodes[c].mNext) addMenuNode(list, c);
        list->addMarker(PT_PAGEEND, nullptr);
    } else {
        list->addEvent(&mNodes[node], info.mName.c_str(), &jumpEvent);
    }
}

void sArea::createSysMenu(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "AreaJump");
    list->addEvent(this, "Reload", &reloadEvent);
    list->addMarker(PT_GROUP, mNodes[0].mName.c_str());
    for (int32_t c = mNodes[0].mChild; c >= 0; c = mNodes[c].mNext) addMenuNode(list, c);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_PAGEEND, nullptr);
}
