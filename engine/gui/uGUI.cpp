/*
 * Turns a loaded layout into live objects and plays it. setResource drops the old layout, takes a
 * reference on the new one and has build make the instance tree, variables and tracks; if build
 * fails, releaseResource undoes the partial work. While playing, move runs commands from
 * mpCurrent, whose exec methods change it through jumpToSequence, then advances the tree and two
 * clocks that count frames of 1/60 s. An exec method returns true when its command is finished and
 * false to be run again on the next move. The tree's matrices are updated in move, and draw relies
 * on them.
 */
#include "engine/gui/uGUI.h"

#include "engine/app/sMain.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/Draw.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIObjMessage.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/sGUI.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uGUI, cUnit)

namespace {
using kxprop::as;

// move divides by this rate, so a missing sMain or a rate of zero or less falls back to 60.
float frameRate() {
    sMain* m = IMain();
    return m && m->mFps > 0.0f ? m->mFps : 60.0f;
}

// The block comes raw from allocWork, so the destructors have to be run by hand before freeWork
// takes it back.
void destroyTracks(uGUI* u, cGUIObject::Track* t, uint32_t n) {
    if (!t) return;
    for (uint32_t i = 0; i < n; ++i) t[i].~Track();
    u->freeWork(t);
}

// Gives null both for a count of 0 and for a failed allocation. build checks the event track count
// first, so there null means failure; for a sequence it just means a record without tracks.
cGUIObject::Track* newTracks(uGUI* u, uint32_t n) {
    if (!n) return nullptr;
    auto* t = static_cast<cGUIObject::Track*>(u->allocWork(sizeof(cGUIObject::Track) * n));
    if (t)
        for (uint32_t i = 0; i < n; ++i) new (&t[i]) cGUIObject::Track();
    return t;
}
} // namespace

uGUI::uGUI() {
    mDrawMode = 1;
    mVariable.mAutoDelete = true;
}

// A virtual call in a destructor runs this class's own version, so an override of releaseResource
// or freeWork in a derived class is not reached from here.
uGUI::~uGUI() { releaseResource(); }

void uGUI::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "GUI");
    KxPropertyNode res;
    // The setter goes through setResource, so assigning the property rebuilds the whole unit. An
    // object that is not an rGUI casts to null and just releases the current layout.
    res.initCustomAccessor(
        this, "mpResource", "resource", kxPropFn(+[](void* o, uint32_t) -> KxObject* { return as<uGUI>(o)->mpResource; }),
        kxPropFn(+[](void* o, KxObject* v, uint32_t) { as<uGUI>(o)->setResource(kxCast<rGUI>(v)); }), 0, nullptr,
        nullptr);
    list->addProperty(res);
    const auto flag = [&](const char* name, auto get, auto set) { list->addAccessor(this, PT_BOOL, name, get, set); };
    flag("VirtualScreen", +[](void* o, uint32_t) -> uint8_t { return as<uGUI>(o)->getFlag(FLAG_VIRTUAL_SCREEN); },
         +[](void* o, uint8_t v, uint32_t) { as<uGUI>(o)->setFlag(FLAG_VIRTUAL_SCREEN, v != 0); });
    flag("UseViewInstance", +[](void* o, uint32_t) -> uint8_t { return as<uGUI>(o)->getFlag(FLAG_USE_VIEW_INSTANCE); },
         +[](void* o, uint8_t v, uint32_t) { as<uGUI>(o)->setFlag(FLAG_USE_VIEW_INSTANCE, v != 0); });
    // Play goes through setPlay rather than setting the bit, because starting also has to rewind
    // the frame clock and choose the start command.
    flag("Play", +[](void* o, uint32_t) -> uint8_t { return as<uGUI>(o)->getFlag(FLAG_PLAY); },
         +[](void* o, uint8_t v, uint32_t) { as<uGUI>(o)->setPlay(v); });
    flag("Wait", +[](void* o, uint32_t) -> uint8_t { return as<uGUI>(o)->getFlag(FLAG_WAIT); },
         +[](void* o, uint8_t v, uint32_t) { as<uGUI>(o)->setFlag(FLAG_WAIT, v != 0); });
    list->addField(this, PT_CLASS, "Variable", &mVariable, PF_NOSAVE);
    list->addField(this, PT_U32, "Priority", &mPriority);
    list->addMarker(PT_GROUPEND, "");
}

