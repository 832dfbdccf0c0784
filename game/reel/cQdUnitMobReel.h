// The symbol objects of a station's reel game: one per symbol, enemy or
// item a result can bring on stage. Each creates its reel models when it
// starts, turns a request number of the presentations into its models'
// actions, reports when they are all done, and kills them with itself.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

// Declarations are enough here because the objects hold only pointers. Code that calls each() with
// something that uses the models needs their full types, as the .cpp does.
class cQdUnitModelReelBrick;
class cQdUnitModelReelChancePanel;
class cQdUnitModelReelQBlock;
class cQdUnitModelReelQBlockStep;
class cQdUnitModelReelQBlockTsuta;
class cQdUnitModelReelRBlock;
class cQdUnitModelReelRBlockBlazeBloom;
class cQdUnitModelReelRBlockStar;
class cQdUnitModelReelRBlockPropeller;
class cQdUnitModelReelRBlockPenguin;
class cQdUnitModelReelCoin;
class cQdUnitModelReelEgg;
class cQdUnitModelReelKey;
class cQdUnitModelReelCappel;
class cQdUnitModelReelTBox;
class cQdUnitModelReelJpMedal;
class cQdUnitModelReelRedPelkwit;
class cQdUnitModelReelZorpa;
class cQdUnitModelReelGrumb;
class cQdUnitModelReelGrumbBig;
class cQdUnitModelReelGrumbMax;
class cQdUnitModelReelTarpo;
class cQdUnitModelReelPlotto;
class cQdUnitModelReelVellu;
class cQdUnitModelReelDulkes;
class cQdUnitModelReelHammer;
class cQdUnitModelReelBolter;
class cQdUnitModelReelMagnumBolter;
class cQdUnitModelReelDraxuJr;
class cQdUnitModelReelDraxuClown;
class cQdUnitEffectReelDraxuJr;

// What every symbol object shares; the records name cUnit as the parent.
class cQdUnitMobReelBase : public cUnit {
public:
    // Stores k; the models of the object's row k start their actions. A
    // row the class lacks, or a request before start, does nothing more.
    void request(int32_t k);
    // Every model is done; a missing model counts as done.
    virtual bool isRequestDone() = 0;

    // Must be set before start, which finds the sub-area by it and copies it into each model.
    int32_t m_iStation = 0;
    // The last number passed to request(), kept even if the class has no row for it.
    int32_t m_iRequest = 0;
    // Set at the top of start, even when no sub-area is found, and not cleared by kill. It opens
    // the way from request() to onRequest().
    bool m_bStarted = false;

protected:
    // Left empty for classes without a request table, so for those a request is only recorded.
    virtual void onRequest(int32_t) {}
};

// Declares the three overrides whose bodies the .cpp stamps out, so a class that uses this also
// needs its line in the list there. It leaves the access public, which the free templates need to
// reach each() and the fields. The class must supply each(), handing out every model pointer by
// reference so that it can be filled and nulled.
#define QD_REEL_MOB(Class)                         \
    KX_DECLARE_CLASS(Class, cQdUnitMobReelBase)    \
public:                                            \
    void start() override;                         \
    void kill() override;                          \
    bool isRequestDone() override;

// The plainest form: one model and one action per request, 1 to 4.
class cQdUnitMobReelBrick : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelBrick)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelBrick* m_pModel = nullptr;
protected:
    void onRequest(int32_t k) override;
};

// One model with nine requests, each with its own action.
class cQdUnitMobReelChancePanel : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelChancePanel)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelChancePanel* m_pModel = nullptr;
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelQBlock : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelQBlock)
    template <class F> void each(F&& f) {
        // This is the order in which the models are made, added to the sub-area and later killed.
        f(m_pQBlock);
        f(m_pStep);
        f(m_pTsuta);
    }
    cQdUnitModelReelQBlock* m_pQBlock = nullptr;
    // Acts only on requests 2 to 5; the others leave it as it was.
    cQdUnitModelReelQBlockStep* m_pStep = nullptr;
    // Acts only on the last request, 7.
    cQdUnitModelReelQBlockTsuta* m_pTsuta = nullptr;
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelRBlock : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelRBlock)
    template <class F> void each(F&& f) {
        f(m_pRBlock);
        f(m_pBlazeBloom);
        f(m_pStar);
        f(m_pPropeller);
        f(m_pPenguin);
    }
    cQdUnitModelReelRBlock* m_pRBlock = nullptr;
    // The one item here with two actions, started by requests 3 and 8.
    cQdUnitModelReelRBlockBlazeBloom* m_pBlazeBloom = nullptr;
    cQdUnitModelReelRBlockStar* m_pStar = nullptr;
    cQdUnitModelReelRBlockPropeller* m_pPropeller = nullptr;
    cQdUnitModelReelRBlockPenguin* m_pPenguin = nullptr;
protected:
    void onRequest(int32_t k) override;
};

// Has no request table: the three models are made, polled and killed with the object, but a
// request starts nothing on them.
class cQdUnitMobReelCoin : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelCoin)
    template <class F> void each(F&& f) {
        for (auto*& p : m_apCoin) f(p);
    }
    cQdUnitModelReelCoin* m_apCoin[3] = {};
};

