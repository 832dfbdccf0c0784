// The session database: the slot setters, members with their flags and
// counters, masks, search results with their views, and the property lists.
#include "engine/core/KxPropertyList.h"
#include "engine/network/SessionDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using nNetwork::Member;
using nNetwork::SessionDatabase;

// Exercises the session database and the views over its raw records. Small helpers build member
// descriptions and a fresh database; the tests then change it through its setters, through adding
// and removing members, or through property nodes, and look at the stored records for the effect.
// Use counters, host and self index, member flags and slot masks carry over from one call to the
// next, so the order of calls within a test matters. Nodes with several elements need mIndex set
// before one is fetched.
KxNetMemberInfo info(const char* name, bool host, bool isPrivate, uint64_t id = 0) {
    KxNetMemberInfo m;
    std::memset(&m, 0, sizeof m);
    m.mStatus = 1;
    std::strncpy(m.mName, name, sizeof m.mName);
    m.mHost = host;
    m.mPrivate = isPrivate;
    // With id 0 the image stays all zero, which addMember takes as an invalid id.
    if (id) {
        KxNetUniqueId u;
        // The number goes through a KxNetUniqueId, because the member record stores only its
        // image.
        u.setNumber(&id);
        u.toImage(&m.mId);
    }
    return m;
}

std::unique_ptr<SessionDatabase> database() { return std::unique_ptr<SessionDatabase>(new SessionDatabase); }

TEST(SlotCounts, TheSettersKeepTheSumWithinTheTotal) {
    struct Row {
        const char* what;
        // The fields are use and maximum for total, private and public in turn: {0, 8, 0, 3, 0, 5}
        // is a total of 8 split into private 3 and public 5.
        SlotNum before;
        void (*set)(SlotNum*, int32_t);
        int32_t value;
        int32_t total, priv, pub;
    } rows[] = {
        {"total 4 under private 6", {0, 8, 0, 6, 0, 2}, &SlotNumPtr::setTotalMax, 4, 4, 4, 0},
        {"total 10 gives public the rest", {0, 8, 0, 3, 0, 5}, &SlotNumPtr::setTotalMax, 10, 10, 3, 7},
        {"public 10 with total 8 and private 3", {0, 8, 0, 3, 0, 5}, &SlotNumPtr::setPublicMax, 10, 8, 0, 8},
        {"public 2 leaves private", {0, 8, 0, 3, 0, 5}, &SlotNumPtr::setPublicMax, 2, 8, 3, 2},
        {"private 6 cuts public", {0, 8, 0, 3, 0, 5}, &SlotNumPtr::setPrivateMax, 6, 8, 6, 2},
        {"private 20 is held to the total", {0, 8, 0, 3, 0, 5}, &SlotNumPtr::setPrivateMax, 20, 8, 8, 0},
        {"total 0", {0, 8, 0, 3, 0, 5}, &SlotNumPtr::setTotalMax, 0, 0, 0, 0},
    };
    // The kind being set wins and the other gives way: public 10 is held to the total of 8 and
    // private drops from 3 to 0. A new total first limits private and then gives public the rest,
    // so total 10 with private 3 makes public 7. Lowering public to 2 leaves private at 3, so the
    // sum may stay below the total.
    for (const Row& r : rows) {
        // The setters change the record in place, so each row works on a copy.
        SlotNum s = r.before;
        r.set(&s, r.value);
        EXPECT_EQ(s.TotalMax, r.total) << r.what;
        EXPECT_EQ(s.PrivateMax, r.priv) << r.what;
        EXPECT_EQ(s.PublicMax, r.pub) << r.what;
        EXPECT_LE(s.PrivateMax + s.PublicMax, s.TotalMax) << r.what;
    }
    // The view's accessors go through the same rules.
    SlotNum s{0, 8, 0, 6, 0, 2};
    SlotNumPtr v;
    v.bind(&s);
    KxPropertyList list;
    v.createPropertyList(&list);
    // Private 6 is cut to the new total of 4, which leaves 0 for public.
    list.findByName("TotalMax")->setU32(4);
    EXPECT_EQ(s.PrivateMax, 4);
    EXPECT_EQ(s.PublicMax, 0);
    EXPECT_EQ(list.findByName("PrivateMax")->getU32(), 4u);
    std::vector<std::string> n;
    for (KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer) n.push_back(p->mName);
    EXPECT_EQ(n, (std::vector<std::string>{"SLOT NUM", "TotalMax", "TotalUse", "PublicMax", "PublicUse", "PrivateMax",
                                           "PrivateUse", ""}));
}