const char* uGUI::getClassName() { return mpResource && mpResource->mPath[0] ? mpResource->mPath : "uGUI"; }

// allocWork and freeWork are a pair on the same DTI; an override of one needs a matching override
// of the other.
void* uGUI::allocWork(size_t size) { return kxAllocInstance(uGUI::DTI, size); }
void uGUI::freeWork(void* block) {
    if (block) kxFreeInstance(uGUI::DTI, block);
}

cGUIInstance* uGUI::findInstance(uint32_t id) const { return mpRoot ? mpRoot->findById(id) : nullptr; }

cGUIVariable* uGUI::findVariable(uint32_t id) const {
    for (uint32_t i = 0; i < mVariable.getLength(); ++i)
        if (auto* v = kxCast<cGUIVariable>(mVariable.getElement(i)); v && v->mId == id) return v;
    return nullptr;
}

// A value of 1 starts from the layout's start command, but does nothing if already playing. Any
// other nonzero value sets the flag alone, so play resumes at the current command with the clocks
// as they were. 0 pauses without losing the position. Without a tree the flag is held clear.
void uGUI::setPlay(int flag) {
    if (!mpRoot) {
        setFlag(FLAG_PLAY, false);
        return;
    }
    if (flag == 1) {
        if (!getFlag(FLAG_PLAY)) {
            mFrameTime = mPrevFrameTime = 0.0f;
            mCallDepth = 0;
            setFlag(FLAG_PLAY, true);
            mpCurrent = command(mpResource ? mpResource->mStartCommand : 0);
        }
        return;
    }
    setFlag(FLAG_PLAY, flag != 0);
}

// Also cleans up after a build that stopped halfway: the counts are set after their arrays are
// allocated, so an array that was never made is not walked. The layout's reference goes last,
// since the tree and the tracks point into its records. Everything is nulled at the end, so a
// second call finds nothing to do.
void uGUI::releaseResource() {
    setPlay(0);
    delete mpRoot;
    mpRoot = nullptr;
    mVariable.deleteAll();
    if (mpResource) {
        if (mpResource->useAlphaMask())
            if (sGUI* g = IGUI()) g->releaseAlphaMaskUser();
        for (uint32_t i = 0; i < mSequenceNum; ++i) destroyTracks(this, mpSequences[i].mpTracks, mpResource->mpSequences ? mpSequences[i].mTrackNum : 0);
        freeWork(mpSequences);
        destroyTracks(this, mpEventTracks, mEventTrackNum);
        mpResource->release();
    }
    mpSequences = nullptr;
    mSequenceNum = 0;
    mpEventTracks = nullptr;
    mEventTrackNum = 0;
    mpResource = nullptr;
    mpCurrent = nullptr;
    mCallDepth = 0;
}

void uGUI::setResource(rGUI* layout) {
    releaseResource();
    if (!layout) return;
    mpResource = layout;
    layout->addRef();
    if (layout->useAlphaMask())
        if (sGUI* g = IGUI()) g->addAlphaMaskUser();
    // Reads three consecutive words, at 0x0C, 0x10 and 0x14.
    for (uint32_t i = 0; i < 3; ++i) mHeaderWords[i] = layout->headerWord(0x0C + 4 * i);
    // The reference and the alpha mask user are taken before build, so the release after a failure
    // gives back exactly what was taken.
    if (!build()) releaseResource();
}

