#include "engine/app/sUnit.h"

#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/sPrimitive.h"

// Created with its counts by the main system; the record makes none.
KX_IMPLEMENT_ABSTRACT(sUnit, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sUnit::MoveLine, KxObject, "sUnit::MoveLine", 0)

namespace {

constinit sUnit* gUnit = nullptr;

const char* const kLineNames[sUnit::kMaxLines] = {
    "Line0",  "Line1",  "Line2",  "Line3",  "Line4",  "Line5",  "Line6",  "Line7",  "Line8",  "Line9",  "Line10",
    "Line11", "Line12", "Line13", "Line14", "Line15", "Line16", "Line17", "Line18", "Line19", "Line20", "Line21",
    "Line22", "Line23", "Line24", "Line25", "Line26", "Line27", "Line28", "Line29", "Line30", "Line31", "Line32",
    "Line33", "Line34", "Line35", "Line36", "Line37", "Line38", "Line39", "Line40", "Line41", "Line42", "Line43",
    "Line44", "Line45", "Line46", "Line47", "Line48", "Line49", "Line50", "Line51", "Line52", "Line53", "Line54",
    "Line55", "Line56", "Line57", "Line58", "Line59", "Line60", "Line61", "Line62", "Line63"};

const char* const kGroupNames[32] = {
    "Group0",  "Group1",  "Group2",  "Group3",  "Group4",  "Group5",  "Group6",  "Group7",
    "Group8",  "Group9",  "Group10", "Group11", "Group12", "Group13", "Group14", "Group15",
    "Group16", "Group17", "Group18", "Group19", "Group20", "Group21", "Group22", "Group23",
    "Group24", "Group25", "Group26", "Group27", "Group28", "Group29", "Group30", "Group31"};

void moveJob(void* unit) { static_cast<cUnit*>(unit)->move(); }
void moveAfterJob(void* unit) { static_cast<cUnit*>(unit)->moveAfter(); }
// The bias and key a context sorts its items with, kept over a unit's draw:
// one a unit sets (a GUI's priority) is its own, and carried on it would
// shift, or wrap, the keys of the units and the primitives after it.
struct SortKept {
    cDraw* context;
    uint32_t bias, key;
    explicit SortKept(cDraw* c) : context(c), bias(c->mSortPass & ~0x1Fu), key(c->mSortKey) {}
    ~SortKept() {
        context->mSortPass = (context->mSortPass & 0x1Fu) | bias;
        context->mSortKey = key;
    }
    SortKept(const SortKept&) = delete;
    SortKept& operator=(const SortKept&) = delete;
};

void drawUnit(cUnit* unit, cDraw* context) {
    const SortKept kept(context);
    unit->draw(context);
}
void drawJob(void* unit, void* context) { drawUnit(static_cast<cUnit*>(unit), static_cast<cDraw*>(context)); }

bool isPausedNow() {
    const sMain* main = IMain();
    return main && main->isPausedNow();
}

} // namespace

sUnit* IUnit() { return gUnit; }

// Counts beyond the storage would index past the 64 lines and the four
// group-mask words; they are cut to what exists.
sUnit::sUnit(uint32_t lineCount, uint32_t groupCount)
    : mLineCount(lineCount < kMaxLines ? lineCount : kMaxLines),
      mGroupCount(groupCount < kMaxGroups ? groupCount : kMaxGroups) {
    gUnit = this;
}

// Units still in the lines are left to their owners' teardown: the systems
// their destructors reach may already be gone when the manager is deleted.
sUnit::~sUnit() {
    if (gUnit == this) gUnit = nullptr;
}

// ---- lines and units ----

float sUnit::lineDeltaTime(const MoveLine& line) const {
    const sMain* main = IMain();
    return line.mDeltaTime * (main ? main->mDeltaTime : 1.0f);
}

// The line a pass walks; null when it is out of range, paused (itself or
// the whole manager) or empty.
sUnit::MoveLine* sUnit::lineToWalk(uint32_t index) {
    if (index >= mLineCount || isPausedNow()) return nullptr;
    MoveLine& line = mMoveLine[index];
    return line.isPaused() || !line.mpFirst ? nullptr : &line;
}

