// Graph patches: arithmetic and colour nodes, the pull through edges, the
// save-load round trip of our record layout and the "gpt" mutation test.
#include "engine/render/cDraw.h"
#include "engine/scene/rGraphPatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace nGraphComponent;

// The payload is given as raw bits, so a signed value is passed through a cast: -2 goes in as
// 0xFFFFFFFE with type 1.
GraphValue val(int32_t type, uint32_t bits) {
    GraphValue v;
    v.type = type;
    v.u = bits;
    return v;
}
GraphValue fval(float f) {
    GraphValue v;
    v.type = 2;
    v.f = f;
    return v;
}

// B is converted to A's kind before the operation: 5 - 7.9 with a signed A truncates B to 7 and
// gives -2. Unsigned results wrap, as 0xFFFFFFFF + 2 = 1 shows, and INT_MIN / -1, which overflows
// an int in C++, is expected to give INT_MIN back.
TEST(GraphPatch, ArithmeticTakesTheKindOfA) {
    struct Case {
        Arithmetic::Op op;
        GraphValue a, b, want;
    } const cases[] = {
        {Arithmetic::OP_SUB, val(1, 5), fval(7.9f), val(1, uint32_t(-2))},
        {Arithmetic::OP_MUL, fval(0.5f), val(0, 3), fval(1.5f)},
        {Arithmetic::OP_ADD, val(0, 0xFFFFFFFF), val(0, 2), val(0, 1)},
        {Arithmetic::OP_DIV, val(0, 7), val(0, 0), val(0, 0)},     // by zero: 0
        {Arithmetic::OP_DIV, val(1, uint32_t(-9)), val(1, 2), val(1, uint32_t(-4))},
        {Arithmetic::OP_DIV, val(1, 9), fval(0.5f), val(1, 0)},     // B truncated to 0
        {Arithmetic::OP_DIV, val(1, uint32_t(INT_MIN)), val(1, uint32_t(-1)), val(1, uint32_t(INT_MIN))},
        {Arithmetic::OP_ADD, fval(1.0f), val(1, uint32_t(-3)), fval(-2.0f)},
        {Arithmetic::OP_ADD, val(7, 42), val(0, 1), val(7, 42)},   // other kinds: A unchanged
    };
    for (const Case& c : cases) {
        const GraphValue r = Arithmetic::compute(c.op, c.a, c.b);
        EXPECT_EQ(r.type, c.want.type) << int(c.op);
        // The raw bits are compared for floats too, so the float cases use values that are exact
        // in binary, such as 0.5 * 3 = 1.5.
        EXPECT_EQ(r.u, c.want.u) << int(c.op) << " " << r.f;
    }
}

struct Patch : testing::Test {
    rGraphPatch patch;
    template <class T>
    T* add() {
        // The cast relies on create building the class whose id it was given.
        return static_cast<T*>(patch.create(T::DTI.getClassId()));
    }
    // An edge is itself a component of the patch, so each join adds one to the component list that
    // is counted, saved and walked in the tests below.
    Edge* join(Base* consumer, GraphPort* in, Base* producer, GraphPort* out) {
        Edge* e = add<Edge>();
        e->connect(consumer, in, producer, out);
        return e;
    }
};

