// Damaged effect files: thousands of deterministic mutations of written
// files of each format, each loaded (or refused) and, when loaded, read
// through every look-up the program makes. Run under the sanitizers, a read
// outside what was loaded ends the test.
#include "content/E2dWriter.h"
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxStream.h"
#include "engine/effect/particle/EffectCurveEval.h"
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Mutants per format. The curve test shares the same number out among its five value kinds, 600
// each.
constexpr uint32_t kMutants = 3000;

// A xorshift generator: the same seed gives the same sequence. The state must not be zero, because
// zero maps to itself and every later draw would be zero too.
struct Rng {
    uint32_t x;
    uint32_t next() {
        // The three steps run left to right, each on the result of the one before.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    }
    // Zero is answered without drawing, which avoids a division by zero for an empty count but
    // does not make index 0 valid: the caller must still check that there is an element.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// One mutation: bit flips, a word set to a value near a boundary, a
// truncation or an extension.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& base, Rng& r) {
    // Works on a copy, since the caller mutates the same base again and again. The base must not
    // be empty, because the bit flips index into it without a check.
    std::vector<uint8_t> b = base;
    // Six equally likely draws give bit flips and word changes a third of the mutants each,
    // truncation and extension a sixth each.
    const uint32_t kind = r.below(6);
    const uint32_t size = uint32_t(b.size());
    if (kind <= 1) {
        // Flips one to four bits. The same bit can be drawn twice and flip back, so a mutant may
        // equal its base.
        for (uint32_t k = 0, n = 1 + r.below(4); k < n; ++k) b[r.below(size)] ^= uint8_t(1u << r.below(8));
    } else if (kind <= 3) {
        // Picks a word aligned to four bytes: with a size of 10 it starts at 0 or 4, and the last
        // two bytes are out of its reach.
        const uint32_t at = r.below(size / 4) * 4;
        // The whole table is built before one value is picked, so a word change uses up the same
        // number of random draws whichever value it takes. Size, size - 48 and size + 1 aim at
        // offsets and lengths near the end of the file; for a base under 48 bytes the subtraction
        // wraps to a huge value, which is useful here too.
        const uint32_t values[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, size, size - 48, size + 1,
                                   r.next(), uint32_t(r.below(size)) << 8, r.below(64)};
        const uint32_t v = values[r.below(uint32_t(std::size(values)))];
        // Stores the value low byte first, so 0x100 becomes the bytes 00 01 00 00. The size check
        // matters for a base shorter than one word.
        for (uint32_t k = 0; k < 4 && at + k < size; ++k) b[at + k] = uint8_t(v >> (8 * k));
    } else if (kind == 4) {
        // The new length runs from zero to one byte short of the base, so this kind does shorten
        // the file and may empty it.
        b.resize(r.below(size));
    } else {
        // Appends 1 to 64 bytes that all hold one random value.
        b.resize(size + 1 + r.below(64), uint8_t(r.next()));
    }
    return b;
}

// Loads every mutant; used() reads a loaded one. Returns the share loaded.
template <class R>
double run(const std::vector<uint8_t>& base, uint32_t seed, const std::function<uint64_t(R&)>& used) {
    // One generator feeds all the mutants, so each depends on the draws made before it. To reach a
    // failing mutant again, run from the start with the same seed; an added or removed draw in
    // mutate() changes every mutant after it.
    Rng r{seed};
    uint32_t loaded = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kMutants; ++i) {
        std::vector<uint8_t> m = mutate(base, r);
        // A new resource for each mutant keeps the remains of a refused load out of the next one.
        // The bytes are declared before it and so outlive both the resource and the stream.
        R res;
        KxMemoryStream s(m.data(), uint32_t(m.size()), KxMemoryStream::FLAG_READ);
        // A refusal is a valid result and not a test failure; it only lowers the share returned.
        if (!res.load(&s)) continue;
        ++loaded;
        // The sum is recorded as a property below, so the values read have a use and the reads
        // cannot be dropped as dead code.
        sum += used(res);
    }
    ::testing::Test::RecordProperty("checksum", std::to_string(sum));
    ::testing::Test::RecordProperty("loaded", int(loaded));
    return double(loaded) / kMutants;
}