// Returns false when the root or one of the work arrays cannot be allocated, leaving the cleanup
// to setResource. A single instance, variable or track that cannot be made or bound is skipped and
// the build goes on.
bool uGUI::build() {
    rGUI* g = mpResource;
    mpRoot = new cGUIInstRoot;
    if (!mpRoot) return false;
    mpRoot->setFlag(cGUIInstance::FLAG_EXECUTE, true);
    mpRoot->mpGUI = g;
    if (g->mInstanceNum) {
        auto** made = static_cast<cGUIInstance**>(allocWork(sizeof(cGUIInstance*) * g->mInstanceNum));
        if (!made) return false;
        // All instances are made before any is linked, because a child or next index may name a
        // later record.
        for (uint32_t i = 0; i < g->mInstanceNum; ++i) {
            const GUIInstanceRecord& r = g->mpInstances[i];
            made[i] = r.mpType ? kxCast<cGUIInstance>(r.mpType->newInstance()) : nullptr;
            if (made[i]) made[i]->mId = r.mId;
        }
        for (uint32_t i = 0; i < g->mInstanceNum; ++i) {
            cGUIInstance* inst = made[i];
            if (!inst) continue;
            const GUIInstanceRecord& r = g->mpInstances[i];
            // Instances that could not be made are left out with their links.
            inst->mpChild = r.mChild >= 0 ? made[r.mChild] : nullptr;
            inst->mpNext = r.mNext >= 0 ? made[r.mNext] : nullptr;
            inst->mpUnit = this;
            inst->mpGUI = g;
            if (inst->allocTracks(r.mTrackNum)) {
                KxPropertyList list;
                inst->createPropertyList(&list);
                uint32_t bound = 0;
                for (uint32_t t = 0; t < r.mTrackNum; ++t)
                    if (bindGUITrack(inst->mpTracks[bound], &g->mpTracks[r.mFirstTrack + t], list, inst)) ++bound;
                inst->mTrackNum = uint16_t(bound);
            }
            if (r.mpExtra) inst->loadExtraData(r.mpExtra, r.mExtraSize);
        }
        // The tree is reached from instance 0; what the links do not reach goes.
        mpRoot->mpChild = made[0];
        // mReserved[3] serves as a temporary mark here and is back to 0 on the instances that are
        // kept.
        for (uint32_t i = 0; i < g->mInstanceNum; ++i)
            if (made[i]) made[i]->mReserved[3] = 0;
        struct Mark {
            static void run(cGUIInstance* n) {
                // Siblings are walked in a loop and children by recursion, so the stack grows with
                // the depth of the tree and not with the length of a sibling list.
                for (; n; n = n->mpNext) {
                    n->mReserved[3] = 1;
                    run(n->mpChild);
                }
            }
        };
        Mark::run(mpRoot->mpChild);
        for (uint32_t i = 0; i < g->mInstanceNum; ++i)
            if (made[i] && !made[i]->mReserved[3]) {
                // The links are cut first, so the delete has no path from here to other instances,
                // which this loop keeps or deletes by their own marks. If instance 0 could not be
                // made, nothing is marked and all the others go this way.
                made[i]->mpChild = made[i]->mpNext = nullptr;
                delete made[i];
            } else if (made[i]) {
                made[i]->mReserved[3] = 0;
            }
        // Frees just the array of pointers; the instances now belong to the tree.
        freeWork(made);
    }
    for (uint32_t i = 0; i < g->mVariableNum; ++i) {
        const GUIVariableRecord& r = g->mpVariables[i];
        auto* v = r.mpType ? kxCast<cGUIVariable>(r.mpType->newInstance()) : nullptr;
        if (!v) continue;
        if (mVariable.getLength() == mVariable.getCapacity()) mVariable.setCapacity(mVariable.getCapacity() + 16);
        mVariable.add(v);
        v->mId = r.mId;
        // mInitial holds 32 raw bits whose meaning depends on the variable's type. An int variable
        // takes them as a number, a float variable takes them as a bit pattern: 0x3F800000 becomes
        // 1.0 and not 1065353216.
        if (auto* iv = kxCast<cGUIVarInt>(v)) {
            iv->mInitValue = int32_t(r.mInitial);
            iv->mValue = int32_t(r.mInitial);
        } else if (auto* fv = kxCast<cGUIVarFloat>(v)) {
            float f;
            std::memcpy(&f, &r.mInitial, 4);
            fv->mInitValue = f;
            fv->mValue = f;
        }
    }
    if (g->mSequenceNum) {
        mpSequences = static_cast<SequenceRecord*>(allocWork(sizeof(SequenceRecord) * g->mSequenceNum));
        if (!mpSequences) return false;
        mSequenceNum = g->mSequenceNum;
        for (uint32_t s = 0; s < mSequenceNum; ++s) {
            SequenceRecord& rec = mpSequences[s];
            const GUISequenceRecord& seq = g->mpSequences[s];
            // The block is uninitialised, so each record is filled before newTracks can fail. A
            // record left without tracks can still be played and ends by its own length or end
            // frame.
            rec = {0, nullptr, &seq};
            rec.mpTracks = newTracks(this, seq.mTrackNum);
            if (!rec.mpTracks) continue;
            uint32_t bound = 0;
            for (uint32_t t = 0; t < seq.mTrackNum; ++t) {
                const uint32_t block = seq.mFirstTrack + t;
                // The search runs on the finished tree, so a track aimed at an instance that was
                // pruned above finds no target and is dropped.
                cGUIInstance* target = findInstance(g->mpTrackTargets[block]);
                if (!target) continue;
                KxPropertyList list;
                target->createPropertyList(&list);
                if (bindGUITrack(rec.mpTracks[bound], &g->mpTracks[block], list, target)) ++bound;
            }
            // The records beyond the bound count stay empty; the allocation count is kept for freeing.
            rec.mTrackNum = bound;
            for (uint32_t t = bound; t < seq.mTrackNum; ++t) rec.mpTracks[t] = {};
            rec.mTrackNum = bound;
        }
    }
    if (g->mEventTrackNum) {
        mpEventTracks = newTracks(this, g->mEventTrackNum);
        if (!mpEventTracks) return false;
        mEventTrackNum = g->mEventTrackNum;
        // Unlike the sequence tracks, these keep their index when a target is missing. They are
        // tied to the target's execute node and not to a property found by name.
        for (uint32_t i = 0; i < mEventTrackNum; ++i) {
            const uint32_t block = g->mFirstEventTrack + i;
            cGUIInstance* target = findInstance(g->mpTrackTargets[block]);
            if (!target) continue;
            Track& t = mpEventTracks[i];
            t.mpData = &g->mpTracks[block];
            t.mpOwner = target;
            target->makeExecuteNode(&t.mNode);
        }
    }
    return true;
}

