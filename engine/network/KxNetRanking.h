// The ranking service of the network core: ranking requests (an update, a
// query by range, by friends, a value query) queued and answered through a
// listener. This cabinet has no ranking back end: each request is answered
// in its first step, score queries with the service's score list, which
// nothing fills.
#pragma once
#include "engine/network/KxNetBuffer.h"
#include "engine/network/KxNetContext.h"
#include "engine/network/KxNetRequest.h"

#include <cstdint>

class KxNetRankingListener;

class KxNetRanking : public KxNetObject, public KxNetRequestHandler, public KxNetContextChild {
public:
    enum : int32_t { kRequestUpdate = 0x901, kRequestByRange = 0x902, kRequestByFriend = 0x903, kRequestValue = 0x905 };
    static constexpr int32_t kFatalPending = kxNetError(kKxNetModuleRanking, kKxNetFailurePending);
    static constexpr int32_t kFatalNoOwner = kxNetError(kKxNetModuleRanking, kKxNetFailureNoOwner);

    class Score : public KxNetObject {
        KX_DECLARE_CLASS(Score, KxNetObject)
    public:
        struct Option {
            uint8_t mKind;
            int64_t mInt64;
        };
        void createPropertyList(KxPropertyList* list) override;
        void clear();

        KxNetUniqueId UniqueId;
        int32_t Rank = 0;
        int64_t ScoreValue = 0;
        int32_t OptionNum = 0;
        Option mOption[8] = {};
    };

    class ScoreList : public KxNetObject {
    public:
        static constexpr int32_t kScores = 100;
        void createPropertyList(KxPropertyList*) override {}
        void clear();

        int32_t mHeader[4] = {};
        Score mScores[kScores];
    };

    explicit KxNetRanking(KxNetContext* context);
    ~KxNetRanking() override;
    void createPropertyList(KxPropertyList* list) override;

    void setListener(KxNetRankingListener* listener);
    void postUpdate(uint32_t* outSequence, uint32_t a, uint32_t b);
    void postGetByRange(uint32_t* outSequence, uint32_t id, uint32_t top, uint32_t offset);
    void postGetByFriend(uint32_t* outSequence, uint32_t id, KxNetUniqueId* ids, uint32_t count);
    void update();

    bool canStart(KxNetRequest* request) override;
    int32_t onPost(KxNetRequest* request) override;
    int32_t process(KxNetRequest* request) override;
    void onFinish(KxNetRequest*) override {}

    KxNetRequestList* getRequestList() { return &mRequestList; }
    int32_t getPhase() const { return mPhase; }
    ScoreList mScoreList;

private:
    KxNetRequestList mRequestList;
    KxNetRankingListener* mpListener = nullptr;
    int32_t mPhase = 0;   // 0 working, 1 fatal seen, 2 fatal reported, 3 closed
    bool mClosing = false;
};

class KxNetRankingListener {
public:
    virtual ~KxNetRankingListener() = default;
    virtual void onDetached() {}
    virtual void onClosed() {}
    virtual void onFatal(const KxNetFatal*) {}
    virtual void onUpdateDone(uint32_t) {}
    virtual void onUpdateFailed(uint32_t, const KxNetFatal*) {}
    virtual void onScoresDone(uint32_t, const KxNetRanking::ScoreList*) {}
    virtual void onScoresFailed(uint32_t, const KxNetFatal*) {}
    virtual void onValueDone(uint32_t, const int64_t*) {}
    virtual void onValueFailed(uint32_t, const KxNetFatal*) {}
};