// Adds all four components so that a caller uses the whole vector.
float sumOf(const vector4& v) { return v.x + v.y + v.z + v.w; }

// ---- effect lists ----

std::vector<uint8_t> richList() {
    using content::EflWriter;
    EflWriter w(4, 2, 60.0f);
    w.setListFlags(0x131);
    w.setJointOffset(0, w.addJointBlock());
    w.setJointOffset(1, w.addJointBlock());
    const uint32_t common = w.addCommonBlock();
    w.setCommonPath(common, EflWriter::COMMON_STRIP, 16, "fx/efs/a");
    w.setCommonPath(common, EflWriter::COMMON_SOUND, 80, "fx/srq/a");
    const uint32_t p0 = w.addParticleBlock();
    w.setPath(p0 + 112, "fx/tex/a");
    w.setPath(p0 + 304, "fx/ean/a");
    w.setDrawParams(p0, 1000, 500, 2.0f);
    const uint32_t p6 = w.addParticleBlock();
    w.setShapeWord(p6, 3);
    const uint32_t child = w.addChildBlock();
    w.setChildStripPath(child, "fx/efs/b");
    const uint32_t sub = w.addBlock(EflWriter::kChildSubSize);
    // The sub-block's place is given relative to the child block, hence the subtraction.
    w.setChildLists(child, sub - child, "fx/efl/x", "fx/efl/y");
    const uint32_t culling = w.addBlock(EflWriter::kCullingSize);
    w.setCulling(culling, 0x0E000003, 0x30007, {-1, -1, -1}, {1, 1, 1}, 4.0f, 100.0f);
    // The first three entries share one common block, and entries 0 and 3 share p0, so damage to
    // one block is met through several entries. Entry 3 has no common block at all, and the move
    // types differ: 0, 6, 24 and 9.
    w.setEntry(0, common, 0, p0, 0, w.addBlock(64), 1, child, 3);
    w.setEntry(1, common, 1, p6, 6, 0, 0, 0, 0);
    w.setEntry(2, common, 0, w.addParticleBlock(), 24);
    w.setEntry(3, 0, 1, p0, 9);
    w.setUnitBlocks(common, child, w.addJointBlock());
    w.setCullingBlock(culling);
    return w.build();
}

TEST(EffectMutations, EffectListsLoadOrFailCleanly) {
    const double share = run<rEffectList>(richList(), 0x1A2B3C4D, [](rEffectList& l) {
        uint64_t s = l.mListNum + l.getResourceSetCount();
        for (uint32_t i = 0; i < l.mListNum; ++i) {
            // All four words of an entry are tried as block offsets, and only a non-null answer is
            // read.
            for (uint32_t w = 0; w < 4; ++w)
                if (const uint8_t* b = l.getBlock(l.getEntryWord(i, w))) s += b[0];
            if (const uint8_t* j = l.getJointBlock(l.getJointNo(i))) s += j[0];
            s += l.isEntryEnabled(i, ~0u, ~0u);
            const rEffectList::cResourceSet* set = l.getResourceSet(i);
            // The set is read without a null check: a list that loaded must have one for each
            // entry below mListNum.
            s += set->mMissing + set->mKind + uint64_t(set->mDrawParam[0] * 1000.0f);
        }
        // Bytes 55 and 233 lie well inside their blocks, so a block whose start is in the file but
        // whose end is not would be caught, which reading byte 0 would miss.
        if (const uint8_t* c = l.getCullingBlock()) s += c[55];
        if (const uint8_t* u = l.getUnitCommonBlock()) s += u[233];
        return s;
    });
    // The lower bound shows that the look-ups ran on more than 300 of the 3000 mutants, the upper
    // one that more than 300 were refused. A loader that takes everything or nothing fails, even
    // if no read goes astray.
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.9);
}

// ---- the small resources ----

std::vector<uint8_t> richAnim() {
    content::EanWriter w;
    std::vector<content::EanWriter::Cell> cells;
    for (int16_t i = 0; i < 6; ++i) cells.push_back({i, int16_t(2 * i), 8, 8});
    w.addPattern(cells, 8, 8);
    w.addPattern({{1, 2, 3, 4}});
    // A pattern without cells, for which even frame 0 is out of range.
    w.addPattern({});
    return w.build();
}