TEST_F(Patch, AColourTakesTheLowByteOfEachConnectedChannel) {
    auto* f = add<Filter>();
    auto* c = add<Color>();
    auto* v = add<Variable>();
    c->mColor = 0x11223344;
    v->mValue = val(0, 0x1FF);
    // The edge is kept because the pulled value is read from it, not from the filter.
    Edge* out = join(f, f->mpInputColor, c, c->mpOutput);
    join(c, c->mpInput[1], v, v->mpOutput);
    EXPECT_EQ(patch.mpRoot, f);
    // Updating the root pulls through the edges: the filter asks the colour, which asks the
    // variable.
    f->update(1.0f);
    EXPECT_EQ(out->mValue.type, 0);
    // Input 1 replaces bits 8 to 15: the low byte of 0x1FF is 0xFF, so 0x11223344 becomes
    // 0x1122FF44.
    EXPECT_EQ(out->mValue.u, 0x1122FF44u);
    // An arithmetic node feeding the channel; a disabled producer keeps the last value.
    auto* s = add<Sub>();
    join(c, c->mpInput[0], s, s->mpOutput);   // A 0.0, B: a variable
    auto* b = add<Variable>();
    b->mValue = fval(-3.0f);
    join(s, s->mpInputB, b, b->mpOutput);
    f->update(1.0f);
    // 0.0 - (-3.0) = 3.0 arrives in input 0, which is the lowest byte.
    EXPECT_EQ(out->mValue.u & 0xFF, 3u);
    // A cycle ends: the node reads what it last wrote.
    join(s, s->mpInputA, s, s->mpOutput);
    // No value is checked after this update; what counts is that it returns although the node now
    // feeds itself.
    f->update(1.0f);
    // Removing the root makes the next filter the root.
    auto* g = add<Filter>();
    // Deleting a component must also take it out of the patch, or the root would still point at
    // freed memory.
    delete f;
    EXPECT_EQ(patch.mpRoot, g);
}

// The order of the add calls fixes the indices used below: 0 to 6 are the nodes, 7 to 10 the
// joined edges and 11 the edge left unconnected.
TEST_F(Patch, SaveAndLoadRestoreComponentsConnectionsAndSavedValues) {
    auto* f = add<Filter>();
    auto* c = add<Color>();
    auto* v = add<Variable>();
    auto* a = add<Add>();
    auto* s = add<Sub>();
    auto* o = add<Oscillator>();
    auto* m = add<BaseMap>();
    f->mColor = 0x80402010;
    c->mColor = 0x01020304;
    c->mEnable = false;
    v->mValue = val(1, uint32_t(-7));
    a->mValue = val(0, 99);
    s->mValue = val(0, 55);
    o->mOscillator.period = 30.0f;
    join(f, f->mpInputColor, c, c->mpOutput);
    join(c, c->mpInput[2], a, a->mpOutput);
    join(a, a->mpInputA, v, v->mpOutput);
    join(f, f->mpFunction, m, m->mpOutFunc);
    add<Edge>();   // left unconnected
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> image(patch.saveImage(&size));
    ASSERT_NE(image, nullptr);
    rGraphPatch back;
    ASSERT_TRUE(back.loadImage(image.get(), size));
    // The loops below index the loaded list by the original's positions, so a difference in count
    // has to stop the test here.
    ASSERT_EQ(back.mCount, patch.mCount);
    std::vector<Base*> got;
    for (Base* x = back.mpFirst; x; x = x->mpNext) got.push_back(x);
    uint32_t i = 0;
    for (Base* x = patch.mpFirst; x; x = x->mpNext, ++i) {
        EXPECT_EQ(got[i]->getDTI(), x->getDTI()) << i;
        EXPECT_EQ(got[i]->mEnable, x->mEnable) << i;
        // Ids follow the list order from 1. Pointers differ between the two patches, so
        // connections are compared by these ids.
        EXPECT_EQ(got[i]->mObjectListID, i + 1);
    }
    EXPECT_EQ(static_cast<Filter*>(got[0])->mColor, 0x80402010u);
    EXPECT_EQ(back.mpRoot, got[0]);
    EXPECT_EQ(static_cast<Variable*>(got[2])->mValue.u, uint32_t(-7));
    EXPECT_EQ(static_cast<Add*>(got[3])->mValue.u, 99u);   // Add's value is saved
    EXPECT_EQ(static_cast<Sub*>(got[4])->mValue.u, 0u);    // Sub's is not
    EXPECT_EQ(static_cast<Oscillator*>(got[5])->mOscillator.period, 30.0f);
    for (uint32_t k = 7; k < got.size(); ++k) {
        auto* e = static_cast<Edge*>(got[k]);
        Edge* orig = nullptr;
        uint32_t j = 0;
        for (Base* x = patch.mpFirst; x; x = x->mpNext)
            if (j++ == k) orig = static_cast<Edge*>(x);
        // An unconnected edge has to come back unconnected; going on would read through its null
        // consumer.
        if (!orig->mpConsumer) {
            EXPECT_EQ(e->mpConsumer, nullptr) << k;
            continue;
        }
        ASSERT_NE(e->mpConsumer, nullptr) << k;
        EXPECT_EQ(e->mpConsumer->mObjectListID, orig->mpConsumer->mObjectListID) << k;
        EXPECT_EQ(e->mpConsumerPort->mId, orig->mpConsumerPort->mId) << k;
        EXPECT_EQ(e->mpProducer->mObjectListID, orig->mpProducer->mObjectListID) << k;
        // The link runs both ways: the edge knows its port, and the port has to know the edge for
        // the pull to reach the producer.
        EXPECT_EQ(e->mpConsumerPort->mpEdge, e);
    }
    EXPECT_EQ(got[1]->findPort(0) , nullptr);
    EXPECT_STREQ(static_cast<Color*>(got[1])->mpInput[2]->mName.c_str(), "InputB");
    // A wrong header fails and leaves nothing.
    image[4] ^= 1;
    EXPECT_FALSE(back.loadImage(image.get(), size));
    // The patch held twelve components from the first load, so the failed load must have dropped
    // those as well.
    EXPECT_EQ(back.mCount, 0u);
}

