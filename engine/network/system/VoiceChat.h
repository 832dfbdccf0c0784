// Voice between the members of a session: the local talker captures from
// the voice device at a fixed interval and sends what it got to the
// members of its send list; received voice arrives on channel 2. This
// cabinet's voice device reports failure, so a talker never starts and
// nothing plays.
#pragma once
#include "engine/core/KxDTI.h"
#include "platform/base/Sync.h"

#include <cstdint>

namespace nNetwork {

class VoiceChat;

class Talker : public KxObject {
    KX_DECLARE_CLASS(Talker, KxObject)
public:
    static constexpr uint32_t kCaptureBytes = 512;

    Talker() = default;
    ~Talker() override;
    void createPropertyList(KxPropertyList* list) override;

    void init();
    void final();
    void setLoopback(bool on);
    bool getLoopback() const { return mLoopback; }
    void update();

    VoiceChat* mpOwner = nullptr;
    int32_t mUserIndex = -1;
    uint32_t mSendInterval = 100;
    uint64_t mLastSendTime = 0;
    bool mInit = false;
    bool mLoopback = false;
    uint32_t mSendList = 0;
    uint32_t mSend = 0;
};

class VoiceChat : public KxObject {
    KX_DECLARE_CLASS(VoiceChat, KxObject)
public:
    static constexpr uint32_t kChannel = 2;
    // Added to the voice code: payload in the tail area, not reliable.
    static constexpr uint32_t kTailClass = 0x20;

    VoiceChat();
    ~VoiceChat() override;
    void createPropertyList(KxPropertyList* list) override;

    void update();
    void final();
    void onReceive(uint32_t sender, const void* data, uint32_t size);
    bool isMuted(int32_t slot) const;
    // The session's member events; nothing here keeps per-member state.
    bool onMemberJoined(int32_t) { return false; }
    bool onMemberLeft(int32_t) { return false; }

    bool mInit = false;
    plat::CriticalSection mLock;
    Talker mTalker;
    int32_t mVoiceCode = 12;
    // Bytes of received voice accepted for playback (nothing plays them).
    uint32_t mAccepted = 0;
};

} // namespace nNetwork
