// The stamp game's scene: the enemies and their medals, the character,
// the floor disc and the three windows.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitSubAreaStamp.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/QdPartyUnits.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"

#include <cmath>

// Runs the scene of a stamp game at one station. Enemies walk round a turning disc and the
// character jumps on a press to land on them. Units move in move(), while collision callbacks only
// leave marks on nodes or defeat an enemy; the marks are read on a later pass, so a hit and its
// reaction are separate steps. sync() then settles what depends on the finished frame: charging
// for a jump, or dropping an enemy that left the view. The sub-area is the shared state: units
// read its running, blocked and frozen state, and report stamps, hits, jumps and pay to it. The
// windows run small state machines and raise mDone.
KX_IMPLEMENT_ABSTRACT(cQdModelStampEnemy, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdModelStampGrumb, cQdModelStampEnemy)
KX_IMPLEMENT_CLASS(cQdModelStampTarpo, cQdModelStampEnemy)
KX_IMPLEMENT_CLASS(cQdModelStampKrintz, cQdModelStampEnemy)
KX_IMPLEMENT_CLASS(cQdModelStampPlayer, cUnitModelEx)
KX_IMPLEMENT_ABSTRACT(cQdModelStampGround, uModel)
KX_IMPLEMENT_CLASS(cQdGuiStampDanger, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiStampInstruction, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiStampTitle, cUnitGuiEx)

