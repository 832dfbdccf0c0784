/*
 * Turns queued protocol messages into datagrams and back, and paces the sending of each
 * connection. Incoming data goes through receiveDatagram to receive, which checks the sequence,
 * updates the connection's meters and hands each message to the protocol in its slot. Outgoing
 * data starts in update, which pays off pacing debt, adjusts bandwidth, sums pending weight and
 * calls sendTo, which has fill build the datagram. Mode 0 protocols keep queues by connection id,
 * mode 1 protocols by member slot, and a member's PID links the two. Connections must be added
 * before use so that sequences and meters start fresh.
 */
#include "engine/network/system/Transport.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/SessionDatabase.h"
#include "engine/network/system/NetProtocol.h"
#include "platform/base/Time.h"

namespace nNetwork {

KX_IMPLEMENT_CLASS(Transport, KxObject)
KX_IMPLEMENT_CLASS(Transport::ConnectConfig, KxObject)

// ---- RateMeter ----

void RateMeter::clear() {
    mHead = mTail = mSum = 0;
    mInterval = 10000;
    mRate = 0;
}

// Head equal to tail means empty, so the ring holds at most 63 entries. When the new tail reaches
// the head, the oldest entry is dropped and its bytes leave mSum, which keeps the sum equal to the
// entries held.
void RateMeter::add(uint32_t time, uint32_t sequence, uint32_t bytes) {
    mSum += bytes;
    mEntries[mTail] = {time, sequence, bytes};
    mTail = (mTail + 1) % kEntries;
    if (mTail == mHead) {
        mSum -= mEntries[mHead].mBytes;
        mHead = (mHead + 1) % kEntries;
    }
}

void RateMeter::update(uint32_t now) {
    while (count() > 0 && now > oldest().mTime + kWindowMs) {
        mSum -= oldest().mBytes;
        mHead = (mHead + 1) % kEntries;
    }
    const uint32_t n = count();
    const uint32_t span = n > 1 ? newest().mTime - oldest().mTime : 0;
    if (n > 1 && span != 0) {
        // n packets have only n - 1 gaps between them, so one mean interval is added to the span
        // to cover all n. Five packets of 1000 bytes sent 100 ms apart give span 400, interval 100
        // and 5000 * 8000 / 500 = 80000 bits per second.
        mInterval = span / (n - 1);
        mRate = mSum * 8000u / (span + mInterval);
    } else {
        // With fewer than two distinct times there is no gap to measure, so the bytes are spread
        // over a nominal ten seconds. This also avoids dividing by zero.
        mInterval = 10000;
        mRate = mSum * 8000u / 10000u;
    }
}

// ---- ConnectConfig ----

void Transport::ConnectConfig::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U32, "mMTU", &mMTU);
    list->addField(this, PT_U32, "mBandwidth", &mBandwidth);
    list->addField(this, PT_S32, "mSendWait", &mSendWait, 1);
    list->addField(this, PT_U32, "mRtt", &mRtt);
    list->addField(this, PT_U32, "mIqr", &mIqr);
    list->addField(this, PT_F32, "mRecvLoss", &mRecvLoss);
    list->addField(this, PT_F32, "mSendLoss", &mSendLoss);
    list->addField(this, PT_F32, "mBaseLoss", &mBaseLoss);
    list->addField(this, PT_U32, "RecvInterval", &mRecv.mInterval);
    list->addField(this, PT_U32, "RecvRate", &mRecv.mRate);
    list->addField(this, PT_U32, "SendInterval", &mSend.mInterval);
    list->addField(this, PT_U32, "SendRate", &mSend.mRate);
}

void Transport::ConnectConfig::reset() {
    mSend.clear();
    mRecv.clear();
    mRtt = mIqr = 0;
    mRecvLoss = 1.0f;
    mSendLoss = mBaseLoss = 0.0f;
    mMTU = 1024;
    mBandwidth = 65536;
    mSendWait = 0;
    // The receiver accepts only sequences above mLastSequence, so numbering starts at 1 against a
    // last value of 0. Both ends need this reset for a new connection, or early datagrams would
    // look old.
    mNextSequence = 1;
    mLastSequence = 0;
    mControl = 0;
}

