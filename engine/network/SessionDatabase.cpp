/*
 * Holds the state of one network session (its info and slot counts, its members, the results of a
 * search) and lists it all as properties. setSessionInfo takes over a session record with its
 * in-use counts at zero; addMember, addSelf and removeMember then keep those counts, so it has to
 * run before members are added. setSearchResults copies a result table in, after which binary and
 * quality are filled in by index. The views are bound to the database's own records and show such
 * updates without a new bind.
 */
#include "engine/network/SessionDatabase.h"

#include "engine/core/KxPropertyList.h"

#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(nNetwork::Member, KxObject, "nNetwork::Member", 0)
KX_IMPLEMENT_CLASS_FLAGS(nNetwork::SessionDatabase, KxObject, "nNetwork::SessionDatabase", 0)
KX_IMPLEMENT_CLASS_FLAGS(nNetwork::ContextDatabase, KxObject, "nNetwork::ContextDatabase", 0)

namespace {

using nNetwork::Member;
using nNetwork::SessionDatabase;

// The slot accessors use mpRecord unchecked. SlotNumPtr::createPropertyList registers them only
// with a record bound, and it must stay bound while they are in use.
uint32_t slotTotalMax(void* o, uint32_t) { return uint32_t(kxprop::as<SlotNumPtr>(o)->mpRecord->TotalMax); }
uint32_t slotPublicMax(void* o, uint32_t) { return uint32_t(kxprop::as<SlotNumPtr>(o)->mpRecord->PublicMax); }
uint32_t slotPrivateMax(void* o, uint32_t) {
    return uint32_t(kxprop::as<SlotNumPtr>(o)->mpRecord->PrivateMax);
}
// Edits go through the SlotNumPtr setters, not straight into the record, so that changing one
// limit also adjusts the others.
void slotSetTotalMax(void* o, uint32_t v, uint32_t) { SlotNumPtr::setTotalMax(kxprop::as<SlotNumPtr>(o)->mpRecord, int32_t(v)); }
void slotSetPublicMax(void* o, uint32_t v, uint32_t) {
    SlotNumPtr::setPublicMax(kxprop::as<SlotNumPtr>(o)->mpRecord, int32_t(v));
}
void slotSetPrivateMax(void* o, uint32_t v, uint32_t) {
    SlotNumPtr::setPrivateMax(kxprop::as<SlotNumPtr>(o)->mpRecord, int32_t(v));
}

// The bit is a template argument because an accessor is a plain function pointer with no room for
// it; each flag gets its own pair of functions.
template <uint16_t Bit>
uint8_t memberGetAttribute(void* o, uint32_t) {
    return (kxprop::as<Member>(o)->mAttribute & Bit) ? 1 : 0;
}
template <uint16_t Bit>
void memberSetAttribute(void* o, uint8_t v, uint32_t) {
    Member* m = kxprop::as<Member>(o);
    // Only Bit changes: clearing bit 4 in an mAttribute of 5 leaves 1. The arithmetic runs in int,
    // hence the cast back to 16 bits.
    m->mAttribute = uint16_t(v ? (m->mAttribute | Bit) : (m->mAttribute & ~Bit));
}

// The index is a rank among the members in use, not a slot number, so the property list shows no
// gaps.
KxObject* databaseMember(void* o, uint32_t i) { return kxprop::as<SessionDatabase>(o)->getValidMember(int32_t(i)); }
uint32_t databaseMemberCount(void* o) {
    const int32_t n = kxprop::as<SessionDatabase>(o)->mSession.mSlot.TotalUse;
    return n < 0 ? 0 : uint32_t(n);
}
// Writes and resizes of the member list are ignored; members come and go only through addMember
// and removeMember, which keep the slot counts in step.
void databaseSetMember(void*, KxObject*, uint32_t) {}
void databaseResizeMembers(void*, uint32_t) {}

KxObject* resultListEntry(void* o, uint32_t i) {
    auto* v = kxprop::as<SearchResultListPtr>(o);
    // The bound is the capacity, not mCount, so entries past the current count can still be
    // reached.
    return i < uint32_t(SearchResultTable::kCapacity) ? &v->mList[i] : nullptr;
}
uint32_t resultListCount(void* o) {
    const int32_t n = kxprop::as<SearchResultListPtr>(o)->mpRecord->mCount;
    return n < 0 ? 0 : (n > SearchResultTable::kCapacity ? uint32_t(SearchResultTable::kCapacity) : uint32_t(n));
}
void resultListResize(void* o, uint32_t n) {
    // Only the count changes. Entries cut off keep their contents and reappear if the count is
    // raised again; a size above the capacity is cut to it.
    kxprop::as<SearchResultListPtr>(o)->mpRecord->mCount =
        int32_t(n < uint32_t(SearchResultTable::kCapacity) ? n : uint32_t(SearchResultTable::kCapacity));
}
// The views have no type record to tell them by: only an entry of a result
// list (this one's) is taken as a view to copy from.
void resultListSetEntry(void* o, KxObject* value, uint32_t i) {
    auto* v = kxprop::as<SearchResultListPtr>(o);
    if (i >= uint32_t(SearchResultTable::kCapacity)) return;
    for (SearchResultPtr& from : v->mList) {
        if (&from != value) continue;
        SearchResultPtr& to = v->mList[i];
        // This copies the view, not the data behind it: entry i now points at the same SessionInfo
        // as the source entry, and an edit through either shows in both. A value that matches no
        // entry changes nothing.
        to.mpRecord = from.mpRecord;
        to.mInfo.bind(from.mInfo.mpRecord);
        to.Name = from.Name;
        to.Level = from.Level;
        to.Rtt = from.Rtt;
        return;
    }
}

constexpr uint16_t kGroupFlags = 6;

// Counts down but stops at 0, and lifts a negative count to 0 as well.
int32_t clampDown(int32_t v) { return v > 0 ? v - 1 : 0; }

} // namespace

