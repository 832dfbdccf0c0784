// The ranking front end: a small machine whose events post the ranking
// service's requests, and which forwards the answers to one listener.
#pragma once
#include "engine/network/KxNetRanking.h"
#include "engine/network/system/cStateMachineBase.h"

#include <cstdint>

namespace nNetwork {

// Receives the outcome of ranking requests. A null fatal means success; on failure the result
// pointer is null and the fatal describes the cause. The methods have empty bodies, so a listener
// overrides just what it needs.
class RankingCallback {
public:
    virtual ~RankingCallback() = default;
    virtual void reserved() {}
    virtual void onFatal(const KxNetFatal*) {}
    virtual void onUpdateFinished(const KxNetFatal*) {}
    virtual void onScores(const KxNetRanking::ScoreList*, const KxNetFatal*) {}
    virtual void onValue(const int64_t*, const KxNetFatal*) {}
};

class RankingListener : public RankingCallback, public KxObject {
    KX_DECLARE_CLASS(RankingListener, KxObject)
};

class Ranking : public KxObject, public RankingCallback {
    KX_DECLARE_CLASS(Ranking, KxObject)
public:
    enum : int32_t { kSetup = 0, kIdle = 1, kUpdate = 2, kByRange = 3, kByFriend = 4, kAttach = 5, kStates = 6 };
    static constexpr int32_t kFriends = 8;

    Ranking() = default;
    ~Ranking() override;
    void createPropertyList(KxPropertyList* list) override;

    virtual void init();
    virtual void update();
    virtual void lateUpdate() { mMachine.updateAfter(); }

    // False when the machine returns no state for the change.
    bool requestState(int32_t id) { return mMachine.changeStateById(id, 0.0f) != nullptr; }
    // The listener is not owned: the destructor leaves it alone, so it must outlive the Ranking or
    // be reset with null, which silences the forwarding.
    void setUserListener(RankingCallback* listener) { mpUserListener = listener; }
    KxNetRanking* getService() const { return mpService; }

    // The states' entry tests and the setup's update.
    bool enterState(int32_t id, cStateMachineBase::StateBase* state);
    void setupStep();

    // Forwarded to the user listener.
    void onFatal(const KxNetFatal* f) override;
    void onUpdateFinished(const KxNetFatal* f) override;
    void onScores(const KxNetRanking::ScoreList* list, const KxNetFatal* f) override;
    void onValue(const int64_t* value, const KxNetFatal* f) override;

    cStateMachineBase mMachine;
    // Owned; null until setup has found a started context, and deleted by the destructor.
    KxNetRanking* mpService = nullptr;
    RankingCallback* mpUserListener = nullptr;
    uint32_t mRankingId = 0;
    // Top and Offset are read when the GetByRange state is entered, so set them before the
    // request.
    uint32_t Top = 1;
    uint32_t Offset = 100;
    // An update is posted only when both values are non-zero; they start at 0.
    uint32_t mUpdateArgs[2] = {};

protected:
    // The service for the context.
    virtual KxNetRanking* createService(KxNetContext* context);

private:
    // Folds the service's separate done and failed calls into the single calls of RankingCallback:
    // done passes a null fatal, failed a null result. The request number is dropped, so a listener
    // cannot tell two requests of one kind apart by it.
    class ServiceListener : public KxNetRankingListener {
    public:
        explicit ServiceListener(Ranking* r) : mp(r) {}
        void onFatal(const KxNetFatal* f) override { mp->onFatal(f); }
        void onUpdateDone(uint32_t) override { mp->onUpdateFinished(nullptr); }
        void onUpdateFailed(uint32_t, const KxNetFatal* f) override { mp->onUpdateFinished(f); }
        void onScoresDone(uint32_t, const KxNetRanking::ScoreList* list) override { mp->onScores(list, nullptr); }
        void onScoresFailed(uint32_t, const KxNetFatal* f) override { mp->onScores(nullptr, f); }
        void onValueDone(uint32_t, const int64_t* v) override { mp->onValue(v, nullptr); }
        void onValueFailed(uint32_t, const KxNetFatal* f) override { mp->onValue(nullptr, f); }

    private:
        Ranking* mp;
    };
    ServiceListener mServiceListener{this};
};

} // namespace nNetwork
