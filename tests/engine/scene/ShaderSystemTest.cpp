#include "content/ShaderWriter.h"
#include "engine/scene/nDrawState.h"
#include "engine/core/KxString.h"
#include "engine/scene/sShader2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace content;

namespace {

constexpr uint32_t kRenderer = 0x5EED0001;

uint32_t handleOf(const char* name, uint32_t index) { return shaderHandle(name, index); }

// 1 FVertex (children FSkin, CBWorld), 2 FPixel, 3 FSkin, 4 CBWorld,
// 5 TBasic (vertex FVertex, pixel FPixel), 6 FAlt (reference of FSkin),
// 7 a blend state, 8 an input layout, 9 a member object, 10 a sampler.
std::vector<MfxObject> smallTable() {
    std::vector<MfxObject> t(12);
    t[0].present = false;
    t[1] = mfxObject("FVertex", 2, 0x11);
    t[1].children = {3, 4};
    t[1].deps = {3};
    t[1].tree = true;
    t[2] = mfxObject("FPixel", 2, 0x22);
    t[3] = mfxObject("FSkin", 2, 0x33);
    t[4] = mfxObject("CBWorld", 0, 0x44, 4);
    t[4].defaults = {1, 2, 3, 4};
    t[4].members = {mfxRecord("world", 3)};
    t[5] = mfxObject("TBasic", 7, 0x55);
    MfxPass pass;
    pass.stage[0] = handleOf("FVertex", 1);
    pass.stage[1] = handleOf("FPixel", 2);
    pass.stateWord = 7;   // blend state of object 7
    pass.name = "p0";
    t[5].passes = {pass};
    t[6] = mfxObject("FAlt", 2, 0x66);
    t[6].annotations = {mfxRecord("ReferenceFunction", 0, {"FSkin"})};
    t[7] = mfxObject("BSAlpha", 4);
    t[7].desc = {2 | 4u << 9 | 5u << 17, 1, 0xF, 0};
    t[8] = mfxObject("ILPos", 9);
    t[8].elements = {{"POSITION", layoutElement(1, 3, 0)}, {"COLOR", layoutElement(10, 4, 12)}};
    t[9] = mfxObject("MInfo", 8);
    t[9].members = {mfxRecord("label", 0, {"x"})};
    t[10] = mfxObject("SSLinear", 3);
    t[10].desc = {7, 0, 0, 0, 0, 0, 0, 0};
    t[11] = mfxObject("TXA", 1);
    return t;
}

struct System {
    std::unique_ptr<sShader2> shaders;
    explicit System(const std::vector<MfxObject>& objects, uint32_t renderer = kRenderer) {
        std::vector<uint8_t> file = writeMfx(renderer, objects);
        auto* image = new uint8_t[file.size()];
        std::memcpy(image, file.data(), file.size());
        auto* table = new rShader2();
        if (!table->loadImage(image, uint32_t(file.size()))) {
            delete[] image;
            ADD_FAILURE() << "table refused";
        }
        shaders.reset(new sShader2(nullptr, table));
    }
    sShader2* operator->() { return shaders.get(); }
    std::vector<ShaderEntry> table() const {
        return std::vector<ShaderEntry>(shaders->getTable(), shaders->getTable() + sShader2::kTableSize);
    }
    uint32_t key(std::vector<ShaderEntry>& params, const uint32_t targets[4] = nullptr, uint32_t enc = 0,
                 uint32_t sw = 0) {
        const ShaderObject* t = shaders->getObject(5);
        ShaderKey k = 0;
        EXPECT_TRUE(shaders->computeShaderKey(&t->mpPasses[0], params.data(), targets, enc, sw, &k));
        return k;
    }
    // Pushes a package of programs with the given keys as the newest level.
    void addPackage(const std::vector<uint32_t>& keys, uint32_t renderer = kRenderer) {
        std::vector<SpkgProgram> progs;
        for (uint32_t k : keys) {
            SpkgProgram p;
            p.key = k;
            p.handles = {4};
            p.vsSummary = 1 | 1u << 12;   // one float binding of parameter 0
            p.params = {0u | 0u << 1 | 0u << 6 | 0u << 16 | 1u << 24};
            progs.push_back(p);
        }
        std::vector<uint8_t> file = writeSpkg(renderer, progs);
        auto* pkg = new rShaderPackage();
        ASSERT_TRUE(pkg->loadImage(file.data(), uint32_t(file.size())));
        sShader2::PackageEntry& e = shaders->mPackages[shaders->mPackageDepth++];
        e = {};
        e.mpPackage = pkg;
    }
};

TEST(ShaderSystem, BindingBuildsEntriesAndHandles) {
    System s(smallTable());
    EXPECT_EQ(s->getObjectCount(), 12u);
    EXPECT_EQ(s->getRendererId(), kRenderer);
    EXPECT_EQ(s->findHandleByName("FPixel"), handleOf("FPixel", 2));
    EXPECT_EQ(s->findHandleByName("fpixel"), 0u);   // case counts
    EXPECT_EQ(s->findHandleByName(nullptr), 0u);
    // A stale index resolves by the name part; an unknown name part to 0.
    EXPECT_EQ(s->resolveHandle(handleOf("FSkin", 0x777)), handleOf("FSkin", 3));
    EXPECT_EQ(s->resolveHandle(handleOf("Nothing", 3)), 0u);
    EXPECT_EQ(s->handleOfIndex(4), handleOf("CBWorld", 4));
    const ShaderEntry& cb = s->getEntry(4);
    ASSERT_NE(cb.mpValue, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(cb.mpValue)[2], 3u);
    EXPECT_EQ(s->getEntry(1).mWord, 1u);   // a function holds its own index
    const auto* blend = static_cast<const nDraw::BlendState*>(s->getEntry(7).mpValue);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->getAlphaVariant(), 1u);
    const auto* layout = static_cast<const nDraw::InputLayout*>(s->getEntry(8).mpValue);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->mStride, 16u);
    EXPECT_NE(s->getEntry(10).mpValue, nullptr);
    EXPECT_EQ(s->getReferenceCount(), 1u);
    // Per-object info: FVertex has one function child and one other.
    EXPECT_EQ((s->getInfo()[1].mWord >> 20) & 63, 1u);
    EXPECT_EQ(s->getInfo()[1].mWord >> 26, 1u);
}