class cQdUnitMobReelEgg : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelEgg)
    template <class F> void each(F&& f) {
        for (auto*& p : m_apEgg) f(p);
    }
    // Two models without a request table; they are marked done when made, and no request here
    // changes that.
    cQdUnitModelReelEgg* m_apEgg[2] = {};
};

class cQdUnitMobReelKey : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelKey)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelKey* m_pModel = nullptr;
protected:
    void onRequest(int32_t k) override;
};

// One model that requests do not act on, as the class keeps the empty onRequest().
class cQdUnitMobReelCappel : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelCappel)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelCappel* m_pModel = nullptr;
};

class cQdUnitMobReelTBox : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelTBox)
    // Box 0, JP medal 0, box 1, JP medal 1.
    template <class F> void each(F&& f) {
        // Box and medal alternate here, while the request table lists both boxes first and then
        // both medals. The two orders are separate, so a change to one does not carry over to the
        // other.
        for (int i = 0; i < 2; ++i) {
            f(m_apTBox[i]);
            f(m_apJpMedal[i]);
        }
    }
    cQdUnitModelReelTBox* m_apTBox[2] = {};
    // Each medal is paired with the box of the same index: a request that acts on medal 1 also
    // acts on box 1.
    cQdUnitModelReelJpMedal* m_apJpMedal[2] = {};
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelRedPelkwit : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelRedPelkwit)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelRedPelkwit* m_pModel = nullptr;
protected:
    void onRequest(int32_t k) override;
};

// One model with nine requests, each with its own action.
class cQdUnitMobReelZorpa : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelZorpa)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelZorpa* m_pModel = nullptr;
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelGrumb : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelGrumb)
    template <class F> void each(F&& f) {
        for (auto*& p : m_apGrumb) f(p);
        for (auto*& p : m_apGrumbBig) f(p);
        f(m_pGrumbMax);
    }
    // The end of the first mushroom's motion; false without it.
    bool isMotionEnd();
    // Entry 0 is in use on every valid request and is the one isMotionEnd() reads; entries 1 to 3
    // are hidden on requests where they have no part.
    cQdUnitModelReelGrumb* m_apGrumb[4] = {};
    cQdUnitModelReelGrumbBig* m_apGrumbBig[2] = {};
    // Acts only on request 3, together with both m_apGrumbBig and all four m_apGrumb.
    cQdUnitModelReelGrumbMax* m_pGrumbMax = nullptr;
protected:
    void onRequest(int32_t k) override;
};

// Request 1 shows a single m_apTarpo acting with the rest of the handled entries hidden; requests
// 2 to 4 bring four into action.
class cQdUnitMobReelTarpo : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelTarpo)
    template <class F> void each(F&& f) {
        for (auto*& p : m_apTarpo) f(p);
        for (auto*& p : m_apPlotto) f(p);
    }
    cQdUnitModelReelTarpo* m_apTarpo[5] = {};
    cQdUnitModelReelPlotto* m_apPlotto[5] = {};
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelVellu : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelVellu)
    template <class F> void each(F&& f) { f(m_pModel); }
    cQdUnitModelReelVellu* m_pModel = nullptr;
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelDulkes : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelDulkes)
    template <class F> void each(F&& f) {
        f(m_pModel);
        for (auto*& p : m_apHammer) f(p);
    }
    cQdUnitModelReelDulkes* m_pModel = nullptr;
    // Which of these act depends on the request: two on 3 and 6, all three on 4 and 7, none on 1,
    // 2 and 5.
    cQdUnitModelReelHammer* m_apHammer[3] = {};
protected:
    void onRequest(int32_t k) override;
};

// Request 1 acts on the first model alone, request 2 on all five; other numbers do nothing.
class cQdUnitMobReelBolter : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelBolter)
    template <class F> void each(F&& f) {
        for (auto*& p : m_apModel) f(p);
    }
    cQdUnitModelReelBolter* m_apModel[5] = {};
protected:
    void onRequest(int32_t k) override;
};

// The same scheme with two models: the first alone on request 1, both on request 2.
class cQdUnitMobReelMagnumBolter : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelMagnumBolter)
    template <class F> void each(F&& f) {
        for (auto*& p : m_apModel) f(p);
    }
    cQdUnitModelReelMagnumBolter* m_apModel[2] = {};
protected:
    void onRequest(int32_t k) override;
};

class cQdUnitMobReelDraxuJr : public cQdUnitMobReelBase {
    QD_REEL_MOB(cQdUnitMobReelDraxuJr)
    template <class F> void each(F&& f) {
        f(m_pModel);
        f(m_pClown);
        for (auto*& p : m_apEffect) f(p);
    }
    cQdUnitModelReelDraxuJr* m_pModel = nullptr;
    cQdUnitModelReelDraxuClown* m_pClown = nullptr;
    // Used from request 3 on, either the first alone (3, 5 and 6) or all three together (4 and 7).
    // The effect takes the station in its constructor, unlike the models.
    cQdUnitEffectReelDraxuJr* m_apEffect[3] = {};
protected:
    void onRequest(int32_t k) override;
};

#undef QD_REEL_MOB

// The station's eighteen symbol objects, in the sub-area's order; null
// where one could not be had.
void newReelMobs(int32_t station, cUnit* (&out)[18]);
