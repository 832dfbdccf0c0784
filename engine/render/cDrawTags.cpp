// Tags, the state stack, multi-pass batches, per-thread contexts, sorting
// and queries of the draw context.
#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawQuery.h"
#include "engine/scene/ShaderObjects.h"

#include <cstring>

namespace {
// The object-table entries saved by a light push (full false) and put back by its pop. Both loops
// over them run to a literal 8, so they must change together with this list.
constexpr uint32_t kCameraBlocks[8] = {shobj::kViewProj,  shobj::kCameraMatrices, shobj::kCamera,     shobj::kFrustum,
                                       shobj::kCameraExtra, shobj::kViewport,     shobj::kTargetSize, shobj::kEncodingScale};
} // namespace

// ---- the state stack ----

// A sixth level is refused (counted); its pop is ignored.
bool cDraw::pushState(bool full) {
    // Once one push is refused, pushes nested in it are refused too, even with a level free.
    // mRefusedDepth then counts the pops to ignore, so the pops of accepted levels still meet
    // their own entries.
    if (mDepth >= kStackDepth || mRefusedDepth || !mpStack) {
        ++mRefusedDepth;
        ++mCounters.mRefusedPushes;
        return false;
    }
    StackEntry& e = mpStack[mDepth];
    // The table is allocated at the first full push on this level and stays with the entry for
    // later ones. A failed allocation is refused like a full stack.
    if (full && !e.mpTable) e.mpTable = new (std::nothrow) ObjectEntry[kTableSize];
    if ((full && !e.mpTable) || !mObjectTable) {
        ++mRefusedDepth;
        ++mCounters.mRefusedPushes;
        return false;
    }
    e.mWords = mS;
    e.mpScene = mpScene;
    e.mFull = full;
    if (full) {
        std::memcpy(e.mpTable, mObjectTable, sizeof(ObjectEntry) * kTableSize);
    } else {
        // Just the value pointers are saved, not the mWord beside them. Other table entries
        // changed after a light push stay changed after its pop.
        for (uint32_t i = 0; i < 8; ++i) e.mCamera[i] = mObjectTable[kCameraBlocks[i]].mpValue;
    }
    mTags[mDepth] = {nullptr, mTagNum, false, false};
    ++mDepth;
    return true;
}

// The argument has to match the push. On a mismatch the state words and the scene come back, but
// the object table is left as it is.
void cDraw::popState(bool full) {
    if (mRefusedDepth) {
        --mRefusedDepth;
        return;
    }
    if (!mDepth) return;
    StackEntry& e = mpStack[--mDepth];
    mS = e.mWords;
    mpScene = e.mpScene;
    if (full && e.mFull) {
        std::memcpy(mObjectTable, e.mpTable, sizeof(ObjectEntry) * kTableSize);
    } else if (!full && !e.mFull) {
        for (uint32_t i = 0; i < 8; ++i) mObjectTable[kCameraBlocks[i]].mpValue = e.mCamera[i];
    }
}

// ---- tags ----

void cDraw::beginTag(uint32_t groupMask, const char* name) {
    // Both are read before the push, because pushState advances mDepth and writes a nameless
    // record into mTags[depth], which is then replaced by this tag's.
    const uint32_t depth = mDepth;
    const uint32_t first = mTagNum;
    // After a refused push the tag's items join the enclosing level, and the matching endTag
    // merely counts the refusal down.
    if (!pushState(true)) return;
    mTags[depth] = {name, first, true, false};
    mS.mGroupMask = uint16_t(groupMask);
    mS.mpPrepassScene = nullptr;
    mS.mpPrepassColor = nullptr;
    mS.mpPrepassDepth = nullptr;
}

