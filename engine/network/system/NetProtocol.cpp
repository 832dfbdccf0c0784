/*
 * Queues outgoing messages, packs them into datagrams and hands received ones to the network
 * object. A send stamps its message with the time of the last update; writeMessages later moves
 * queued messages into a PacketWriter, and receive parses one message from a PacketReader. Both
 * queued protocols keep mTotal, the unreliable bytes waiting per priority, and compare it with a
 * smoothed budget to decide what to shed. The hybrid one keeps reliable records until an
 * acknowledgement removes them; the round trips measured there pass through update and set the
 * wait before a resend.
 */
#include "engine/network/system/NetProtocol.h"

#include "engine/core/KxPropertyList.h"
#include "engine/network/KxNetManager.h"
#include "engine/network/KxNetRandom.h"
#include "engine/network/sNetwork.h"
#include "engine/network/system/NetPacket.h"

#include <cstring>

namespace nNetwork {

KX_IMPLEMENT_CLASS(Protocol, KxObject)
KX_IMPLEMENT_CLASS(ProtocolUnrel, Protocol)
KX_IMPLEMENT_CLASS(ProtocolHybrid, Protocol)

namespace {

uint16_t getBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void putBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Payloads are at most what one datagram carries; the pop buffer is larger.
constexpr uint32_t kPayloadBuffer = 2048;

} // namespace

// ---- Protocol ----

void Protocol::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Protocol", 6);
    list->addField(this, PT_S32, "mId", &mId, 1);
    list->addField(this, PT_S32, "mMode", &mMode, 1);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void Protocol::update() { mTime = KxNetClock::now(); }

bool Protocol::send(const void*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

uint32_t Protocol::writeMessages(uint32_t, PacketWriter*, uint32_t) { return 0; }

// Steps over one message without delivering it. The first two bytes give the total including the
// 4-byte header, so a total of 10 skips 6 more; a total under 4 would wrap the subtraction and is
// refused.
bool Protocol::receive(uint32_t, PacketReader* reader) {
    const uint8_t* h = reader->readHead(4);
    if (!h) return false;
    const uint32_t total = getBE16(h);
    if (total < 4) return false;
    return reader->readHead(total - 4) != nullptr;
}

// Spends the budget from priority 14 downwards. The first priority that does not fit becomes the
// cut-off, and random is the share of it to drop: with a budget of 300, 100 bytes at 14 and 400 at
// 5, 200 remain for 5, giving cut-off 5 and random 0.5. Priority 15 is not charged. The strict
// comparison keeps total[p] above zero for the division.
void Protocol::cutOff(uint32_t budget, const uint32_t total[16], uint32_t* cutoff, float* random) {
    for (int p = 14; p >= 0; --p) {
        if (budget < total[p]) {
            *cutoff = uint32_t(p);
            *random = 1.0f - float(budget) / float(total[p]);
            return;
        }
        budget -= total[p];
    }
    *cutoff = 0;
    *random = 0.0f;
}

bool Protocol::dropTest(uint32_t cls, uint32_t cutoff, float random) {
    if (cls < cutoff) return true;
    // Exactly at the cut-off a random draw decides, so random 0.25 drops about a quarter of those
    // messages.
    if (cls != cutoff || random == 0.0f) return false;
    const float r = float(static_cast<long double>(kxNetRandom().next()) * 0x1p-32L);
    return random > r;
}

void Protocol::deliver(uint32_t channel, uint32_t index, const void* payload, uint32_t length) {
    if (sNetwork* n = INetwork()) n->dispatch(channel, index, payload, length);
}

// A group holds at most 127 messages: the transport's limit of a call is kept.
uint32_t Protocol::passLimit(uint32_t limit) {
    // ProtocolHybrid::writeMessages sizes its selection array to this bound, so the two must
    // change together.
    if (limit == 0 || limit > 127) return 127;
    return limit;
}

// ---- ProtocolUnrel ----

void ProtocolUnrel::Queue::createPropertyList(KxPropertyList* list) {
    RecordQueue::createPropertyList(list);
    list->addField(this, PT_U32, "mCutoff", &mCutoff);
    list->addField(this, PT_F32, "mRandom", &mRandom);
    list->addField(this, PT_U32, "mQueueDelay", &mQueueDelay);
    list->addField(this, PT_U32, "mSmoothedSpace", &mSmoothedSpace);
    list->addField(this, PT_U32, "mTotal", mTotal, 0x20, 16);
}

ProtocolUnrel::~ProtocolUnrel() {
    for (Queue*& q : mpQueue) {
        delete q;
        q = nullptr;
    }
}

void ProtocolUnrel::createPropertyList(KxPropertyList* list) {
    Protocol::createPropertyList(list);
    list->addMarker(PT_GROUP, "ProtocolUnrel", 6);
    // The queues answer their base's record.
    list->addClassRef(this, "mpQueue", reinterpret_cast<QueueBase**>(mpQueue), 0x20, kQueues);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void ProtocolUnrel::addQueue(uint32_t index) {
    // Adding an index twice keeps the existing queue and its messages.
    if (index < kQueues && !mpQueue[index]) mpQueue[index] = new Queue;
}

void ProtocolUnrel::removeQueue(uint32_t index) {
    if (index >= kQueues) return;
    delete mpQueue[index];
    mpQueue[index] = nullptr;
}

// A message no empty datagram can carry would block the queue for ever.
bool ProtocolUnrel::send(const void* data, uint32_t length, uint32_t index, uint32_t channel, uint32_t cls) {
    Queue* q = getQueue(index);
    if (!q || length > kMaxPayload || channel >= kChannels || cls > 0xFF || (length && !data)) return false;
    // The payload's ring position has to be taken before push, which advances mWrite.
    const Message m{length, q->data() ? q->data()->mWrite : 0, channel, cls, mTime};
    if (!q->push(&m, data)) return false;
    // Header bytes count too: 100 bytes at priority 3 add 104 to mTotal[3], and writeMessages must
    // subtract the same sum.
    q->mTotal[cls & kClassPriority] += length + kHeader;
    return true;
}

uint32_t ProtocolUnrel::writeMessages(uint32_t index, PacketWriter* writer, uint32_t limit) {
    Queue* q = getQueue(index);
    if (!q || !writer) return 0;
    const uint32_t free = writer->getFreeSpace();
    // Moving average with one tenth of the new value: from 256, a free space of 1000 gives (1000 +
    // 2304) / 10 = 330.
    q->mSmoothedSpace = uint32_t((uint64_t(free) + 9ull * q->mSmoothedSpace) / 10);
    // The records decide emptiness, so an empty payload is sent in its turn.
    if (q->count() == 0) return 0;
    cutOff(q->mSmoothedSpace, q->mTotal, &q->mCutoff, &q->mRandom);
    const uint32_t most = passLimit(limit);
    uint32_t count = 0;
    uint8_t payload[kPayloadBuffer];
    while (q->count() > 0 && count < most) {
        Message m;
        q->readRecord(&m, 0);
        // An exact fit also stops the pass. The message stays at the front, so order is kept.
        if (uint64_t(m.mLength) + kHeader >= writer->getFreeSpace()) break;
        // On entry pop takes mLength as the capacity of the payload buffer, then overwrites it
        // with the record's own length.
        m.mLength = kPayloadBuffer;
        if (!q->pop(&m, payload)) break;
        // Subtracted before the drop test, because the message has left the queue whether it is
        // sent or dropped.
        q->mTotal[m.mClass & kClassPriority] -= m.mLength + kHeader;
        if (dropTest(m.mClass, q->mCutoff, q->mRandom)) continue;
        uint8_t h[kHeader];
        putBE16(h, m.mLength + kHeader);
        // Protocol id in the high four bits, channel in the low four: id 2 on channel 5 gives
        // 0x25.
        h[2] = uint8_t(uint32_t(mId) << 4 | (m.mChannel & 0xF));
        h[3] = (m.mClass & kClassTail) ? 1 : 0;
        writer->write(h, kHeader, false);
        writer->write(payload, m.mLength, (m.mClass & kClassTail) != 0);
        ++count;
    }
    // The delay reported is the age of the oldest message left behind; an emptied queue resets it.
    Message front;
    if (q->readRecord(&front, 0)) {
        q->mQueueDelay = uint32_t(mTime - front.mQueued);
    } else {
        q->mQueueDelay = 0;
        q->mCutoff = 0;
    }
    return count;
}

uint32_t ProtocolUnrel::getMessageCount(uint32_t index) {
    Queue* q = getQueue(index);
    return q ? q->count() : 0;
}

uint32_t ProtocolUnrel::getPendingWeight(uint32_t index) {
    Queue* q = getQueue(index);
    return q ? q->length() + kHeader * q->count() : 0;
}

bool ProtocolUnrel::receive(uint32_t index, PacketReader* reader) {
    const uint8_t* h = reader->readHead(kHeader);
    if (!h) return false;
    const uint32_t total = getBE16(h);
    // Guards the subtraction below, which would wrap to a huge length.
    if (total < kHeader) return false;
    const uint32_t length = total - kHeader;
    const uint8_t* p = (h[3] & 1) ? reader->readTail(length) : reader->readHead(length);
    if (!p) return false;
    deliver(h[2] & 0xF, index, p, length);
    return true;
}

// ---- ProtocolHybrid ----

void ProtocolHybrid::Queue::createPropertyList(KxPropertyList* list) {
    RecordQueue::createPropertyList(list);
    list->addField(this, PT_U16, "mSendSequence", &mSendSequence);
    list->addField(this, PT_U16, "mRecvSequence", &mRecvSequence);
    list->addField(this, PT_U32, "mCutoff", &mCutoff);
    list->addField(this, PT_F32, "mRandom", &mRandom);
    list->addField(this, PT_U32, "mQueueDelay", &mQueueDelay);
    list->addField(this, PT_U32, "mSmoothedSpace", &mSmoothedSpace);
    list->addField(this, PT_U32, "mSmoothedUnrel", &mSmoothedUnrel);
    list->addField(this, PT_U32, "mRttQ1", &mRttQ1);
    list->addField(this, PT_U32, "mRttQ2", &mRttQ2);
    list->addField(this, PT_U32, "mRttQ3", &mRttQ3);
    list->addField(this, PT_U32, "mRtt", &mRtt);
    list->addField(this, PT_U32, "mTotal", mTotal, 0x20, 16);
}

ProtocolHybrid::~ProtocolHybrid() {
    for (Queue*& q : mpQueue) {
        delete q;
        q = nullptr;
    }
}

void ProtocolHybrid::createPropertyList(KxPropertyList* list) {
    Protocol::createPropertyList(list);
    list->addMarker(PT_GROUP, "Queue", 2);
    // The queues answer their base's record.
    list->addClassRef(this, "mpQueue", reinterpret_cast<QueueBase**>(mpQueue), 0x20, kQueues);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void ProtocolHybrid::addQueue(uint32_t index) {
    if (index < kQueues && !mpQueue[index]) mpQueue[index] = new Queue;
}

void ProtocolHybrid::removeQueue(uint32_t index) {
    if (index >= kQueues) return;
    delete mpQueue[index];
    mpQueue[index] = nullptr;
}

// Always locked: a send may come from any thread while the update thread
// fills packets from the same queue.
bool ProtocolHybrid::send(const void* data, uint32_t length, uint32_t index, uint32_t channel, uint32_t cls) {
    Queue* q = getQueue(index);
    if (!q || length > kMaxPayload || channel >= kChannels || cls > 0xFF || (length && !data)) return false;
    plat::ScopedLock<> g(q->mLock);
    Message m{};
    m.mLength = length;
    m.mDataPosition = q->data() ? q->data()->mWrite : 0;
    m.mChannel = channel;
    m.mClass = cls;
    // An unreliable message borrows the number of the next reliable one without using it up. From
    // 1, the sends reliable, unreliable, reliable get 1, 2, 2, and the receiver can tell that the
    // middle one belongs after 1.
    m.mSequence = q->mSendSequence;
    m.mQueued = mTime;
    // A failed push must return before the sequence advances, or the receiver would wait for a
    // number that is never sent.
    if (!q->push(&m, data)) return false;
    if (cls & kClassReliable) q->mSendSequence = uint16_t(q->mSendSequence + 1);
    else q->mTotal[cls & kClassPriority] += length + kHeader;
    return true;
}

uint32_t ProtocolHybrid::writeMessages(uint32_t index, PacketWriter* writer, uint32_t limit) {
    Queue* q = getQueue(index);
    if (!q || !writer) return 0;
    plat::ScopedLock<> g(q->mLock);
    const uint32_t free = writer->getFreeSpace();
    q->mSmoothedSpace = uint32_t((uint64_t(free) + 9ull * q->mSmoothedSpace) / 10);
    // Unreliable messages are shed against the room that reliable ones left in earlier passes, not
    // against the whole free space.
    cutOff(q->mSmoothedUnrel, q->mTotal, &q->mCutoff, &q->mRandom);

    const uint32_t most = passLimit(limit);
    uint32_t selected[127];
    uint32_t selectedCount = 0;
    uint32_t reliableBytes = 0;
    uint32_t budget = free;
    const uint32_t records = q->count();
    for (uint32_t i = 0; i < records && selectedCount < most; ++i) {
        Message m;
        q->readRecord(&m, i);
        const bool reliable = (m.mClass & kClassReliable) != 0;
        const uint32_t weight = m.mLength + kHeader;
        if (!reliable) {
            // Already sent or dropped, but still queued behind a reliable message that awaits its
            // acknowledgement.
            if (m.mSent) continue;
            if (dropTest(m.mClass, q->mCutoff, q->mRandom)) {
                // A dropped message is only marked, since it may lie in the middle of the ring.
                // The mark also stops acknowledge from subtracting its weight a second time.
                m.mSent = true;
                q->writeRecord(&m, i);
                q->mTotal[m.mClass & kClassPriority] -= weight;
                continue;
            }
        }
        // Stops instead of trying smaller messages further back, so nothing overtakes the message
        // that did not fit.
        if (budget < weight) break;
        const bool firstSend = !m.mSent;
        if (reliable && m.mSent) {
            // A resend waits for the upper quartile of the round trips. The signed difference
            // makes a clock that went back wait as well.
            if (int32_t(uint32_t(mTime - m.mLastSend)) < int32_t(q->mRttQ3)) continue;
            m.mResent = true;
        }
        m.mSent = true;
        m.mLastSend = mTime;
        if (firstSend) m.mFirstSend = mTime;
        q->writeRecord(&m, i);
        if (reliable) reliableBytes += weight;
        else q->mTotal[m.mClass & kClassPriority] -= weight;
        budget -= weight;
        selected[selectedCount++] = i;
    }
    // Cannot go below zero, as each selected weight was checked against the budget. With 1000
    // free, 400 of it reliable, and 512 before, the result is (600 + 4608) / 10 = 520.
    q->mSmoothedUnrel = uint32_t((uint64_t(free - reliableBytes) + 9ull * q->mSmoothedUnrel) / 10);

    // The peer takes this holding time off its round-trip sample.
    const uint16_t ackDelay = uint16_t(KxNetClock::now() - q->mLastReliableReceive);
    if (selectedCount == 0) {
        q->mQueueDelay = 0;
        if (!q->mAckPending) return 0;
        // With nothing to send, a pending acknowledgement goes out as a bare header without
        // kFlagData.
        uint8_t h[kHeader] = {};
        putBE16(h, kHeader);
        h[2] = uint8_t(uint32_t(mId) << 4);
        h[3] = uint8_t(kFlagAck | (q->mNoSample ? kFlagNoSample : 0));
        putBE16(h + 4, q->mRecvSequence);
        putBE16(h + 8, ackDelay);
        q->mAckPending = false;
        q->mNoSample = false;
        // Counted only when written: the group's count must match its messages.
        return writer->write(h, kHeader, false) ? 1 : 0;
    }

    uint8_t payload[kPayloadBuffer];
    Message m{};
    for (uint32_t s = 0; s < selectedCount; ++s) {
        q->readRecord(&m, selected[s]);
        uint8_t h[kHeader] = {};
        putBE16(h, m.mLength + kHeader);
        h[2] = uint8_t(uint32_t(mId) << 4 | (m.mChannel & 0xF));
        uint8_t flags = kFlagData;
        // Only the first message of the pass carries the acknowledgement flag; the receiver
        // ignores the number at h + 4 in the others.
        if (q->mAckPending) {
            flags |= kFlagAck;
            putBE16(h + 8, ackDelay);
            q->mAckPending = false;
        }
        if (q->mNoSample) {
            flags |= kFlagNoSample;
            q->mNoSample = false;
        }
        if (m.mResent) flags |= kFlagResent;
        if (m.mClass & kClassReliable) flags |= kFlagReliable;
        if (m.mClass & kClassTail) flags |= kFlagTail;
        h[3] = flags;
        putBE16(h + 4, q->mRecvSequence);
        putBE16(h + 6, m.mSequence);
        writer->write(h, kHeader, false);
        if (m.mLength) {
            // mDataPosition is a ring position, while peekAt wants an offset from the read
            // position: 500 with mRead at 300 gives 200.
            q->data()->peekAt(payload, m.mLength, (m.mDataPosition - q->data()->mRead) & kPositionMask);
        }
        writer->write(payload, m.mLength, (m.mClass & kClassTail) != 0);
    }
    q->mQueueDelay = uint32_t(mTime - m.mQueued);
    q->mAckPending = false;

    // Sent or dropped unreliable messages leave once they reach the front. A reliable one stops
    // the sweep and stays for a possible resend.
    Message front;
    while (q->readRecord(&front, 0) && !(front.mClass & kClassReliable) && front.mSent) q->removeFront();
    return selectedCount;
}

uint32_t ProtocolHybrid::getMessageCount(uint32_t index) {
    Queue* q = getQueue(index);
    if (!q) return 0;
    plat::ScopedLock<> g(q->mLock);
    return q->count();
}

uint32_t ProtocolHybrid::getPendingWeight(uint32_t index) {
    Queue* q = getQueue(index);
    if (!q) return 0;
    plat::ScopedLock<> g(q->mLock);
    // A lone acknowledgement still needs a header's room, so it counts as pending weight.
    if (q->count() == 0) return q->mAckPending ? kHeader : 0;
    return q->length() + kHeader * q->count();
}

// Acknowledgements are cumulative: everything from the front up to the reliable message numbered
// ack is removed. The caller holds the queue's lock.
void ProtocolHybrid::acknowledge(Queue* q, uint16_t ack, uint16_t delay, bool forTiming) {
    Message first, last;
    const uint32_t n = q->count();
    if (n == 0 || !q->readRecord(&first, 0) || !q->readRecord(&last, n - 1)) return;
    // The 16-bit differences survive the wrap of the sequence. With 65534 first and 1 last the
    // span is 3, so ack 0 (distance 2) is taken and a stale 65533 (distance 65535) is ignored.
    if (uint16_t(ack - first.mSequence) > uint16_t(last.mSequence - first.mSequence)) return;
    Message m;
    while (q->readRecord(&m, 0)) {
        q->removeFront();
        if (!(m.mClass & kClassReliable)) {
            // Sent and dropped messages were already taken off the total in writeMessages.
            if (!m.mSent) q->mTotal[m.mClass & kClassPriority] -= m.mLength + kHeader;
            continue;
        }
        // Signed, so a sample from a clock that went back is no measurement.
        const int64_t sample = int64_t(int32_t(uint32_t(KxNetClock::now()) - delay - uint32_t(m.mFirstSend)));
        // Sent at 10000, acknowledged at 10200 after a delay of 30, the sample is 170. The index
        // moves only in update, so a later sample before that replaces this one.
        if (forTiming && sample > 0 && sample <= kMaxSampleMs) {
            q->mSamples[q->mSampleIndex] = uint32_t(sample);
            q->mSamplePending = true;
        }
        if (m.mSequence == ack) break;
    }
}

bool ProtocolHybrid::receive(uint32_t index, PacketReader* reader) {
    Queue* q = getQueue(index);
    const uint8_t* h = reader->readHead(kHeader);
    if (!h) return false;
    const uint32_t total = getBE16(h);
    if (total < kHeader) return false;
    const uint32_t length = total - kHeader;
    const uint8_t flags = h[3];
    const uint8_t* p = nullptr;
    if (length || (flags & kFlagData)) {
        p = (flags & kFlagTail) ? reader->readTail(length) : reader->readHead(length);
        if (!p) return false;
    }
    // Checked after the payload is read, so the reader already stands at the next message even
    // when no queue exists here.
    if (!q) return true;
    {
        plat::ScopedLock<> g(q->mLock);
        if (flags & kFlagAck) acknowledge(q, getBE16(h + 4), getBE16(h + 8), !(flags & kFlagNoSample));
        if (!(flags & kFlagData)) return true;
        const bool reliable = (flags & kFlagReliable) != 0;
        if (reliable) {
            // Duplicates and messages out of order are acknowledged too, since the earlier
            // acknowledgement may have been lost. Their timing is marked unusable until a fresh
            // one arrives below.
            q->mAckPending = true;
            q->mNoSample = true;
        }
        const uint16_t sequence = getBE16(h + 6);
        // Only the number after the last reliable one passes. With 4 received, 6 is discarded
        // until 5 has come, and an unreliable message numbered 5 is accepted only before the
        // reliable 5. The result is still true, because parsing succeeded.
        if (sequence != uint16_t(q->mRecvSequence + 1)) return true;
        if (reliable) {
            q->mRecvSequence = sequence;
            q->mLastReliableReceive = KxNetClock::now();
            if (!(flags & kFlagResent)) q->mNoSample = false;
        }
    }
    // Outside the queue's lock: what the message does may end the member,
    // and its queue with it (a Leave).
    deliver(h[2] & 0xF, index, p, length);
    return true;
}

void ProtocolHybrid::update() {
    Protocol::update();
    for (Queue* q : mpQueue) {
        if (!q) continue;
        plat::ScopedLock<> g(q->mLock);
        if (!q->mSamplePending) continue;
        q->mSamplePending = false;
        updateRttQuartiles(q);
        // One tenth of the new sample: 228 against 128 gives (228 + 1152) / 10 = 138.
        q->mRtt = (q->mSamples[q->mSampleIndex] + 9 * q->mRtt) / 10;
        q->mSampleIndex = (q->mSampleIndex + 1) % kSamples;
    }
}

// Sorts the samples into bins of 16 ms, the last one open-ended, and sets each quartile to the
// upper edge of its bin. Eight samples of 100 fall into bin 6 and set all three to 112; the
// largest possible value is 512.
void ProtocolHybrid::updateRttQuartiles(Queue* q) {
    uint32_t bins[32] = {};
    uint32_t n = 0;
    for (uint32_t s : q->mSamples) {
        // Zero marks a slot not yet filled, as acknowledge stores only positive samples.
        if (!s) continue;
        ++bins[s / 16 < 31 ? s / 16 : 31];
        ++n;
    }
    // Too few samples leave the previous quartiles in force.
    if (n < 4) return;
    const uint32_t t1 = n / 4, t2 = n / 2, t3 = 3 * (n / 4);
    bool d1 = false, d2 = false, d3 = false;
    uint32_t c = 0;
    for (uint32_t b = 0; b < 32; ++b) {
        c += bins[b];
        const uint32_t edge = 16 * (b + 1);
        if (!d1 && c > t1) q->mRttQ1 = edge, d1 = true;
        if (!d2 && c > t2) q->mRttQ2 = edge, d2 = true;
        if (!d3 && c > t3) q->mRttQ3 = edge, d3 = true;
    }
}

} // namespace nNetwork