void uGUI::jumpToSequence(const SequenceCommand* cmd, int notify) {
    // The hook is told before the wait flag is tested, and while mpCurrent still holds the old
    // command. Under FLAG_WAIT a jump is therefore announced but not made.
    if (notify == 1) onSequenceJump(cmd, mpCurrent);
    if (getFlag(FLAG_WAIT)) return;
    mpCurrent = cmd;
    mSequenceTime = mPrevSequenceTime = 0.0f;
    setFlag(FLAG_PLAY_ENTERED, false);
    // move adds its step to the sequence time after the jump, so zeroing the clock here is not
    // enough; this flag makes the next move start from 0 again. Clearing FLAG_PLAY_ENTERED lets
    // the next play command apply its settings afresh.
    setFlag(FLAG_RESTART, true);
}

// Resets everything below the instance but not the instance itself: execution is switched off, the
// instance's own tracks are applied at time 0 and its cached state is invalidated, parents before
// children.
void uGUI::resetInstanceTree(cGUIInstance* instance) {
    if (!instance) return;
    for (cGUIInstance* c = instance->mpChild; c; c = c->mpNext) {
        c->setFlag(cGUIInstance::FLAG_EXECUTE, false);
        for (uint32_t i = 0; i < c->mTrackNum; ++i) evaluateTrack(0.0f, 0.0f, &c->mpTracks[i], true);
        c->invalidate();
        resetInstanceTree(c);
    }
}

