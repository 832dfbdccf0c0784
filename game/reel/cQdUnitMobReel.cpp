/*
 * Runs the symbol objects of a reel station, which turn one request number into actions on several
 * models. The shared templates make, kill and poll the models of an object by walking the fields
 * its each() hands out, so a class supplies only that list and its onRequest table. A request goes
 * through request() to onRequest(), which sets action kinds on the models, and isRequestDone()
 * then reads their done marks back. The station must be set before start, because the sub-area
 * lookup and the models both take it from the object.
 */
#include "game/reel/cQdUnitMobReel.h"

#include "game/reel/cQdUnitEffectReelDraxuJr.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"

#include <type_traits>

KX_IMPLEMENT_CLASS(cQdUnitMobReelBrick, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelChancePanel, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelQBlock, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelRBlock, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelCoin, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelEgg, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelKey, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelCappel, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelTBox, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelRedPelkwit, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelZorpa, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelGrumb, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelTarpo, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelVellu, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelDulkes, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelBolter, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelMagnumBolter, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitMobReelDraxuJr, cUnit)

namespace {

// A model field's unit: made with the object's station, view bits and
// line; left null when it cannot be had or the sub-area refuses it.
template <class T>
void makeMobModel(T*& field, const cQdUnitMobReelBase& mob, cQdUnitSubAreaBase& sub) {
    // The field is written only after the sub-area has taken the unit, so a non-null field means a
    // model that was added.
    T* m = nullptr;
    if constexpr (std::is_same_v<T, cQdUnitEffectReelDraxuJr>) m = new T(mob.m_iStation);
    else m = new T;
    if (!m) return;
    m->m_iStation = mob.m_iStation;
    // No action yet, but marked done: request kinds start at 0, and an object that was just
    // started must not report itself busy.
    m->m_iActionKind = -1;
    m->m_bActionDone = true;
    m->setDrawView(mob.getDrawView());
    if constexpr (std::is_same_v<T, cQdUnitModelReelCoin>) m->mLightGroup = 2048;
    const int32_t s = mob.m_iStation;
    if (!sub.addUnit(m, uint32_t(12 + (s >= 0 && s <= 3 ? s : 0)))) {
        delete m;
        return;
    }
    field = m;
}

// Each object's fields in their order: made at start, killed at kill.
template <class D>
void startMob(D& d) {
    // Without the station's sub-area nothing is made: every request counts as done.
    d.m_bStarted = true;
    // The started mark is already set here, so later requests still reach onRequest with null
    // fields. That works because act() and hide() skip null.
    cQdUnitSubAreaBase* sub = cQdUnitSubAreaReel::stationSubArea(d.m_iStation);
    if (!sub) return;
    d.each([&](auto*& field) { makeMobModel(field, d, *sub); });
}

template <class D>
void killMob(D& d) {
    // Nulling each field after its kill keeps a later request or done check from touching a dead
    // model. The started mark stays set.
    d.each([](auto*& field) {
        if (field) field->kill();
        field = nullptr;
    });
}

template <class D>
bool mobDone(D& d) {
    // Starts from true, so an object with no models at all is done. One model still acting is
    // enough to turn the result false.
    bool done = true;
    d.each([&](auto*& field) { done = done && (!field || field->m_bActionDone); });
    return done;
}

// The request tables: an action on a model, or a model hidden.
template <class T>
void act(T* m, int32_t kind) {
    if (m) m->setAction(kind);
}
void hide(cUnit* m) {
    if (m) m->setFlagBit14(false);
}

} // namespace

// The bodies are stamped out per class because each() is a member template and cannot be virtual,
// so the shared templates need the concrete type. The models are killed before the object itself.
#define QD_REEL_MOB_COMMON(Class)                      \
    void Class::start() { startMob(*this); }          \
    void Class::kill() {                              \
        killMob(*this);                               \
        cUnit::kill();                                \
    }                                                 \
    bool Class::isRequestDone() { return mobDone(*this); }

QD_REEL_MOB_COMMON(cQdUnitMobReelBrick)
QD_REEL_MOB_COMMON(cQdUnitMobReelChancePanel)
QD_REEL_MOB_COMMON(cQdUnitMobReelQBlock)
QD_REEL_MOB_COMMON(cQdUnitMobReelRBlock)
QD_REEL_MOB_COMMON(cQdUnitMobReelCoin)
QD_REEL_MOB_COMMON(cQdUnitMobReelEgg)
QD_REEL_MOB_COMMON(cQdUnitMobReelKey)
QD_REEL_MOB_COMMON(cQdUnitMobReelCappel)
QD_REEL_MOB_COMMON(cQdUnitMobReelTBox)
QD_REEL_MOB_COMMON(cQdUnitMobReelRedPelkwit)
QD_REEL_MOB_COMMON(cQdUnitMobReelZorpa)
QD_REEL_MOB_COMMON(cQdUnitMobReelGrumb)
QD_REEL_MOB_COMMON(cQdUnitMobReelTarpo)
QD_REEL_MOB_COMMON(cQdUnitMobReelVellu)
QD_REEL_MOB_COMMON(cQdUnitMobReelDulkes)
QD_REEL_MOB_COMMON(cQdUnitMobReelBolter)
QD_REEL_MOB_COMMON(cQdUnitMobReelMagnumBolter)
QD_REEL_MOB_COMMON(cQdUnitMobReelDraxuJr)