TEST(SessionDatabase, MembersComeAndGoWithTheirCounters) {
    auto db = database();
    // -1 stands for no host and no self.
    EXPECT_EQ(db->mHostIndex, -1);
    EXPECT_EQ(db->mSelfIndex, -1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(db->mMembers[i].Index, i);
        EXPECT_EQ(db->mMembers[i].PID, -1);
        // Compares addresses: Name points at the buffer in the slot's own mInfo, so it shows
        // whatever is written there.
        EXPECT_EQ(db->mMembers[i].Name, db->mMembers[i].mInfo.mName);
    }
    SessionInfo s;
    std::memset(&s, 0, sizeof s);
    // Carries use counts of 3, 1 and 2 on purpose, to show that only the maxima are taken over.
    s.mSlot = {3, 8, 1, 2, 2, 6};
    db->setSessionInfo(&s);
    EXPECT_EQ(db->mState, SessionDatabase::kInSession);
    // The counts restart at 0 and are then built up by addMember and addSelf alone.
    EXPECT_EQ(db->mSession.mSlot.TotalUse, 0);
    EXPECT_EQ(db->mSession.mSlot.TotalMax, 8);
    EXPECT_EQ(db->mSession.mSlot.PublicMax, 6);

    const KxNetMemberInfo host = info("host", true, false, 0x11), guest = info("guest", false, true, 0x22);
    // The host flag in the description is what makes slot 2 the host index.
    Member* h = db->addMember(2, 40, &host);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(db->mHostIndex, 2);
    EXPECT_EQ(h->PID, 40);
    EXPECT_STREQ(h->Name, "host");
    // Does what addMember does and also records the self index and sets the slot's self flag.
    Member* me = db->addSelf(7, 41, &guest);
    ASSERT_EQ(me, &db->mMembers[7]);
    EXPECT_EQ(db->mSelfIndex, 7);
    EXPECT_TRUE(me->mAttribute & Member::kSelf);
    EXPECT_EQ(db->mSession.mSlot.TotalUse, 2);
    // The private flag of each description decides the counter: guest counts as private and host
    // as public, 2 in total.
    EXPECT_EQ(db->mSession.mSlot.PrivateUse, 1);
    EXPECT_EQ(db->mSession.mSlot.PublicUse, 1);
    KxNetUniqueId got;
    got.fromImage(&me->mInfo.mId);
    EXPECT_EQ(got.getNumber(), 0x22u);
    EXPECT_EQ(db->getPid(7), 41);
    // An index outside the 16 slots gives -1, the same value as a slot without a member.
    EXPECT_EQ(db->getPid(16), -1);
    EXPECT_EQ(db->getPid(-1), -1);

    // An invalid id in the info leaves the slot's id as it was.
    KxNetMemberInfo again = info("again", false, true);
    db->addMember(7, 42, &again);
    got.fromImage(&db->mMembers[7].mInfo.mId);
    EXPECT_EQ(got.getNumber(), 0x22u);
    EXPECT_FALSE(db->mMembers[7].mAttribute & Member::kSelf);   // addMember clears Self
    // Adding to slot 7 again was counted again, making total 3 and private 2. This removal brings
    // them back to 2 and 1, and the next one to 1 and 0.
    db->removeMember(7, &again);

    // Removing by the leaver's description: private back to where it was.
    db->removeMember(7, &guest);
    EXPECT_EQ(db->mSession.mSlot.TotalUse, 1);
    EXPECT_EQ(db->mSession.mSlot.PrivateUse, 0);
    EXPECT_EQ(db->mSession.mSlot.PublicUse, 1);
    EXPECT_FALSE(db->mMembers[7].isInUse());
    EXPECT_EQ(db->mMembers[7].PID, -1);
    // The counters never go below 0.
    db->removeMember(5, &guest);
    db->removeMember(5, &guest);
    EXPECT_EQ(db->mSession.mSlot.PrivateUse, 0);
    EXPECT_EQ(db->mSession.mSlot.TotalUse, 0);
    // Indexes outside the slots do nothing.
    EXPECT_EQ(db->addMember(16, 1, &host), nullptr);
    EXPECT_EQ(db->addSelf(-1, 1, &host), nullptr);
    db->removeMember(-1, &host);
    db->removeMember(99, &host);
    // Slot 2 was never removed, so none of the calls above may have moved the host index.
    EXPECT_EQ(db->mHostIndex, 2);
}