TEST(EffectMutations, AnimationsLoadOrFailCleanly) {
    const double share = run<rEffectAnim>(richAnim(), 0x51DE, [](rEffectAnim& a) {
        uint64_t s = 0;
        // Goes two patterns past the count to try numbers that do not exist. The second limit
        // matters because the number is narrowed to 16 bits: 0x10000 would come round to pattern
        // 0.
        for (uint32_t p = 0; p < a.getPatternCount() + 2 && p < 0x10000; ++p) {
            const uint16_t n = a.getCellCount(uint16_t(p));
            // Includes the frame just past the last one. The limit of 64 keeps a damaged cell
            // count from costing time.
            for (uint32_t f = 0; f <= n && f < 64; ++f) {
                rEffectAnim::Cell c{};
                if (a.getCell(uint16_t(p), f, &c)) s += uint16_t(c.x) + uint16_t(c.height);
            }
            s += a.getFrameCount(uint16_t(p)) + a.getNominalWidth(uint16_t(p)) + a.getNominalHeight(uint16_t(p));
        }
        return s;
    });
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.9);
}

std::vector<uint8_t> richStrip() {
    content::EfsWriter w(3);
    std::vector<content::EfsWriter::Vertex> v;
    for (int i = 0; i < 6; ++i)
        v.push_back({{float(i), float(i % 2), 0}, {0, 1, 2, 0}, {0, 0, 1}, {uint8_t(20 * i), 10, 0}});
    w.addPart(v, {{0, 1, 2}, {2, 3, 4}, {3, 4, 5}});
    // Reuses two vertices and gives no triangles, so triangle look-ups in this part have nothing
    // valid to find.
    w.addPart({v[0], v[1]});
    return w.build();
}

TEST(EffectMutations, StripsLoadOrFailCleanly) {
    const double share = run<rEffectStrip>(richStrip(), 0xEF5, [](rEffectStrip& st) {
        const vector3 one = {1, 1, 1, 0};
        vector4 p, n;
        float s = 0;
        // The size is the seed, so a mutant gets the same indices on each run; the added one keeps
        // a size of zero from giving the forbidden zero state.
        Rng r{st.getDataSize() + 1};
        // Includes the part just past the last, and stops at eight however many a damaged header
        // claims.
        for (uint32_t part = 0; part < st.getPartCount() + 1 && part < 8; ++part) {
            const uint32_t vc = st.getPartVertexCount(part), tc = st.getPartTriangleCount(part);
            for (int k = 0; k < 8; ++k) {
                // Draws from 0 to vc + 1, so two of the possible indices are invalid: with 6
                // vertices, 6 and 7 come up in about a quarter of the draws. Equal indices can
                // occur as well.
                const uint32_t a = r.below(vc + 2), b = r.below(vc + 2), c = r.below(vc + 2);
                if (st.getVertex(part, a, one, &p, &n)) s += sumOf(p);
                if (st.getInterpolatedPoint(part, a, b, 0.3f, one, &p, &n)) s += sumOf(n);
                if (st.getHermitePoint(part, a, b, c, 0.6f, one, &p, &n)) s += sumOf(p);
                const uint32_t four[4] = {a, b, c, r.below(vc + 2)};
                if (st.getLagrangePoint(part, four, r.below(3), 0.5f, one, &p, &n)) s += sumOf(p);
                if (st.getTrianglePoint(part, r.below(tc + 2), 0.2f, 0.3f, 0.5f, one, &p, &n)) s += sumOf(p);
                if (st.getVertexOnModel(part, a, one, one, nullptr, 255, &p, &n)) s += sumOf(p);
            }
        }
        // Damaged floats can make the sum infinite or not a number, and converting such a value to
        // an integer is undefined. Comparing it with itself gives a plain 1 or 0 instead.
        return uint64_t(s == s ? 1 : 0);
    });
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.9);
}