// Golden keys from shader_key_golden.py.
TEST(ShaderSystem, KeysFollowTheWordRule) {
    System s(smallTable());
    auto params = s.table();
    EXPECT_EQ(s.key(params), 0x2596db6bu);
    const uint32_t targets[4] = {0, handleOf("FPixel", 2), 0, 0};
    EXPECT_EQ(s.key(params, targets, 2, 5), 0x04494df4u);
    // Equal name parts in different target slots give different keys.
    const uint32_t other[4] = {handleOf("FPixel", 2), 0, 0, 0};
    EXPECT_NE(s.key(params, other, 2, 5), 0x04494df4u);
    params[4].mWord = 0x1234;
    EXPECT_EQ(s.key(params), 0x1fad0c38u);
    params = s.table();
    params[3] = {s->getEntry(2).mpValue, (shaderNamePart(handleOf("FSkin", 3) ^ handleOf("FPixel", 2))) | 2};
    EXPECT_EQ(s.key(params), 0xb96bbb22u);
}

TEST(ShaderSystem, FindShaderWithTheReferenceFallback) {
    System s(smallTable());
    const uint32_t none[4] = {};
    auto params = s.table();
    // Nothing found: the table is restored exactly.
    EXPECT_EQ(s->findShader(handleOf("TBasic", 5), 0, params.data(), none, 0, 0), nullptr);
    EXPECT_EQ(std::memcmp(params.data(), s->getTable(), sizeof(ShaderEntry) * sShader2::kTableSize), 0);
    s.addPackage({0x3f3f70ec});
    const ShaderProgram* p = s->findShader(handleOf("TBasic", 5), 0, params.data(), none, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mHandleCount, 1u);
    // The substituted pair stays.
    EXPECT_EQ(params[3].mpValue, s->getEntry(6).mpValue);
    EXPECT_EQ(params[3].mWord, (shaderNamePart(handleOf("FAlt", 6) ^ handleOf("FSkin", 3))) | 6);
    // Without the fallback nothing is touched.
    s->mUseReferenceShader = false;
    params = s.table();
    EXPECT_EQ(s->findShader(handleOf("TBasic", 5), 0, params.data(), none, 0, 0), nullptr);
    EXPECT_EQ(std::memcmp(params.data(), s->getTable(), sizeof(ShaderEntry) * sShader2::kTableSize), 0);
    // The default key is found directly; bad passes and techniques give null.
    s.addPackage({0x2596db6b});
    EXPECT_NE(s->findShader(handleOf("TBasic", 5), 0, params.data(), none, 0, 0), nullptr);
    EXPECT_EQ(s->findShader(handleOf("TBasic", 5), 1, params.data(), none, 0, 0), nullptr);
    EXPECT_EQ(s->findShader(handleOf("FPixel", 2), 0, params.data(), none, 0, 0), nullptr);
}