void Transport::ConnectConfig::setBandwidth(uint32_t bandwidth) {
    mBandwidth = bandwidth;
    // This is bandwidth / 16, the bytes that payment clears in 512 ms. The minimum of 4096 gives
    // 256 bytes, and from 16384 upward the cap of 1024 applies.
    const uint32_t mtu = (bandwidth * 512u) >> 13;
    mMTU = mtu < 1024 ? mtu : 1024;
}

// Raises only when the measured send rate shows the present bandwidth is being used, and by less
// as the round trip spread mIqr grows. At 65536 with a rate of 50000 (above 49152) and mIqr 20,
// the result is 98304, held for 8 seconds. A rate of half the bandwidth or less, or a spread above
// 128, changes nothing.
void Transport::ConnectConfig::raiseBandwidth(uint32_t now, uint32_t maximum) {
    const uint32_t bw = mBandwidth, r = mSend.mRate;
    uint32_t result = bw, hold = 0;
    const int column = mIqr <= 32 ? 0 : mIqr <= 64 ? 1 : mIqr <= 128 ? 2 : 3;
    if (r > (3u * bw) >> 2) {
        if (column == 0) result = bw + bw / 2, hold = 8000;
        else if (column == 1) result = bw + bw / 4, hold = 6000;
        else if (column == 2) result = bw + bw / 8, hold = 4000;
    } else if (r > bw / 2) {
        if (column == 0) result = bw + bw / 4, hold = 6000;
        else if (column == 1) result = bw + bw / 8, hold = 4000;
    }
    if (result > maximum) result = maximum;
    if (result == bw) return;
    setBandwidth(result);
    mControl = 1;
    mHoldTime = now + hold;
}

// Halves the bandwidth but stops at the minimum: 6000 with a minimum of 4096 becomes 4096, not
// 3000. When already there, it returns without touching the state or hold time.
void Transport::ConnectConfig::lowerBandwidth(uint32_t now, uint32_t minimum) {
    const uint32_t bw = mBandwidth;
    const uint32_t result = bw / 2 > minimum ? bw / 2 : minimum;
    if (result == bw) return;
    mHoldTime = now + 9000;
    setBandwidth(result);
    mControl = 2;
}

void Transport::ConnectConfig::update(uint32_t now, uint32_t minimum, uint32_t maximum) {
    mSend.update(now);
    mRecv.update(now);
    const uint32_t n = mRecv.count();
    if (n == 0) {
        mRecvLoss = 0.0f;
    } else {
        const uint32_t spread = mRecv.newest().mSequence - mRecv.oldest().mSequence + 1;
        // 1 - n / spread, as the share missing: 8 of 10 reads 0.2 exactly.
        mRecvLoss = spread && spread >= n ? float(spread - n) / float(spread) : 0.0f;
    }
    // After a raise, loss is checked on each update, so a raise that costs more than five points
    // over the base is undone without waiting for the hold to end. Otherwise the state turns
    // steady once the hold runs out.
    if (mControl == 1) {
        if (mSendLoss - mBaseLoss > 0.05f) lowerBandwidth(now, minimum);
        else if (mHoldTime < now) mControl = 0;
        return;
    }
    // After a cut, loss figures are ignored until the hold ends, because they still reflect
    // traffic sent at the higher rate.
    if (mControl == 2) {
        if (mHoldTime < now) mControl = 0;
        return;
    }
    if (mControl != 0) return;
    if (mHoldTime < now) {
        // The base follows the smaller loss slowly, one tenth new to nine tenths old, and only
        // while both are under 10%, so a bad spell does not become normal. Base 0.02 with losses
        // 0.04 and 0.06 gives 0.022. The send loss then lies between base and base + 0.05, so
        // bandwidth stays put.
        if (mSendLoss < 0.1f && mRecvLoss < 0.1f)
            mBaseLoss = ((mSendLoss < mRecvLoss ? mSendLoss : mRecvLoss) + 9.0f * mBaseLoss) * 0.1f;
        // Set before the calls below, since a raise or cut replaces it with its own hold. If
        // neither changes the bandwidth, the next check comes in 4 seconds.
        mHoldTime = now + 4000;
        if (mSendLoss - mBaseLoss > 0.05f) lowerBandwidth(now, minimum);
        else if (mSendLoss <= mBaseLoss) raiseBandwidth(now, maximum);
    }
}