bool sUnit::isLinked(const cUnit* unit) const {
    if (unit->mpPrevUnit || unit->mpNextUnit) return true;
    for (uint32_t i = 0; i < mLineCount; ++i)
        if (mMoveLine[i].mpFirst == unit) return true;
    return false;
}

void sUnit::unlink(MoveLine& line, cUnit* unit) {
    if (unit->mpPrevUnit) unit->mpPrevUnit->mpNextUnit = unit->mpNextUnit;
    else line.mpFirst = unit->mpNextUnit;
    if (unit->mpNextUnit) unit->mpNextUnit->mpPrevUnit = unit->mpPrevUnit;
    else line.mpLast = unit->mpPrevUnit;
    unit->mpPrevUnit = nullptr;
    unit->mpNextUnit = nullptr;
    unit->setMoveLine(cUnit::kNoLine);
    if (mGroupCount)
        for (uint32_t w = 0; w < groupWords(); ++w) unit->mUnitGroup[w] = 0;
}

// A unit already linked into a line is refused: linking it twice would
// tie its old neighbours to a unit that has left them. A line beyond the
// count in use would never be moved, drawn or emptied.
bool sUnit::addUnit(uint32_t line, cUnit* unit, const uint32_t* groupMask) {
    if (!unit || line >= mLineCount) return false;
    cSystemLock lock(this);
    if (isLinked(unit)) return false;
    MoveLine& l = mMoveLine[line];
    unit->mpPrevUnit = l.mpLast;
    unit->mpNextUnit = nullptr;
    if (l.mpLast) l.mpLast->mpNextUnit = unit;
    else l.mpFirst = unit;
    l.mpLast = unit;
    unit->setMoveLine(line);
    if (mGroupCount)
        for (uint32_t w = 0; w < groupWords(); ++w)
            unit->mUnitGroup[w] = groupMask ? groupMask[w] : unit->getDefaultGroupMask(w);
    return true;
}

// The line bits can be written through the property list; a unit is only
// unlinked from the line its bits name when it really is linked there.
bool sUnit::removeUnit(cUnit* unit) {
    if (!unit) return false;
    cSystemLock lock(this);
    const uint32_t index = unit->getMoveLine();
    if (index == cUnit::kNoLine || index >= mLineCount) return false;
    MoveLine& line = mMoveLine[index];
    if (unit->mpPrevUnit ? unit->mpPrevUnit->mpNextUnit != unit : line.mpFirst != unit) return false;
    if (unit->mpNextUnit ? unit->mpNextUnit->mpPrevUnit != unit : line.mpLast != unit) return false;
    unlink(line, unit);
    return true;
}

void sUnit::killAll() {
    cSystemLock lock(this);
    for (uint32_t i = 0; i < mLineCount; ++i) {
        for (cUnit* u = mMoveLine[i].mpFirst; u;) {
            cUnit* next = u->mpNextUnit;
            const uint32_t s = u->getBeFlag();
            if (s != cUnit::BE_KILL && s != cUnit::BE_DEAD) u->kill();
            u = next;
        }
    }
}

cUnit* sUnit::getLineUnit(const MoveLine* line, uint32_t k) const {
    if (!line) return nullptr;
    cUnit* u = line->mpFirst;
    for (; u && k; --k) u = u->mpNextUnit;
    return u;
}

uint32_t sUnit::getLineUnitCount(const MoveLine* line) const {
    uint32_t n = 0;
    if (line)
        for (const cUnit* u = line->mpFirst; u; u = u->mpNextUnit) ++n;
    return n;
}

// Each unit leaves its line before it is deleted, so a destructor that
// removes or adds units finds the lines whole.
void sUnit::reset() {
    for (uint32_t i = 0; i < mLineCount; ++i) {
        MoveLine& line = mMoveLine[i];
        while (cUnit* u = line.mpFirst) {
            {
                cSystemLock lock(this);
                unlink(line, u);
            }
            delete u;
        }
    }
}

const char* sUnit::getLineName(uint32_t line) { return line < kMaxLines ? kLineNames[line] : "Undefined"; }