TEST(SessionDatabase, TheHostMovesOnlyToASlotInUse) {
    auto db = database();
    const KxNetMemberInfo host = info("h", true, false), other = info("o", false, false);
    db->addMember(1, 1, &host);
    db->addMember(4, 2, &other);
    // The return value is the index asked for, whether or not the host moved, so mHostIndex has to
    // be read to learn the outcome.
    EXPECT_EQ(db->setHost(9), 9);   // not in use: the index stays, the old host's flag goes
    EXPECT_EQ(db->mHostIndex, 1);
    EXPECT_EQ(db->mMembers[1].mInfo.mHost, 0);
    EXPECT_EQ(db->setHost(4), 4);
    EXPECT_EQ(db->mHostIndex, 4);
    EXPECT_EQ(db->mMembers[4].mInfo.mHost, 1);
    EXPECT_EQ(db->setHost(-5), -5);
    EXPECT_EQ(db->mHostIndex, 4);
}

TEST(SessionDatabase, MasksWalkTheSlotsInUse) {
    auto db = database();
    const KxNetMemberInfo m = info("m", false, false);
    // These slots stand for the mask bits 0x0001, 0x0008 and 0x8000.
    for (int i : {0, 3, 15}) db->addMember(i, i, &m);
    // The attributes are assigned after the members are added, because addMember changes the flags
    // itself.
    db->mMembers[0].mAttribute = Member::kVoice;
    db->mMembers[3].mAttribute = Member::kVoice | Member::kMute;
    db->mMembers[15].mAttribute = Member::kMute;
    db->mMembers[9].mAttribute = Member::kVoice | Member::kMute;   // not in use
    db->mMembers[0].GROUP = 0x01;
    db->mMembers[3].GROUP = 0x82;
    db->mMembers[15].GROUP = 0x80;
    db->mMembers[9].GROUP = 0xFF;
    // Slots 0 and 3 give 0x0001 + 0x0008. Slot 9 has the flag too and would add 0x0200, but is not
    // in use.
    EXPECT_EQ(db->getVoiceMask(), 0x0009u);
    EXPECT_EQ(db->getMuteMask(), 0x8008u);
    // Slot 3 has group 0x82 and still counts: further group bits do not keep a slot out.
    EXPECT_EQ(db->getGroupMask(0x80), 0x8008u);
    EXPECT_EQ(db->getGroupMask(0x01), 0x0001u);
    EXPECT_EQ(db->getGroupMask(0x40), 0u);
}

