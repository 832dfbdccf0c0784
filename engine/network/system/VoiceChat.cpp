/*
 * Captures voice from the local talker, sends it to chosen session members, and counts the voice
 * bytes accepted from others. VoiceChat owns one Talker and registers itself for the voice channel
 * on construction. Its update drives the talker, which captures at an interval and sends through
 * the session, asking the owner whether each target is muted. Incoming data reaches onReceive
 * through a plain function callback. The talker must be started with init before update does
 * anything, and final undoes that.
 */
#include "engine/network/system/VoiceChat.h"

#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/Session.h"
#include "platform/audio/Voice.h"

namespace nNetwork {

KX_IMPLEMENT_CLASS_FLAGS(Talker, KxObject, "Talker", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(VoiceChat, KxObject, "VoiceChat", KxDTI::FLAG_HIDDEN)

namespace {

const SessionDatabase* voiceDatabase() {
    sNetwork* n = INetwork();
    return n ? n->getSessionDatabase() : nullptr;
}

bool inSession(const SessionDatabase* db) { return db && (db->mState & SessionDatabase::kInSession); }

uint8_t talkerLoopback(void* o, uint32_t) { return static_cast<Talker*>(o)->getLoopback() ? 1 : 0; }
// Goes through the setter so that a change made in the property list also reaches the voice
// device.
void talkerSetLoopback(void* o, uint8_t v, uint32_t) { static_cast<Talker*>(o)->setLoopback(v != 0); }

void voiceTrampoline(void* object, uint32_t member, const void* data, uint32_t length) {
    static_cast<VoiceChat*>(object)->onReceive(member, data, length);
}

} // namespace

Talker::~Talker() { final(); }

void Talker::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "OPERATION", 6);
    list->addEvent(this, "Init", [](void* o) { static_cast<Talker*>(o)->init(); });
    list->addEvent(this, "Final", [](void* o) { static_cast<Talker*>(o)->final(); });
    list->addEvent(this, "SENDLIST_ALL", [](void* o) { static_cast<Talker*>(o)->mSendList = 0xFFFFFFFFu; });
    list->addEvent(this, "SENDLIST_NONE", [](void* o) { static_cast<Talker*>(o)->mSendList = 0; });
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Talker", 6);
    list->addField(this, PT_U32, "mSendList", &mSendList);
    list->addField(this, PT_BOOL, "mInit", &mInit, 1);
    list->addField(this, PT_S32, "mUserIndex", &mUserIndex, 1);
    list->addField(this, PT_U32, "mSendInterval", &mSendInterval);
    list->addField(this, PT_U64, "mLastSendTime", &mLastSendTime, 1);
    list->addAccessor(this, PT_BOOL, "Loopback", &talkerLoopback, &talkerSetLoopback, 0x80);
    list->addField(this, PT_U32, "mSend", &mSend, 1);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void Talker::init() {
    if (mInit || !plat::voice::start(mpOwner, mUserIndex)) return;
    // final switches the device's loopback off but leaves mLoopback as it was, so a restart
    // restores the earlier choice here. The flag then takes the device's answer and drops to false
    // if it refuses.
    if (mLoopback) mLoopback = plat::voice::loopbackOn(mpOwner, mUserIndex);
    mInit = true;
}

void Talker::final() {
    if (!mInit) return;
    if (mLoopback) plat::voice::loopbackOff(mpOwner, mUserIndex);
    plat::voice::stop(mpOwner, mUserIndex);
    mInit = false;
}

// Does nothing until the talker has started, so a choice made before init is not remembered.
void Talker::setLoopback(bool on) {
    if (on == mLoopback || !mInit) return;
    if (on) {
        mLoopback = plat::voice::loopbackOn(mpOwner, mUserIndex);
    } else {
        plat::voice::loopbackOff(mpOwner, mUserIndex);
        mLoopback = false;
    }
}

void Talker::update() {
    if (!mInit) return;
    sMain* m = IMain();
    const uint64_t now = m ? m->mTimer : 0;
    // A clock that went back captures at once.
    if (now >= mLastSendTime && now < mLastSendTime + mSendInterval) return;
    uint8_t buffer[kCaptureBytes];
    // Goes in as the buffer's size and comes back as the bytes captured. The clamp below keeps the
    // send from reading past the buffer.
    uint32_t count = kCaptureBytes;
    plat::voice::capture(mpOwner, buffer, &count, mUserIndex, mLoopback);
    // Set even when nothing was captured, so silence also waits a full interval before the next
    // try.
    mLastSendTime = now;
    if (count == 0) return;
    if (count > kCaptureBytes) count = kCaptureBytes;
    // Counts captured bytes once, whether or not they are then sent and however many members get
    // them.
    mSend += count;
    sNetwork* n = INetwork();
    const SessionDatabase* db = voiceDatabase();
    if (!n || !n->mpSession || !inSession(db) || !mpOwner) return;
    // The default voice code 12 combined with 0x20 gives 44.
    const uint32_t code = uint32_t(mpOwner->mVoiceCode) | VoiceChat::kTailClass;
    for (int32_t i = 0; i < SessionDatabase::kMembers; ++i) {
        // Each bit of mSendList stands for a member slot: 0x5 selects slots 0 and 2. This
        // machine's own slot and empty slots are skipped even if their bits are set.
        if (!(mSendList & (1u << i)) || i == db->mSelfIndex || !db->mMembers[i].isInUse()) continue;
        if (mpOwner->isMuted(i)) continue;
        n->mpSession->send(buffer, count, i, code, VoiceChat::kChannel);
    }
}

VoiceChat::VoiceChat() {
    mTalker.mUserIndex = 0;
    mTalker.mpOwner = this;
    if (sNetwork* n = INetwork()) n->setCallback(kChannel, this, &voiceTrampoline, false);
}

VoiceChat::~VoiceChat() {
    final();
    // Clears the channel only if this object still holds it, so a callback registered later by
    // another object survives.
    if (sNetwork* n = INetwork(); n && n->mCallback[kChannel].mpObject == this) n->clearCallback(kChannel);
}

void VoiceChat::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mInit", &mInit, 1);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mTalker", &mTalker, 0x20, 1), &Talker::DTI);
}

void VoiceChat::update() { mTalker.update(); }

void VoiceChat::final() {
    if (!mInit) return;
    plat::ScopedLock<> g(mLock);
    mTalker.final();
    mInit = false;
}

void VoiceChat::onReceive(uint32_t sender, const void*, uint32_t size) {
    const SessionDatabase* db = voiceDatabase();
    if (!mInit || !inSession(db) || sender >= uint32_t(SessionDatabase::kMembers)) return;
    const Member& m = db->mMembers[sender];
    // Either flag is enough to refuse received voice, while isMuted, used for sending, looks at
    // kMute alone.
    if (m.mAttribute & (Member::kMute | Member::kVoice)) return;
    mAccepted += size;
}

bool VoiceChat::isMuted(int32_t slot) const {
    const SessionDatabase* db = voiceDatabase();
    // Without a session, or for an invalid or empty slot, the answer is muted, so a caller that
    // skips muted slots sends nothing there.
    if (!inSession(db) || slot < 0 || slot >= SessionDatabase::kMembers || !db->mMembers[slot].isInUse()) return true;
    return (db->mMembers[slot].mAttribute & Member::kMute) != 0;
}

} // namespace nNetwork