TEST(ShaderSystem, LongWordListsFindNothing) {
    // A chain of 300 functions, each the child of the one before.
    std::vector<MfxObject> t(302);
    t[0].present = false;
    for (uint32_t i = 1; i <= 300; ++i) {
        t[i] = mfxObject("F" + std::to_string(i), 2);
        if (i < 300) t[i].children = {uint16_t(i + 1)};
    }
    t[301] = mfxObject("TLong", 7);
    MfxPass pass;
    pass.stage[0] = shaderHandle("F1", 1);
    t[301].passes = {pass};
    System s(t);
    auto params = s.table();
    // Bind each slot to itself with a name part, so every level adds a word.
    for (uint32_t i = 2; i <= 300; ++i) params[i].mWord = shaderNamePart(s->handleOfIndex(i) ^ s->handleOfIndex(1)) | i;
    const uint32_t none[4] = {};
    EXPECT_EQ(s->findShader(shaderHandle("TLong", 301), 0, params.data(), none, 0, 0), nullptr);
    EXPECT_GE(s->getLongKeyCount(), 1u);
}

// A table of function children shared at every level: F0 lists F1 twice,
// F1 lists F2 twice, and so on. The plain walk reaches 2^levels paths; the
// key's walk measures each function once.
std::vector<MfxObject> sharedTable(uint32_t levels) {
    std::vector<MfxObject> t(levels + 3);
    t[0].present = false;
    for (uint32_t i = 0; i <= levels; ++i) {
        t[1 + i] = mfxObject("FShare" + std::to_string(i), 2);
        if (i < levels) t[1 + i].children = {uint16_t(2 + i), uint16_t(2 + i)};
    }
    t[levels + 2] = mfxObject("TShare", 7);
    MfxPass pass;
    pass.stage[0] = shaderHandle("FShare0", 1);
    t[levels + 2].passes = {pass};
    return t;
}

TEST(ShaderKeys, SharedChildrenAreMeasuredOncePerKey) {
    System s(sharedTable(32));
    auto params = s.table();
    ShaderKey k = 0;
    uint32_t visits = 0;
    // 32 levels below the stage function: the depth bound holds exactly.
    ASSERT_TRUE(s->computeShaderKey(&s->getObject(34)->mpPasses[0], params.data(), nullptr, 0, 0, &k, &visits));
    EXPECT_EQ(visits, 33u);
    // Default bindings add no words: the key is that of the two state words
    // and the stage function's name part.
    const uint32_t words[3] = {0, 0, shaderNamePart(shaderHandle("FShare0", 1))};
    EXPECT_EQ(k, sShader2::keyOfWords(words, 3));
    // One level more passes the depth bound.
    System deeper(sharedTable(33));
    auto p2 = deeper.table();
    EXPECT_FALSE(deeper->computeShaderKey(&deeper->getObject(35)->mpPasses[0], p2.data(), nullptr, 0, 0, &k, &visits));
}