TEST(SessionDatabase, TheMemberListShowsTheSlotsInUseInOrder) {
    auto db = database();
    const KxNetMemberInfo m = info("m", false, false);
    // Slot 7 is filled before slot 2, so the order below can only come from the slot index.
    db->addMember(7, 1, &m);
    db->addMember(2, 1, &m);
    EXPECT_EQ(db->getValidMember(0), &db->mMembers[2]);
    EXPECT_EQ(db->getValidMember(1), &db->mMembers[7]);
    // Two slots are in use, so position 2 is past the end. The argument is a position among the
    // members in use, not a slot index.
    EXPECT_EQ(db->getValidMember(2), nullptr);
    EXPECT_EQ(db->getValidMember(-1), nullptr);
    KxPropertyList list;
    db->createPropertyList(&list);
    std::vector<std::string> n;
    for (KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer) n.push_back(p->mName);
    EXPECT_EQ(n, (std::vector<std::string>{"SESSION STATE", "SEARCH RESULT LIST", "SESSION INFO", "MEMBER LIST"}));
    KxPropertyNode* ml = list.findByName("MEMBER LIST");
    EXPECT_EQ(ml->mFlags, 0xA1);
    EXPECT_EQ(ml->getCount(), 2u);
    // Position 1 in the list is slot 7, since the node skips the slots that are not in use.
    ml->mIndex = 1;
    EXPECT_EQ(ml->getObject(), &db->mMembers[7]);
    EXPECT_EQ(list.findByName("SESSION INFO")->mFlags, 5);
    EXPECT_EQ(list.findByName("SEARCH RESULT LIST")->mFlags, 4);
    db->clear();
    // The node was made before clear and now gives 0: it asks the database each time and keeps no
    // count of its own.
    EXPECT_EQ(ml->getCount(), 0u);
    EXPECT_EQ(db->mState, 0u);
}

TEST(SessionDatabase, AMembersPropertiesAndAttributeBits) {
    Member m;
    // The Valid property below reads as 1 because of this status.
    m.mInfo.mStatus = 1;
    KxPropertyList list;
    m.createPropertyList(&list);
    std::vector<std::string> n;
    for (KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer) n.push_back(p->mName);
    EXPECT_EQ(n, (std::vector<std::string>{"Index", "Name", "PID", "ATTRIBUTE", "Valid", "Private", "Host", "Self",
                                           "Entry", "Match", "Terminate", "Voice", "Mute", "", "GROUP", "RTT",
                                           "LossRate"}));
    const struct {
        const char* name;
        uint16_t bit;
    } bits[] = {{"Self", 0x01}, {"Entry", 0x02}, {"Match", 0x04}, {"Terminate", 0x08}, {"Voice", 0x20}, {"Mute", 0x10}};
    // The whole attribute is compared, so a node that touched another flag's bit would fail. Each
    // round ends with the attribute back at 0 for the next.
    for (const auto& b : bits) {
        KxPropertyNode* p = list.findByName(b.name);
        EXPECT_EQ(p->mFlags, 0x81) << b.name;
        p->setU8(1);
        EXPECT_EQ(m.mAttribute, b.bit) << b.name;
        EXPECT_EQ(p->getU8(), 1) << b.name;
        p->setU8(0);
        EXPECT_EQ(m.mAttribute, 0) << b.name;
    }
    EXPECT_EQ(list.findByName("Valid")->getU8(), 1);
    // The name is changed after the list was built, and the node still shows it, because it refers
    // to the member's buffer.
    std::strcpy(m.mInfo.mName, "player");
    EXPECT_STREQ(list.findByName("Name")->getString(), "player");
    EXPECT_EQ(list.findByName("ATTRIBUTE")->mFlags, 6);
    EXPECT_EQ(m.getDTI(), &Member::DTI);
    EXPECT_STREQ(Member::DTI.getName(), "nNetwork::Member");
}