const char* sUnit::getGroupName(uint32_t group) { return group < 32 ? kGroupNames[group] : "undefined"; }

// ---- passes ----

// The sync and move-after passes start new units with the line's delta time
// too, so that a unit's first move never runs with a stale one.
void sUnit::startUnit(cUnit* unit, float deltaTime) {
    unit->setBeFlag(cUnit::BE_ACTIVE);
    unit->mDeltaTime = deltaTime;
    unit->start();
}

void sUnit::update() {
    SyncPointGuard point(SP_BEFORE_MOVE);
    if (mLineCheckValue == 0) {
        uint32_t crc = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < mLineCount && i < kMaxLines; ++i) {
            MoveLine& line = mMoveLine[i];
            line.mFlags = (line.mFlags & ~uint32_t(MoveLine::FLAG_INDEX_MASK)) | (i << MoveLine::FLAG_INDEX_SHIFT);
            line.mName = getLineName(i);
            crc = crc32Update(line.mName ? line.mName : "", crc);
        }
        mLineCheckValue = crc;
    }
    if (isPausedNow()) return;
    for (uint32_t i = 0; i < mLineCount; ++i) moveLine(i);
}

void sUnit::moveLine(uint32_t index) {
    MoveLine* walked = lineToWalk(index);
    if (!walked) return;
    MoveLine& line = *walked;
    sMain* main = IMain();
    const bool parallel = main && line.isParallel();
    const float dt = lineDeltaTime(line);
    const uint32_t stamp = ++mWalkStamp;
    // The successor is taken first: the unit may be deleted here.
    for (cUnit* u = line.mpFirst; u;) {
        cUnit* next = u->mpNextUnit;
        u->mDeltaTime = dt;
        switch (u->getBeFlag()) {
        case cUnit::BE_NEW:
            u->setBeFlag(cUnit::BE_ACTIVE);
            u->start();
            break;
        case cUnit::BE_KILL:
            u->setBeFlag(cUnit::BE_DEAD);
            u->mDeadSince = stamp;
            u = next;
            continue;
        case cUnit::BE_DEAD: {
            // Units of other lines may still hold it (as a parent, a target)
            // until they have moved once and seen it die.
            if (!walkedSinceDeath(u, index)) {
                u = next;
                continue;
            }
            u->setBeFlag(cUnit::BE_NONE);
            {
                // Unlinked from the line being walked, whatever its line bits say.
                cSystemLock lock(this);
                unlink(line, u);
            }
            delete u;
            u = next;
            continue;
        }
        default:
            break;
        }
        if (u->isMovable()) {
            if (parallel) main->addJob(u, &moveJob);
            else u->move();
        }
        u = next;
    }
    if (parallel) main->runJobs(sMain::JOB_PLAIN);
    mLineWalked[index] = stamp;
}

// Decision for the cabinet: units hold raw pointers to others and test the
// target's state, so a dead unit stays valid until each other line with
// units has finished a walk begun after the death (a paused line holds it back).
bool sUnit::walkedSinceDeath(const cUnit* unit, uint32_t index) const {
    for (uint32_t i = 0; i < mLineCount; ++i) {
        if (i == index || !mMoveLine[i].mpFirst) continue;
        if (int32_t(mLineWalked[i] - unit->mDeadSince) <= 0) return false;
    }
    return true;
}

void sUnit::sync() {
    SyncPointGuard point(SP_BEFORE_SYNC);
    if (isPausedNow()) return;
    for (uint32_t i = 0; i < mLineCount; ++i) syncLine(i);
}

void sUnit::syncLine(uint32_t index) {
    MoveLine* walked = lineToWalk(index);
    if (!walked) return;
    MoveLine& line = *walked;
    const float dt = lineDeltaTime(line);
    for (cUnit* u = line.mpFirst; u; u = u->mpNextUnit) {
        if (u->getBeFlag() == cUnit::BE_NEW) {
            startUnit(u, dt);
            if (u->isMovable()) u->move();
        }
        if (u->isMovable()) u->sync();
    }
}