// The plain walk of the key's words, from the rule as written: the name
// part of a handle, then for each function child (in child-list order) the
// words of the handle its slot holds, then each non-zero word of the other
// children; at most 256 words, at most 32 levels below a stage function.
struct PlainWalk {
    const std::vector<MfxObject>& objects;
    const std::vector<ShaderEntry>& params;
    std::vector<uint32_t> words;
    std::vector<uint16_t> slots;
    bool visit(uint32_t h, uint32_t depth, uint16_t slot) {
        if (depth > sShader2::kMaxKeyDepth) return false;
        if (shaderNamePart(h)) {
            if (words.size() >= sShader2::kMaxKeyWords) return false;
            words.push_back(shaderNamePart(h));
            slots.push_back(slot);
        }
        const uint32_t f = shaderIndex(h);
        if (f >= objects.size() || !objects[f].present || objects[f].kind != 2) return true;
        for (uint16_t c : objects[f].children)
            if (objects[c].kind == 2 && !visit(params[c].mWord, depth + 1, c)) return false;
        for (uint16_t c : objects[f].children) {
            if (objects[c].kind == 2 || !params[c].mWord) continue;
            if (words.size() >= sShader2::kMaxKeyWords) return false;
            words.push_back(params[c].mWord);
            slots.push_back(c);
        }
        return true;
    }
};

// Random layered tables whose functions share children (a child listed
// twice, or by both functions of a level), with word-carrying bindings and
// buffers, chains that end near the depth bound, and bindings that point
// back up (a cycle): the key, its words and slots, and its failures are the
// plain walk's.
TEST(ShaderKeys, SharedChildrenGiveThePlainWalksWords) {
    std::mt19937 rng(48);
    uint32_t succeeded = 0, failed = 0, cycles = 0;
    for (int round = 0; round < 300; ++round) {
        const uint32_t levels = 24 + rng() % 12;   // 24-35: both sides of the bound
        std::vector<MfxObject> t(1);
        t[0].present = false;
        std::vector<std::vector<uint16_t>> level(levels + 1);
        uint32_t doubling = 0;
        for (uint32_t l = 0; l <= levels; ++l) {
            const uint32_t width = l == 0 ? 1 : 1 + rng() % 2;
            for (uint32_t j = 0; j < width; ++j) {
                level[l].push_back(uint16_t(t.size()));
                t.push_back(mfxObject("F" + std::to_string(l) + "_" + std::to_string(j), 2));
            }
        }
        const uint32_t buffers = uint32_t(t.size());
        for (uint32_t b = 0; b < 6; ++b) t.push_back(mfxObject("CB" + std::to_string(b), 0, 0, 4));
        for (uint32_t l = 0; l < levels; ++l) {
            // At most ten levels fan out, so that the plain walk ends.
            const bool fan = doubling < 10 && rng() % 3 == 0;
            doubling += fan;
            for (uint16_t f : level[l]) {
                const std::vector<uint16_t>& next = level[l + 1];
                t[f].children.push_back(next[rng() % next.size()]);
                if (fan) t[f].children.push_back(next[rng() % next.size()]);
                if (rng() % 4 == 0) t[f].children.push_back(uint16_t(buffers + rng() % 6));
            }
        }
        const uint16_t tech = uint16_t(t.size());
        t.push_back(mfxObject("TRandom", 7));
        MfxPass pass;
        pass.stage[0] = shaderHandle(t[level[0][0]].name.c_str(), level[0][0]);
        t[tech].passes = {pass};
        System s(t);
        auto params = s.table();
        for (uint32_t b = 0; b < 6; ++b) params[buffers + b].mWord = rng() % 2 ? 0x100u * (b + 1) + 3 : 0;
        // Bindings: a slot takes another function with a name part, near the
        // top (its words repeat on every path) or anywhere; now and then one
        // above it, which closes a cycle.
        bool cycle = false;
        const uint32_t bindings = rng() % 4;
        for (uint32_t b = 0; b < bindings; ++b) {
            const uint32_t l = 1 + rng() % (rng() % 2 ? 4 : levels);
            const uint16_t slot = level[l][rng() % level[l].size()];
            const bool up = rng() % 5 == 0;
            const uint32_t tl = up ? rng() % l : std::min(levels, l + uint32_t(rng() % 3));
            const uint16_t g = level[tl][rng() % level[tl].size()];
            params[slot].mWord = shaderNamePart(s->handleOfIndex(slot) ^ s->handleOfIndex(g)) | g;
            cycle |= up;
        }
        PlainWalk plain{t, params, {}, {}};
        const bool plainOk = plain.visit(pass.stage[0], 0, 0);
        ShaderKey k = 0;
        uint32_t visits = 0;
        const bool ok = s->computeShaderKey(&s->getObject(tech)->mpPasses[0], params.data(), nullptr, 0, 0, &k, &visits);
        ASSERT_EQ(ok, plainOk) << "round " << round;
        EXPECT_LE(visits, uint32_t(buffers - 1));   // each function at most once
        if (!ok) {
            ++failed;
            cycles += cycle;
            continue;
        }
        ++succeeded;
        std::vector<uint32_t> words = {0, 0};
        words.insert(words.end(), plain.words.begin(), plain.words.end());
        EXPECT_EQ(k, sShader2::keyOfWords(words.data(), uint32_t(words.size()))) << "round " << round;
        // The recorded miss keeps the same words and their slots.
        uint32_t keys[1] = {};
        std::vector<sShader2::MissRequest> requests(1);
        s->recordMisses(keys, 1);
        s->recordMissRequests(requests.data());
        s->mUseReferenceShader = false;
        const uint32_t none[4] = {};
        EXPECT_EQ(s->findShader(shaderHandle("TRandom", tech), 0, params.data(), none, 0, 0), nullptr);
        s->recordMissRequests(nullptr);
        s->recordMisses(nullptr, 0);
        ASSERT_EQ(requests[0].mWordCount, words.size());
        for (size_t i = 2; i < words.size(); ++i) {
            EXPECT_EQ(requests[0].mWords[i], words[i]) << "round " << round << " word " << i;
            EXPECT_EQ(requests[0].mSlots[i], plain.slots[i - 2]) << "round " << round << " word " << i;
        }
    }
    // Both sides were reached, cycles among the failures.
    EXPECT_GT(succeeded, 60u);
    EXPECT_GT(failed, 60u);
    EXPECT_GT(cycles, 3u);
}