// A tag finding the branch list full leaves its items in the enclosing
// level (counted).
void cDraw::endTag() {
    if (mRefusedDepth) {
        --mRefusedDepth;
        return;
    }
    if (!mDepth) return;
    // The pop comes first for two reasons: it brings mDepth back to this tag's own record, and the
    // branch item below is added under the enclosing level's state.
    popState(true);
    const TagEntry tag = mTags[mDepth];
    const uint32_t first = tag.mFirstItem <= mTagNum ? tag.mFirstItem : mTagNum;
    const uint32_t n = mTagNum - first;
    if (mBranchNum >= kMaxBranches) {
        ++mCounters.mFullBranchLists;
        return;
    }
    // The command is taken before anything moves, so running out of command space leaves the items
    // in the enclosing level.
    auto* branch = static_cast<BranchCommand*>(takeCommandSpace(sizeof(BranchCommand)));
    if (!branch) return;
    // Open items grow up from the start of mpItems, while closed branches stack down from mMaxTag.
    // With first 10, mTagNum 40 and mMaxTag 100, the 30 items move to 70..99 and mTagNum returns
    // to 10, before the branch item takes slot 10. The ranges can overlap when the gap is small,
    // hence memmove.
    mMaxTag -= n;
    if (n) std::memmove(mpItems + mMaxTag, mpItems + first, size_t(n) * sizeof(CommandItem));
    mTagNum = first;
    *branch = {CMD_BRANCH << 16 | (mStateLogCount & 0xFFF) << 20, n, tag.mpName, mpItems ? mpItems + mMaxTag : nullptr};
    mBranches[mBranchNum++] = branch;
    addItem(branch);
}

// ---- multi-pass batches ----

void cDraw::beginMultiPass(PassProvider* provider) {
    const uint32_t n = provider ? provider->getPassCount(this) : 0;
    mRecordFlags &= ~(REC_SINGLE_PASS | REC_SUSPENDED | REC_MULTI_PASS);
    // A missing provider counts as zero passes and suspends the batch. With one pass the recorded
    // items suffice; from two on, endMultiPass replays them.
    mRecordFlags |= n == 0 ? REC_SUSPENDED : n == 1 ? REC_SINGLE_PASS : REC_MULTI_PASS;
    mpProvider = provider;
    mBatchFirstItem = mTagNum;
    mBatchPasses = n;
    mStateLogCount = 0;
}

void cDraw::endMultiPass() {
    if (mRecordFlags & REC_SUSPENDED) {
        mRecordFlags &= ~REC_SUSPENDED;
        mpProvider = nullptr;
        return;
    }
    if ((mRecordFlags & REC_MULTI_PASS) && mpProvider && mStateLog && mObjectTable) {
        mRecordFlags &= ~REC_MULTI_PASS;
        const uint32_t first = mBatchFirstItem, end = mTagNum;
        const uint32_t logCount = mStateLogCount;
        // A full log stops the replay: the batch is drawn once.
        if (logCount <= kLogSize && end > first) {
            // The value each log entry's change set: the next entry of the same
            // place, or what the place holds now. Replaying forward from these
            // brings every pass after the first back to the recorded state.
            LogEntry* after = mStateLog + kLogSize;
            // A log entry holds the value from before its change. If a place went from 1 to 2 to
            // 3, its two entries hold 1 and 2, and after receives 2 and 3.
            for (uint32_t k = 0; k < logCount; ++k) {
                const LogEntry& e = mStateLog[k];
                LogEntry next{e.mIndex, 0, nullptr};
                uint32_t j = k + 1;
                for (; j < logCount && mStateLog[j].mIndex != e.mIndex; ++j) {
                }
                if (j < logCount) {
                    next.mWord = mStateLog[j].mWord;
                    // The top bit of mIndex marks a stream format, with the stream in the low two
                    // bits. Without it the index names an object-table entry.
                    next.mpValue = mStateLog[j].mpValue;
                } else if (e.mIndex & 0x80000000u) {
                    next.mWord = mS.mStreamFormat[e.mIndex & 3];
                } else {
                    next.mWord = mObjectTable[e.mIndex & (kTableSize - 1)].mWord;
                    next.mpValue = mObjectTable[e.mIndex & (kTableSize - 1)].mpValue;
                }
                after[k] = next;
            }
            auto restore = [&](const LogEntry& e) {
                if (e.mIndex & 0x80000000u) mS.mStreamFormat[e.mIndex & 3] = e.mWord;
                else mObjectTable[e.mIndex & (kTableSize - 1)] = {e.mpValue, e.mWord};
                mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
            };
            const uint32_t room = mMaxTag > mTagNum ? mMaxTag - mTagNum : 0;
            // The recorded items themselves stand for one pass, so three passes mean two replays,
            // numbered 0 and 1.
            for (uint32_t pass = 0; pass + 1 < mBatchPasses; ++pass) {
                if (pass > 0)
                    for (uint32_t k = 0; k < logCount; ++k) restore(after[k]);
                // A pass that beginPass declines gets no endPass. Once it has accepted, endPass
                // follows even if the copies find no room.
                if (!mpProvider->beginPass(this, pass)) continue;
                const uint32_t base = mTagNum;
                const uint32_t span = end - first;
                if (span > room || base + span > mMaxTag) {
                    ++mCounters.mDroppedItems;
                    mpProvider->endPass(this, pass);
                    continue;
                }
                // cursor is the number of log entries still in effect. The walk goes from the last
                // item to the first, undoing the newest changes first: with 5 entries logged and
                // an item recorded at position 3, the fifth and the fourth are undone before it is
                // copied.
                uint32_t cursor = logCount;
                uint32_t slot = base + span;   // copies fill downward, then close up
                uint32_t lastPos = 0xFFFFFFFFu;
                bool skipping = false;
                for (uint32_t i = end; i-- > first;) {
                    const CommandItem item = mpItems[i];
                    const auto* c = static_cast<const DrawCommand*>(getCommand(item));
                    // Draw commands alone are repeated; branches and queries are passed over. The
                    // comparison relies on the draw kinds coming first in the numbering of command
                    // kinds.
                    if (!c || kindOf(c->mHeader) > CMD_DRAW_INDEXED_INSTANCED) continue;
                    const uint32_t pos = c->mHeader >> 20;
                    while (cursor > pos) restore(mStateLog[--cursor]);
                    // Items with the same log position share one state, so the shader is prepared
                    // once per run of them. If that fails, the whole run is left out of this pass.
                    if (pos != lastPos) {
                        lastPos = pos;
                        skipping = !prepareShader(mS.mTechnique, mS.mPassNo == 0xFF ? 0 : mS.mPassNo);
                    }
                    if (skipping) continue;
                    auto* copy = static_cast<DrawCommand*>(takeCommandSpace(sizeof(DrawCommand)));
                    if (!copy) break;
                    *copy = *c;
                    // The rest of the command is shared with the recorded draw. These three
                    // records come from the state as rolled back and as altered by the provider's
                    // pass.
                    copy->mpTarget = mS.mpTargetRecord;
                    copy->mpRender = mS.mpRenderRecord;
                    copy->mpShader = mS.mpShaderRecord;
                    // The upper five bits of the sort word take the current pass and the lower 27
                    // keep the recorded order.
                    mpItems[--slot] = {getPass() << 27 | (item.mSortWord & 0x7FFFFFFu), offsetOf(copy)};
                }
                const uint32_t made = base + span - slot;
                // Skipped items leave a gap at the front. With a span of 10 and 3 skipped, slot
                // ends at base + 3 and the 7 copies slide down to base.
                if (made && slot != base) std::memmove(mpItems + base, mpItems + slot, size_t(made) * sizeof(CommandItem));
                mTagNum = base + made;
                mpProvider->endPass(this, pass);
            }
        }
    }
    mRecordFlags &= ~(REC_SINGLE_PASS | REC_SUSPENDED | REC_MULTI_PASS);
    mpProvider = nullptr;
}