bool uGUI::execEnter(const SequenceCommand* cmd) {
    // Only an enter outside any call resets the tree; inside a call the instances keep the state
    // the caller gave them.
    if (mCallDepth == 0) resetInstanceTree(mpRoot);
    jumpToSequence(command(cmd->mArg), 1);
    return true;
}

bool uGUI::execReturn(const SequenceCommand*) {
    if (mCallDepth) {
        // The stack holds the call command itself, and its call record names where to go on. With
        // an empty stack the layout stops; mpCurrent is then unchanged, which ends the loop in
        // move.
        const SequenceCommand* call = mCallStack[--mCallDepth];
        jumpToSequence(command(mpResource->mpCalls[call->mArg].mReturn), 1);
    } else {
        setPlay(0);
    }
    return true;
}

// On the first run after a jump it applies the settings, the event tracks at the command's key
// time and the sequence tracks with apply set. Settings come first, so tracks that drive the same
// property win. Later moves only evaluate the tracks at the new time. An index out of range
// returns false, so the program stays at this command.
bool uGUI::execPlay(const SequenceCommand* cmd) {
    if (cmd->mArg >= mSequenceNum) return false;
    SequenceRecord* rec = &mpSequences[cmd->mArg];
    const GUISequenceRecord& seq = *rec->mpSequence;
    if (!getFlag(FLAG_PLAY_ENTERED)) {
        for (uint32_t i = 0; i < seq.mSettingNum; ++i) applySetting(&mpResource->mpSettings[seq.mFirstSetting + i]);
        for (uint32_t i = 0; i < mEventTrackNum; ++i)
            evaluateTrack(float(cmd->mKeyTime), 4294967296.0f, &mpEventTracks[i], true);
        setSequenceTime(rec, true);
        setFlag(FLAG_PLAY_ENTERED, true);
    }
    setSequenceTime(rec, false);
    if (isSequenceDone(rec)) {
        jumpToSequence(command(seq.mNext), 1);
        return true;
    }
    return false;
}

void uGUI::setSequenceTime(SequenceRecord* rec, bool apply) {
    for (uint32_t i = 0; i < rec->mTrackNum; ++i)
        evaluateTrack(mSequenceTime, mPrevSequenceTime, &rec->mpTracks[i], apply);
}

// Mode 0 ends once the time reaches the length, so a length of 30 is done at 30.0. Mode 1 compares
// the whole frame number with the end frame. Any other mode never ends by itself, and the sequence
// runs until something else jumps.
bool uGUI::isSequenceDone(const SequenceRecord* rec) const {
    const GUISequenceRecord& s = *rec->mpSequence;
    if (s.mEndMode == 0) return mSequenceTime >= float(s.mLength);
    if (s.mEndMode == 1) return uint32_t(guiTrunc(mSequenceTime)) >= s.mEndFrame;
    return false;
}

// Returning false keeps mpCurrent here, so the program rests until a jump or a restart from
// elsewhere, while move still advances the tree.
bool uGUI::execHalt(const SequenceCommand*) { return false; }

// Kind 0 is unconditional unless its target is -1. The others compare a variable, the language or
// a text's typing state with a constant, the last two for equal or unequal only. A missing
// variable or text makes the condition false even for unequal, and so does an unknown kind or
// operator.
bool uGUI::conditionHolds(const GUIConditionRecord& c) const {
    const auto compare = [](int32_t a, int32_t b, uint32_t op) {
        switch (op) {
        case 0: return a == b;
        case 1: return a != b;
        case 2: return a <= b;
        case 3: return a < b;
        case 4: return a >= b;
        case 5: return a > b;
        default: return false;
        }
    };
    switch (c.mKind) {
    case 0: return c.mTarget != -1;
    case 1: {
        auto* v = kxCast<cGUIVarInt>(findVariable(c.mId));
        return v && compare(v->getValue(), c.mValue, c.mOp);
    }
    case 2: {
        const sGUI* g = IGUI();
        const int32_t lang = g ? int32_t(g->getLanguage()) : 0;
        return c.mOp <= 1 && compare(lang, c.mValue, c.mOp);
    }
    case 3: {
        auto* t = kxCast<cGUIInstText>(findInstance(c.mId));
        return t && c.mOp <= 1 && compare(int32_t(t->getTypingState()), c.mValue, c.mOp);
    }
    default: return false;
    }
}