// ---- the slot counts ------------------------------------------------------

void SlotNumPtr::setTotalMax(SlotNum* s, int32_t v) {
    // The private share is kept where it fits and the public one gets the rest. PrivateMax is cut
    // first because PublicMax is derived from it. With PrivateMax 3, a total of 8 gives PublicMax
    // 5, while a total of 2 cuts PrivateMax to 2 and leaves PublicMax 0.
    s->TotalMax = v;
    if (s->PrivateMax > s->TotalMax) s->PrivateMax = s->TotalMax;
    s->PublicMax = s->TotalMax - s->PrivateMax;
}

// The private share shrinks only when it no longer fits and is never raised, so both may add up to
// less than the total. With a total of 8 and PrivateMax 4, a value of 6 cuts PrivateMax to 2,
// while a value of 3 leaves it at 4.
void SlotNumPtr::setPublicMax(SlotNum* s, int32_t v) {
    s->PublicMax = v < s->TotalMax ? v : s->TotalMax;
    const int32_t room = s->TotalMax - s->PublicMax;
    if (s->PrivateMax > room) s->PrivateMax = room;
}

// The mirror case, where the public share gives way: with a total of 8 and PublicMax 6, a value of
// 3 cuts PublicMax to 5.
void SlotNumPtr::setPrivateMax(SlotNum* s, int32_t v) {
    s->PrivateMax = v < s->TotalMax ? v : s->TotalMax;
    const int32_t room = s->TotalMax - s->PrivateMax;
    if (s->PublicMax > room) s->PublicMax = room;
}

void SlotNumPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    list->addMarker(PT_GROUP, "SLOT NUM", kGroupFlags);
    // TotalMax is listed before the two shares because its setter recomputes PublicMax. Values
    // written in list order therefore end up as given, as long as the shares fit the total.
    list->addAccessor(this, PT_S32, "TotalMax", &slotTotalMax, &slotSetTotalMax, PF_ACCESSOR);
    list->addField(this, PT_S32, "TotalUse", &mpRecord->TotalUse);
    list->addAccessor(this, PT_S32, "PublicMax", &slotPublicMax, &slotSetPublicMax, PF_ACCESSOR);
    list->addField(this, PT_S32, "PublicUse", &mpRecord->PublicUse);
    list->addAccessor(this, PT_S32, "PrivateMax", &slotPrivateMax, &slotSetPrivateMax, PF_ACCESSOR);
    list->addField(this, PT_S32, "PrivateUse", &mpRecord->PrivateUse);
    list->addMarker(PT_GROUPEND, "");
}

void SessionBinaryPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    // The whole buffer is listed, however many bytes mDataLength counts as data.
    list->addField(this, PT_U8, "mpBinary->mBuffer", mpRecord->mBuffer, PF_ARRAY, sizeof mpRecord->mBuffer);
    list->addField(this, PT_S32, "mpBinary->mDataLength", &mpRecord->mDataLength);
}