// ---- per-thread contexts ----

// Children share only the free space (mMaxTag - mTagNum), so that what the
// merge brings back always fits below mMaxTag.
void cDraw::split(cDraw* children, uint32_t count) {
    if (!children || count == 0) return;
    if (count > kMaxThreads) count = kMaxThreads;
    const uint32_t free = mMaxTag > mTagNum ? mMaxTag - mTagNum : 0;
    // Each child records into its own slice of the parent's scratch array: 900 free items and 4
    // children give 225 apiece. The children therefore have to be merged before finish, which
    // sorts through the same scratch.
    const uint32_t per = mpScratch ? free / count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        cDraw& c = children[i];
        // A child keeps the rest of its vertex and index blocks from an
        // earlier parallel pass of this frame: every view's children taking
        // fresh blocks for a few quads each would run the frame's index
        // memory dry after two or three views.
        uint8_t* const vertexWrite = c.mpVertexWrite;
        uint8_t* const vertexEnd = c.mpVertexEnd;
        uint16_t* const indexWrite = c.mpIndexWrite;
        uint16_t* const indexEnd = c.mpIndexEnd;
        uint8_t* const vertexBase = c.mpVertexBase;
        uint16_t* const indexBase = c.mpIndexBase;
        // reset replaces the block pointers, so the old ones are put back afterwards, provided
        // that the generation and the block's base are unchanged. Otherwise they could point into
        // memory of another frame.
        const uint32_t generation = c.mBlockGeneration;
        c.reset();
        if (generation == mBlockGeneration && c.mBlockGeneration == mBlockGeneration) {
            if (vertexBase == c.mpVertexBase && vertexBase) c.mpVertexWrite = vertexWrite, c.mpVertexEnd = vertexEnd;
            if (indexBase == c.mpIndexBase && indexBase) c.mpIndexWrite = indexWrite, c.mpIndexEnd = indexEnd;
        }
        c.mpCommandBase = mpCommandBase;   // one frame, one command block
        c.mpItems = per ? mpScratch + size_t(i) * per : nullptr;
        c.mTagNum = 0;
        c.mMaxTag = c.mItemCapacity = per;
        c.mThreadNo = i;
        // A child starts from copies of the parent's state and table. Its later changes to them do
        // not come back in merge.
        c.mS = mS;
        c.mpScene = mpScene;
        if (c.mObjectTable && mObjectTable) std::memcpy(c.mObjectTable, mObjectTable, sizeof(ObjectEntry) * kTableSize);
    }
}