TEST(SessionDatabase, SearchResultsAndTheirViews) {
    auto db = database();
    auto table = std::unique_ptr<SearchResultTable>(new SearchResultTable);
    table->mCount = 2;
    for (int i = 0; i < 2; ++i) {
        std::memset(&table->mResults[i].mInfo, 0, sizeof(SessionInfo));
        table->mResults[i].mInfo.mNonce = 100u + uint32_t(i);
        std::snprintf(table->mResults[i].mName, 32, "room%d", i);
        uint64_t id = 500u + uint64_t(i);
        table->mResults[i].mId.setNumber(&id);
    }
    // Set beforehand to show what new results do to a view: the level goes back to 0 while the
    // round-trip value stays.
    db->mResultView.mList[1].Rtt = 0.25f;
    db->mResultView.mList[1].Level = 4;
    db->setSearchResults(table.get());
    EXPECT_EQ(db->mResults.mCount, 2);
    EXPECT_EQ(db->mResults.mResults[1].mInfo.mNonce, 101u);
    // The view shows the database's own copy of the table, so the text must have arrived there.
    EXPECT_STREQ(db->mResultView.mList[1].Name, "room1");
    EXPECT_TRUE(db->mResults.mResults[1].mId.sameAs(&table->mResults[1].mId));
    EXPECT_EQ(db->mResultView.mList[1].Level, 0);
    EXPECT_EQ(db->mResultView.mList[1].Rtt, 0.25f);   // kept

    SessionBinary b;
    std::memset(&b, 0, sizeof b);
    b.mBuffer[0] = 9;
    b.mDataLength = 1;
    EXPECT_EQ(db->setSearchResultBinary(1, &b), &db->mResultView.mList[1]);
    EXPECT_EQ(db->mResults.mResults[1].mInfo.mBinary.mBuffer[0], 9);
    // Null only sets the length to 0. The old byte 9 stays in the buffer, so a reader has to go by
    // mDataLength.
    db->setSearchResultBinary(1, nullptr);
    EXPECT_EQ(db->mResults.mResults[1].mInfo.mBinary.mDataLength, 0);
    EXPECT_EQ(db->mResults.mResults[1].mInfo.mBinary.mBuffer[0], 9);
    // The list holds 32 entries, so 32 is the first index outside it.
    EXPECT_EQ(db->setSearchResultBinary(32, &b), nullptr);

    const SearchQuality q{3, 0.5f};
    db->setSearchResultQuality(0, &q);
    EXPECT_EQ(db->mResultView.mList[0].Level, 3);
    EXPECT_EQ(db->mResultView.mList[0].Rtt, 0.5f);
    // Without a quality the level becomes 0 and the last round-trip value of 0.5 is kept.
    db->setSearchResultQuality(0, nullptr);
    EXPECT_EQ(db->mResultView.mList[0].Level, 0);
    EXPECT_EQ(db->mResultView.mList[0].Rtt, 0.5f);
    // A negative index is ignored.
    db->setSearchResultQuality(-1, &q);

    // The list view's count: negative reads as 0, more than 32 is stored as 32.
    KxPropertyList list;
    db->mResultView.createPropertyList(&list);
    KxPropertyNode* rl = list.findByName("SearchResultList");
    ASSERT_NE(rl, nullptr);
    EXPECT_EQ(rl->mFlags, 0xA0);
    EXPECT_EQ(rl->getCount(), 2u);
    db->mResults.mCount = -4;
    // Only the reading is limited to 0; setCount, by contrast, limits the value it stores, so 40
    // becomes 32.
    EXPECT_EQ(rl->getCount(), 0u);
    rl->setCount(40);
    EXPECT_EQ(db->mResults.mCount, 32);
    rl->mIndex = 5;
    EXPECT_EQ(rl->getObject(), &db->mResultView.mList[5]);
    // Setting an element copies another entry's view.
    db->mResultView.mList[0].Level = 5;
    // Copies into the entry that mIndex selects, here 5. The Name pointer is copied along, so
    // entry 5 then shows the name held in entry 0's record.
    rl->setPointer(&db->mResultView.mList[0]);
    EXPECT_EQ(db->mResultView.mList[5].Level, 5);
    EXPECT_EQ(db->mResultView.mList[5].Name, db->mResultView.mList[0].Name);
    KxObject stranger;
    rl->mIndex = 6;
    rl->setPointer(&stranger);   // not a view of this list: ignored
    // The name pointer of entry 6 still leads to its own record, which shows that nothing was
    // copied.
    EXPECT_EQ(db->mResultView.mList[6].Name, db->mResults.mResults[6].mName);
    db->setSearchResults(nullptr);
    // A null table empties the list by setting its count to 0.
    EXPECT_EQ(db->mResults.mCount, 0);
    // A table claiming more than 32 is held to 32.
    table->mCount = 1000;
    db->setSearchResults(table.get());
    EXPECT_EQ(db->mResults.mCount, 32);
}