TEST(EffectMutations, VertexAndNullSetsLoadOrFailCleanly) {
    content::VtsWriter vw;
    for (int i = 0; i < 5; ++i) vw.addVertex(float(i), 1, 2);
    vw.setTrailing(8);
    const double vShare = run<rVertices>(vw.build(), 0x7775, [](rVertices& v) {
        uint64_t s = 0;
        vector3 p;
        // Asks for one vertex past the last as well, with a limit on the time a large count may
        // take.
        for (uint32_t i = 0; i <= v.getVertexCount() && i < 4096; ++i)
            if (v.getVertex(i, &p)) s += uint64_t(p.x == p.x);
        return s;
    });
    EXPECT_GT(vShare, 0.1);
    EXPECT_LT(vShare, 0.9);
    content::NlsWriter nw(2);
    nw.addRecord({1, 2, 3});
    nw.addRecord({4, 5, 6});
    const double nShare = run<rNulls>(nw.build(), 0x9115, [](rNulls& n) {
        uint64_t s = 0;
        // The index equal to mRecordNum is tried too and has to be survived; from each record
        // given, an early and a late byte are read.
        for (uint32_t i = 0; i <= n.mRecordNum; ++i)
            if (const uint8_t* r = n.getRecord(i)) s += r[0] + r[239];
        return s;
    });
    EXPECT_GT(nShare, 0.1);
    EXPECT_LT(nShare, 0.9);
}

// ---- curves and random tables ----

// Mutated curve records of each value kind, evaluated at many times when
// they lie whole in their bytes; every one that fits is used.
TEST(EffectMutations, CurvesEvaluateCleanlyWhereverTheyFit) {
    using namespace effectcurve;
    enum Kind { INT, FLOAT, COLOR, VECTOR3, ANGLE };
    // The key size must be that of the kind's evaluator: the fit is checked with this size, while
    // the evaluator steps through the keys by its own.
    struct Base {
        std::vector<uint8_t> bytes;
        Kind kind;
        uint32_t keySize;
    };
    const std::vector<Base> bases = {
        {content::EffectCurveWriter(1, true).intKey(0, 1, 3).intKey(10, 5, 0).intKey(20, 9, 2).intKey(30, 0, 0).build(), INT, kIntKey},
        {content::EffectCurveWriter(2).floatKey(0, 1, 0).floatKey(5, 2, 1).floatKey(9, -1, 0).floatKey(30, 4, 0).build(), FLOAT, kFloatKey},
        {content::EffectCurveWriter(0, true).colorKey(0, 0x10203040, 0xFFFFFFFF).colorKey(8, 0, 0x80808080).colorKey(16, 1, 2).build(), COLOR, kColorKey},
        {content::EffectCurveWriter(2, true).vector3Key(0, {1, 2, 3}, {0, 0, 1}).vector3Key(4, {0, 0, 0}, {1, 1, 1}).vector3Key(12, {5, 5, 5}, {0, 0, 0}).build(), VECTOR3, kVector3Key},
        {content::EffectCurveWriter(1).angleKey(0, {0, -5, 9}, {0xFFFFFFFF, 0, 7}).angleKey(6, {100, 0, 0}, {1, 2, 3}).angleKey(7, {0, 0, 0}, {0, 0, 0}).build(), ANGLE, kAngleKey},
    };
    // Feeds both the mutations and the random inputs of the evaluators, so the order of the bases
    // matters to what each one gets.
    Rng r{0xC0FFEE};
    uint32_t fitted = 0, total = 0;
    float sum = 0;
    for (const auto& [base, valueKind, keySize] : bases)
        for (uint32_t i = 0; i < kMutants / 5; ++i) {
            std::vector<uint8_t> m = mutate(base, r);
            ++total;
            // This check has to come before the header and the keys are touched: the evaluators
            // get only a key count and a pointer, with no end to stop at, and a truncated mutant
            // may have no bytes at all.
            if (!cEffectCurve::fitsIn(m.data(), uint32_t(m.size()), keySize)) continue;
            ++fitted;
            // The low byte is the key count, bits 27 to 29 the kind and bit 30 the loop switch:
            // 0x48000004 means four keys, kind 1, looping. Damage can produce any of the eight
            // kinds, so the evaluators must cope with all of them.
            const uint32_t h = cEffectCurve::header(m.data()), n = h & 0xFF, kind = (h >> 27) & 7;
            const bool loop = (h >> 30) & 1;
            const uint8_t* keys = m.data() + 4;
            // Times on the first key, between keys, just before the undamaged end at 30, far past
            // it, at the largest value, where adding to the time would overflow, and at random.
            for (uint32_t t : {0u, 3u, 17u, 29u, 1000u, 0xFFFFFFFFu, r.next()}) {
                int32_t code = 0;
                switch (valueKind) {
                case INT: sum += float(evaluateIntCurve(n, keys, loop, kind, t, r.next(), &code)); break;
                case FLOAT: sum += evaluateFloatCurve(n, keys, loop, kind, t, 0.5f, &code); break;
                case COLOR:
                    sum += float(evaluateColorCurve(n, keys, loop, kind, t, 0.25f, &code) & 0xFF);
                    // Colours have a second evaluator that takes an integer weight. Weights here
                    // run to 399, so some are larger than a byte can hold.
                    sum += float(evaluateColorCurveByWeight(n, keys, loop, kind, t, r.below(400), &code) & 0xFF);
                    break;
                case VECTOR3: {
                    vector3 v;
                    const float rv[3] = {0.1f, 0.2f, 0.3f};
                    sum += evaluateVector3Curve(v, n, keys, loop, kind, t, rv, &code).x;
                    break;
                }
                // The angle curves, the one kind without a case of its own. The last random input
                // is fixed at the largest value to try the end of its range.
                default: {
                    vector3 v;
                    const uint32_t rv[3] = {r.next(), r.next(), 0xFFFFFFFFu};
                    sum += evaluateAngleCurve(v, n, keys, loop, kind, t, rv, &code).y;
                }
                }
                // Whatever the damage, the evaluator must report a segment code in its defined
                // range.
                EXPECT_TRUE(code >= SEG_BETWEEN && code <= SEG_LAST);
            }
        }
    ::testing::Test::RecordProperty("checksum", std::to_string(sum == sum));
    ::testing::Test::RecordProperty("fitted", int(fitted));
    EXPECT_GT(double(fitted) / total, 0.1);
    EXPECT_LT(double(fitted) / total, 0.95);
}