// ---- Transport ----

Transport::Transport() {
    mNow = mLast = plat::tickCountMs();
}

Transport::~Transport() {
    for (Protocol*& p : mpProtocol) {
        delete p;
        p = nullptr;
    }
}

void Transport::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "CONNECT", 2);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mConnectConfig", mConnectConfig, 0x20, kConnections),
                                &ConnectConfig::DTI);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addClassRef(this, "mpProtocol", mpProtocol, 0x20, kProtocols);
}

// Creates a protocol from its class record and puts it in an empty slot; the transport owns it
// from then on. The slot matters on the wire, as receive finds the protocol by the slot number in
// each message header, so both ends must use the same layout. Returns null for a taken or out of
// range slot or a class not derived from Protocol.
Protocol* Transport::addProtocol(const KxDTI* record, uint32_t slot, int32_t mode, const char* name) {
    (void)name;
    if (slot >= kProtocols || mpProtocol[slot] || !record || !record->isKindOf(&Protocol::DTI)) return nullptr;
    KxObject* made = record->newInstance();
    Protocol* p = kxCast<Protocol>(made);
    if (!p) {
        delete made;
        return nullptr;
    }
    p->mId = int32_t(slot);
    p->mMode = mode;
    mpProtocol[slot] = p;
    return p;
}

void Transport::addConnection(uint32_t id) {
    if (id >= kConnections) return;
    for (Protocol* p : mpProtocol)
        if (p && p->mMode == 0) p->addQueue(id);
    mConnectConfig[id].reset();
    mConnectConfig[id].mLastReceive = KxNetClock::now();
}

void Transport::removeConnection(uint32_t id) {
    if (id >= kConnections) return;
    for (Protocol* p : mpProtocol)
        if (p && p->mMode == 0) p->removeQueue(id);
}

void Transport::addSessionMember(uint32_t slot) {
    for (Protocol* p : mpProtocol)
        if (p && p->mMode == 1) p->addQueue(slot);
}

void Transport::removeSessionMember(uint32_t slot) {
    for (Protocol* p : mpProtocol)
        if (p && p->mMode == 1) p->removeQueue(slot);
}

// An out of range id reads as 0, the same as a connection heard from just now.
uint32_t Transport::timeSinceReceive(uint32_t id) const {
    if (id >= kConnections) return 0;
    return uint32_t(KxNetClock::now() - mConnectConfig[id].mLastReceive);
}

void Transport::receiveDatagram(uint32_t id, const void* data, uint32_t length) {
    if (id >= kConnections) return;
    PacketReader reader(data, length);
    reader.mLink = int32_t(id);
    receive(&reader);
}