void cQdUnitMobReelBase::request(int32_t k) {
    // The number is kept even when nothing acts on it. Start does not replay a request that came
    // before it.
    m_iRequest = k;
    // Before start there are no models to act.
    if (m_bStarted) onRequest(k);
}

void cQdUnitMobReelBrick::onRequest(int32_t k) {
    // Requests count from 1 and action kinds from 0, so request 3 plays kind 2. Request 0 and
    // numbers past the last row leave the model as it is.
    if (k >= 1 && k <= 4) act(m_pModel, k - 1);
}

void cQdUnitMobReelChancePanel::onRequest(int32_t k) {
    if (k >= 1 && k <= 9) act(m_pModel, k - 1);
}

void cQdUnitMobReelKey::onRequest(int32_t k) {
    if (k >= 1 && k <= 4) act(m_pModel, k - 1);
}

void cQdUnitMobReelVellu::onRequest(int32_t k) {
    if (k >= 1 && k <= 4) act(m_pModel, k - 1);
}

void cQdUnitMobReelRedPelkwit::onRequest(int32_t k) {
    if (k >= 1 && k <= 6) act(m_pModel, k - 1);
}

void cQdUnitMobReelZorpa::onRequest(int32_t k) {
    if (k >= 1 && k <= 9) act(m_pModel, k - 1);
}

void cQdUnitMobReelQBlock::onRequest(int32_t k) {
    // Requests 4 and 5 take the step kinds 3 and 2, in that order.
    static constexpr int8_t kQBlock[8] = {-1, 0, 1, 1, 1, 1, 2, 3};
    static constexpr int8_t kStep[8] = {-1, -1, 0, 1, 3, 2, -1, -1};
    // The range check must come before the table lookups, since k indexes both. Request 4 gives
    // the block kind 1 and the step kind 3; request 7 gives the block kind 3 and also starts
    // m_pTsuta.
    if (k < 1 || k > 7) return;
    act(m_pQBlock, kQBlock[k]);
    if (kStep[k] >= 0) act(m_pStep, kStep[k]);
    if (k == 7) act(m_pTsuta, 0);
}

void cQdUnitMobReelRBlock::onRequest(int32_t k) {
    if (k < 1 || k > 8) return;
    // The block acts on each valid request, and an item joins on some of them. Request 8 uses the
    // same item model as request 3, with kind 1 instead of 0.
    act(m_pRBlock, k - 1);
    switch (k) {
    case 3: act(m_pBlazeBloom, 0); break;
    case 4: act(m_pStar, 0); break;
    case 6: act(m_pPropeller, 0); break;
    case 7: act(m_pPenguin, 0); break;
    case 8: act(m_pBlazeBloom, 1); break;
    default: break;
    }
}

void cQdUnitMobReelTBox::onRequest(int32_t k) {
    // Per request: box 0, box 1, medal 0, medal 1 (-1: untouched).
    static constexpr int8_t kRows[12][4] = {
        {-1, -1, -1, -1}, {0, 1, -1, -1}, {2, -1, 0, -1}, {-1, 3, -1, 1}, {2, -1, 2, -1}, {-1, 3, -1, 3},
        {4, 5, -1, -1},   {6, -1, 4, -1}, {-1, 7, -1, 5}, {6, -1, 6, -1}, {-1, 7, -1, 7}, {8, 9, -1, -1},
    };
    // Rows 6 to 10 are rows 1 to 5 with 4 added to each kind in use: row 2 is box 2 with medal 0,
    // row 7 is box 6 with medal 4. Index 0 has the even kinds and index 1 the odd ones.
    if (k < 1 || k > 11) return;
    const int8_t* r = kRows[k];
    if (r[0] >= 0) act(m_apTBox[0], r[0]);
    if (r[1] >= 0) act(m_apTBox[1], r[1]);
    if (r[2] >= 0) act(m_apJpMedal[0], r[2]);
    if (r[3] >= 0) act(m_apJpMedal[1], r[3]);
}

void cQdUnitMobReelGrumb::onRequest(int32_t k) {
    auto* g = m_apGrumb;
    auto* b = m_apGrumbBig;
    if (k == 1 || (k >= 4 && k <= 10)) {
        hide(m_pGrumbMax);
        hide(b[0]);
        hide(b[1]);
        // Kinds run on across the requests: 0 here for request 1, 1 and 2 for request 2, 3 to 6
        // for request 3, and 7 to 13 for requests 4 to 10.
        act(g[0], k == 1 ? 0 : k + 3);
        hide(g[1]);
        hide(g[2]);
        hide(g[3]);
    } else if (k == 2) {
        act(b[0], 0);
        hide(b[1]);
        act(g[0], 1);
        act(g[1], 2);
        hide(g[2]);
        hide(g[3]);
    } else if (k == 3) {
        act(m_pGrumbMax, 0);
        act(b[0], 1);
        act(b[1], 2);
        for (int32_t i = 0; i < 4; ++i) act(g[i], 3 + i);
    }
}

