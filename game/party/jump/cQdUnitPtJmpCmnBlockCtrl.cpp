/*
 * Moves a 13-entry window of the shared layout along a station's path, making blocks as entries
 * come in and killing them as they go out. mHead is the entry at the start of the path, and the
 * entries behind it follow down to mHead - 12 at the end. mOffset moves the slots round the path
 * while mPhase counts the distance since the last whole spacing; the two must advance together, or
 * blocks would jump between slots. Blocks are indexed by layout entry, not by slot, so a block
 * keeps its pointer while its slot moves on.
 */
#include "game/party/jump/cQdUnitPtJmpCmnBlockCtrl.h"

#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpCmnBlockCtrl, cUnit)

namespace {

constexpr uint32_t kStartLine = 12, kGameLine = 13;

// The second modulo is needed because % keeps the sign in C++: -7 gives -7, then 41.
uint32_t wrapEntry(int32_t i) { return uint32_t(((i % 48) + 48) % 48); }

} // namespace

cQdUnitPtJmpCmnBlockCtrl::cQdUnitPtJmpCmnBlockCtrl(int32_t station)
    : mpSubArea(nQdPtJmp::subArea(station)), mStation(station) {}

// Mirrored stations run down the right side, round a corner and then left; the others run left,
// round a corner and then up. The bend takes 68 units of path for a quarter circle of radius 34,
// whose real length is about 53.4, so blocks draw closer together there. On a mirrored station d =
// 68 gives a = 135, the middle of the bend, and a turn of -315 degrees, which equals 45.
void cQdUnitPtJmpCmnBlockCtrl::pathPoint(int32_t station, float d, vector3* pos, float* turn) {
    constexpr float r = 34.0f, deg = nQdPtJmp::kDegree;
    float x, y, angle;
    if (nQdPtJmp::mirrored(station)) {
        if (d < 34.0f) {
            x = 348.5f, y = 185.1439f - d, angle = 90.0f;
        } else if (d <= 102.0f) {
            const float a = (d - 34.0f) / 68.0f * 90.0f + 90.0f;
            x = r * std::sin(a * deg) + 314.5f, y = r * std::cos(a * deg) + 151.1439f, angle = -(a + 180.0f);
        } else {
            x = 348.5f - (d - 68.0f), y = 117.1439f, angle = 0.0f;
        }
    } else if (d >= 324.0f && d <= 392.0f) {
        const float a = (d - 324.0f) / 68.0f * 90.0f + 180.0f;
        x = r * std::sin(a * deg) - 314.5f, y = r * std::cos(a * deg) + 151.1439f, angle = -(a - 180.0f);
    } else if (d < 324.0f) {
        x = 8.5f - d, y = 117.1439f, angle = 0.0f;
    } else {
        x = -348.5f, y = d - 357.0f + 117.1439f, angle = -90.0f;
    }
    if (pos) *pos = {x, y, 60.0f, 0.0f};
    if (turn) *turn = angle == 90.0f ? 1.5707964f : angle == -90.0f ? -1.5707964f : angle * deg;
}

// The factor is 1/34, one entry per spacing: d = 70 gives mHead - 2.
uint32_t cQdUnitPtJmpCmnBlockCtrl::entryAt(float d) const { return wrapEntry(mHead - int32_t(d * 0.029411765f)); }

void cQdUnitPtJmpCmnBlockCtrl::createEntry(const cQdUnitPtJmpCenterCtrl* centre, uint32_t j, uint32_t line) {
    // An occupied entry is left alone, so a second call cannot overwrite a live block's pointer.
    if (!centre || j >= kEntries || mpBlock[j]) return;
    const int32_t s = mStation;
    const int8_t code = centre->mLayout[j];
    cQdModelPtJmpBlockBase* made = nullptr;
    int32_t kind = -1;
    switch (code) {
    case 0:
    case 5:
    case 6:
    case 8:
    case 9: {
        auto* h = new cQdModelPtJmpHatena(s);
        if (h) {
            h->mOnConveyor = 1;
            // Layout codes 5 and 6 bring the block in with used state 1 or 2; the other codes of
            // this group start at 0.
            h->mUsedState = code == 5 ? 1 : code == 6 ? 2 : 0;
            h->mConveyorCode = code;
        }
        made = h;
        kind = 0;
        break;
    }
    case 1: {
        auto* c = new cQdModelPtJmpCoin(s);
        if (c) c->mOnConveyor = 1;
        made = c;
        kind = 1;
        break;
    }
    case 2:
    case 3:
        made = new cQdModelPtJmpKey(s, code - 2);
        kind = code;
        break;
    case 4:
        made = new cQdModelPtJmpArrow(s);
        kind = 4;
        break;
    default: return;   // 7, 10-127 and negative codes (255 taken) make nothing
    }
    // The layout index ties the block to its entry and is set before the block joins the sub-area.
    if (made) {
        made->mConveyorKind = kind;
        made->mLayoutIndex = uint16_t(j);
    }
    made = nQdPtJmp::addTo(mpSubArea, made, line);
    nQdPtJmp::setStationView(made, s);
    mpBlock[j] = made;
}