void Transport::receive(PacketReader* r) {
    const uint32_t id = uint32_t(r->mLink);
    if (id >= kConnections || !r->open()) return;
    ConnectConfig& c = mConnectConfig[id];
    // With a last sequence of 10, 13 is accepted and 11 or 12 arriving later are dropped. The
    // counters below change before the groups are parsed, so a datagram with a malformed group
    // still counts as received.
    const uint32_t sequence = r->mCheck.mSequence;
    // Old, repeated, or too far ahead to be the peer's.
    if (sequence <= c.mLastSequence || sequence - c.mLastSequence > kSequenceWindow) return;
    c.mLastSequence = sequence;
    c.mRecv.add(mNow, sequence, r->mLength);
    c.mLastReceive = KxNetClock::now();
    // The peer reports its own receive loss in whole percent, which is the send loss seen from
    // this side.
    c.mSendLoss = float(r->mCheck.mB) * 0.01f;

    while (!r->atHeadEnd()) {
        const uint8_t group = r->readByte();
        const bool direct = (group & kGroupDirect) != 0;
        uint32_t origin = 0;
        if (!direct) {
            uint32_t target = 0;
            if (!r->readVarint(&origin) || origin >= 16) return;
            if (!r->readVarint(&target)) return;
            // A member speaks only over its own connection.
            if (!mpDatabase) return;
            const Member& m = mpDatabase->mMembers[origin];
            if (!m.isInUse() || m.PID != int32_t(id)) return;
        }
        for (uint32_t i = 0; i < (group & kGroupCount); ++i) {
            const uint8_t* h = r->peekHead();
            if (!h || r->mHeadLimit - r->mHead < 3) return;
            // The upper four bits of the third header byte hold the protocol slot. On any failure
            // the rest of the datagram is abandoned, but messages already delivered stay
            // delivered.
            const uint32_t slot = h[2] >> 4;
            Protocol* p = slot < kProtocols ? mpProtocol[slot] : nullptr;
            // Connection protocols travel in direct groups, member ones in
            // member groups: a peer cannot pass a connection id off as a slot.
            if (!p || p->mMode != (direct ? 0 : 1)) return;
            mDeliveringMode = p->mMode;
            const bool ok = p->receive(direct ? id : origin, r);
            // Cleared before the result is tested, so a failed receive does not leave the mode set
            // on this thread.
            mDeliveringMode = -1;
            if (!ok) return;
        }
    }
}

uint32_t Transport::groupHeaderSize(int32_t origin, int32_t target) {
    auto varint = [](uint32_t v) {
        uint32_t n = 1;
        while (v >= 0x80) v >>= 7, ++n;
        return n;
    };
    return 1 + varint(uint32_t(origin)) + varint(uint32_t(target));
}

// Checks for space before writing, so a header is written whole or not at all. The position of its
// first byte goes to the caller, which writes the message count there once it is known. A group
// that stays at count 0 carries no messages for the receiver to read.
bool Transport::writeGroupHeader(PacketWriter* w, bool direct, int32_t origin, int32_t target, uint32_t* at) {
    if (direct) {
        if (w->getFreeSpace() < 1) return false;
        *at = w->getPosition();
        w->pushByte(kGroupDirect);
        return true;
    }
    if (origin < 0 || target < 0 || origin >= 16 || target >= 16) return false;
    if (w->getFreeSpace() < groupHeaderSize(origin, target)) return false;
    *at = w->getPosition();
    w->pushByte(0);
    w->writeVarint(uint32_t(origin));
    w->writeVarint(uint32_t(target));
    return true;
}

// Writes one datagram's groups for a connection; the messages written.
uint32_t Transport::fill(uint32_t id, uint32_t capacity) {
    // Each call starts a new writer and discards the last one, so sendTo can fill again at a
    // larger size.
    mWriter.emplace(capacity);
    PacketWriter* w = &*mWriter;
    w->mLink = int32_t(id);
    const float loss = mConnectConfig[id].mRecvLoss * 100.0f;
    w->mCheck.mB = loss >= 255.0f ? 255u : loss > 0.0f ? uint32_t(loss) : 0u;
    uint32_t total = 0;
    auto patch = [w](uint32_t at, uint8_t base, uint32_t n) {
        const uint8_t b = uint8_t(base | (n > kGroupCount ? uint32_t(kGroupCount) : n));
        w->writeAt(&b, 1, at, false);
    };
    uint32_t at = 0;
    if (writeGroupHeader(w, true, 0, 0, &at)) {
        uint32_t n = 0;
        for (Protocol* p : mpProtocol)
            if (p && p->mMode == 0) n += p->writeMessages(id, w, Protocol::kMaxMessagesPerPass);
        if (n > 0) patch(at, kGroupDirect, n);
        total += n;
    }
    if (mpDatabase) {
        const int32_t self = mpDatabase->mSelfIndex;
        // Several members can share one connection, and each gets its own group. Here the queue
        // index is the receiving member's slot, while the header names this side as origin.
        for (uint32_t i = 0; i < 16; ++i) {
            const Member& m = mpDatabase->mMembers[i];
            if (!m.isInUse() || m.PID != int32_t(id)) continue;
            if (!writeGroupHeader(w, false, self, int32_t(i), &at)) continue;
            uint32_t n = 0;
            for (Protocol* p : mpProtocol)
                if (p && p->mMode == 1) n += p->writeMessages(i, w, Protocol::kMaxMessagesPerPass);
            if (n > 0) patch(at, 0, n);
            total += n;
        }
    }
    return total;
}