void sUnit::moveAfter() {
    SyncPointGuard point(SP_BEFORE_MOVEAFTER);
    if (isPausedNow()) return;
    for (uint32_t i = 0; i < mLineCount; ++i) moveAfterLine(i);
}

void sUnit::moveAfterLine(uint32_t index) {
    MoveLine* walked = lineToWalk(index);
    if (!walked) return;
    MoveLine& line = *walked;
    sMain* main = IMain();
    const bool parallel = main && line.isParallel();
    const float dt = lineDeltaTime(line);
    for (cUnit* u = line.mpFirst; u; u = u->mpNextUnit) {
        if (u->getBeFlag() == cUnit::BE_NEW) {
            startUnit(u, dt);
            if (u->isMovable()) u->move();
            if (u->isMovable()) u->sync();
        }
        if (u->isMovable()) {
            if (parallel) main->addJob(u, &moveAfterJob);
            else u->moveAfter();
        }
    }
    if (parallel) main->runJobs(sMain::JOB_PLAIN);
}

void sUnit::notify(uintptr_t a, uintptr_t b) {
    for (uint32_t i = 0; i < mLineCount; ++i) notifyLine(a, i, b);
}

void sUnit::notifyLine(uintptr_t a, uint32_t index, uintptr_t b) {
    if (index >= mLineCount) return;
    for (cUnit* u = mMoveLine[index].mpFirst; u;) {
        cUnit* next = u->mpNextUnit;
        u->notify(a, b);
        u = next;
    }
}

// ---- drawing ----

// The shadow passes' tags (caster 8, 512 for group 1; receive 4, 256) take
// the units whose draw mode casts (0x4, 0x100) or receives (0x8, 0x200).
uint32_t sUnit::unitModeOf(uint32_t drawMode) {
    if (!(drawMode & 0x30C)) return drawMode;
    return (drawMode & ~uint32_t(0x30C)) | (drawMode & 0x8 ? 0x4u : 0u) | (drawMode & 0x200 ? 0x100u : 0u) |
           (drawMode & 0x4 ? 0x8u : 0u) | (drawMode & 0x100 ? 0x200u : 0u);
}

bool sUnit::drawsInto(const cUnit* unit, uint32_t drawMode, uint32_t viewBit) const {
    return unit->isDrawable() && (unit->mDrawMode & unitModeOf(drawMode)) != 0 && (unit->mUnitFlags & viewBit) != 0;
}