// ---- screen effects ----

std::vector<uint8_t> richE2d() {
    using W = content::E2dWriter;
    W w;
    // Two entries of move type 0, then one each of types 1 to 4, so that one file reaches every
    // kind of move block. This first one carries the most curves, as each is another offset and
    // key list to damage.
    W::Entry a;
    a.emit = W::emitBlock(24, 5);
    a.emit.pair16(32, 2, 2).pair16(36, 3, 1).pair16(40, 2, 1).pair16(44, 1, 1).u8(80, 3).u8(81, 1);
    a.emit.f32(64, 4.0f).f32(68, 2.0f).f32(72, 4.0f).f32(76, 2.0f).u32(84, 0);
    a.emit.name(96, W::intCurve({0, 1, 2, 8, 3, 0}));
    a.emit.name(100, W::curve(0, 20, {0, 0x40800000u, 0x3F800000u, 0x40800000u, 0x3F800000u}));
    a.move = W::spriteBlock("t", "a");
    a.move.name(64, W::floatCurve({0, 1.0f, 0.5f, 6, 0.5f, 0.0f}));
    a.move.name(68, W::curve(0, 12, {0, 0xFF00FF00u, 0xFFFF0000u, 5, 0x80FFFFFFu, 0xFF0000FFu}));
    a.move.name(72, W::floatCurve({0, 1.0f, 0.0f, 9, 2.0f, 0.0f}, 1u << 27));
    a.move.name(76, W::floatCurve({0, 0.0f, 1.0f}));
    a.move.name(424, W::curve(0, 20, {0, 0x3F800000u, 0, 0x3F800000u, 0}));
    a.move.name(428, W::floatCurve({0, 0.0f, 3.0f, 8, 1.0f, 0.0f}, 1u << 30));
    a.fadeCode = 1;
    a.fade = W::fadeBlock(1, 2, 2);
    a.fade.name(12, W::intCurve({0, 2, 1}), 2, 1);
    a.hasDir = true;
    a.dirCode = 1;
    a.dir = W::dirBlock(0.0f, 6.0f, 1.0f, 1.0f);
    a.dir.name(32, W::floatCurve({0, 0.0f, 6.0f, 4, 1.0f, 0.0f}));
    a.dir.name(36, W::floatCurve({0, 1.0f, 1.0f}));
    a.dir.name(40, W::curve(0, 20, {0, 0, 0x3F800000u, 0, 0x3F800000u}));
    w.entries.push_back(a);
    W::Entry b;
    b.emit = W::emitBlock(16, -1);
    b.move = W::spriteBlock("t", "a");
    b.fadeCode = 3;
    // For fade code 3 the whole block is a bare float curve, whereas the block for code 1 above
    // refers to its curve by an offset.
    b.fade = W::Block();
    b.fade.bytes = W::floatCurve({0, 1.0f, 0.0f, 6, 0.0f, 0.0f});
    b.hasDir = true;
    b.dirCode = 2;
    b.dir = W::dirBlock(1.0f, 1.0f, 2.0f, 1.0f);
    w.entries.push_back(b);
    W::Entry c;
    c.emit = W::emitBlock(8, 2);
    c.moveType = 1;
    c.move = W::moveBlock(1);
    c.move.u8(368, 1).u8(369, 3);
    // Sets the block's length to 520 bytes; bytes this adds are zero.
    c.move.bytes.resize(496 + 24, 0);
    w.entries.push_back(c);
    // A subdivided, trimmed line trail with its curves; a plain history
    // line; a model with a texture scroll and its curves.
    W::Entry d;
    d.emit = W::emitBlock(8, 3);
    d.moveType = 2;
    d.move = W::trailBlock(2, 5, "t", "a");
    d.move.u8(368, 0x22).u32(24, 0x20000).u8(370, 2).u8(371, 3).pairF(384 + 16, 20.0f, 4.0f).pairF(384 + 24, -0.5f, 0.0f);
    d.move.name(372, W::curve(0, 12, {0, 0xFF00FF00u, 0xFFFF0000u}));
    d.move.name(384 + 40, W::floatCurve({0, 0.0f, 1.0f, 5, 2.0f, 0.0f}), 4, 0, false);
    d.hasDir = true;
    d.dirCode = 2;
    d.dir = W::dirBlock(0.0f, 6.0f, 2.0f, 1.0f);
    w.entries.push_back(d);
    W::Entry e;
    e.emit = W::emitBlock(8, 4);
    e.moveType = 3;
    e.move = W::trailBlock(3, 6, "", "");
    e.move.u8(80, 0x10).u16(82, 0x0301).u32(88, 0x80FFFFFFu).u32(56, 0).pairF(56, 0.1f, 0.0f);
    e.hasDir = true;
    e.dirCode = 1;
    e.dir = W::dirBlock(1.0f, 1.0f, 3.0f, 0.0f);
    w.entries.push_back(e);
    W::Entry f;
    f.emit = W::emitBlock(8, 6);
    f.moveType = 4;
    f.move = W::moveBlock(4);
    f.move.path(80, "m").u32(32, 0xFFFFFFFF).pairF(40, 1.0f, 0.0f).pairF(48, 1.0f, 0.0f).u16(242, 3).f32(244, 1.5f);
    f.move.u16(240, 0x60).pairF(216, 0.1f, 0.1f).u32(272, 32).f32(276, 0.9f);
    f.move.name(264, W::curve(0, 28, {0, 0, 0, 0, 0x3F800000u, 0x3F800000u, 0x3F800000u}));
    W::Block scroll(48);
    scroll.pairF(16, 0.3f, 0.1f).u32(40, 1);
    f.move.name(280, scroll.bytes);
    w.entries.push_back(f);
    return w.build();
}