void Transport::sendTo(uint32_t id) {
    if (id >= kConnections) return;
    ConnectConfig& c = mConnectConfig[id];
    uint32_t n = fill(id, c.mMTU);
    // A first message larger than a small MTU goes in a datagram of the
    // largest size, or it would never leave.
    if (n == 0 && c.mMTU < kLargestDatagram) n = fill(id, kLargestDatagram);
    if (n == 0) return;
    PacketWriter* w = &*mWriter;
    // The number is taken only when there is something to send, so empty passes leave no gaps that
    // the peer would count as loss.
    w->mCheck.mSequence = c.mNextSequence++;
    if (!w->seal()) return;
    // The whole datagram becomes debt, and update sends again only once it reaches zero. At
    // bandwidth 65536 a 16 ms frame pays 128 bytes, so 1024 bytes take eight frames.
    c.mSendWait = int32_t(w->mLength);
    c.mSend.add(mNow, w->mCheck.mSequence, w->mLength);
    if (mpLink) mpLink->send(id, w->mpData, w->mLength);
}

void Transport::update() {
    if (!mpDatabase || !(mpDatabase->mState & SessionDatabase::kInSession)) return;
    mNow = plat::tickCountMs();
    mElapsed = mNow - mLast;
    mLast = mNow;

    auto* system = kxCast<ProtocolHybrid>(getProtocol(1));
    for (uint32_t id = 0; id < kConnections; ++id) {
        if (!mpLink || !mpLink->isConnected(id)) continue;
        ConnectConfig& c = mConnectConfig[id];
        const uint64_t paid = payment(c.mBandwidth, mElapsed);
        // Debt stops at zero and unused time earns no credit, so a long idle spell cannot lead to
        // a burst.
        c.mSendWait = uint64_t(c.mSendWait > 0 ? c.mSendWait : 0) > paid ? int32_t(uint64_t(c.mSendWait) - paid) : 0;
        if (system) {
            if (ProtocolHybrid::Queue* q = system->getQueue(id)) {
                // The round trip figures are copied under the queue's lock so they belong
                // together. This must come before c.update, which sizes a raise by mIqr.
                plat::ScopedLock<> g(q->mLock);
                c.mRtt = q->mRtt;
                c.mIqr = q->mRttQ3 - q->mRttQ1;
            }
        }
        c.update(mNow, mMinBandwidth, mMaxBandwidth);
    }

    uint32_t weight[kConnections] = {};
    for (uint32_t i = 0; i < 16; ++i) {
        Member& m = mpDatabase->mMembers[i];
        if (!m.isInUse() || m.PID < 0 || m.PID >= int32_t(kConnections)) continue;
        m.RTT = mConnectConfig[m.PID].mRtt;
        m.LossRate = mConnectConfig[m.PID].mSendLoss;
    }
    for (Protocol* p : mpProtocol) {
        if (!p) continue;
        if (p->mMode == 0) {
            for (uint32_t id = 0; id < kConnections; ++id) weight[id] += p->getPendingWeight(id);
        } else if (p->mMode == 1) {
            for (uint32_t i = 0; i < 16; ++i) {
                const Member& m = mpDatabase->mMembers[i];
                if (!m.isInUse() || int32_t(i) == mpDatabase->mSelfIndex) continue;
                if (m.PID < 0 || m.PID >= int32_t(kConnections)) continue;
                // Weights of all members behind one connection add up, since they share its
                // datagram and its pacing.
                weight[m.PID] += p->getPendingWeight(i);
            }
        }
    }
    for (uint32_t id = 0; id < kConnections; ++id)
        if (weight[id] > 0 && mConnectConfig[id].mSendWait == 0 && mpLink && mpLink->isConnected(id)) sendTo(id);
    for (Protocol* p : mpProtocol)
        if (p) p->update();
}

} // namespace nNetwork