TEST(ShaderSystem, PackagesCheckTheirBuckets) {
    System s(smallTable());
    SpkgProgram p;
    p.key = 0x12345000;   // bucket 0
    p.vsCode = shaderCode(0xFFFE0300);
    SpkgProgram q;
    q.key = 0x00000ABC;
    std::vector<uint8_t> file = writeSpkg(kRenderer, {p, q});
    rShaderPackage pkg;
    ASSERT_TRUE(pkg.loadImage(file.data(), uint32_t(file.size())));
    EXPECT_NE(pkg.findProgram(0x12345000), nullptr);
    EXPECT_NE(pkg.findProgram(0x00000ABC), nullptr);
    EXPECT_EQ(pkg.findProgram(0x00001ABC), nullptr);
    EXPECT_EQ(pkg.findProgram(0x00000777), nullptr);   // empty bucket
    EXPECT_EQ(pkg.findProgram(0x99999000), nullptr);   // bucket 0, not there
    rShaderPackage other;
    std::vector<uint8_t> foreign = writeSpkg(kRenderer + 1, {p});
    EXPECT_FALSE(other.loadImage(foreign.data(), uint32_t(foreign.size())));
    // A binding word naming a parameter beyond the handle list is refused.
    SpkgProgram bad;
    bad.key = 5;
    bad.vsSummary = 1 | 1u << 12;
    bad.params = {3u << 1};
    bad.handles = {4};
    std::vector<uint8_t> b = writeSpkg(kRenderer, {bad});
    rShaderPackage refused;
    EXPECT_FALSE(refused.loadImage(b.data(), uint32_t(b.size())));
}