// Passes the address of each part on to its view. Null unbinds the nested views too, which makes
// their createPropertyList add nothing.
void SessionInfoPtr::bind(SessionInfo* record) {
    mpRecord = record;
    mSlot.bind(record ? &record->mSlot : nullptr);
    mKeyList.bind(record ? &record->mKeyList : nullptr);
    mBinary.bind(record ? &record->mBinary : nullptr);
}

void SessionInfoPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    mSlot.createPropertyList(list);
    list->addField(this, PT_U32, "NONCE", &mpRecord->mNonce);
    list->addField(this, PT_U8, "IP", mpRecord->mIP, PF_ARRAY, 4);
    list->addField(this, PT_U16, "PORT", &mpRecord->mPort);
    list->addField(this, PT_CLASS, "mBinary", &mBinary);
    list->addMarker(PT_GROUP, "SEARCH KEY LIST", kGroupFlags);
    mKeyList.createPropertyList(list);
    list->addMarker(PT_GROUPEND, "");
}

// The view covers only the mInfo part of the result, and Name points at the result's own text.
// Level and Rtt live in the view itself and survive a new bind.
void SearchResultPtr::bind(SearchResult* result) {
    mpRecord = result ? &result->mInfo : nullptr;
    mInfo.bind(mpRecord);
    Name = result ? result->mName : nullptr;
}

void SearchResultPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    list->addField(this, PT_CSTRING, "Name", &Name, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_S32, "Level", &Level);
    list->addField(this, PT_F32, "Rtt", &Rtt);
    mInfo.createPropertyList(list);
}

void SearchResultListPtr::bind(SearchResultTable* table) {
    mpRecord = table;
    // Binds every entry up to the capacity, so mCount can change later without another bind.
    for (int32_t i = 0; i < SearchResultTable::kCapacity; ++i) mList[i].bind(table ? &table->mResults[i] : nullptr);
}

void SearchResultListPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    list->addMarker(PT_GROUP, "SEARCH RESULT LIST", kGroupFlags);
    list->addAccessor(this, PT_CLASS, "SearchResultList", &resultListEntry, &resultListSetEntry, PF_ARRAY | PF_ACCESSOR,
                      &resultListCount, &resultListResize);
    list->addMarker(PT_GROUPEND, "");
}

namespace nNetwork {

// ---- members --------------------------------------------------------------

Member::Member() : Name(mInfo.mName) {
    std::memset(&mInfo, 0, sizeof mInfo);
}

// Empties the slot but leaves Index alone, since that is the slot's fixed position. A PID of -1 is
// also what getPid returns for an index out of range.
void Member::clear() {
    std::memset(&mInfo, 0, sizeof mInfo);
    PID = -1;
    RTT = 0;
    LossRate = 0;
    mAttribute = 0;
    GROUP = 0;
}

void Member::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_S32, "Index", &Index, PF_READONLY);
    list->addField(this, PT_CSTRING, "Name", &Name, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_S32, "PID", &PID, PF_READONLY);
    list->addMarker(PT_GROUP, "ATTRIBUTE", kGroupFlags);
    list->addField(this, PT_BOOL, "Valid", &mInfo.mStatus, PF_READONLY);
    list->addField(this, PT_BOOL, "Private", &mInfo.mPrivate, PF_READONLY);
    list->addField(this, PT_BOOL, "Host", &mInfo.mHost, PF_READONLY);
    // The flags above are fields of mInfo; the ones below are single bits of mAttribute, which
    // have no address to list and so need accessors.
    constexpr uint16_t kBitFlags = PF_ACCESSOR | PF_READONLY;
    list->addAccessor(this, PT_BOOL, "Self", &memberGetAttribute<kSelf>, &memberSetAttribute<kSelf>, kBitFlags);
    list->addAccessor(this, PT_BOOL, "Entry", &memberGetAttribute<kEntry>, &memberSetAttribute<kEntry>, kBitFlags);
    list->addAccessor(this, PT_BOOL, "Match", &memberGetAttribute<kMatch>, &memberSetAttribute<kMatch>, kBitFlags);
    list->addAccessor(this, PT_BOOL, "Terminate", &memberGetAttribute<kTerminate>, &memberSetAttribute<kTerminate>,
                      kBitFlags);
    list->addAccessor(this, PT_BOOL, "Voice", &memberGetAttribute<kVoice>, &memberSetAttribute<kVoice>, kBitFlags);
    list->addAccessor(this, PT_BOOL, "Mute", &memberGetAttribute<kMute>, &memberSetAttribute<kMute>, kBitFlags);
    list->addMarker(PT_GROUPEND, "");
    list->addField(this, PT_U16, "GROUP", &GROUP);
    list->addField(this, PT_U32, "RTT", &RTT, PF_READONLY);
    list->addField(this, PT_F32, "LossRate", &LossRate, PF_READONLY);
}