TEST(SessionViews, BindingFollowsTheRecordOffsets) {
    SessionInfo s;
    std::memset(&s, 0, sizeof s);
    SessionInfoPtr v;
    {
        KxPropertyList none;
        v.createPropertyList(&none);
        EXPECT_EQ(none.getCount(), 0u);
    }
    v.bind(&s);
    // Gives the distance in bytes from the start of the session record, so that the views'
    // pointers can be checked against the record layout.
    auto at = [&](const void* p) { return reinterpret_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(&s); };
    // The key list fills the first 16 + 8 * 8 = 80 bytes, the binary starts at 80 and the slot
    // counts at 340. Moving a field in the record would break these numbers.
    EXPECT_EQ(at(v.mSlot.mpRecord), 340);
    EXPECT_EQ(at(v.mKeyList.mpRecord), 0);
    // Binding reaches down to the single keys: key 7 lies at 16 + 7 * 8 = 72.
    EXPECT_EQ(at(v.mKeyList.mList[7].mpRecord), 16 + 56);
    EXPECT_EQ(at(v.mBinary.mpRecord), 80);
    KxPropertyList list;
    v.createPropertyList(&list);
    std::vector<std::string> n;
    for (KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer) n.push_back(p->mName);
    const std::vector<std::string> expect = {"SLOT NUM", "TotalMax", "TotalUse", "PublicMax", "PublicUse",
                                             "PrivateMax", "PrivateUse", "", "NONCE", "IP", "PORT", "mBinary",
                                             "SEARCH KEY LIST", "Trace", "Attribute", "GameMode", "GameType", "Num",
                                             "mList", ""};
    EXPECT_EQ(n, expect);
    list.findByName("PORT")->setU16(10001);
    EXPECT_EQ(s.mPort, 10001);
    KxPropertyNode* ipNode = list.findByName("IP");
    EXPECT_EQ(ipNode->getCount(), 4u);
    // Chooses the last of the four address bytes; the write must land in s.mIP[3].
    ipNode->mIndex = 3;
    ipNode->setU8(7);
    EXPECT_EQ(s.mIP[3], 7);
    // The binary is a single object node with a property list of its own, unlike the slot counts
    // and search keys, which are listed in line with the session's properties.
    auto* bin = static_cast<SessionBinaryPtr*>(list.findByName("mBinary")->getObject());
    ASSERT_EQ(bin, &v.mBinary);
    KxPropertyList bl;
    bin->createPropertyList(&bl);
    EXPECT_EQ(bl.findByName("mpBinary->mBuffer")->getCount(), 256u);
    EXPECT_NE(bl.findByName("mpBinary->mDataLength"), nullptr);

    SearchResult r;
    std::memset(&r.mInfo, 0, sizeof r.mInfo);
    std::strcpy(r.mName, "lobby");
    SearchResultPtr rv;
    rv.bind(&r);
    KxPropertyList rl;
    rv.createPropertyList(&rl);
    EXPECT_STREQ(rl.findByName("Name")->getString(), "lobby");
    // Compared as a std::string, since two plain character pointers would be compared by address.
    EXPECT_EQ(rl.getFirst()->mName, std::string("Name"));
    // After its name, a search result also lists the properties of the session it holds.
    EXPECT_NE(rl.findByName("NONCE"), nullptr);
    EXPECT_EQ(rv.getDTI(), &KxObject::DTI);   // views have no record of their own
}

TEST(ContextDatabase, HoldsAClearedFriendList) {
    // Created through its type record, as a plain KxObject pointer that is cast here and deleted
    // at the end.
    auto* c = static_cast<nNetwork::ContextDatabase*>(nNetwork::ContextDatabase::DTI.newInstance());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mFriendList.mCount, 0);
    KxPropertyList list;
    c->createPropertyList(&list);
    std::vector<std::string> n;
    for (KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer) n.push_back(p->mName);
    EXPECT_EQ(n, (std::vector<std::string>{"CONTEXT DATABASE", "mFriendList", ""}));
    EXPECT_EQ(list.findByName("mFriendList")->getObject(), &c->mFriendList);
    delete c;
    KxObject* db = nNetwork::SessionDatabase::DTI.newInstance();
    ASSERT_NE(db, nullptr);
    // An object made this way has its slots numbered just like one made with new.
    EXPECT_EQ(static_cast<SessionDatabase*>(db)->mMembers[3].Index, 3);
    delete db;
}

} // namespace