TEST(ShaderSystem, NameClashesEndTheProgram) {
    // "FVertex" renamed until its 20 bits meet another name's is slow; two
    // equal names clash just the same.
    auto t = smallTable();
    t[2].name = "FSkin";
    EXPECT_DEATH({ System s(t); }, "Shader object id conflict\\. FSkin : FSkin");
}

TEST(ShaderSystem, OneObjectTableLoads) {
    std::vector<MfxObject> t(1);
    t[0].present = false;
    std::vector<uint8_t> f = writeMfx(1, t);
    auto* img = new uint8_t[f.size()];
    std::memcpy(img, f.data(), f.size());
    rShader2 table;
    EXPECT_TRUE(table.loadImage(img, uint32_t(f.size())));
    EXPECT_EQ(table.getObjectCount(), 1u);
}

template <class Load>
void mutate(const std::vector<uint8_t>& file, uint32_t rounds, uint32_t seed, Load load) {
    std::mt19937 rng(seed);
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        std::vector<uint8_t> m = file;
        const uint32_t edits = 1 + rng() % 4;
        for (uint32_t e = 0; e < edits; ++e) {
            const uint32_t at = rng() % m.size();
            switch (rng() % 4) {
            case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: m[at] = uint8_t(rng()); break;
            case 2: m[at] = 0xFF; break;
            default: if (at + 4 <= m.size()) std::memset(&m[at], 0, 4); break;
            }
        }
        if (rng() % 16 == 0) m.resize(rng() % m.size());
        loaded += load(m) ? 1 : 0;
    }
    EXPECT_GT(loaded, 0u);   // some mutations leave a usable file
}

TEST(ShaderSystem, MutatedFilesLoadOrFailCleanly) {
    const std::vector<uint8_t> mfx = writeMfx(kRenderer, smallTable());
    mutate(mfx, 3000, 1, [](const std::vector<uint8_t>& m) {
        auto* img = new uint8_t[m.size() + 1];
        std::memcpy(img, m.data(), m.size());
        rShader2 t;
        const bool ok = t.loadImage(img, uint32_t(m.size()));
        if (!ok) delete[] img;
        return ok;
    });
    System s(smallTable());
    SpkgProgram p;
    p.key = 0x77;
    p.vsCode = shaderCode(0xFFFE0300, {{"CBWorld", 2, 0, 4}});
    p.psCode = shaderCode(0xFFFF0300);
    p.vsSummary = 1 | 1u << 12;
    p.params = {1u << 24};
    p.handles = {4};
    p.layouts[0] = shaderHandle("ILPos", 8);
    const std::vector<uint8_t> spkg = writeSpkg(kRenderer, {p, p});
    mutate(spkg, 3000, 2, [](const std::vector<uint8_t>& m) {
        rShaderPackage pkg;
        const bool ok = pkg.loadImage(m.data(), uint32_t(m.size()));
        if (ok) pkg.findProgram(0x77);
        return ok;
    });
}

} // namespace