void sUnit::draw(cDraw* context) {
    SyncPointGuard point(SP_BEFORE_DRAW);
    if (!context) return;
    // Units that draw the scene from their own draw (reflections) nest here;
    // past the bound nothing is recorded, so a unit in its own pass ends.
    if (context->mUnitDrawDepth >= kMaxDrawNesting) return;
    struct Nest {
        cDraw* c;
        explicit Nest(cDraw* d) : c(d) { ++c->mUnitDrawDepth; }
        ~Nest() { --c->mUnitDrawDepth; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    } nest(context);
    const uint32_t drawMode = context->mGroupMask;
    // Units have view bits for views 0-9 only; any other view draws none of
    // them (bits 26-31 belong to derived classes, and a shift past 31 is undefined).
    const uint32_t viewBit = context->mView < cUnit::kViewCount ? 1u << (cUnit::FLAG_VIEW_SHIFT + context->mView) : 0;
    sMain* main = IMain();
    sPrimitive* prim = IPrimitive();
    uint32_t threads = main ? main->getActiveJobThreadCount() : 1;
    if (threads > kDrawContexts) threads = kDrawContexts;
    // One of the manager's own contexts cannot also be split into them.
    const bool ownContext = context >= &mDraw[0] && context < &mDraw[0] + kDrawContexts;
    // Draw-mode flags of the units' primitive section: none.
    constexpr uint32_t kSectionFlag = 0;

    // Each unit and the section's primitives sort with the bias and key the
    // section began with; the flush leaves its batches' last key behind.
    const SortKept kept(context);
    if (!main || getMultiThreadFlag() || threads <= 1 || ownContext) {
        if (prim) prim->pushTag(context, nullptr, false, kSectionFlag);
        for (uint32_t i = 0; i < mLineCount; ++i) {
            if (!mMoveLine[i].isDrawn()) continue;
            for (cUnit* u = mMoveLine[i].mpFirst; u; u = u->mpNextUnit)
                if (drawsInto(u, drawMode, viewBit)) drawUnit(u, context);
        }
        if (prim) prim->flush(context, nullptr, 0);
        return;
    }

    context->split(mDraw, threads);
    for (uint32_t k = 0; k < threads; ++k) {
        mDraw[k].mUnitDrawDepth = context->mUnitDrawDepth;
        mDraw[k].mInTestView = context->mInTestView;
    }
    if (prim) prim->pushTag(context, nullptr, true, kSectionFlag);
    for (uint32_t k = 0; k < threads; ++k) main->getJobThreadRecord(k)->threadArg = &mDraw[k];
    for (uint32_t i = 0; i < mLineCount; ++i) {
        if (!mMoveLine[i].isDrawn()) continue;
        for (cUnit* u = mMoveLine[i].mpFirst; u; u = u->mpNextUnit)
            if (drawsInto(u, drawMode, viewBit)) main->addJob(u, &drawJob);
    }
    main->runJobs(sMain::JOB_THREAD_ARG);
    if (prim) prim->flush(context, mDraw, threads);
    context->merge(mDraw, threads);
}

// ---- property lists ----

namespace {

sUnit::MoveLine* asLine(void* o) { return static_cast<sUnit::MoveLine*>(o); }

uint8_t propGetParallel(void* o, uint32_t) { return asLine(o)->isParallel() ? 1 : 0; }
void propSetParallel(void* o, uint8_t v, uint32_t) { asLine(o)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, v != 0); }
uint8_t propGetPause(void* o, uint32_t) { return asLine(o)->isPaused() ? 1 : 0; }
void propSetPause(void* o, uint8_t v, uint32_t) { asLine(o)->setFlag(sUnit::MoveLine::FLAG_PAUSE, v != 0); }
uint8_t propGetLineDraw(void* o, uint32_t) { return asLine(o)->isDrawn() ? 1 : 0; }
void propSetLineDraw(void* o, uint8_t v, uint32_t) { asLine(o)->setFlag(sUnit::MoveLine::FLAG_DRAW, v != 0); }

uint32_t lineUnitCount(void* o) {
    uint32_t n = 0;
    for (const cUnit* u = asLine(o)->getFirst(); u; u = u->getNextUnit()) ++n;
    return n;
}
uint32_t propGetUnitNum(void* o, uint32_t) { return lineUnitCount(o); }
KxObject* propGetUnit(void* o, uint32_t k) {
    cUnit* u = asLine(o)->getFirst();
    for (; u && k; --k) u = u->getNextUnit();
    return u;
}
// Adding an element hands the unit to the manager on this line.
void propSetUnit(void* o, KxObject* v, uint32_t) {
    sUnit* manager = IUnit();
    cUnit* unit = kxCast<cUnit>(v);
    if (!manager || !unit) return;
    for (uint32_t i = 0; i < sUnit::kMaxLines; ++i) {
        if (manager->getMoveLine(i) == asLine(o)) {
            manager->addUnit(i, unit, nullptr);
            return;
        }
    }
}

} // namespace

void sUnit::MoveLine::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_CSTRING, "mName", &mName, PF_READONLY);
    list->addAccessor(this, PT_BOOL, "mParallel", &propGetParallel, &propSetParallel);
    list->addAccessor(this, PT_BOOL, "mPause", &propGetPause, &propSetPause);
    list->addAccessor(this, PT_BOOL, "mDraw", &propGetLineDraw, &propSetLineDraw);
    list->addField(this, PT_F32, "mDeltaTime", &mDeltaTime);
    list->addAccessor(this, PT_U32, "UnitNum", &propGetUnitNum, nullptr, PF_READONLY);
    // A unit added to a line is the manager's.
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "Unit", &propGetUnit, &propSetUnit, PF_ARRAY | PF_OWNING, &lineUnitCount),
        &cUnit::DTI);
}

void sUnit::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_CLASS, "mMoveLine", mMoveLine, PF_ARRAY, mLineCount);
}