// Children are appended in index order, so for equal sort words the stable sort in finish keeps
// the lower child's items first.
void cDraw::merge(cDraw* children, uint32_t count) {
    if (!children) return;
    if (count > kMaxThreads) count = kMaxThreads;
    for (uint32_t i = 0; i < count; ++i) {
        cDraw& c = children[i];
        uint32_t n = c.mTagNum;
        const uint32_t room = mMaxTag > mTagNum ? mMaxTag - mTagNum : 0;
        if (n > room) {
            mCounters.mDroppedItems += n - room;
            n = room;
        }
        if (n && mpItems && c.mpItems) {
            std::memmove(mpItems + mTagNum, c.mpItems, size_t(n) * sizeof(CommandItem));
            mTagNum += n;
        }
        for (uint32_t b = 0; b < c.mBranchNum; ++b) {
            BranchCommand* br = c.mBranches[b];
            const uint32_t k = br->mCount;
            if (mMaxTag - mTagNum < k || mBranchNum >= kMaxBranches) {
                ++mCounters.mFullBranchLists;
                continue;
            }
            mMaxTag -= k;
            if (k) std::memmove(mpItems + mMaxTag, br->mpItems, size_t(k) * sizeof(CommandItem));
            // The branch command stays where the child wrote it, and its item was copied with the
            // others above. Its item pointer has to leave the child's scratch slice for the
            // parent's array.
            br->mpItems = mpItems + mMaxTag;
            mBranches[mBranchNum++] = br;
        }
        mCounters.mDroppedItems += c.mCounters.mDroppedItems;
        mCounters.mLostCommands += c.mCounters.mLostCommands;
        c.mCounters = {};
    }
}

// ---- sorting ----

cDraw::CommandItem* cDraw::sortItems(CommandItem* items, uint32_t count, CommandItem* scratch) {
    // A bottom-up merge sort that swaps buffers after each width, so the result may be in either
    // array and callers must use the returned pointer. Four items end in items, five in scratch.
    // With fewer than two, scratch is not written.
    if (count <= 1) return items;
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        if (items[i].mSortWord > items[i + 1].mSortWord) {
            scratch[i] = items[i + 1];
            scratch[i + 1] = items[i];
        } else {
            scratch[i] = items[i];
            scratch[i + 1] = items[i + 1];
        }
    }
    if (count & 1) scratch[count - 1] = items[count - 1];
    CommandItem* from = scratch;
    CommandItem* to = items;
    for (uint32_t width = 2; width < count; width *= 2) {
        for (uint32_t lo = 0; lo < count; lo += 2 * width) {
            const uint32_t mid = lo + width < count ? lo + width : count;
            const uint32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            // On equal sort words the left run wins, which keeps the recording order.
            uint32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi) to[o++] = from[b].mSortWord < from[a].mSortWord ? from[b++] : from[a++];
            while (a < mid) to[o++] = from[a++];
            while (b < hi) to[o++] = from[b++];
        }
        CommandItem* t = from;
        from = to;
        to = t;
    }
    return from;
}

// Picks the smallest head among the pieces until they run dry. The strict comparison lets the
// earlier piece win a tie, keeping the order stable across pieces. There can be at most 8 pieces,
// the size of at.
void cDraw::mergePieces(CommandItem* out, const CommandItem* scratch, const uint32_t* starts, const uint32_t* counts,
                        uint32_t pieces) {
    uint32_t at[8] = {};
    uint32_t o = 0;
    for (;;) {
        int best = -1;
        for (uint32_t p = 0; p < pieces; ++p) {
            if (at[p] >= counts[p]) continue;
            if (best < 0 || scratch[starts[p] + at[p]].mSortWord < scratch[starts[best] + at[best]].mSortWord)
                best = int(p);
        }
        if (best < 0) return;
        out[o++] = scratch[starts[best] + at[best]++];
    }
}