namespace {

struct Cache {
    ShaderRequestDesc desc;
    uint8_t digest[20] = {};
    std::vector<uint8_t> file(sShader2* s) {
        // Key and digest are those of the request as the running table resolves it.
        ShaderRequestDesc resolved = desc;
        resolved.technique = s->resolveHandle(desc.technique);
        std::vector<uint8_t> req = writeRequest(resolved);
        ShaderRequestView v;
        EXPECT_TRUE(v.parse(req.data(), uint32_t(req.size())));
        ShaderKey k = 0;
        EXPECT_TRUE(s->computeRequestKey(v, &k));
        desc.key = resolved.key = k;
        req = writeRequest(resolved);
        v.parse(req.data(), uint32_t(req.size()));
        EXPECT_TRUE(s->computeRequestDigest(v, digest, s->getDeviceClass()));
        const uint32_t layouts[4] = {shaderHandle("ILPos", 8), 0, 0, 0};
        return writeSch(desc, digest, layouts, shaderCode(0xFFFE0300), shaderCode(0xFFFF0300));
    }
};

bool loadCache(const std::vector<uint8_t>& f) {
    auto* img = new uint8_t[f.size() + 1];
    std::memcpy(img, f.data(), f.size());
    rShaderCache c;
    const bool ok = c.loadImage(img, uint32_t(f.size()));
    if (!ok) delete[] img;
    return ok;
}

TEST(ShaderCache, RequestsAreCheckedByKeyAndDigest) {
    System s(smallTable());
    Cache c;
    c.desc.technique = shaderHandle("TBasic", 0x999);   // a stale index resolves by name
    c.desc.params = {RequestParam{shaderHandle("CBWorld", 4), 0, {9, 8, 7, 6}},
                     RequestParam{shaderHandle("FSkin", 3), shaderHandle("FAlt", 6), {}}};
    const std::vector<uint8_t> good = c.file(s.shaders.get());
    EXPECT_TRUE(loadCache(good));
    // One digest byte off, a key off by one, a buffer no table object has.
    std::vector<uint8_t> bad = good;
    bad[112 + 7] ^= 1;
    EXPECT_FALSE(loadCache(bad));
    bad = good;
    bad[8] ^= 1;
    bad[rShaderCache::kRequestOffset] ^= 1;
    EXPECT_FALSE(loadCache(bad));
    Cache gone = c;
    gone.desc.params[0].handle = shaderHandle("CBNotThere", 4);
    std::vector<uint8_t> g = writeSch(gone.desc, c.digest, nullptr, shaderCode(0xFFFE0300), {});
    EXPECT_FALSE(loadCache(g));
    // The first number must be 7.
    Cache other = c;
    other.desc.number[0] = 6;
    EXPECT_FALSE(loadCache(other.file(s.shaders.get())));
    // Texts of the key name the request.
    ShaderRequestDesc named = c.desc;
    named.technique = shaderHandle("TBasic", 5);
    const std::vector<uint8_t> request = writeRequest(named);
    ShaderRequestView v;
    ASSERT_TRUE(v.parse(request.data(), uint32_t(request.size())));
    KxString text;
    s->makeShaderKeyText(&text, "pre", v);
    EXPECT_EQ(std::string(text.c_str()).rfind("[SHADERKEY]:pre:", 0), 0u) << text.c_str();
    EXPECT_NE(std::string(text.c_str()).find(":TBasic-0:"), std::string::npos) << text.c_str();
    EXPECT_NE(std::string(text.c_str()).find("-00000009-00000008-00000007-00000006"), std::string::npos);
}

TEST(ShaderCache, MutatedCachesLoadOrFailCleanly) {
    System s(smallTable());
    Cache c;
    c.desc.technique = shaderHandle("TBasic", 5);
    c.desc.params = {RequestParam{shaderHandle("CBWorld", 4), 0, {1, 2, 3, 4}}};
    const std::vector<uint8_t> good = c.file(s.shaders.get());
    ASSERT_TRUE(loadCache(good));
    mutate(good, 2000, 3, [](const std::vector<uint8_t>& m) { return loadCache(m); });
}

} // namespace

