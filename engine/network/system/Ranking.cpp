/*
 * Runs ranking requests through a state machine: init registers the states and asks for setup,
 * which waits for the network context, creates the service and goes idle. From then on, entering a
 * request state posts to the service with the parameters held in the Ranking. Answers come back
 * through the service's listener and are passed to the user listener, if one is set. The owner
 * calls init before update, which then drives the service first and the machine second.
 */
#include "engine/network/system/Ranking.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/sNetwork.h"

namespace nNetwork {

KX_IMPLEMENT_ABSTRACT(RankingListener, KxObject)
KX_IMPLEMENT_CLASS(Ranking, KxObject)

namespace {

template <int32_t Id>
class RankingState : public cStateMachineBase::StateBase {
public:
    bool enter() override { return static_cast<Ranking*>(mpOwner)->enterState(Id, this); }
    void update() override {
        if (Id == Ranking::kSetup) static_cast<Ranking*>(mpOwner)->setupStep();
    }
};

// Carries the friends' ids of its request.
class RankingStateGetByFriend final : public RankingState<Ranking::kByFriend> {
public:
    // Kept in the state, so the ids stay in place after enterState returns, until the next
    // by-friend request fills them again.
    KxNetUniqueId mIds[Ranking::kFriends];
};

} // namespace

Ranking::~Ranking() {
    mMachine.destroyStates();
    // The listener is detached before the delete, so the service cannot call back into a Ranking
    // that is being destroyed.
    if (mpService) {
        mpService->setListener(nullptr);
        delete mpService;
        mpService = nullptr;
    }
}

void Ranking::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "OPERATION", 6);
    list->addField(this, PT_U32, "Top", &Top);
    list->addField(this, PT_U32, "Offset", &Offset);
    list->addEvent(this, "Update", [](void* o) { static_cast<Ranking*>(o)->requestState(kUpdate); });
    list->addEvent(this, "GetByRange", [](void* o) { static_cast<Ranking*>(o)->requestState(kByRange); });
    list->addEvent(this, "GetByFriend", [](void* o) { static_cast<Ranking*>(o)->requestState(kByFriend); });
    list->addEvent(this, "GetAttach", [](void* o) { static_cast<Ranking*>(o)->requestState(kAttach); });
    list->addMarker(PT_GROUPEND, nullptr, 2);
    if (mpService) mpService->createPropertyList(list);
}

void Ranking::init() {
    // The states reach the Ranking through mpOwner, so the owner must be set before the first
    // request.
    mMachine.setOwner(this);
    mMachine.registerState(kSetup, new RankingState<kSetup>);
    mMachine.registerState(kIdle, new RankingState<kIdle>);
    mMachine.registerState(kUpdate, new RankingState<kUpdate>);
    mMachine.registerState(kByRange, new RankingState<kByRange>);
    mMachine.registerState(kByFriend, new RankingStateGetByFriend);
    mMachine.registerState(kAttach, new RankingState<kAttach>);
    requestState(kSetup);
}

void Ranking::update() {
    if (mpService) mpService->update();
    mMachine.update();
}

KxNetRanking* Ranking::createService(KxNetContext* context) { return new KxNetRanking(context); }

// Tried when setup is entered and again on its updates while there is no context or the context's
// start value is negative. A null service still leads to idle; the requests then post nothing.
void Ranking::setupStep() {
    sNetwork* n = INetwork();
    if (!n || !n->mpContext || n->mpContext->getStartValue() < 0) return;
    mpService = createService(n->mpContext);
    if (mpService) mpService->setListener(&mServiceListener);
    requestState(kIdle);
}

bool Ranking::enterState(int32_t id, cStateMachineBase::StateBase* state) {
    switch (id) {
    case kSetup:
        // A repeated setup keeps the existing service instead of creating a second one over it.
        if (mpService) requestState(kIdle);
        else setupStep();
        return true;
    case kUpdate:
        // Both arguments must be non-zero, or the state is entered without a post.
        if (mpService && mUpdateArgs[0] && mUpdateArgs[1]) mpService->postUpdate(nullptr, mUpdateArgs[0], mUpdateArgs[1]);
        return true;
    case kByRange:
        if (mpService) mpService->postGetByRange(nullptr, mRankingId, Top, Offset);
        return true;
    case kByFriend: {
        if (!mpService) return true;
        auto* s = static_cast<RankingStateGetByFriend*>(state);
        sNetwork* n = INetwork();
        // Without a context database there are no friends to ask about.
        const int32_t count =
            n && n->mpContextDatabase ? n->mpContextDatabase->mFriendList.copyOut(s->mIds, kFriends) : 0;
        // At most kFriends (8) ids are copied out; with none, the request is still posted with a
        // count of 0.
        mpService->postGetByFriend(nullptr, mRankingId, s->mIds, uint32_t(count));
        return true;
    }
    default:
        return true;
    }
}

void Ranking::onFatal(const KxNetFatal* f) {
    if (mpUserListener) mpUserListener->onFatal(f);
}
void Ranking::onUpdateFinished(const KxNetFatal* f) {
    if (mpUserListener) mpUserListener->onUpdateFinished(f);
}
void Ranking::onScores(const KxNetRanking::ScoreList* list, const KxNetFatal* f) {
    if (mpUserListener) mpUserListener->onScores(list, f);
}
void Ranking::onValue(const int64_t* value, const KxNetFatal* f) {
    if (mpUserListener) mpUserListener->onValue(value, f);
}

} // namespace nNetwork
