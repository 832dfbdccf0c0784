// The session owner's picture of the network: the session it is in, its
// 16 member slots, the last search's results and the session state flags;
// and the friend list of the signed-in context. The session description
// and member info are raw records shared with the session service (their
// parts travel in its messages); views make them visible in the property
// views and own nothing.
#pragma once
#include "engine/network/KxNetBuffer.h"
#include "engine/network/SearchKeyList.h"

#include <cstddef>
#include <cstdint>

struct SessionBinary {
    uint8_t mBuffer[256];
    int32_t mDataLength;   // bytes of mBuffer in use
};
static_assert(sizeof(SessionBinary) == 260 && offsetof(SessionBinary, mBuffer) == 0 &&
              offsetof(SessionBinary, mDataLength) == 256);

// Kept so that PrivateMax + PublicMax <= TotalMax.
struct SlotNum {
    int32_t TotalUse;
    int32_t TotalMax;
    int32_t PrivateUse;
    int32_t PrivateMax;
    int32_t PublicUse;
    int32_t PublicMax;
};
static_assert(sizeof(SlotNum) == 24 && offsetof(SlotNum, TotalUse) == 0 && offsetof(SlotNum, TotalMax) == 4 &&
              offsetof(SlotNum, PrivateUse) == 8 && offsetof(SlotNum, PrivateMax) == 12 &&
              offsetof(SlotNum, PublicUse) == 16 && offsetof(SlotNum, PublicMax) == 20);

struct SessionInfo {
    SearchKeyList mKeyList;
    SessionBinary mBinary;
    SlotNum mSlot;
    uint32_t mNonce;    // chosen by the service when the session is created
    uint8_t mIP[4];     // the host's IPv4 address
    uint16_t mPort;     // the host's private port
    uint8_t mPadding[2];
};
static_assert(sizeof(SessionInfo) == 376 && offsetof(SessionInfo, mKeyList) == 0 &&
              offsetof(SessionInfo, mBinary) == 80 && offsetof(SessionInfo, mSlot) == 340 &&
              offsetof(SessionInfo, mNonce) == 364 && offsetof(SessionInfo, mIP) == 368 &&
              offsetof(SessionInfo, mPort) == 372 && offsetof(SessionInfo, mPadding) == 374);

// A member as the session service reports it.
struct KxNetMemberInfo {
    uint8_t mStatus;   // not 0: the slot is in use
    uint8_t mPadding0[3];
    KxNetUniqueIdImage mId;
    char mName[32];
    uint8_t mHost;
    uint8_t mPrivate;
    uint8_t mPadding1[2];
};
static_assert(sizeof(KxNetMemberInfo) == 164 && offsetof(KxNetMemberInfo, mStatus) == 0 &&
              offsetof(KxNetMemberInfo, mId) == 4 && offsetof(KxNetMemberInfo, mName) == 128 &&
              offsetof(KxNetMemberInfo, mHost) == 160 && offsetof(KxNetMemberInfo, mPrivate) == 161 &&
              offsetof(KxNetMemberInfo, mPadding1) == 162);

struct SearchResult {
    SessionInfo mInfo;
    char mName[32];
    KxNetUniqueId mId;
};

struct SearchResultTable {
    static constexpr int32_t kCapacity = 32;
    int32_t mCount;
    SearchResult mResults[kCapacity];
};

// The quality the service measured of one answer.
struct SearchQuality {
    int32_t mLevel;   // 2..5
    float mRtt;       // round-trip seconds
};

class SlotNumPtr : public KxObject {
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SlotNum* record) { mpRecord = record; }
    // The maxima's setters, which keep PrivateMax + PublicMax <= TotalMax.
    static void setTotalMax(SlotNum* s, int32_t v);
    static void setPublicMax(SlotNum* s, int32_t v);
    static void setPrivateMax(SlotNum* s, int32_t v);

    SlotNum* mpRecord = nullptr;
};

class SessionBinaryPtr : public KxObject {
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SessionBinary* record) { mpRecord = record; }

    SessionBinary* mpRecord = nullptr;
};

class SessionInfoPtr : public KxObject {
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SessionInfo* record);

    SessionInfo* mpRecord = nullptr;
    SlotNumPtr mSlot;
    SearchKeyListPtr mKeyList;
    SessionBinaryPtr mBinary;
};

class SearchResultPtr : public KxObject {
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SearchResult* result);

    SessionInfo* mpRecord = nullptr;
    SessionInfoPtr mInfo;
    char* Name = nullptr;
    int32_t Level = 0;
    float Rtt = 0;
};

class SearchResultListPtr : public KxObject {
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SearchResultTable* table);

    SearchResultTable* mpRecord = nullptr;
    SearchResultPtr mList[SearchResultTable::kCapacity];
};

namespace nNetwork {

class Member : public KxObject {
    KX_DECLARE_CLASS(Member, KxObject)
public:
    enum : uint16_t { kSelf = 0x01, kEntry = 0x02, kMatch = 0x04, kTerminate = 0x08, kMute = 0x10, kVoice = 0x20 };

    Member();
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void clear();
    bool isInUse() const { return mInfo.mStatus != 0; }

    int32_t Index = -1;
    char* Name;   // always the name inside the member info
    KxNetMemberInfo mInfo;
    int32_t PID = -1;
    uint32_t RTT = 0;
    float LossRate = 0;
    uint16_t mAttribute = 0;
    uint16_t GROUP = 0;
};

class SessionDatabase : public KxObject {
    KX_DECLARE_CLASS(SessionDatabase, KxObject)
public:
    static constexpr int32_t kMembers = 16;
    // "SESSION STATE" flags.
    enum : uint32_t { kInSession = 0x01, kClosed = 0x02, kFlag = 0x04, kMatchRunning = 0x08, kTerminateRunning = 0x10 };

    SessionDatabase();

    void createPropertyList(KxPropertyList* list) override;

    // Indexes outside 0..15 (members) and 0..31 (results) do nothing; the
    // use counters never go below 0.
    void clear();
    void setSessionInfo(const SessionInfo* info);
    Member* addMember(int32_t index, int32_t pid, const KxNetMemberInfo* info);
    Member* addSelf(int32_t index, int32_t pid, const KxNetMemberInfo* info);
    void removeMember(int32_t index, const KxNetMemberInfo* info);
    int32_t setHost(int32_t index);
    uint32_t getVoiceMask() const;
    uint32_t getMuteMask() const;
    uint32_t getGroupMask(uint16_t bits) const;
    int32_t getPid(int32_t index) const;
    void setSearchResults(SearchResultTable* table);
    SearchResultPtr* setSearchResultBinary(int32_t index, const SessionBinary* binary);
    void setSearchResultQuality(int32_t index, const SearchQuality* quality);
    Member* getValidMember(int32_t n);

    SearchResultTable mResults;
    SearchResultListPtr mResultView;
    SessionInfo mSession;
    SessionInfoPtr mSessionView;
    Member mMembers[kMembers];
    int32_t mHostIndex = -1;   // -1: no host known yet
    int32_t mSelfIndex = -1;   // -1: no self (the message layer reads it so)
    uint32_t mState = 0;

private:
    uint32_t maskOf(uint16_t attribute) const;
};

class ContextDatabase : public KxObject {
    KX_DECLARE_CLASS(ContextDatabase, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;

    KxNetUniqueIdList mFriendList;
};

} // namespace nNetwork