// ---- the session database -------------------------------------------------

SessionDatabase::SessionDatabase() {
    mResults.mCount = 0;
    for (SearchResult& r : mResults.mResults) {
        std::memset(&r.mInfo, 0, sizeof r.mInfo);
        std::memset(r.mName, 0, sizeof r.mName);
        r.mId.clear();
    }
    // Later updates copy into mResults and mSession in place, so the addresses bound here stay
    // right.
    mResultView.bind(&mResults);
    std::memset(&mSession, 0, sizeof mSession);
    mSessionView.bind(&mSession);
    mState = 0;
    clear();
    // Set once, which is enough because Member::clear does not touch Index.
    for (int32_t i = 0; i < kMembers; ++i) mMembers[i].Index = i;
}

void SessionDatabase::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "SESSION STATE", &mState, PF_READONLY);
    list->addField(this, PT_CLASS, "SEARCH RESULT LIST", &mResultView, 4);
    list->addField(this, PT_CLASS, "SESSION INFO", &mSessionView, 5);
    KxPropertyList::withPointee(list->addAccessor(this, PT_CLASS, "MEMBER LIST", &databaseMember, &databaseSetMember,
                                                  0xA1, &databaseMemberCount, &databaseResizeMembers),
                                &Member::DTI);
}

// Ends the session's data only; the search results stay.
void SessionDatabase::clear() {
    for (Member& m : mMembers) m.clear();
    std::memset(&mSession, 0, sizeof mSession);
    mState = 0;
}

void SessionDatabase::setSessionInfo(const SessionInfo* info) {
    if (!info) return;
    mState |= kInSession;
    std::memcpy(&mSession, info, sizeof mSession);
    // The counts start from zero because addMember counts each member again; keeping the given
    // ones would count them twice. A null info changes nothing, not even mState.
    mSession.mSlot.TotalUse = 0;
    mSession.mSlot.PrivateUse = 0;
    mSession.mSlot.PublicUse = 0;
}

// A bad index or null info returns null before any count moves. GROUP, RTT, LossRate and the
// attribute bits other than kSelf keep what the slot held; it is clear() that resets them.
Member* SessionDatabase::addMember(int32_t index, int32_t pid, const KxNetMemberInfo* info) {
    if (index < 0 || index >= kMembers || !info) return nullptr;
    Member& m = mMembers[index];
    m.mInfo.mStatus = info->mStatus;
    // The last byte is kept for the terminator, so a name that fills the whole field loses its
    // final character.
    std::memcpy(m.mInfo.mName, info->mName, sizeof m.mInfo.mName - 1);
    m.mInfo.mName[sizeof m.mInfo.mName - 1] = 0;
    m.mInfo.mHost = info->mHost;
    m.mInfo.mPrivate = info->mPrivate;
    // Only a valid id is taken, as KxNetUniqueId::assign does.
    const uint8_t kind = info->mId.mStorage[0];
    // With any other kind the slot keeps the id it had, which is all zero after clear().
    if (kind >= KxNetUniqueId::kNumber && kind <= KxNetUniqueId::kText) {
        KxNetUniqueId given;
        given.fromImage(&info->mId);
        given.toImage(&m.mInfo.mId);
    }
    m.PID = pid;
    m.mAttribute = uint16_t(m.mAttribute & ~Member::kSelf);
    if (info->mHost) mHostIndex = index;
    ++mSession.mSlot.TotalUse;
    if (info->mPrivate) ++mSession.mSlot.PrivateUse;
    else ++mSession.mSlot.PublicUse;
    return &m;
}

Member* SessionDatabase::addSelf(int32_t index, int32_t pid, const KxNetMemberInfo* info) {
    Member* m = addMember(index, pid, info);
    if (!m) return nullptr;
    // The bit has to be set after addMember, which strips kSelf from the slot.
    m->mAttribute = uint16_t(m->mAttribute | Member::kSelf);
    mSelfIndex = index;
    return m;
}

// The given info, not the slot, decides which share goes down, so its mPrivate must match the one
// passed on adding. It must not be the slot's own mInfo, which clear() zeroes before mPrivate is
// read.
void SessionDatabase::removeMember(int32_t index, const KxNetMemberInfo* info) {
    if (index < 0 || index >= kMembers || !info) return;
    mMembers[index].clear();
    SlotNum& s = mSession.mSlot;
    s.TotalUse = clampDown(s.TotalUse);
    if (info->mPrivate) s.PrivateUse = clampDown(s.PrivateUse);
    else s.PublicUse = clampDown(s.PublicUse);
}