namespace {

// The compile queue: a loaded cache becomes a run-time program with its
// parameters reflected from the byte code; a failed one a flagged entry.
TEST(ShaderCache, TheQueueTurnsCachesIntoRuntimePrograms) {
    System s(smallTable());
    Cache c;
    c.desc.technique = shaderHandle("TBasic", 5);
    c.desc.params = {RequestParam{shaderHandle("CBWorld", 4), 0, {1, 2, 3, 4}}};
    c.file(s.shaders.get());   // key and digest
    const std::vector<uint32_t> vs =
        shaderCode(0xFFFE0300, {{"world", 2, 4, 4, 3}, {"TXA__SSLinear+1", 3, 2, 1, 12}, {"__TXA__invsize", 2, 9, 1, 3}});
    // mov oC0, c0; mov oDepth, c0
    const std::vector<uint32_t> ps =
        shaderCode(0xFFFF0300, {}, {0x02000001, 0x800F0800, 0xA0E40000, 0x02000001, 0x90010800, 0xA0E40000});
    const uint32_t layouts[4] = {shaderHandle("ILPos", 8), 0, 0, 0};
    const std::vector<uint8_t> f = writeSch(c.desc, c.digest, layouts, vs, ps);
    auto* image = new uint8_t[f.size()];
    std::memcpy(image, f.data(), f.size());
    auto* cache = new rShaderCache();
    ASSERT_TRUE(cache->loadImage(image, uint32_t(f.size())));
    cache->setState(cResource::STATE_LOADED);
    const std::vector<uint8_t> request = writeRequest(c.desc);
    ASSERT_TRUE(s->queueRequest(cache, request.data(), uint32_t(request.size())));
    // A failed cache: its key is recorded as failed and never asked again.
    auto* failed = new rShaderCache();
    failed->setState(cResource::STATE_FAILED);
    ShaderRequestDesc other = c.desc;
    other.key = 0xFEEDu;
    const std::vector<uint8_t> otherRequest = writeRequest(other);
    ASSERT_TRUE(s->queueRequest(failed, otherRequest.data(), uint32_t(otherRequest.size())));
    EXPECT_EQ(s->findShaderByKey(c.desc.key), nullptr);
    s->update();
    const ShaderProgram* p = s->findShaderByKey(c.desc.key);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mOutputMask, 0x101u);   // colour 0 and depth
    EXPECT_EQ((p->mVSSummary >> 8) & 0xF, 1u);
    EXPECT_EQ((p->mVSSummary >> 12) & 0x7F, 1u);
    EXPECT_EQ(p->mVSSummary >> 28, 1u);
    EXPECT_EQ(p->mVSSummary & 0xFF, 3u);
    ASSERT_EQ(p->mHandleCount, 3u);
    // Sampler: register 2, sampler state and texture by list position.
    const uint32_t sampler = p->mpParams[0];
    EXPECT_EQ(sampler & 0xFFF, 2u);
    EXPECT_EQ(p->mpHandles[(sampler >> 22) & 0x3FF] & 0xFFF, 11u);
    EXPECT_EQ(p->mpHandles[(sampler >> 12) & 0x3FF] & 0xFFF, 10u);
    const uint32_t world = p->mpParams[1];
    EXPECT_EQ(p->mpHandles[(world >> 1) & 0x1F] & 0xFFF, 4u);
    EXPECT_EQ((world >> 16) & 0xFF, 4u);
    EXPECT_EQ(world >> 24, 4u);
    EXPECT_EQ((p->mpParams[2] >> 8) & 0xFF, 3u);   // invsize
    const ShaderProgram* f2 = s->findShaderByKey(0xFEEDu);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2->mHandleCount, 0u);
    EXPECT_EQ(s->mShaderNum, 2u);
}

} // namespace

namespace {

TEST(ShaderPackages, PoppingALevelDropsWhatCameAfterIt) {
    System s(smallTable());
    ShaderRequestDesc d;
    auto failedKey = [&](uint32_t key) {
        d.key = key;
        const std::vector<uint8_t> r = writeRequest(d);
        ShaderRequestView v;
        ASSERT_TRUE(v.parse(r.data(), uint32_t(r.size())));
        s->addFailedProgram("t", v);
    };
    s->pushPackage("DX9");
    s->pushPackage("Main");
    failedKey(1);
    s->pushPackage("Reel");
    failedKey(2);
    EXPECT_EQ(s->getPackageDepth(), 3u);
    EXPECT_STREQ(s->getPackage(2).mName, "Reel");
    EXPECT_NE(s->findShaderByKey(2), nullptr);
    s->popPackage();
    EXPECT_EQ(s->findShaderByKey(2), nullptr);
    EXPECT_NE(s->findShaderByKey(1), nullptr);
    s->popPackage();
    EXPECT_EQ(s->findShaderByKey(1), nullptr);
    EXPECT_EQ(s->getPackageDepth(), 1u);
    EXPECT_EQ(s->mShaderNum, 0u);
}

} // namespace