// The first condition that holds wins, so the stored order matters. If none holds the command is
// not finished and is tested again on the next move, which makes a branch a way to wait. A
// negative target jumps to null: no more commands run, but FLAG_PLAY stays set.
bool uGUI::execBranch(const SequenceCommand* cmd) {
    const GUIListRecord& b = mpResource->mpBranches[cmd->mArg];
    for (uint32_t i = 0; i < b.mNum; ++i) {
        const GUIConditionRecord& c = mpResource->mpConditions[b.mFirst + i];
        if (conditionHolds(c)) {
            jumpToSequence(c.mTarget >= 0 ? command(uint32_t(c.mTarget)) : nullptr, 1);
            return true;
        }
    }
    return false;
}

bool uGUI::execCall(const SequenceCommand* cmd) {
    const GUICallRecord& c = mpResource->mpCalls[cmd->mArg];
    if (mCallDepth < kCallDepth) {
        mCallStack[mCallDepth++] = cmd;
        jumpToSequence(command(c.mCalled), 1);
    } else {
        // With eight calls already open the called part is skipped and play goes straight on at
        // the return target.
        jumpToSequence(command(c.mReturn), 1);
    }
    return true;
}

// Kind 0 copies a variable into an instance's property, kind 1 fires an instance's event, kind 2
// fires a variable's event and kind 3 sets a variable to a constant. Names that are not found are
// ignored.
void uGUI::applySetting(const GUISettingRecord* s) {
    if (!s || !s->mpName) return;
    switch (s->mKind) {
    case 0: {
        cGUIInstance* inst = findInstance(s->mId);
        if (!inst || s->mValue < 0) return;
        KxPropertyList list;
        inst->listBindableProperties(&list);
        KxPropertyNode* n = list.findByName(s->mpName);
        // For this kind mValue is a position in mVariable, not a variable's id as in kinds 2 and
        // 3.
        KxObject* v = mVariable.getElement(uint32_t(s->mValue));
        if (!n) return;
        if (auto* iv = kxCast<cGUIVarInt>(v)) n->setInteger(iv->getValue());
        else if (auto* fv = kxCast<cGUIVarFloat>(v)) n->setReal(fv->getValue());
        return;
    }
    case 1: {
        cGUIInstance* inst = findInstance(s->mId);
        if (!inst) return;
        KxPropertyList list;
        inst->appendEvents(&list);
        if (KxPropertyNode* n = list.findByName(s->mpName)) n->fireEvent();
        return;
    }
    case 2: {
        cGUIVariable* v = findVariable(s->mId);
        if (!v) return;
        KxPropertyList list;
        v->appendEvents(&list);
        if (KxPropertyNode* n = list.findByName(s->mpName)) n->fireEvent();
        return;
    }
    case 3: {
        cGUIVariable* v = findVariable(s->mId);
        if (auto* iv = kxCast<cGUIVarInt>(v)) iv->setValue(s->mValue);
        else if (auto* fv = kxCast<cGUIVarFloat>(v)) fv->setValue(float(s->mValue));
        return;
    }
    default: return;
    }
}