int32_t SessionDatabase::setHost(int32_t index) {
    // The old host loses its flag first, so naming the same index again still ends with the flag
    // set. If the new slot is not in use, mHostIndex stays as it was; the return value echoes
    // index either way.
    if (mHostIndex >= 0 && mHostIndex < kMembers && mMembers[mHostIndex].isInUse()) mMembers[mHostIndex].mInfo.mHost = 0;
    if (index >= 0 && index < kMembers && mMembers[index].isInUse()) {
        mMembers[index].mInfo.mHost = 1;
        mHostIndex = index;
    }
    return index;
}

// Slot i answers with bit i, so slots 0 and 3 give 0x9. The shift needs kMembers to be at most 32.
uint32_t SessionDatabase::maskOf(uint16_t attribute) const {
    uint32_t mask = 0;
    for (int32_t i = 0; i < kMembers; ++i)
        if (mMembers[i].isInUse() && (mMembers[i].mAttribute & attribute)) mask |= 1u << i;
    return mask;
}

uint32_t SessionDatabase::getVoiceMask() const { return maskOf(Member::kVoice); }
uint32_t SessionDatabase::getMuteMask() const { return maskOf(Member::kMute); }

// One shared bit is enough: a GROUP of 6 matches bits 4. Passing 0 matches nobody.
uint32_t SessionDatabase::getGroupMask(uint16_t bits) const {
    uint32_t mask = 0;
    for (int32_t i = 0; i < kMembers; ++i)
        if (mMembers[i].isInUse() && (mMembers[i].GROUP & bits)) mask |= 1u << i;
    return mask;
}

int32_t SessionDatabase::getPid(int32_t index) const {
    return index >= 0 && index < kMembers ? mMembers[index].PID : -1;
}

void SessionDatabase::setSearchResults(SearchResultTable* table) {
    if (!table) {
        mResults.mCount = 0;
        return;
    }
    // Clamped before use, as the count comes from the caller's table and bounds the copy loop.
    const int32_t n = table->mCount < 0 ? 0
                                        : (table->mCount > SearchResultTable::kCapacity ? SearchResultTable::kCapacity
                                                                                       : table->mCount);
    mResults.mCount = n;
    for (int32_t i = 0; i < n; ++i) {
        SearchResult& to = mResults.mResults[i];
        SearchResult& from = table->mResults[i];
        // The caller may pass this database's own table; memcpy must not run on overlapping
        // memory, so the copy is skipped and only count and levels are set.
        if (&to != &from) {
            std::memcpy(&to.mInfo, &from.mInfo, sizeof to.mInfo);
            std::memcpy(to.mName, from.mName, sizeof to.mName);
            to.mId.assign(&from.mId);
        }
        // A level from an earlier search must not stay with the new result; setSearchResultQuality
        // supplies the new one.
        mResultView.mList[i].Level = 0;
    }
}

SearchResultPtr* SessionDatabase::setSearchResultBinary(int32_t index, const SessionBinary* binary) {
    if (index < 0 || index >= SearchResultTable::kCapacity) return nullptr;
    SessionBinary& b = mResults.mResults[index].mInfo.mBinary;
    if (binary) std::memcpy(&b, binary, sizeof b);
    else b.mDataLength = 0;
    return &mResultView.mList[index];
}

void SessionDatabase::setSearchResultQuality(int32_t index, const SearchQuality* quality) {
    if (index < 0 || index >= SearchResultTable::kCapacity) return;
    SearchResultPtr& v = mResultView.mList[index];
    if (!quality) {
        // Null resets the level alone, and Rtt keeps its last value.
        v.Level = 0;
        return;
    }
    v.Level = quality->mLevel;
    v.Rtt = quality->mRtt;
}

Member* SessionDatabase::getValidMember(int32_t n) {
    if (n < 0) return nullptr;
    for (Member& m : mMembers) {
        if (!m.isInUse()) continue;
        // n drops only on slots in use: with slots 0, 2 and 5 in use, n = 1 returns slot 2 and n =
        // 3 runs out and returns null.
        if (n-- == 0) return &m;
    }
    return nullptr;
}

// ---- the context database -------------------------------------------------

void ContextDatabase::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "CONTEXT DATABASE", kGroupFlags);
    list->addField(this, PT_CLASS, "mFriendList", &mFriendList);
    list->addMarker(PT_GROUPEND, "");
}

} // namespace nNetwork