// Loaded mutants are played: every entry counted as resolved, six frames
// of steps reading the blocks and curves in place.
TEST(EffectMutations, ScreenEffectsLoadOrFailCleanlyAndPlayWhatLoaded) {
    sEffect fx;
    // Every entry takes a cell animation, a texture and a model of four parts,
    // so that all move types also draw.
    content::EanWriter ean;
    ean.addPattern({{0, 0, 16, 16}, {16, 0, 16, 16}}, 16, 16);
    const std::vector<uint8_t> ab = ean.build();
    // The stream takes a pointer to writable bytes, hence the cast, but it is opened for reading
    // only.
    KxMemoryStream as(const_cast<uint8_t*>(ab.data()), uint32_t(ab.size()), KxMemoryStream::FLAG_READ);
    // The test keeps its own reference to the animation, the texture and the model until the
    // releases at the end; each entry takes a further one for itself.
    auto* anim = new rEffectAnim;
    ASSERT_TRUE(anim->load(&as));
    auto* tex = new rTexture;
    tex->mInvWidth = tex->mInvHeight = 1.0f / 32.0f;
    auto* model = new rModel;
    ModelPrimitive parts[4] = {};
    // Gives the four parts different numbers, so that they can be told apart.
    for (uint32_t i = 0; i < 4; ++i) parts[i].mWord[1] = i;
    ASSERT_TRUE(model->setPrimitives(parts, 4));
    primtest::Recorder rec;
    rec.context.setViewport({0, 0, 160, 90});
    // Collects one bit for each kind of strip drawn, over all the calls of play.
    uint32_t kinds = 0;
    const std::function<uint64_t(rEffect2D&)> play = [&](rEffect2D& r) -> uint64_t {
        uint64_t s = r.getBodySize();
        for (uint32_t i = 0; i < r.getEntryCount(); ++i) {
            rEffect2D::EntryRes* e = r.getEntryRes(i);
            // Lets go of what the entry holds before its pointers are overwritten below; otherwise
            // those references would be lost.
            e->release();
            e->mFailure = 0;
            // The low byte of word 1 is the move type. Type 4 reads this pointer as a model and
            // the others as an animation, so the choice must follow the byte as it stands in the
            // mutant, not as the file was written.
            cResource* own = (r.getEntryWord(i, 1) & 0xFF) == 4 ? static_cast<cResource*>(model) : anim;
            // Adds the reference before the entry gets the pointer, since its release will give
            // one back.
            own->addRef();
            tex->addRef();
            e->mpAnimOrModel = own;
            e->mpTexture[0] = tex;
            const uint8_t* emit = r.getBlock(r.getEntryWord(i, 0));
            // Pools past a few thousand prove nothing more and cost time.
            if (emit && loadLE<uint32_t>(emit + 8) > 4096) return s;
        }
        uEffect2D u;
        u.setBeFlag(cUnit::BE_ACTIVE);
        u.setResource(&r);
        // Damage may leave the unit unbuilt from the start or end it early, so this is asked again
        // before each frame.
        for (int f = 0; f < 6 && u.isBuilt(); ++f) {
            u.moveAfter();
            // Clears the recording, so that the strips counted below are those of this frame
            // alone.
            rec.restart();
            u.draw(&rec.context);
            for (const primtest::Strip& q : rec.strips()) kinds |= 1u << q.kind(), ++s;
        }
        s += u.mTimer + u.mGeneratorNum;
        u.clear();
        return s;
    };
    {
        // The file itself draws sprites, ribbons and line strips.
        const std::vector<uint8_t> base = richE2d();
        rEffect2D r;
        KxMemoryStream bs(const_cast<uint8_t*>(base.data()), uint32_t(base.size()), KxMemoryStream::FLAG_READ);
        ASSERT_TRUE(r.load(&bs));
        play(r);
        // Compared for equality, so a missing kind fails as well as an unexpected one. It is
        // checked before the mutants run, while the bits come from the undamaged file only;
        // without it the test could pass with nothing drawn.
        EXPECT_EQ(kinds, 1u << 9 | 1u << 10 | 1u << 13);
    }
    const double share = run<rEffect2D>(richE2d(), 0xE2D0, play);
    // Only now, after the last mutant, may the test drop its own references, because play hands
    // these three objects to every mutant.
    anim->release();
    tex->release();
    model->release();
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.95);
}

// Every counter, however far it has run, reads inside both tables.
TEST(EffectMutations, RandomStreamsFromAnyCounterStayInTheTables) {
    Rng r{0xAB};
    uint64_t s = 0;
    for (uint32_t i = 0; i < kMutants; ++i) {
        uint32_t counter = r.next();
        // Draws eight integers from one counter and keeps the lowest bit of each, so the sum stays
        // at or below 24000.
        for (int k = 0; k < 8; ++k) s += effectRandomInt(counter) & 1;
        const float f = effectRandomFloat(counter);
        // One itself is excluded, so a caller may scale the value to a count and use it as an
        // index.
        EXPECT_TRUE(f >= 0.0f && f < 1.0f);
    }
    // At least one draw must be odd, which a stream stuck at zero would fail.
    EXPECT_GT(s, 0u);
}

} // namespace