namespace {

// Radians in one degree. Angles are kept in degrees in the fields and converted where sin, cos or
// setAngleY need them.
constexpr float kDeg = 0.017453292f;

// Owned units are killed when the sub-area ends (the effects), tracked
// ones by whoever made them.
template <class T>
T* track(cQdUnitSubAreaBase* owner, T* unit, uint32_t line, bool owned = false) {
    // A unit that the sub-area refuses, or that has no sub-area, is deleted here. Callers must
    // therefore go on with the returned pointer, which may be null, and not with the one they
    // passed in.
    if (unit && owner && (owned ? owner->addOwnedUnit(unit, line) : owner->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

// The world rectangle the station's camera shows; false without one.
struct View {
    float left = 0, right = 0, bottom = 0, top = 0;
};
// The rectangle is written only on success, so callers must not read it after false. World units
// per pixel come from the view height: a height of 720 at scale 2 in a 960 by 540 viewport gives
// 720 / 2 / 540 = 0.667, so the view is 640 wide and 360 high, centred on the camera's target.
bool stationView(int32_t station, View* v) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* d = y ? y->mpScreenDraw : nullptr;
    if (!d || station < 0 || station > 3) return false;
    const auto* cam = kxCast<uOrthoCamera>(d->getStationCamera(uint32_t(station)));
    rect r{};
    d->getStationViewRect(&r, uint32_t(station));
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    // These tests keep the divisions below from a zero or negative height or scale; written as !(x
    // > 0), they also turn away NaN.
    if (!cam || !(w > 0.0f) || !(h > 0.0f) || !(cam->mViewHeight > 0.0f) || !(cam->mScale > 0.0f)) return false;
    const float f = cam->mViewHeight / cam->mScale / h;
    const float W = f * w, H = f * h;
    v->left = cam->mTargetPos.x - W / 2;
    v->right = cam->mTargetPos.x + W / 2;
    v->bottom = cam->mTargetPos.y - H / 2;
    v->top = cam->mTargetPos.y + H / 2;
    return true;
}

cQdUnitStControlPanel* panelOf(int32_t station) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    return m ? m->mControlPanel : nullptr;
}

// May be called each frame: a motion whose number is already set is left alone, so it neither
// restarts nor takes a new speed.
void playOnce(QdChanceMotion& m, uModel* model, int32_t no, float fallback, float inter = 10.0f, float speed = 1.0f) {
    if (m.number() != no) m.play(model, no, fallback, inter, speed);
}

// What differs between the enemy kinds. The marker becomes the body node's user value, which the
// contact callbacks test; the caption selects the warning window's kind; sound tells whether a
// defeat is heard.
struct EnemyLook {
    const char *model, *motions, *seq;
    uint32_t marker;
    int32_t caption;
    bool sound;
    int32_t knockMotion;
};
const EnemyLook& lookOf(int32_t kind) {
    static const EnemyLook kLooks[3] = {
        {"QD/cmn/mod/enm/grumb/GRUMB", "QD/cmn/mot/enm/grumb/p_stg_grumb", "QD/cmn/mod/enm/grumb/grumb", 0, 1, true, 2},
        {"QD/cmn/mod/enm/tarpo/TARPO", "QD/cmn/mot/enm/tarpo/p_stg_tarpo", "QD/cmn/mod/enm/tarpo/tarpo", 0, 2, true, 3},
        {"QD/cmn/mod/enm/krintz/KRINTZ", "QD/cmn/mot/enm/krintz/krintz", "QD/cmn/mod/enm/krintz/krintz", 1, 0, false, 1}};
    // A kind that is neither TARPO nor KRINTZ gets the first row.
    return kLooks[kind == chstamp::TARPO ? 1 : kind == chstamp::KRINTZ ? 2 : 0];
}

} // namespace

// ---- the enemies ----

cQdModelStampEnemy::cQdModelStampEnemy(int32_t station, int32_t kind)
    : mKind(kind), mStation(station), mpSub(nQdStamp::subArea(station)) {}

cQdModelStampEnemy::~cQdModelStampEnemy() {
    // The nodes hold pointers to the shapes, so they are deleted before them.
    delete mpNode;
    delete mpShellNode;
    delete mpCapsule;
    delete mpShell;
}

// Puts mAngle on a circle whose centre lies at y -200.15 and x -125.26, or +125.26 when mirrored.
// The angle counts from the top: 0 gives the highest point, and 90 gives x = mRadius - 125.26 at
// the centre's height on an unmirrored station. Only mCircle is set; the state steps decide
// whether mPos follows it.
void cQdModelStampEnemy::place() {
    const float a = mAngle * kDeg;
    const float sx = mRadius * std::sin(a);
    mCircle = {nQdStamp::mirrored(mStation) ? 125.26f - sx : sx - 125.26f, mRadius * std::cos(a) - 200.15f, 0.0f, 0.0f};
}

void cQdModelStampEnemy::start() {
    place();
    mDirection = nQdStamp::mirrored(mStation) ? 1 : 2;
    const EnemyLook& l = lookOf(mKind);
    cHvtSysUtility::loadModelResources(this, l.model, l.motions, l.seq);
    setDrawView(stationBitMask(mStation));
    if (mKind == chstamp::TARPO) setSequenceOverride(0, 0xE0001, 0);
    mpCapsule = new KxGeomCapsule;
    mpNode = new sCollision::Node(mpCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (mpNode) {
        mpNode->setUserDataPtr(this);
        mpNode->setUserDataU32(l.marker);
    }
    mYaw = mDirection == 1 ? 60.0f : -60.0f;
    setAngleY(mYaw * kDeg);
    // A waiting position; state 0 in move() replaces it with the point on the circle.
    mPos = {0.0f, -90.0f, 200.0f, 0.0f};
    mPrev = mPos;
    // Both medal values are drawn now, so how the enemy is beaten later only chooses between them.
    mMedals = chstamp::drawMedals(mKind, nQdStamp::random(mStation));
    cUnitModelEx::start();
}

// Tests the bottom and the one side the enemy walks towards: left, or right when mirrored. It may
// therefore start beyond the opposite side without being dropped. Without a view the answer is
// false, and sync() then ends the enemy.
bool cQdModelStampEnemy::onScreen() const {
    View v;
    if (!stationView(mStation, &v)) return false;
    if (!(mPos.y > v.bottom - 100.0f)) return false;
    return nQdStamp::mirrored(mStation) ? mPos.x <= v.right + 17.0f : mPos.x >= v.left - 17.0f;
}

void cQdModelStampEnemy::move() {
    mPrev = mPos;
    const float d = mDeltaTime;
    // A finished game only marks the enemy here and lets the step run on; sync() turns the mark
    // into state 7. A frozen game instead returns before the motion clock, the position and the
    // body registration.
    if (!mpSub || !mpSub->mRunning || mpSub->mStopHandled) mGone = 1;
    else if (mpSub->frozen()) return;
    mMotion.advance(d);
    place();
    cUnitModelEx::move();
    switch (mState) {
    case 0:
        // Fixed once from the first frame's delta, then used as a factor by both the walk and the
        // shell's slide.
        mWalkStep = mWalkSpeed * d * 0.3f;
        mState = 1;
        mPos = mCircle;
        break;
    case 1: walk(d); break;
    case 3: knockedAway(d); break;
    case 5: stampedStep(d); break;
    case 7:
        setBits(0x800, false);
        // The unit stays until its medal display has finished, because kill() takes the medal with
        // it. It then waits for the second such frame before it goes.
        if (!mpMedal || mpMedal->mDone) {
            if (++mLeaveFrames >= 2) kill();
        }
        break;
    default: break;
    }
    // A defeated enemy has no hit points left and so registers no body, which keeps it from being
    // touched again while its defeat plays.
    if (mHitPoints >= 1) registerBody();
}

void cQdModelStampEnemy::walk(float d) {
    playOnce(mMotion, this, 0, 30.0f);
    // The speed enters twice, once through mWalkStep: at speed 1 and a delta of 1 the angle falls
    // 0.3 degrees a frame, at speed 2 it falls 1.2. The wrap keeps it in range: 0.1 - 0.3 = -0.2
    // becomes 359.8.
    mAngle -= mWalkSpeed * mWalkStep * d;
    if (mAngle <= 0.0f) mAngle += 360.0f;
    place();
    mPos = {mCircle.x, mCircle.y, 0.0f, 0.0f};
    mCaptionTime += qdFrameSeconds(d);
    // The warning appears after one second of walking. The flag is set before the window is made,
    // so a refused window is not tried again.
    if (!mCaptionShown && mCaptionTime >= 1.0f) {
        mCaptionShown = 1;
        mpCaption = track(mpSub, new cQdGuiStampDanger(mStation, lookOf(mKind).caption), 15);
    }
    // The window can end by itself, so a dead pointer is cleared before it is used. A live one is
    // kept 56 units above the enemy, converted to screen coordinates.
    nQdParty::forgetDead(mpCaption);
    if (mpCaption && !mpCaption->mDone) {
        float px = 0.0f, py = 0.0f;
        chanceScreenPoint(mStation, mPos.x, mPos.y + 56.0f, &px, &py);
        mpCaption->mPosition = {px, py, 0.0f, 0.0f};
    }
}

// Throws the enemy back against its walking direction while it falls. No end is set here: sync()
// moves it to state 7 once it is more than 100 units below the view.
void cQdModelStampEnemy::knockedAway(float d) {
    playOnce(mMotion, this, lookOf(mKind).knockMotion, 20.0f);
    if (mKind == chstamp::TARPO) setSequenceOverride(0, 0xE0001 | 0x50000, 0x40000);
    mPos.x += (mDirection == 1 ? -2.4f : 2.4f) * d;
    mVSpeed -= 0.85f * d;
    mPos.y += mVSpeed;
}

// The defeat after a stamp, by kind. mFrames was zeroed in onStamped(). Two kinds pass to state 7
// at once or after 7 frames; a tarpo stays in state 5 as a sliding shell until it leaves the view.
void cQdModelStampEnemy::stampedStep(float d) {
    mFrames += d;
    if (mKind == chstamp::GRUMB) {
        playOnce(mMotion, this, 1, 8.0f);
        if (mFrames > 7.0f) mState = 7;
        return;
    }
    if (mKind == chstamp::KRINTZ) {
        mFrames = 0.0f;
        mState = 7;
        return;
    }
    // The tarpo's shell: still for 12 frames, then it slides round the disc.
    setSequenceOverride(0, 0xE0001 | 0x50000, 0x40000);
    if (mFrames <= 12.0f) {
        mPos = mPrev;
        return;
    }
    if (!mSlideStarted) {
        mSlideStarted = 1;
        const float px = mpSub && mpSub->mpPlayer ? mpSub->mpPlayer->mPos.x : 0.0f;
        // The shell runs away from the character. Unmirrored with the character at -128 and the
        // shell at -100, the direction is 1, the angle grows and near the top of the disc x grows
        // too.
        mSlideDir = px <= mPos.x ? 1 : 2;
        for (const char* fx : {"QD/cmn/eff/efl/eff_hit_b", "QD/cmn/eff/efl/eff_tib_murl"})
            if (uEffect* e = cHvtSysUtility::newEffect(fx, stationBitMask(mStation))) {
                e->mPos = mPos;
                track(mpSub, static_cast<cUnit*>(e), 13, true);
            }
        chanceSe(mStation, 2, 53);
        // The shell's own shape and node exist only from the start of the slide, so a shell lying
        // still knocks nobody.
        mpShell = new KxGeomCapsule;
        mpShellNode = new sCollision::Node(mpShell, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
        if (mpShellNode) mpShellNode->setUserDataPtr(this);
    }
    // onShellContact() left this mark after an earlier request. It is one flag, so several enemies
    // hit in one pass give one sound and one effect.
    if (mpShellNode && mpShellNode->mUserValue == 1) {
        static constexpr int32_t kChain[8] = {54, 55, 56, 57, 58, 59, 60, 60};
        // The sound rises with the chain: the first hit plays 54, the seventh 60, and later ones
        // stay at 60 because mChain stops at 7.
        chanceSe(mStation, 2, kChain[mChain < 8 ? mChain : 7]);
        if (mChain < 7) ++mChain;
        mpShellNode->setUserDataU32(0);
        if (uEffect* e = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_hit_a", stationBitMask(mStation))) {
            e->mPos = {mPos.x, mPos.y, 300.0f, 0.0f};
            track(mpSub, static_cast<cUnit*>(e), 13, true);
        }
    }
    const bool mirrored = nQdStamp::mirrored(mStation);
    const bool up = mirrored ? mSlideDir == 2 : mSlideDir == 1;
    // The same product as in walk(), times 2.5, so the shell goes round at two and a half times
    // walking pace. It can run both ways, hence the wrap at both ends.
    mAngle += (up ? 2.5f : -2.5f) * mWalkStep * mWalkSpeed * d;
    if (mAngle >= 360.0f) mAngle -= 360.0f;
    else if (mAngle <= 0.0f) mAngle += 360.0f;
    mYaw += 10.0f * d;
    setAngleY(mYaw * kDeg);
    place();
    mPos = {mCircle.x, mCircle.y, 0.0f, 0.0f};
    sCollision* c = sCollision::get();
    if (c && mpShell && mpShellNode) {
        const float x0 = mirrored ? mPos.x - 2.0f : mPos.x - 8.0f, x1 = mirrored ? mPos.x - 8.0f : mPos.x - 2.0f;
        mpShell->mCapsule = {{x0, mPos.y + 10.0f, 0.0f, 0.0f}, {x1, mPos.y + 10.0f, 0.0f, 0.0f}, mCapRadius};
        // The answer comes through onShellContact() and its mark is read at the top of the next
        // slide step.
        c->requestContact(mpShellNode, nQdStamp::channel(mStation), this,
                          static_cast<sCollision::ContactFn>(&cQdModelStampEnemy::onShellContact), 0, 3);
    }
    View v;
    // More than 8 units outside any side ends the slide, as does having no view.
    if (!stationView(mStation, &v) || mPos.x < v.left - 8.0f || mPos.x > v.right + 8.0f || mPos.y < v.bottom - 8.0f ||
        mPos.y > v.top + 8.0f)
        mState = 7;
}

// Knocks down another enemy the shell runs into. Partners marked above HARD are ignored. The
// damage is passed as not stamped, so the victim flies off and pays its knocked value.
int32_t cQdModelStampEnemy::onShellContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner,
                                           KxHitInfo*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PAIR || !partner) return 0;
    auto* e = kxCast<cQdModelStampEnemy>(partner->getUserDataPtr());
    if (!e || e == this || partner->mUserValue > HARD) return 0;
    if (self) self->setUserDataU32(1);
    e->onStamped(1, false);
    return 1;
}

// Lifts the capsule by its radius so that its lower end rests on mPos.y; its full height is
// mCapLength plus twice mCapRadius. move() calls this each frame the enemy still stands, so the
// shape follows the position.
void cQdModelStampEnemy::registerBody() {
    sCollision* c = sCollision::get();
    if (!c || !mpNode || !mpCapsule) return;
    mpCapsule->mCapsule = {{mPos.x, mPos.y + mCapRadius, 0.0f, 0.0f},
                           {mPos.x, mPos.y + mCapRadius + mCapLength, 0.0f, 0.0f},
                           mCapRadius};
    c->registerNode(mpNode, nQdStamp::channel(mStation));
}

// The defeat pays in this frame: the medal unit only shows it.
void cQdModelStampEnemy::onStamped(int32_t damage, bool stamped) {
    // Contacts can report the same enemy again, so one already beaten is left alone and cannot pay
    // twice. Both callers take one point at a time, so the count reaches exactly zero on the last
    // hit, and everything below runs once.
    if (mHitPoints <= 0) return;
    mHitPoints -= damage;
    if (mHitPoints != 0) return;
    if (mpSub) mpSub->countStamp();
    if (lookOf(mKind).sound) chanceSe(mStation, 2, 14);
    mFrames = 0.0f;
    const uint16_t value = stamped ? mMedals.stamped : mMedals.knocked;
    if (mpSub) mpSub->pay(value);
    // State 5 plays the stamped defeat and state 3 the knock through the air. The medal display
    // also starts higher for a stamp, 64 units above the enemy instead of 40.
    mState = stamped ? 5 : 3;
    auto* medal = new cQdUnitStampEnemyMedal(mStation, value);
    medal->mWorldX = mPos.x;
    medal->mWorldY = mPos.y + (stamped ? 64.0f : 40.0f);
    medal->mStartX = mPos.x;
    medal->mStartY = mPos.y + 8.0f;
    nQdParty::killAndClear(mpMedal);
    mpMedal = track(mpSub, medal, 13);
    nQdParty::killAndClear(mpCaption);
    // The new mark sets the body apart from a walking tarpo for callbacks that compare the node's
    // value.
    if (mKind == chstamp::TARPO && mpNode) mpNode->setUserDataU32(SHELL);
}

void cQdModelStampEnemy::sync() {
    cUnitModelEx::sync();
    // An enemy already on its way out is left alone. Otherwise one that is gone or out of view
    // loses its hit points and enters state 7 without onStamped(), so nothing is paid or counted.
    if (mState == 7 && mHitPoints == 0) return;
    if (mGone || !onScreen()) {
        mHitPoints = 0;
        mState = 7;
    }
}

// The medal and the warning belong to the enemy and must not outlive it.
void cQdModelStampEnemy::kill() {
    nQdParty::killAndClear(mpMedal);
    nQdParty::killAndClear(mpCaption);
    cUnitModelEx::kill();
}

// ---- the character ----

namespace {

// Indexed by station. The masks with 3 below keep the index inside the table, and stations 1 and 3
// share one set of motions.
const char* const kFolder[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
// Station 2 gives QD/cmn/mod/play/brem/bs/bs_brem_m; station 0 has its own file name.
std::string bigModel(int32_t s) {
    const std::string c = kFolder[s & 3];
    return "QD/cmn/mod/play/" + c + (s == 0 ? "/bs/QD" : "/bs/bs_" + c + "_m");
}
std::string smallModel(int32_t s) {
    const std::string c = kFolder[s & 3];
    return "QD/cmn/mod/play/" + c + "/sm/sm_" + c + "_m";
}
const char* bigMotions(int32_t s) {
    return s == 0 ? "QD/cmn/mot/play/renzil/bs_renzil" : s == 2 ? "QD/cmn/mot/play/brem/bs_brex" : "QD/cmn/mot/play/pelk/bs_pelk";
}
const char* smallMotions(int32_t s) {
    return s == 0 ? "QD/cmn/mot/play/renzil/mn/mn_renzil" : s == 2 ? "QD/cmn/mot/play/brem/mn/mn_brem" : "QD/cmn/mot/play/pelk/mn/mn_pelk";
}
std::string sequence(int32_t s, bool small) {
    const std::string c = kFolder[s & 3];
    const std::string f = small ? "sm" : "bs";
    return "QD/cmn/mod/play/" + c + "/" + f + "/" + f + "_" + c;
}

} // namespace

cQdModelStampPlayer::~cQdModelStampPlayer() {
    delete mpBodyNode;
    delete mpFootNode;
    delete mpBody;
    delete mpFoot;
}

// Used at the start for the big form and by stepHurt() for the small one. The strings are
// temporaries that live until the call returns.
void cQdModelStampPlayer::loadForm(bool small) {
    const int32_t s = mStation;
    cHvtSysUtility::loadModelResources(this, small ? smallModel(s).c_str() : bigModel(s).c_str(),
                                       small ? smallMotions(s) : bigMotions(s), sequence(s, small).c_str());
    setDrawView(stationBitMask(s));
}

void cQdModelStampPlayer::start() {
    mpSub = nQdStamp::subArea(mStation);
    loadForm(false);
    setSequenceOverride(0, 0x1B60000, 0);
    const bool mirrored = nQdStamp::mirrored(mStation);
    // 19 is the ground height: stepAir() lands the character at the same value.
    mPos = {mirrored ? 128.0f : -128.0f, 19.0f, 400.0f, 0.0f};
    mPrev = mPos;
    setAngleY(mirrored ? -1.0821042f : 1.0821042f);
    mMotion.play(this, 5, 30.0f, 10.0f, 2.0f);
    mpBody = new KxGeomCapsule;
    mpFoot = new KxGeomCapsule;
    mpBodyNode = new sCollision::Node(mpBody, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    mpFootNode = new sCollision::Node(mpFoot, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (mpBodyNode) mpBodyNode->setUserDataPtr(this);
    if (mpFootNode) mpFootNode->setUserDataPtr(this);
    cUnitModelEx::start();
}

// A jump needs a running game, a pending press, a credit and a satellite that accepts bets. The
// credit is only looked at here; sync() takes it.
bool cQdModelStampPlayer::mayJump() const {
    if (!mpSub || !mpSub->mRunning || !mRequest) return false;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    return nQdParty::clampedCredit(mStation) > 0 && d && d->mBetAccept;
}

void cQdModelStampPlayer::startJump() {
    mJumpPhase = 1;
    mAirborne = 1;
    // From v * v = 2 * g * h with the gravity of 0.65 used in the air, so 1.3 is 2 * 0.65. A
    // height of 50 gives a speed of about 8.06. Holding the button adds to that height, see
    // stepAir().
    mVelocity = {0.0f, std::sqrt(mJumpHeight[mForm ? 1 : 0] * 1.3f), 0.0f, 0.0f};
    chanceSe(mStation, 2, 2);
    mState = AIR;
    mJumpMade = 1;
}

// Either button will do. A press on the ground opens a request, and mHold grows while the button
// stays down, up to 3 units of frame time. Release or that limit closes the request. Presses in
// the air are ignored, so a jump cannot be booked before landing.
void cQdModelStampPlayer::readButtons() {
    const cQdUnitStControlPanel* p = panelOf(mStation);
    const bool pressed = p && (p->mButtonA.trigger || p->mButtonB.trigger);
    const bool released = p && (p->mButtonA.release || p->mButtonB.release);
    if (!mRequest) {
        if (pressed && !mAirborne) {
            mRequest = 1;
            mReleased = 0;
            mHold = 0.0f;
        }
    } else if (!mReleased && !released && mHold < 3.0f) {
        mHold += mDeltaTime;
    } else {
        mRequest = 0;
        mReleased = 1;
    }
}

void cQdModelStampPlayer::stepGround() {
    if (mMotion.number() != 5) mMotion.play(this, 5, 30.0f, 10.0f, 2.5f);
    const float f = mMotion.clock.frame;
    for (int32_t i = 0; i < 2; ++i) {
        const float at = i == 0 ? 4.0f : 20.0f;
        // Each foot sounds once per loop, at frames 4 and 20. Testing for at or past the mark
        // means a long frame step cannot skip the sound; the flag is armed again when the loop
        // returns below the mark.
        if (f < at) mStepSound[i] = 0;
        else if (!mStepSound[i]) {
            mStepSound[i] = 1;
            chanceSe(mStation, 2, i);
        }
    }
    if (mayJump()) startJump();
}

// Phase 1 rises, phase 2 falls and phase 3 plays the landing. onFoot() accepts a stamp only in
// phase 2, so the phase also decides whether a touch beats the enemy.
void cQdModelStampPlayer::stepAir() {
    const float d = mDeltaTime;
    switch (mJumpPhase) {
    case 1: {
        const int32_t m = mMotion.number();
        // One of the three rising motions is picked at random on entry; once one is playing, the
        // test keeps it.
        if (m != 10 && m != 13 && m != 14) {
            const uint32_t r = nQdStamp::random(mStation).next() % 3;
            mMotion.play(this, r == 0 ? 10 : r == 1 ? 13 : 14, 20.0f, 3.0f, 2.5f);
        }
        if (mReleased) {
            mRequest = 0;
            mHold = 0.0f;
        }
        // Gravity waits while the button is held. With a delta of 1, a full hold gives three
        // frames at the starting speed before the rise slows; a short tap slows at once.
        if (mHold <= 0.0f) mVelocity.y -= 0.65f * d;
        mPos.x += mVelocity.x * d;
        mPos.y += mVelocity.y * d;
        if (mVelocity.y <= 0.0f) {
            mVelocity = {};
            mJumpPhase = 2;
        }
        break;
    }
    case 2:
        playOnce(mMotion, this, 11, 30.0f, 3.0f, 2.5f);
        mPos.y += mVelocity.y * d;
        mVelocity.y -= 0.65f * d;
        if (mPos.y <= 19.0f) {
            mPos.y = 19.0f;
            // Clearing both lets readButtons() take a fresh press during the landing, so the next
            // jump can start from phase 3 without waiting for its motion.
            mAirborne = 0;
            mRequest = 0;
            mJumpPhase = 3;
            chanceSe(mStation, 2, 4);
        }
        break;
    case 3:
        playOnce(mMotion, this, 12, 6.0f, 3.0f, 2.5f);
        if (mayJump()) startJump();
        else if (mMotion.ended()) {
            mJumpPhase = 0;
            mState = GROUND;
        }
        break;
    default: mState = GROUND; break;
    }
}

// The look of the hurt by its timer. The form changes once, the first
// frame at or past 21: a frame step above 1 cannot pass it by.
void cQdModelStampPlayer::stepHurt() {
    const float t = mHurt;
    const bool mirrored = nQdStamp::mirrored(mStation);
    const float yaw = (mirrored ? -74.0f : 74.0f) * kDeg;
    // Shows the model while the given bit of the whole timer value is set. With 4 it changes every
    // 4 units: 20 to 23 shown, 24 to 27 hidden. With 2 it blinks twice as fast.
    auto blink = [&](int32_t bit) { chanceShow(this, (int32_t(t) & bit) != 0); };
    static const vector3 kScale[5] = {{1.4f, 0.74f, 0.74f, 0}, {1.4f, 0.64f, 0.64f, 0}, {1.4f, 0.9f, 0.9f, 0},
                                      {1.4f, 0.76f, 0.76f, 0}, {1.4f, 0.94f, 0.94f, 0}};
    if (t <= 0.0f) {
        chanceSe(mStation, 2, 6);
        // The hit stop holds from the first frame and is released once the timer passes 8.
        mDown = 1;
        if (mpSub) mpSub->mHitStop = 1;
        mMotion.setSpeed(this, 0.0f);
    }
    if (t <= 8.0f) {
        mScale = kScale[t <= 4.0f ? 4 : 3];
        setAngleY(yaw);
    } else if (t <= 20.0f) {
        mDown = 0;
        if (mpSub) mpSub->mHitStop = 0;
        mMotion.setSpeed(this, 2.5f);
        mScale = kScale[t <= 12.0f ? 2 : t <= 16.0f ? 1 : 0];
        setAngleY(yaw);
        blink(4);
    } else if (!mShrunk) {
        mShrunk = 1;
        loadForm(true);
        mFootAhead = 6.0f;
        setSequenceOverride(0, 0x1B60000 | 0x3F0000, 0x90000);
        mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        setAngleY((mirrored ? -62.0f : 62.0f) * kDeg);
        blink(4);
    } else if (t <= 36.0f) {
        blink(4);
    } else if (t <= 74.0f) {
        blink(2);
    } else {
        // Only now does the form count as small, so the jump height and the falling-out rule
        // change at the end of the hurt, later than the model.
        mForm = 0;
        chanceShow(this, true);
        mState = mJumpPhase == 0 ? GROUND : AIR;
        mPos.z = 400.0f;
    }
    // From 12 on the character runs and jumps while still hurt. Those steps may set GROUND or AIR,
    // so HURT is put back until the timer has passed 74; otherwise the blinking and the protection
    // from hits would end early.
    if (t >= 12.0f && mState == HURT) {
        if (mJumpPhase == 0) stepGround();
        else stepAir();
        if (mState != HURT && t <= 74.0f) mState = HURT;
    }
    mHurt += mDeltaTime;
}

// Falling out after a hit in the small form; the take-off once, at the
// first frame at or past 18.
void cQdModelStampPlayer::stepFalling() {
    const float t = mHurt;
    if (t < 18.0f) {
        playOnce(mMotion, this, 37, 18.0f, 3.0f);
        setAngleY(0.0f);
        if (t >= 17.0f) {
            mDown = 0;
            if (mpSub) mpSub->mHitStop = 0;
        }
    } else {
        // Releases the hit stop again, in case a long frame step jumped over the short span from
        // 17 to 18. The speed matches a jump of 50 units, as in startJump().
        if (!mLaunched) {
            mLaunched = 1;
            mDown = 0;
            if (mpSub) mpSub->mHitStop = 0;
            mVelocity = {0.0f, 8.0623f, 0.0f, 0.0f};
        }
        playOnce(mMotion, this, 38, 24.0f, 3.0f);
        // The body hangs still between 32 and 48, shortly after the top of the arc, and then drops
        // until it is below -100.
        if (!(t > 32.0f && t < 48.0f)) {
            mPos.y += mVelocity.y * mDeltaTime;
            mVelocity.y -= 0.65f * mDeltaTime;
        }
        if (mPos.y <= -100.0f) {
            mHurt = 0.0f;
            mState = OUT;
            mFallen = 1;
            return;
        }
    }
    mHurt += mDeltaTime;
}

void cQdModelStampPlayer::move() {
    mPrev = mPos;
    if (mpSub && mpSub->mBlocked) return;
    mMotion.advance(mDeltaTime);
    if (mpSub && mpSub->mRunning) readButtons();
    else mHold = 0.0f;
    switch (mState) {
    case GROUND: stepGround(); break;
    case AIR: stepAir(); break;
    case HURT: stepHurt(); break;
    case FALLING: stepFalling(); break;
    default: break;
    }
    // A stamp goes before a hit: both marks are cleared, so touching the body of the enemy being
    // stamped does no harm.
    if (mpFootNode && mpFootNode->mUserValue == STAMPED) {
        chanceSe(mStation, 2, 2);
        mpFootNode->setUserDataU32(0);
        if (mpBodyNode) mpBodyNode->setUserDataU32(0);
        if (uEffect* e = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_hit_a", stationBitMask(mStation))) {
            e->mPos = {mPos.x, mPos.y, 600.0f, 0.0f};
            track(mpSub, static_cast<cUnit*>(e), 13, true);
        }
        chanceSe(mStation, 2, 2);
        // A small bounce of 8 units, the root of 8 * 1.3. Phase 1 makes it a new rise; a hurt
        // character bounces but stays HURT.
        mVelocity.y = 3.2249f;
        mJumpPhase = 1;
        if (mState != HURT) mState = AIR;
    } else if (mpBodyNode && mpBodyNode->mUserValue == HIT) {
        mpBodyNode->setUserDataU32(0);
        if (mpSub) mpSub->countHit();
        mPos.z = 800.0f;
        mHurt = 0.0f;
        // A hit in the small form sends the character out of the game; in the big form it starts
        // the hurt that shrinks it.
        if (mForm == 0) {
            mDown = 1;
            if (mpSub) mpSub->mHitStop = 1;
            chanceSe(mStation, 2, 5);
            mJumpPhase = 0;
            mState = FALLING;
        } else {
            mState = HURT;
        }
    } else {
        // New requests go out only on frames without a mark to handle, so an answer is dealt with
        // before the next question.
        sendContacts();
    }
    cUnitModelEx::move();
}

void cQdModelStampPlayer::sendContacts() {
    sCollision* c = sCollision::get();
    const uint32_t ch = nQdStamp::channel(mStation);
    // A channel of 0 sends nothing.
    if (!c || !ch) return;
    const float x = mPos.x, y = mPos.y;
    if (mState != FALLING && mState != OUT && mpFoot && mpFootNode) {
        const bool mirrored = nQdStamp::mirrored(mStation);
        const float a = mirrored ? x + mFootBehind : x - mFootBehind, b = mirrored ? x - mFootAhead : x + mFootAhead;
        // The foot lies flat and covers y to y + 6.
        mpFoot->mCapsule = {{a, y + 3.0f, 0.0f, 0.0f}, {b, y + 3.0f, 0.0f, 0.0f}, 3.0f};
        c->requestContact(mpFootNode, ch, this, static_cast<sCollision::ContactFn>(&cQdModelStampPlayer::onFoot), 0, 3);
    }
    // No body is sent while hurt or falling, so a second hit cannot land then. The foot above
    // still works during the hurt.
    if (mState != HURT && mState != FALLING && mState != OUT && mpBody && mpBodyNode) {
        const bool big = mForm != 0;
        // The body stays above the foot: y + 9 to y + 28 when big, about y + 8.3 to y + 22.7 when
        // small. Coming down on an enemy thus meets it with the foot first.
        const float lo = big ? 17.0f : 14.0f, r = big ? 8.0f : 8.0f * 0.71428573f;
        mpBody->mCapsule = {{x, y + lo, 0.0f, 0.0f}, {x, y + lo + 3.0f, 0.0f, 0.0f}, r};
        c->requestContact(mpBodyNode, ch, this, static_cast<sCollision::ContactFn>(&cQdModelStampPlayer::onBody), 0, 3);
    }
}

int32_t cQdModelStampPlayer::onBody(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo*,
                                    uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PAIR || !partner || !self) return 0;
    if (!kxCast<cQdModelStampEnemy>(partner->getUserDataPtr()) || partner->mUserValue > cQdModelStampEnemy::HARD) return 0;
    // Leaves a mark for move() to act on, and only in the two states where a hit counts.
    if (mState == GROUND || mState == AIR) self->setUserDataU32(HIT);
    return 1;
}

int32_t cQdModelStampPlayer::onFoot(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo*,
                                    uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PAIR || !partner || !self) return 0;
    auto* e = kxCast<cQdModelStampEnemy>(partner->getUserDataPtr());
    // Only a falling foot stamps, and only an enemy marked STAMPABLE with hit points left. The
    // enemy is beaten at once, while the bounce waits for move().
    if (!e || partner->mUserValue != cQdModelStampEnemy::STAMPABLE || mJumpPhase != 2 || e->mHitPoints <= 0) return 0;
    self->setUserDataU32(STAMPED);
    e->onStamped(1, true);
    return 1;
}

// A jump counts as a medal used only when the credit was taken.
void cQdModelStampPlayer::sync() {
    cUnitModelEx::sync();
    if (!mJumpMade) return;
    // Cleared before the credit is taken, so each jump is charged once; a failed charge does not
    // undo the jump.
    mJumpMade = 0;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (m && m->useCredit() && mpSub) mpSub->countJump();
}

void cQdModelStampPlayer::kill() { cUnitModelEx::kill(); }

// ---- the floor disc ----

void cQdModelStampGround::start() {
    mpSub = nQdStamp::subArea(mStation);
    const bool mirrored = nQdStamp::mirrored(mStation);
    cHvtSysUtility::loadModelResources(this, mirrored ? "QD/p_jmp/mod/obj/obj_pj_yuka/obj_pj_yuka_b"
                                                      : "QD/p_jmp/mod/obj/obj_pj_yuka/obj_pj_yuka_a",
                                       nullptr, nullptr);
    mPos = {mirrored ? -160.0f : 160.0f, 40.0f, 0.0f, 0.0f};
    setDrawView(stationBitMask(mStation));
    uModel::start();
}

void cQdModelStampGround::move() {
    if (mpSub && mpSub->mBlocked) return;
    // A quaternion takes half the angle: 90 degrees gives sin and cos of 45, both about 0.707. The
    // mirrored disc turns the other way from the same mAngle.
    const float a = (nQdStamp::mirrored(mStation) ? -mAngle : mAngle) * kDeg * 0.5f;
    if (mpModel && mJointNum > 0) setJointRotationOverride(0, quaternion{0.0f, 0.0f, std::sin(a), std::cos(a)}, true);
    if (!mStopped) {
        mAngle += mTurn * mDeltaTime;
        if (mAngle >= 360.0f) mAngle -= 360.0f;
    }
    uModel::move();
}

// ---- the windows ----

namespace {

// The setup shared by the three windows, called after the base start().
void beginWindow(cUnitGuiEx* g, int32_t station, const char* layout, uint32_t priority) {
    chanceSetLayout(g, layout);
    g->setDrawView(stationBitMask(station));
    g->mPriority = priority;
    g->setAnimSlotCount(1);
    g->setPlay(1);
}

} // namespace

void cQdGuiStampTitle::start() {
    cUnitGuiEx::start();
    mpSub = nQdStamp::subArea(mStation);
    beginWindow(this, mStation, "QD/mini/c_game02/gui/title_grumb", 0x6000);
}

void cQdGuiStampTitle::move() {
    if (mpSub && mpSub->mBlocked) return;
    switch (mState) {
    case 0:
        chancePlay(this, "title_grumb_begin", 1);
        chanceSe(mStation, 4, 173);
        mState = 1;
        break;
    default:
        // The helper is handed the state and timer together with the loop and end animations;
        // mDone is set when it reports true.
        if (chanceTimedWindowStep(this, mState, mTimer, qdFrameSeconds(mDeltaTime), 3.0f, "title_grumb_loop",
                                  "title_grumb_end"))
            mDone = 1;
        break;
    }
    cUnitGuiEx::move();
}

void cQdGuiStampInstruction::start() {
    cUnitGuiEx::start();
    beginWindow(this, mStation, "QD/mini/c_game02/gui/pop_grumb", 0x6000);
    auto* skip = new cQdUnitJpLotGuiSkipButton(mStation);
    skip->setDrawView(stationBitMask(mStation));
    skip->mPriority = 0xA000;
    // The sub-area tracks the skip button, but this window drives its modes and removes it in
    // kill().
    mpSkip = track(nQdParty::stationSubArea(mStation), skip, 15);
    if (mpSkip) mpSkip->requestMode(1);
}

void cQdGuiStampInstruction::kill() {
    nQdParty::killAndClear(mpSkip);
    cUnitGuiEx::kill();
}

void cQdGuiStampInstruction::move() {
    cQdUnitSubAreaStamp* sub = nQdStamp::subArea(mStation);
    if (sub && sub->mBlocked) return;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    cQdUnitStControlPanel* p = m ? m->mControlPanel : nullptr;
    switch (mState) {
    case 0:
        if (m) m->setStartLamp(3);
        if (p) {
            p->endPrompt();
            p->showPrompt(18);
        }
        chancePlay(this, "begin", 1);
        chanceSe(mStation, 1, 24);
        mState = 1;
        break;
    case 1:
        if (chanceSlotEnded(this)) {
            chancePlay(this, "loop", -1);
            mTimer = 0.0f;
            mState = 2;
            // The button takes over the window's place only if it accepts the mode.
            if (mpSkip && mpSkip->requestMode(2)) {
                mpSkip->mPosition = mPosition;
                mpSkip->mRotation = mRotation;
            }
        }
        break;
    case 2:
        mTimer += qdFrameSeconds(mDeltaTime);
        // The page closes after 4 seconds or on button A, whichever comes first. The lamp and the
        // prompt set in state 0 are both put back on the way out.
        if (mTimer < 4.0f && !(p && p->mButtonA.trigger)) {
            if (int32_t(std::trunc(mTimer * 10.0f)) % 10 == 0) chanceSe(mStation, 1, 152);
            break;
        }
        chancePlay(this, "end", 1);
        mState = 8;
        chanceSe(mStation, 1, 25);
        if (m) m->setStartLamp(0);
        if (p) p->endPrompt();
        if (mpSkip) mpSkip->requestMode(3);
        break;
    case 8:
        if (chanceSlotEnded(this)) {
            mDone = 1;
            mState = 9;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}

void cQdGuiStampDanger::start() {
    cUnitGuiEx::start();
    mpSub = nQdStamp::subArea(mStation);
    beginWindow(this, mStation, mKind == 0 ? "QD/mini/c_game02/gui/ann_kiken" : "QD/mini/c_game02/gui/ann_atk", 0x6000);
    // A starting place only: the enemy that made the window moves it along from walk().
    mPosition = {nQdStamp::mirrored(mStation) ? 110.0f : 852.0f, 360.0f, 0.0f, 0.0f};
}

void cQdGuiStampDanger::move() {
    if (mState == 5) return;
    if (!mpSub || !mpSub->mRunning || mpSub->mStopHandled) {
        // Set before kill(), so a later move() returns at the top and does not kill twice.
        mState = 5;   // gone: once
        kill();
        return;
    }
    if (mpSub->frozen()) return;
    switch (mState) {
    case 0:
        chancePlay(this, "begin", 1);
        if (mKind == 0) chanceSe(mStation, 1, 35);
        mState = 1;
        break;
    default:
        if (chanceTimedWindowStep(this, mState, mTimer, qdFrameSeconds(mDeltaTime), 0.5f, "loop", "end"))
            mDone = 1;
        break;
    }
    cUnitGuiEx::move();
}