// Every valid request acts on entry 0, so its motion stands for the group. A missing model gives
// false here, while isRequestDone() counts it as done.
bool cQdUnitMobReelGrumb::isMotionEnd() { return m_apGrumb[0] && m_apGrumb[0]->getMotion(0).isEnd(); }

void cQdUnitMobReelTarpo::onRequest(int32_t k) {
    auto* t = m_apTarpo;
    auto* w = m_apPlotto;
    if (k == 1) {
        act(t[0], 0);
        for (int32_t i = 1; i < 4; ++i) hide(t[i]);
        for (int32_t i = 0; i < 4; ++i) hide(w[i]);
        return;
    }
    if (k < 2 || k > 4) return;
    // Requests 2 to 4 share these actions and differ only in m_apPlotto: hidden, the first one
    // alone, or four of them.
    for (int32_t i = 0; i < 4; ++i) act(t[i], i + 1);
    if (k == 2) {
        for (int32_t i = 0; i < 4; ++i) hide(w[i]);
    } else if (k == 3) {
        act(w[0], 0);
        for (int32_t i = 1; i < 4; ++i) hide(w[i]);
    } else {
        for (int32_t i = 0; i < 4; ++i) act(w[i], i + 1);
    }
}

void cQdUnitMobReelDulkes::onRequest(int32_t k) {
    // The thrower's kind, then the three hammers' (-1: untouched).
    static constexpr int8_t kRows[8][4] = {
        {-1, -1, -1, -1}, {0, -1, -1, -1}, {1, -1, -1, -1}, {2, 0, 1, -1},
        {3, 2, 3, 4},     {4, -1, -1, -1}, {5, 6, 7, -1},   {6, 8, 9, 10},
    };
    if (k < 1 || k > 7) return;
    // Column 0 is the thrower, hence the i + 1 for the hammers. Request 3 plays kind 2 on the
    // thrower and kinds 0 and 1 on the first two hammers; the third is neither acted on nor
    // hidden.
    act(m_pModel, kRows[k][0]);
    for (int32_t i = 0; i < 3; ++i)
        if (kRows[k][i + 1] >= 0) act(m_apHammer[i], kRows[k][i + 1]);
}

void cQdUnitMobReelBolter::onRequest(int32_t k) {
    if (k == 1) act(m_apModel[0], 0);
    else if (k == 2)
        for (int32_t i = 0; i < 5; ++i) act(m_apModel[i], i + 1);
}

void cQdUnitMobReelMagnumBolter::onRequest(int32_t k) {
    if (k == 1) {
        act(m_apModel[0], 0);
    } else if (k == 2) {
        act(m_apModel[0], 1);
        act(m_apModel[1], 2);
    }
}

void cQdUnitMobReelDraxuJr::onRequest(int32_t k) {
    // The effects' kinds per request (-1: untouched).
    static constexpr int8_t kEffects[8][3] = {
        {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {0, -1, -1}, {1, 2, 3}, {4, -1, -1}, {5, -1, -1}, {6, 7, 8},
    };
    if (k < 1 || k > 7) return;
    // Model and clown always get the same kind, so they stay in step. Effects join from request 3
    // on: request 4 plays kind 3 on both and kinds 1, 2 and 3 on the effects.
    act(m_pModel, k - 1);
    act(m_pClown, k - 1);
    for (int32_t i = 0; i < 3; ++i)
        if (kEffects[k][i] >= 0) act(m_apEffect[i], kEffects[k][i]);
}

// The position in out is fixed by the order of the calls, from cQdUnitMobReelBolter at 0 to
// cQdUnitMobReelTBox at 17. There must be exactly eighteen calls, as n is not checked against the
// array. The objects are neither started nor added to a sub-area here.
void newReelMobs(int32_t station, cUnit* (&out)[18]) {
    int32_t n = 0;
    auto make = [&](auto* mob) {
        if (mob) mob->m_iStation = station;
        out[n++] = mob;
    };
    make(new cQdUnitMobReelBolter);
    make(new cQdUnitMobReelMagnumBolter);
    make(new cQdUnitMobReelBrick);
    make(new cQdUnitMobReelRedPelkwit);
    make(new cQdUnitMobReelGrumb);
    make(new cQdUnitMobReelTarpo);
    make(new cQdUnitMobReelVellu);
    make(new cQdUnitMobReelDulkes);
    make(new cQdUnitMobReelDraxuJr);
    make(new cQdUnitMobReelQBlock);
    make(new cQdUnitMobReelCoin);
    make(new cQdUnitMobReelEgg);
    make(new cQdUnitMobReelZorpa);
    make(new cQdUnitMobReelChancePanel);
    make(new cQdUnitMobReelKey);
    make(new cQdUnitMobReelCappel);
    make(new cQdUnitMobReelRBlock);
    make(new cQdUnitMobReelTBox);
}
