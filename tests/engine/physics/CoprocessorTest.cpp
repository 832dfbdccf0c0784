// Job objects: the three steps in order on the declared blocks, descriptors
// good for one run, the behaviour word only stored, the abstract record and
// the two-entry property list every job class shares.
#include "engine/core/KxPropertyList.h"
#include "engine/physics/CoprocessorObject.h"
#include "engine/physics/chain/cpChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A job that logs its steps and what its blocks held when it ran.
class LoggingJob : public CoprocessorObject {
public:
    std::vector<std::string> steps;
    std::vector<void*> seenIn, seenOut;
    std::vector<uint32_t> sizes;
    void setup() override { steps.push_back("setup"); }
    void execute() override {
        steps.push_back("execute");
        for (int i = 0; i < 8; ++i) seenIn.push_back(getInputBuffer(i)), sizes.push_back(getInputDescriptor(i).mSize);
        for (int i = 0; i < 63; ++i) seenOut.push_back(getOutputBuffer(i));
        // The job sums its input into its output.
        if (auto* in = static_cast<const int*>(getInputBuffer(0)))
            if (auto* out = static_cast<int*>(getOutputBuffer(62))) *out = in[0] + in[1];
    }
    void finish() override { steps.push_back("finish"); }
};

} // namespace

TEST(Jobs, RunTakesTheDeclaredBlocksOnceInOrder) {
    LoggingJob job;
    int in[2] = {40, 2}, out = 0;
    job.setInputBuffer(0, in, sizeof in, 0);
    job.setInputBuffer(7, in + 1, 4, 0);
    job.setOutputBuffer(62, &out, sizeof out, 2);
    EXPECT_EQ(job.getOutputDescriptor(62).mTag, 2u);
    job.run();
    EXPECT_EQ(job.steps, (std::vector<std::string>{"setup", "execute", "finish"}));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(job.seenIn[0], in);
    EXPECT_EQ(job.sizes[0], sizeof in);
    EXPECT_EQ(job.seenIn[7], in + 1);
    EXPECT_EQ(job.seenIn[1], nullptr);
    // Afterwards, and in a second run without new declarations, no block is left.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(job.getInputBuffer(i), nullptr);
    for (int i = 0; i < 63; ++i) EXPECT_EQ(job.getOutputBuffer(i), nullptr);
    job.seenIn.clear();
    job.seenOut.clear();
    job.run();
    for (void* p : job.seenIn) EXPECT_EQ(p, nullptr);
    for (void* p : job.seenOut) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(out, 42);   // the caller's block is never the job's
}

TEST(Jobs, TheBehaviourWordIsOnlyStored) {
    LoggingJob job;
    EXPECT_EQ(job.mBehavior, 4u);   // SP_BEFORE_DRAW
    EXPECT_EQ(job.mSizeLS, 0u);
    for (uint32_t v : {0u, 5u, 6u, 0xFFFFFFFFu}) {
        job.setBehavior(v);
        EXPECT_EQ(job.getBehavior(), v);
    }
    EXPECT_TRUE(job.steps.empty());   // storing it runs nothing
    EXPECT_STREQ(CoprocessorObject::kSyncPointNames[3], "SP_BEFORE_MOVEAFTER");
    EXPECT_STREQ(CoprocessorObject::kBehaviorNames[5].mName, "BEFORE_RENDERING");
    EXPECT_EQ(CoprocessorObject::kBehaviorNames[5].mValue, 5u);
}

TEST(Jobs, EveryJobClassReportsTheBaseRecordAndItsTwoProperties) {
    EXPECT_STREQ(CoprocessorObject::DTI.getName(), "CoprocessorObject");
    EXPECT_TRUE(CoprocessorObject::DTI.isAbstract());
    EXPECT_EQ(CoprocessorObject::DTI.getParent(), &KxObject::DTI);
    EXPECT_EQ(CoprocessorObject::DTI.newInstance(), nullptr);
    cpChain chain;
    LoggingJob logging;
    for (CoprocessorObject* job : {static_cast<CoprocessorObject*>(&chain), static_cast<CoprocessorObject*>(&logging)}) {
        EXPECT_EQ(job->getDTI(), &CoprocessorObject::DTI);
        KxPropertyList list;
        job->createPropertyList(&list);
        ASSERT_EQ(list.getCount(), 2u);
        const KxPropertyNode* a = list.getAt(0);
        const KxPropertyNode* b = list.getAt(1);
        EXPECT_STREQ(a->mName, "mBehavior");
        EXPECT_EQ(a->mType, PT_U32);
        EXPECT_EQ(a->mFlags, 0u);
        EXPECT_STREQ(b->mName, "mSizeLS");
        EXPECT_EQ(b->mFlags, 1u);
    }
    EXPECT_EQ(chain.getBehavior(), 1u);   // SP_BEFORE_MOVE
    // Deleting through the base frees through the record's allocator.
    CoprocessorObject* heap = new cpChain;
    ASSERT_NE(heap, nullptr);
    delete heap;
}