namespace {

struct SortJob {
    cDraw::CommandItem* items;
    cDraw::CommandItem* scratch;
    uint32_t count;
};
struct MergeJob {
    cDraw::CommandItem* items;   // the branch's items
    cDraw::CommandItem* scratch;  // the branch's scratch part
    uint32_t starts[8];
    uint32_t counts[8];
    uint32_t pieces;
};

void runSort(void* p) {
    auto* j = static_cast<SortJob*>(p);
    cDraw::CommandItem* r = cDraw::sortItems(j->items, j->count, j->scratch);
    // mergePieces reads from scratch and writes to items, so a result that ended in items is
    // copied over. This also covers a piece of one item, which sortItems returns untouched.
    if (r != j->scratch) std::memcpy(j->scratch, r, size_t(j->count) * sizeof(cDraw::CommandItem));
}

void runMerge(void* p) {
    auto* j = static_cast<MergeJob*>(p);
    cDraw::mergePieces(j->items, j->scratch, j->starts, j->counts, j->pieces);
}

} // namespace

uint32_t cDraw::finish() {
    if (!mpItems) return 0;
    sMain* main = IMain();
    SortJob sorts[kMaxBranches * 8];
    MergeJob merges[kMaxBranches];
    uint32_t sortCount = 0, mergeCount = 0;
    for (uint32_t b = 0; b < mBranchNum; ++b) {
        BranchCommand* br = mBranches[b];
        const uint32_t n = br->mCount;
        if (n < 2 || !br->mpItems) continue;
        // Pieces have about a thousand items or more: 5000 items give k = 4 and pieces of 1250. At
        // most 7 are planned, because the remainder can add an eighth: 10001 items make seven of
        // 1428 and one of 5.
        const uint32_t k = n < 1024 ? 1 : ((n >> 10) < 7 ? (n >> 10) : 7);
        const uint32_t piece = n / k;
        // The scratch part sits at the same offset as the branch's items, so jobs of different
        // branches do not touch each other's memory.
        CommandItem* scratch = mpScratch + (br->mpItems - mpItems);
        MergeJob& m = merges[mergeCount++];
        m = {br->mpItems, scratch, {}, {}, 0};
        for (uint32_t at = 0; at < n && m.pieces < 8; at += piece) {
            const uint32_t len = n - at < piece ? n - at : piece;
            m.starts[m.pieces] = at;
            m.counts[m.pieces++] = len;
            sorts[sortCount++] = {br->mpItems + at, scratch + at, len};
        }
    }
    const bool jobs = main && main->getActiveJobThreadCount() > 1;
    for (uint32_t i = 0; i < sortCount; ++i) {
        if (jobs) main->addJob(&sorts[i], &runSort);
        else runSort(&sorts[i]);
    }
    // The sorts and the merges are separate rounds, since a merge overwrites the items its
    // branch's sorts read and needs their finished scratch pieces.
    if (jobs && sortCount) main->runJobs(sMain::JOB_PLAIN);
    for (uint32_t i = 0; i < mergeCount; ++i) {
        if (jobs) main->addJob(&merges[i], &runMerge);
        else runMerge(&merges[i]);
    }
    if (jobs && mergeCount) main->runJobs(sMain::JOB_PLAIN);
    CommandItem* r = sortItems(mpItems, mTagNum, mpScratch);
    // The top level ends where its sort left it; branch items stay put.
    if (r != mpItems) std::memcpy(mpItems, r, size_t(mTagNum) * sizeof(CommandItem));
    return mTagNum;
}

// ---- queries ----

void cDraw::beginQuery(nDraw::Query* query) {
    // The query is marked even if no command space is left. The second field of the command tells
    // a begin (0) from an end (1).
    if (query) query->markUsed();
    auto* c = static_cast<QueryCommand*>(takeCommandSpace(sizeof(QueryCommand)));
    if (!c) return;
    *c = {CMD_QUERY << 16, 0, query};
    addItem(c);
}

// Returns the recorded command, or null when command space has run out.
const cDraw::QueryCommand* cDraw::endQuery(nDraw::Query* query) {
    if (query) query->markUsed();
    auto* c = static_cast<QueryCommand*>(takeCommandSpace(sizeof(QueryCommand)));
    if (!c) return nullptr;
    *c = {CMD_QUERY << 16, 1, query};
    addItem(c);
    return c;
}