// No results are compared here: a mutated file may load or be refused, and the test fails only if
// a step crashes or no file loads at all. The fixed seed repeats the same mutations on each run.
TEST_F(Patch, MutatedFilesLoadOrFailCleanly) {
    auto* f = add<Filter>();
    auto* c = add<Color>();
    auto* v = add<Variable>();
    auto* d = add<Div>();
    auto* o = add<Oscillator>();
    join(f, f->mpInputColor, c, c->mpOutput);
    join(c, c->mpInput[0], d, d->mpOutput);
    join(d, d->mpInputA, v, v->mpOutput);
    join(d, d->mpInputB, o, o->mpOutput);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> image(patch.saveImage(&size));
    ASSERT_NE(image, nullptr);
    std::mt19937 g(124);
    cDraw context;
    context.reset();
    uint32_t loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> m(image.get(), image.get() + size);
        // One to four edits; the loop stops once a truncation has emptied the file, since the
        // modulo below would divide by zero.
        for (int e = 1 + int(g() % 4); e > 0 && !m.empty(); --e) {
            const size_t at = g() % m.size();
            switch (g() % 4) {
            case 0: m[at] ^= uint8_t(1u << (g() % 8)); break;
            case 1: m[at] = uint8_t(g()); break;
            case 2:
                // The offset is rounded down to a multiple of 4, so the word stays inside the
                // file: at = 13 writes bytes 12 to 15. Half of the words are below 16, which makes
                // plausible small counts and ids more likely than random words would.
                if (at + 4 <= m.size()) {
                    const uint32_t w = g() % 2 ? uint32_t(g() % 16) : uint32_t(g());
                    std::memcpy(&m[at & ~size_t(3)], &w, 4);
                }
                break;
            case 3: m.resize(at); break;
            }
        }
        rGraphPatch p;
        if (p.loadImage(m.data(), uint32_t(m.size()))) {
            ++loaded;
            // A mutated file can load without a filter, and then there is no root to run.
            if (p.mpRoot) {
                p.mpRoot->update(1.0f);
                p.mpRoot->draw(&context);
            }
        }
    }
    // If each mutation were refused, the update and draw above would never have run.
    EXPECT_GT(loaded, 0u);
}

} // namespace