void cQdUnitPtJmpCmnBlockCtrl::removeEntry(uint32_t j) {
    if (j < kEntries) nQdPtJmp::killAndClear(mpBlock[j]);
}

void cQdUnitPtJmpCmnBlockCtrl::placeSlots() {
    for (uint32_t i = 0; i < kSlots; ++i) {
        float d = kSpacing * float(i) + mOffset;
        // One subtraction is enough, since the last slot starts at 408 and mOffset stays within
        // one path length.
        if (d >= kPathLength) d -= kPathLength;
        float turn = 0.0f;
        pathPoint(mStation, d, &mSlotPos[i], &turn);
        const uint32_t j = entryAt(d);
        if (auto* m = static_cast<uCoord*>(mpBlock[j])) {
            m->mPos = mSlotPos[i];
            m->mQuat = nQdPtJmp::turnZ(turn);
        }
    }
}

void cQdUnitPtJmpCmnBlockCtrl::start() {
    const cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    // Heads lie 12 apart but a window holds 13 entries, so neighbours share one: with start index
    // 0, station 1 shows 12 down to 0 and station 0 shows 0, then 47 down to 36.
    mHead = int16_t(wrapEntry(int32_t(c ? c->mStartIndex : 0) + 12 * mStation));
    for (int32_t i = 0; i < int32_t(kSlots); ++i) createEntry(c, wrapEntry(mHead - i), kStartLine);
    placeSlots();
}

// Every step of the frame is taken, however long the frame: the window,
// its blocks and the head stay together, every entry that leaves is
// killed and every one that enters is made.
void cQdUnitPtJmpCmnBlockCtrl::move() {
    const cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    for (cUnit*& b : mpBlock) nQdPtJmp::forgetDead(b);
    // Without a centre the window still runs forward at 2.5, but createEntry makes nothing.
    const float v = (c ? c->mSpeed : 2.5f) * mDeltaTime;
    const bool forward = !c || c->mDirection == 0;
    uint32_t steps = 0;
    if (forward) {
        mOffset = std::fmod(mOffset + v, kPathLength);
        mPhase += v;
        if (mPhase >= kSpacing) {
            steps = uint32_t(std::floor(mPhase / kSpacing));
            mPhase -= kSpacing * float(steps);
        }
    } else {
        mOffset = std::fmod(mOffset - v, kPathLength);
        if (mOffset < 0.0f) mOffset += kPathLength;
        mPhase -= v;
        if (mPhase < 0.0f) {
            // Rounding up brings a negative phase back into 0 to 34: phase 1 less 2.5 is -1.5,
            // which takes one step and leaves 32.5.
            steps = uint32_t(std::ceil(-mPhase / kSpacing));
            mPhase += kSpacing * float(steps);
        }
    }
    if (mPhase < 0.0f || mPhase >= kSpacing) mPhase = 0.0f;   // rounding at a step's edge
    // Past a whole circulation every entry has left and come back once.
    if (steps > kMaxSteps) steps = kMaxSteps + steps % kMaxSteps;
    for (uint32_t n = 0; n < steps; ++n) {
        // The leaving entry is removed before mHead changes. Forward from head 5, entry 41 goes
        // and 6 comes in; backward from 5, entry 5 goes and 40 comes in.
        if (forward) {
            removeEntry(wrapEntry(mHead - 12));
            mHead = int16_t(wrapEntry(mHead + 1));
            createEntry(c, uint32_t(mHead), kGameLine);
        } else {
            removeEntry(uint32_t(mHead));
            mHead = int16_t(wrapEntry(mHead - 1));
            createEntry(c, wrapEntry(mHead - 12), kGameLine);
        }
    }
    // Placing comes last so that entryAt sees the new head and fresh blocks get a position in the
    // same frame.
    placeSlots();
}

void cQdUnitPtJmpCmnBlockCtrl::kill() {
    for (cUnit*& b : mpBlock) nQdPtJmp::killAndClear(b);
    cUnit::kill();
}