// The layout's own size counts only under FLAG_VIRTUAL_SCREEN, the same flag that makes draw
// stretch that size to the viewport; the two have to agree.
rect uGUI::getScreenRect() const {
    if (getFlag(FLAG_VIRTUAL_SCREEN) && mpResource)
        return {0, 0, int32_t(mpResource->mScreenWidth), int32_t(mpResource->mScreenHeight)};
    if (sRender* r = IRender()) return {0, 0, r->mBackBufferSize.width, r->mBackBufferSize.height};
    return {0, 0, 1280, 720};
}

void uGUI::move() {
    if (getFlag(FLAG_PLAY)) {
        if (getFlag(FLAG_RESTART)) {
            mSequenceTime = mPrevSequenceTime = 0.0f;
            setFlag(FLAG_RESTART, false);
        }
        for (uint32_t n = 0; n < kMaxCommandsPerMove; ++n) {
            const SequenceCommand* cmd = mpCurrent;
            if (!cmd) break;
            bool finished;
            switch (cmd->mType) {
            case GUICommand::ENTER: finished = execEnter(cmd); break;
            case GUICommand::RETURN: finished = execReturn(cmd); break;
            case GUICommand::PLAY: finished = execPlay(cmd); break;
            case GUICommand::HALT: finished = execHalt(cmd); break;
            case GUICommand::BRANCH: finished = execBranch(cmd); break;
            case GUICommand::CALL: finished = execCall(cmd); break;
            default:
                setPlay(0);
                finished = true;
                break;
            }
            // Stops when a command has to wait or has not moved mpCurrent. After an enter the next
            // command runs at once; otherwise only a branch or call follows in the same move. For
            // enter, branch, play, the first two run in one move and the play starts in the next.
            if (!finished || mpCurrent == cmd) break;
            if (cmd->mType == GUICommand::ENTER) continue;
            if (mpCurrent && (mpCurrent->mType == GUICommand::BRANCH || mpCurrent->mType == GUICommand::CALL)) continue;
            break;
        }
        // Uses the step stored by the previous move, so the first move after a start advances the
        // tree by 0.
        if (mpRoot) mpRoot->advanceTree(mFrameTime - mPrevFrameTime);
        // mDeltaTime counts frames at the current rate. A delta of 1 gives a step of 2 at 30
        // frames per second and 1 at 60, so layouts keep their speed.
        const float step = mDeltaTime / frameRate() * 60.0f;
        mPrevFrameTime = mFrameTime;
        mFrameTime += step;
        mPrevSequenceTime = mSequenceTime;
        mSequenceTime += step;
    }
    // Runs even when play is stopped, so a still layout follows a change of screen size.
    if (mpRoot) {
        matrix44 id;
        id.setIdentity();
        mpRoot->updateMatrixTree(id, getScreenRect(), false);
    }
}

void uGUI::draw(cDraw* d) {
    if (!d || !mpRoot) return;
    const cDrawRect vp = d->state().mTarget.mViewport;
    const float vw = float(vp.right - vp.left), vh = float(vp.bottom - vp.top);
    float lw = vw, lh = vh;
    if (mpResource) lw = float(mpResource->mScreenWidth), lh = float(mpResource->mScreenHeight);
    float sx = 1.0f, sy = 1.0f;
    // With a 1280 wide layout on a 1920 wide viewport sx is 1.5, and the x scale below is 2 * 1.5
    // / 1920 = 2 / 1280, so layout x 1280 spans the full width.
    if (getFlag(FLAG_VIRTUAL_SCREEN) && lw > 0.0f && lh > 0.0f) sx = vw / lw, sy = vh / lh;
    // The y scale is negative because layout y grows downwards. A viewport without size gets a
    // scale of 0 instead of a division by zero.
    nGUI::writeProjection(d, vw > 0.0f ? 2.0f * sx / vw : 0.0f, vh > 0.0f ? -2.0f * sy / vh : 0.0f);
    sGUI* g = IGUI();
    nGUI::Draw gd(d, g ? g->getAlphaMask() : nullptr);
    gd.setShaderMode(0);
    d->setPass(d->getPass(), mPriority);
    mpRoot->drawTree(gd);
}
