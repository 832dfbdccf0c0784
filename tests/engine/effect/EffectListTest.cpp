// Effect lists: the writer's bytes against the layout of
// effect_formats_golden.py, the load and save, the refusal of files whose
// tables, blocks, fields or paths leave the data, and the resolution of
// what each entry names through the resource manager, also nested and on
// the loader thread.
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "content/ModWriter.h"
#include "content/TexWriter.h"
#include "engine/app/sResource.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/rModel.h"
#include "engine/render/rTexture.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

#include "effect_formats_golden.inc"

using Set = rEffectList::cResourceSet;
using content::EflWriter;

// The vector is taken by value because the stream needs a writable pointer even for reading. That
// buffer is gone on return, so whatever a test later reads through getData() must be the list's
// own memory.
bool loadListBytes(rEffectList& l, std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return l.load(&s);
}

// A failed save gives an empty vector, which the unload test relies on. The length comes from the
// write position, so unused space in the stream's buffer is not compared.
std::vector<uint8_t> saveListBytes(rEffectList& l) {
    KxMemoryStream s;
    if (!l.save(&s)) return {};
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(p, p + s.tell());
}

// Builds the sample that must match kGoldenEfl byte for byte. Blocks are placed in the order they
// are added, which gives the offsets the load test expects: joint at 32, common at 96, particle at
// 352, culling at 736. Adding or reordering a block moves everything after it.
EflWriter goldenWriter() {
    EflWriter w(1, 1, 30.0f);
    // Reads back as unit generator type 2, unit move type 1 and shared joints.
    w.setListFlags(0x112);
    const uint32_t joint = w.addJointBlock();
    const uint32_t common = w.addCommonBlock(1, 2);
    const uint32_t particle = w.addParticleBlock();
    const uint32_t culling = w.addBlock(EflWriter::kCullingSize);
    w.setJointOffset(0, joint);
    w.setCommonPath(common, EflWriter::COMMON_STRIP, 160, "fx/efs/ribbon");
    w.setParticleFlags(particle, 0x400);
    // The first two values are stored as thousandths, so 1500 and 250 load as 1.5 and 0.25. The
    // third is a plain float.
    w.setDrawParams(particle, 1500, 250, 2.5f);
    w.setPath(particle + 112, "fx/tex/spark");
    w.setEntry(0, common, 0, particle, 1, 0, 1);
    w.setCulling(culling, 0x08000001, 0x3, {-1, -2, -3}, {1, 2, 3}, 10.0f, 2500.0f);
    // The unit generator reuses the entry's common block, so its resource set names the same strip
    // as entry 0.
    w.setUnitBlocks(common, 0, 0);
    w.setCullingBlock(culling);
    return w;
}

// ---- without a resource manager ----

TEST(EffectList, WriterBytesLoadAndSaveBack) {
    // Ties the writer to the golden bytes first. The other tests build their files with it, so
    // they depend on this layout being right.
    ASSERT_EQ(goldenWriter().build(), kGoldenEfl);
    rEffectList l;
    ASSERT_TRUE(loadListBytes(l, kGoldenEfl));
    EXPECT_EQ(l.getExtension(), std::string("efl"));
    EXPECT_EQ(l.mBaseFps, 30.0f);
    EXPECT_EQ(l.mListNum, 1u);
    EXPECT_EQ(l.mJointNum, 1u);
    EXPECT_EQ(l.getUnitGeneratorType(), 2u);
    EXPECT_EQ(l.getUnitMoveType(), 1u);
    EXPECT_TRUE(l.isJointShare());
    EXPECT_EQ(l.getJointTableOffset(), 16u);
    // Block getters return pointers into the loaded data, so each expected value is the data start
    // plus the block's offset. An index equal to the count gives null.
    EXPECT_EQ(l.getJointBlock(0), l.getData() + 32);
    EXPECT_EQ(l.getJointBlock(1), nullptr);
    EXPECT_EQ(l.getCommonBlock(0), l.getData() + 96);
    EXPECT_EQ(l.getParticleBlock(0), l.getData() + 352);
    EXPECT_EQ(l.getEmissionBlock(0), nullptr);   // word 2 is the code 1 alone
    EXPECT_EQ(l.getGeneratorKind(0), 1u);
    EXPECT_EQ(l.getCullingBlock(), l.getData() + 736);
    EXPECT_EQ(l.getUnitCommonBlock(), l.getCommonBlock(0));
    EXPECT_EQ(l.getUnitChildBlock(), nullptr);
    // One set per entry plus the unit generator's.
    ASSERT_EQ(l.getResourceSetCount(), 2u);
    const Set* s = l.getResourceSet(0);
    EXPECT_FLOAT_EQ(s->mDrawParam[0], 1.5f);
    EXPECT_FLOAT_EQ(s->mDrawParam[1], 0.25f);
    EXPECT_FLOAT_EQ(s->mDrawParam[2], 2.5f);
    EXPECT_EQ(s->mKind, uint32_t(Set::KIND_FLAG400));
    // Nothing can be found without a resource manager.
    EXPECT_EQ(s->mMissing, Set::MISSING_STRIP | Set::MISSING_TEXTURE0 | Set::NO_TEXTURE0);
    // Missing resources don't fail the load; they only leave the set incomplete.
    EXPECT_FALSE(s->isComplete());
    const Set* unit = l.getUnitResourceSet();
    ASSERT_NE(unit, nullptr);
    // This set draws on the common block alone: the strip is missing, but no texture bit is set,
    // and the third draw parameter is 5 rather than the 2.5 of entry 0's particle block.
    EXPECT_EQ(unit->mMissing, uint32_t(Set::MISSING_STRIP));
    EXPECT_FLOAT_EQ(unit->mDrawParam[2], 5.0f);
    EXPECT_EQ(l.getResourceSet(2), nullptr);
    EXPECT_TRUE(l.isEntryEnabled(0, 1, 2));
    EXPECT_FALSE(l.isEntryEnabled(0, 2, 2));
    EXPECT_FALSE(l.isEntryEnabled(0, 1, 1));
    EXPECT_EQ(saveListBytes(l), kGoldenEfl);
    // The property page reads the same values.
    KxPropertyList props;
    l.createPropertyList(&props);
    ASSERT_NE(props.findByName("mResourceSize"), nullptr);
    EXPECT_EQ(props.findByName("mResourceSize")->getU32(), l.getResourceSize());
    EXPECT_EQ(props.findByName("mUnitGeneratorType")->getU32(), 2u);
    EXPECT_NE(props.findByName("mJointShare")->getU8(), 0u);
}

// The reserved header words and list flag bits 12-31 are not kept; an
// unload clears everything back to the constructor's state.
TEST(EffectList, SaveWritesZeroForWhatIsNotReadAndUnloadClears) {
    EflWriter w = goldenWriter();
    w.setReserved(0xDEADBEEF, 7);
    // Only the low 12 bits survive, so 0xABCDE112 loads as 0x112. With the reserved words dropped
    // as well, saving this different file gives the golden bytes again.
    w.setListFlags(0xABCDE112);
    rEffectList l;
    ASSERT_TRUE(loadListBytes(l, w.build()));
    EXPECT_EQ(l.getListFlags(), 0x112u);
    EXPECT_EQ(saveListBytes(l), kGoldenEfl);
    l.unload();
    EXPECT_EQ(l.getData(), nullptr);
    EXPECT_EQ(l.getResourceSetCount(), 0u);
    EXPECT_EQ(l.getListFlags(), 0x100u);
    EXPECT_EQ(l.mAttr, 22u);
    // Saving fails on an unloaded list, which the helper turns into an empty vector.
    EXPECT_TRUE(saveListBytes(l).empty());
    // Unit generator type 0: exactly one set per entry.
    w.setListFlags(0x100);
    // Loading into the same object again also shows that an unloaded list can be reused.
    ASSERT_TRUE(loadListBytes(l, w.build()));
    EXPECT_EQ(l.getResourceSetCount(), 1u);
    EXPECT_EQ(l.getUnitResourceSet(), nullptr);
}

// A file is refused unless every table, every block with the fields its
// move type or kind reads, every path and every joint number lies in it.
TEST(EffectList, RefusesFilesWhoseTablesBlocksOrPathsLeaveTheData) {
    // One change to a valid file. The edit is a plain function pointer, so the lambdas can't
    // capture; they get the writer and the two block offsets as arguments instead.
    struct Case {
        const char* what;
        void (*edit)(EflWriter&, uint32_t common, uint32_t particle);
        bool loads;
    };
    // Several refused files have a twin that loads. The twin holds the same bad bytes under a move
    // type or child kind that doesn't read them, which shows that the check follows what is used
    // and not the whole block.
    const Case cases[] = {
        {"the sample as written", [](EflWriter&, uint32_t, uint32_t) {}, true},
        {"joint number at the joint count",
         [](EflWriter& w, uint32_t c, uint32_t p) { w.setEntry(0, c, 1, p, 1); }, false},
        {"common block reaching past the data",
         [](EflWriter& w, uint32_t, uint32_t p) { w.setEntry(0, w.dataSize() - 200, 0, p, 1); }, false},
        {"particle block of move type 0 reaching past the data",
         [](EflWriter& w, uint32_t c, uint32_t) { w.setEntry(0, c, 0, w.dataSize() - 300, 0); }, false},
        {"the same block for move type 4, which reads nothing",
         [](EflWriter& w, uint32_t c, uint32_t) { w.setEntry(0, c, 0, w.dataSize() - 300, 4); }, true},
        {"move type 6 without room for its shape word",
         [](EflWriter& w, uint32_t c, uint32_t) { w.setEntry(0, c, 0, w.dataSize() - 360, 6); }, false},
        {"a path without its terminator",
         [](EflWriter& w, uint32_t, uint32_t p) { w.setBytes(p + 112, std::vector<uint8_t>(64, 'x')); }, false},
        {"an unterminated path no move type reads",
         [](EflWriter& w, uint32_t, uint32_t p) { w.setBytes(p + 0, std::vector<uint8_t>(4, 'x')), w.setBytes(p + 40, std::vector<uint8_t>(64, 'x')); }, true},
        {"a strip path offset leaving the data",
         [](EflWriter& w, uint32_t c, uint32_t) { w.setU16(c + 228, 0xFFF0); }, false},
        {"an emission block past the data",
         [](EflWriter& w, uint32_t c, uint32_t p) { w.setEntry(0, c, 0, p, 1, 0xFFFFF, 1); }, false},
        {"a child sub-block leaving the data",
         [](EflWriter& w, uint32_t c, uint32_t p) {
             const uint32_t child = w.addChildBlock();
             // Bytes 6 and 7 of a child block hold the offset of its sub-block. 0x7000 points far
             // past this small file.
             w.setU16(child + 6, 0x7000);
             w.setEntry(0, c, 0, p, 1, 0, 0, child, 0);
         },
         false},
        {"child kind 9 reads nothing of its block",
         [](EflWriter& w, uint32_t c, uint32_t p) {
             // The same broken offset as in the case before, now under kind 9.
             const uint32_t child = w.addChildBlock();
             w.setU16(child + 6, 0x7000);
             w.setEntry(0, c, 0, p, 1, 0, 0, child, 9);
         },
         true},
        {"a culling block leaving the data", [](EflWriter& w, uint32_t, uint32_t) { w.setCullingBlock(w.dataSize() - 8); }, false},
        {"a unit common block leaving the data",
         [](EflWriter& w, uint32_t, uint32_t) { w.setUnitBlocks(w.dataSize() - 16, 0, 0); }, false},
        {"a joint block offset past the data", [](EflWriter& w, uint32_t, uint32_t) { w.setJointOffset(0, 1 << 20); }, false},
    };
    // Each case starts from a fresh valid file with one joint, one common and one particle block,
    // so a refusal can only come from the edit.
    for (const Case& c : cases) {
        EflWriter w(1, 1);
        w.setJointOffset(0, w.addJointBlock());
        const uint32_t common = w.addCommonBlock();
        const uint32_t particle = w.addParticleBlock();
        w.setEntry(0, common, 0, particle, 1);
        c.edit(w, common, particle);
        rEffectList l;
        // Refusal is all or nothing: a list that fails to load keeps neither data nor resource
        // sets, so callers never see a half-read file.
        EXPECT_EQ(loadListBytes(l, w.build()), c.loads) << c.what;
        EXPECT_EQ(l.getData() != nullptr, c.loads) << c.what;
        EXPECT_EQ(l.getResourceSetCount() != 0, c.loads) << c.what;
    }
    // Header level: size past the file, wrong magic or version, no joints
    // for an entry, tables past the data, an empty file.
    std::vector<uint8_t> g = kGoldenEfl;
    // Returns a copy of the golden file with four bytes at the given position replaced, leaving
    // the original intact for the next case.
    const auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = g;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // The word at byte 16 packs two counts, entries in the low half and joints in the high half.
    // 0x00010040 is therefore 64 entries and 1 joint, and 0x00000001 is 1 entry with no joint for
    // it to use.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(g.begin(), g.begin() + 47),
        with(8, 801),
        with(0, 0x004C4646),
        with(4, 0x20100826),
        with(16, 0x00000001),   // 1 entry, 0 joints
        with(16, 0x00010040),   // 64 entries: the table leaves the data
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        rEffectList l;
        EXPECT_FALSE(loadListBytes(l, bad[i])) << i;
    }
}

// ---- through the resource manager ----

std::vector<uint8_t> texture(uint32_t size) {
    // Only the size differs between the textures the tests write, so a reciprocal of 1/64 or 1/32
    // tells which one a set picked.
    content::TexWriter w(2, 39, size, size);
    w.setStoredLevels(1);
    return w.build();
}

// The smallest vibration file the tests need: three header words in bytes 0 to 11, the rate and
// entry count after them, and zeros for the rest.
std::vector<uint8_t> vibration() {
    std::vector<uint8_t> b(32, 0);
    const uint32_t h[3] = {rVibration::kMagic, rVibration::kVersion, 16};
    std::memcpy(b.data(), h, 12);
    b[12] = 60;   // base rate
    b[14] = 1;    // one entry, no records
    return b;
}

// Gives each test a resource manager over a temporary directory already holding one or two small
// files of every kind an effect list names. A test writes its own lists there with put(), loads
// them with load() and compares the resource sets. Names ending in "none" are never written, so
// they stand for paths that can't be found.
struct EffectLists : RenderFixture {
    std::unique_ptr<sResource> res;
    std::string savedBase;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        std::filesystem::create_directories(std::string(dir) + "/resource");
        std::filesystem::create_directories(std::string(dir) + "/nativePC");
        // Read before the resource manager is built, so TearDown can put back the directory that
        // was set before the test.
        savedBase = getBaseDirectoryText();
        res.reset(new sResource(0x100000));
        put("fx/tex/a", "tex", texture(64));
        put("fx/tex/b", "tex", texture(32));
        put("fx/ean/a", "ean", animation());
        put("fx/efs/a", "efs", strip());
        put("fx/vib/a", "vib", vibration());
        // A single box with one material is enough, since the tests only ask whether the model was
        // found.
        content::ModModel m;
        m.materials = {"mat0"};
        const float c[3] = {0, 0, 0}, h[3] = {1, 1, 1};
        content::appendBox(m, c, h, 0xFFFFFFFFu);
        m.sphere[3] = 1.0f;
        put("fx/mod/a", "mod", content::writeMod(m));
    }
    void TearDown() override {
        // The loader thread has to stop before the manager it works for is destroyed. The base
        // directory is restored after that, when nothing loads files any more.
        if (res) res->stopThreads();
        res.reset();
        if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
        else setBaseDirectoryText("");
        RenderFixture::TearDown();
    }
    static std::vector<uint8_t> animation() {
        content::EanWriter w;
        w.addPattern({{0, 0, 8, 8}});
        return w.build();
    }
    static std::vector<uint8_t> strip() {
        content::EfsWriter w;
        w.addPart({{{0, 0, 0}, {}, {0, 0, 1}, {}}});
        return w.build();
    }
    // Takes the path as an effect list names it, with forward slashes and no extension. Missing
    // directories are created.
    void put(const std::string& path, const char* ext, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path f = std::filesystem::path(dir) / "nativePC" / (path + "." + ext);
        std::filesystem::create_directories(f.parent_path());
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete before any load opens it.
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Loads at once unless told otherwise. The result is null when the resource isn't found or
    // isn't an effect list, and the caller has to release it.
    rEffectList* load(const char* path, uint32_t flags = sResource::FLAG_NOW) {
        return kxCast<rEffectList>(res->getResource(&rEffectList::DTI, path, flags));
    }
};

// One entry per row: the move type, the paths its block names, and what
// its resource set then holds and misses.
struct Row {
    const char* what;
    uint32_t moveType;
    // The same kind of path sits at a different offset in each move type's block: an animation is
    // at 304 for type 0, at 160 for type 7 and at 96 for type 8.
    std::vector<std::pair<uint32_t, const char*>> paths;   // particle block offset, path
    // Compared for equality, so an extra bit fails a row just as a lacking one does.
    uint32_t missing, kind;
    uint32_t filled;   // bits 0-2 texture slots, 3 animation slot, 4 grass wind
    std::vector<std::pair<uint32_t, uint32_t>> words = {};   // further u32 fields of the block
};

TEST_F(EffectLists, EachMoveTypeResolvesItsOwnResources) {
    // The checks after the loop pick rows by index (0, 4, 9, 10 and 21), so a new row belongs at
    // the end. A path left empty and a path that finds nothing set different bits, which is why
    // many types have a row for each.
    const Row rows[] = {
        {"type 0, animation and texture", 0, {{304, "fx/ean/a"}, {112, "fx/tex/a"}}, 0, 0, 0x9},
        {"type 0, no animation path", 0, {{112, "fx/tex/a"}}, Set::EMPTY_ANIM, 0, 0x1},
        {"type 0, animation not found", 0, {{304, "fx/ean/none"}, {112, "fx/tex/a"}}, Set::MISSING_ANIM, 0, 0x1},
        {"type 13, slots 1 and 2 empty", 13, {{304, "fx/ean/a"}, {112, "fx/tex/a"}}, 0, 0, 0x9},
        {"type 1, no animation path", 1, {{112, "fx/tex/a"}, {240, "fx/tex/b"}}, 0, 0, 0x5},
        {"type 1, slot 0 empty", 1, {{176, "fx/tex/a"}}, Set::NO_TEXTURE0, 0, 0x2},
        {"type 1, slot 1 not found", 1, {{112, "fx/tex/a"}, {176, "fx/tex/none"}}, 0x2, 0, 0x1},
        {"type 1, slot 0 not found", 1, {{112, "fx/tex/none"}}, 0x1 | Set::NO_TEXTURE0, 0, 0},
        {"type 18", 18, {{112, "fx/tex/a"}}, 0, Set::KIND_MOVE18, 0x1},
        {"type 16, slot 0 empty", 16, {{176, "fx/tex/a"}}, 0, 0, 0x2},
        {"type 5, model", 5, {{80, "fx/mod/a"}}, 0, 0, 0x8},
        {"type 5, no model path", 5, {}, Set::EMPTY_MODEL, 0, 0},
        {"type 5, model not found", 5, {{80, "fx/mod/none"}}, Set::MISSING_MODEL, 0, 0},
        {"type 6, shape 3 resolves as type 1", 6, {{112, "fx/tex/a"}}, 0, 0, 0x1, {{368, 0x13}}},
        {"type 6, shape 2 names nothing", 6, {{112, "fx/tex/a"}}, 0, 0, 0, {{368, 2}}},
        {"type 7", 7, {{160, "fx/ean/a"}, {224, "fx/tex/a"}}, 0, 0, 0x9},
        {"type 7, nothing named", 7, {}, Set::EMPTY_ANIM | Set::NO_TEXTURE0, 0, 0},
        {"type 8", 8, {{96, "fx/ean/a"}, {160, "fx/tex/a"}}, 0, 0, 0x9},
        {"type 9, byte 64 zero", 9, {{160, "fx/tex/a"}}, 0, 0, 0x1},
        {"type 9, byte 64 set", 9, {{160, "fx/tex/a"}}, 0, 0, 0, {{64, 1}}},
        {"type 9, no path", 9, {}, 0, 0, 0},
        {"type 10", 10, {{112, "fx/tex/a"}}, 0, Set::KIND_MOVE10, 0},
        {"type 24, grass wind named", 24, {{64, "fx/grass/a"}}, Set::MISSING_GRASS_WIND, Set::KIND_CHILDREN, 0},
        {"type 24, no grass wind path", 24, {}, Set::EMPTY_GRASS_WIND, Set::KIND_CHILDREN, 0},
        {"type 25, no texture", 25, {{96, "fx/ean/a"}}, Set::NO_TEXTURE0, 0, 0x8},
        {"type 4 names nothing", 4, {{112, "fx/tex/a"}, {304, "fx/ean/a"}}, 0, 0, 0},
        {"type 1, particle flag 0x400", 1, {{112, "fx/tex/a"}}, 0, Set::KIND_FLAG400, 0x1, {{4, 0x400}}},
    };
    const uint32_t n = uint32_t(std::size(rows));
    // One entry per row plus a last one without a particle block. All of them share one joint
    // block and one common block, and the common block names nothing, so every bit that shows up
    // comes from the particle block.
    EflWriter w(uint16_t(n + 1), 1);
    w.setJointOffset(0, w.addJointBlock());
    const uint32_t common = w.addCommonBlock();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t p = w.addParticleBlock();
        // Paths go in first and the extra words after them, at offsets counted from the start of
        // this row's own block.
        for (const auto& [at, path] : rows[i].paths) w.setPath(p + at, path);
        for (const auto& [at, v] : rows[i].words) w.setU32(p + at, v);
        w.setEntry(i, common, 0, p, rows[i].moveType);
    }
    // An entry whose word 1 carries no block gets no particle resources.
    w.setEntry(n, common, 0, 0, 0);
    put("fx/efl/types", "efl", w.build());
    // Resource paths use backslashes here, while the paths inside the lists and on disk use
    // forward slashes.
    rEffectList* l = load("fx\\efl\\types");
    ASSERT_NE(l, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const Set& s = *l->getResourceSet(i);
        EXPECT_EQ(s.mMissing, rows[i].missing) << rows[i].what;
        EXPECT_EQ(s.mKind, rows[i].kind) << rows[i].what;
        const uint32_t filled = (s.mpTexture[0] ? 1u : 0u) | (s.mpTexture[1] ? 2u : 0u) | (s.mpTexture[2] ? 4u : 0u) |
                                (s.mpAnim ? 8u : 0u) | (s.mpGrassWind ? 16u : 0u);
        // Folds the five pointers into one mask, so a slot filled by mistake fails too. For
        // example, 0x5 means texture slots 0 and 2 are set and slot 1, the animation and the grass
        // wind are null.
        EXPECT_EQ(filled, rows[i].filled) << rows[i].what;
        // Only the low 20 bits count against completeness. Higher bits describe a set that can
        // still be used, such as one holding a render target.
        EXPECT_EQ(s.isComplete(), (rows[i].missing & 0xFFFFF) == 0) << rows[i].what;
    }
    EXPECT_NE(l->getResourceSet(0)->getAnim(), nullptr);
    // Models and animations share one slot, and the typed getters tell them apart: row 10 holds a
    // model, so getAnim() gives null although the slot is filled.
    EXPECT_NE(l->getResourceSet(10)->getModel(), nullptr);
    EXPECT_EQ(l->getResourceSet(10)->getAnim(), nullptr);
    const Set& none = *l->getResourceSet(n);
    EXPECT_EQ(none.mMissing, 0u);
    EXPECT_EQ(none.mpTexture[0], nullptr);
    // The first slot holding a texture gives the reciprocal sizes.
    EXPECT_FLOAT_EQ(l->getResourceSet(9)->getInvWidth(), 1.0f / 64.0f);
    // Row 4 holds the 64-pixel texture in slot 0 and the 32-pixel one in slot 2, and the first
    // wins. Row 9 has slot 0 empty, so its size comes from slot 1.
    EXPECT_FLOAT_EQ(l->getResourceSet(4)->getInvHeight(), 1.0f / 64.0f);
    // Row 21 names a texture but holds none, and the size falls back to 0 instead of dividing by
    // zero.
    EXPECT_EQ(l->getResourceSet(21)->getInvWidth(), 0.0f);
    // Every set holds one reference of what it names.
    auto* tex = res->getResource(&rTexture::DTI, "fx\\tex\\a", sResource::FLAG_LOOKUP);
    ASSERT_NE(tex, nullptr);
    // The count includes the reference taken by the lookup above. It keeps the texture alive after
    // the list is gone, so the count can still be read, and it is given back at the end.
    const int32_t held = tex->getRefCount();
    l->release();
    EXPECT_LT(tex->getRefCount(), held);
    tex->release();
}

TEST_F(EffectLists, CommonAndChildBlocksResolveTheirPaths) {
    // The smallest list that loads: one entry with a joint and a common block and no particle
    // block. It is written before the outer list because loading that one loads this one too.
    EflWriter child(1, 1);
    child.setJointOffset(0, child.addJointBlock());
    child.setEntry(0, child.addCommonBlock(), 0, 0, 0);
    put("fx/efl/child", "efl", child.build());

    EflWriter w(4, 1);
    w.setJointOffset(0, w.addJointBlock());
    // Two common blocks with the same fields, one naming files that exist and one naming files
    // that don't. Text positions 16, 80 and 144 keep the paths from overlapping.
    const uint32_t found = w.addCommonBlock();
    w.setCommonPath(found, EflWriter::COMMON_STRIP, 16, "fx/efs/a");
    w.setCommonPath(found, EflWriter::COMMON_VIBRATION, 80, "fx/vib/a");
    const uint32_t lost = w.addCommonBlock();
    w.setCommonPath(lost, EflWriter::COMMON_STRIP, 16, "fx/efs/none");
    w.setCommonPath(lost, EflWriter::COMMON_VIBRATION, 80, "fx/vib/none");
    w.setCommonPath(lost, EflWriter::COMMON_SOUND, 144, "fx/srq/none");
    const uint32_t kind3 = w.addChildBlock();
    w.setChildStripPath(kind3, "fx/efs/a");
    // The sub-block is a separate block, linked by its distance from the child block and not by
    // its place in the file.
    const uint32_t sub = w.addBlock(EflWriter::kChildSubSize);
    w.setChildLists(kind3, sub - kind3, "fx/efl/child", "fx/efl/none");
    const uint32_t empty3 = w.addChildBlock();
    const uint32_t kind9 = w.addChildBlock();
    // Names the same strip and child list as the kind 3 block, so the empty set expected below
    // comes from kind 9 alone.
    w.setChildStripPath(kind9, "fx/efs/a");
    const uint32_t sub9 = w.addBlock(EflWriter::kChildSubSize);
    w.setChildLists(kind9, sub9 - kind9, "fx/efl/child", "");
    w.setEntry(0, found, 0, 0, 0, 0, 0, kind3, 3);
    w.setEntry(1, lost, 0, 0, 0, 0, 0, empty3, 3);
    w.setEntry(2, found, 0, 0, 0, 0, 0, kind9, 9);
    // Move type 11 clears the child bit the child block set.
    const uint32_t p11 = w.addParticleBlock();
    // Shares its child block with entry 0, which leaves the move type as the only cause of the
    // different kind.
    w.setEntry(3, found, 0, p11, 11, 0, 0, kind3, 3);
    put("fx/efl/blocks", "efl", w.build());

    rEffectList* l = load("fx\\efl\\blocks");
    ASSERT_NE(l, nullptr);
    const Set& a = *l->getResourceSet(0);
    // The first child list and the strip were found, so the one missing list costs only its own
    // bit and its own slot.
    EXPECT_EQ(a.mMissing, uint32_t(Set::MISSING_CHILD_LIST2));
    EXPECT_EQ(a.mKind, uint32_t(Set::KIND_CHILDREN));
    EXPECT_NE(a.mpStrip, nullptr);
    EXPECT_NE(a.mpVibration, nullptr);
    EXPECT_NE(a.mpChildStrip, nullptr);
    ASSERT_NE(a.mpChildList[0], nullptr);
    // The nested list is already loaded when the outer load returns, not merely registered.
    EXPECT_TRUE(a.mpChildList[0]->isLoaded());
    EXPECT_EQ(a.mpChildList[1], nullptr);
    const Set& b = *l->getResourceSet(1);
    // The three common paths were named but not found, while the child strip was never named. The
    // first are reported as missing, the last as empty.
    EXPECT_EQ(b.mMissing, Set::MISSING_STRIP | Set::MISSING_VIBRATION | Set::MISSING_SOUND | Set::EMPTY_CHILD_STRIP);
    const Set& c = *l->getResourceSet(2);
    EXPECT_EQ(c.mMissing, 0u);
    EXPECT_EQ(c.mKind, 0u);
    EXPECT_EQ(c.mpChildStrip, nullptr);
    EXPECT_EQ(c.mpChildList[0], nullptr);
    EXPECT_EQ(l->getResourceSet(3)->mKind, 0u);
    l->release();
}

// A render target of the path is taken (and flagged) before any file.
TEST_F(EffectLists, RenderTargetsAreFoundBeforeFiles) {
    // Registers a render target under this path with no file behind it. The texture file written
    // next has the same path, so the list has two candidates to choose from.
    cResource* rt = res->getResource(&rRenderTargetTexture::DTI, "fx\\tex\\rt", sResource::FLAG_REGISTER);
    ASSERT_NE(rt, nullptr);
    put("fx/tex/rt", "tex", texture(16));
    EflWriter w(1, 1);
    w.setJointOffset(0, w.addJointBlock());
    const uint32_t p = w.addParticleBlock();
    // Slot 0 names an ordinary texture, which shows that the render target bit is set for slot 1
    // only.
    w.setPath(p + 112, "fx/tex/a");
    w.setPath(p + 176, "fx/tex/rt");
    w.setEntry(0, w.addCommonBlock(), 0, p, 1);
    put("fx/efl/rt", "efl", w.build());
    rEffectList* l = load("fx\\efl\\rt");
    ASSERT_NE(l, nullptr);
    const Set& s = *l->getResourceSet(0);
    // Goes down to the concrete type first and then up to rTexture, so the pointer compared is the
    // one a texture slot would hold.
    EXPECT_EQ(s.mpTexture[1], static_cast<rTexture*>(static_cast<rRenderTargetTexture*>(rt)));
    // The bit for a slot is RENDER_TARGET0 shifted by the slot number. It doesn't count as
    // missing, so the set is still complete.
    EXPECT_EQ(s.mMissing, uint32_t(Set::RENDER_TARGET0 << 1));
    EXPECT_TRUE(s.isRenderTarget(1));
    EXPECT_TRUE(s.isComplete());
    // No texture is registered under the path, so the file was not loaded alongside the render
    // target.
    EXPECT_EQ(res->getResource(&rTexture::DTI, "fx\\tex\\rt", sResource::FLAG_LOOKUP), nullptr);
    l->release();
    rt->release();
}

// A chain of child lists stops after eight lists on one thread's stack, and
// a list naming itself loads once without holding itself.
TEST_F(EffectLists, NestedChildListsStopAtTheNestingLimit) {
    // Builds a list whose only entry names one further list as its first child; the second child
    // path is left empty.
    auto chained = [&](const std::string& next) {
        EflWriter w(1, 1);
        w.setJointOffset(0, w.addJointBlock());
        const uint32_t child = w.addChildBlock();
        const uint32_t sub = w.addBlock(EflWriter::kChildSubSize);
        w.setChildLists(child, sub - child, next, "");
        w.setEntry(0, w.addCommonBlock(), 0, 0, 0, 0, 0, child, 0);
        return w.build();
    };
    // Ten files, c0 to c9, are more than the limit allows. The chain therefore stops at the limit
    // and not at c10, which is never written.
    for (int i = 0; i < 10; ++i) put("fx/efl/c" + std::to_string(i), "efl", chained("fx/efl/c" + std::to_string(i + 1)));
    rEffectList* top = load("fx\\efl\\c0");
    ASSERT_NE(top, nullptr);
    const rEffectList* l = top;
    // Counts the top list as the first level, so the last list reached is c7.
    int depth = 1;
    while (l->getResourceSet(0)->mpChildList[0]) {
        l = l->getResourceSet(0)->mpChildList[0];
        ++depth;
    }
    EXPECT_EQ(depth, int(rEffectList::kMaxNesting));
    // The list at the limit reports its child as missing although c8 exists on disk, so this bit
    // doesn't always mean that a file is absent.
    EXPECT_EQ(l->getResourceSet(0)->mMissing, uint32_t(Set::MISSING_CHILD_LIST1));
    top->release();

    put("fx/efl/self", "efl", chained("fx/efl/self"));
    rEffectList* self = load("fx\\efl\\self");
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->isLoaded());
    // Follows the chain to its end and checks that no list in it points back to the outer one.
    // Such a reference would form a cycle that release() could never free.
    for (const rEffectList* k = self; k; k = k->getResourceSet(0)->mpChildList[0]) EXPECT_NE(k->getResourceSet(0)->mpChildList[0], self);
    self->release();
}

// Polls for at least 20 seconds (100000 waits of 200 microseconds) and then returns false, so a
// stuck loader fails the test instead of hanging it.
bool waitDone(const cResource* r) {
    for (int i = 0; i < 100000 && !r->isDone(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return r->isDone();
}

// Queued to the loader thread, the list loads what it names on that
// thread; a list that names itself there finds itself registered and does
// not take it.
TEST_F(EffectLists, LoadsOnTheLoaderThreadResolveTheirResources) {
    EflWriter w(1, 1);
    w.setJointOffset(0, w.addJointBlock());
    const uint32_t p = w.addParticleBlock();
    w.setPath(p + 112, "fx/tex/a");
    w.setPath(p + 304, "fx/ean/a");
    const uint32_t child = w.addChildBlock();
    const uint32_t sub = w.addBlock(EflWriter::kChildSubSize);
    // The first child path is this list itself and the second an ordinary list, so one load covers
    // both the refused and the accepted case.
    w.setChildLists(child, sub - child, "fx/efl/queued", "fx/efl/other");
    w.setEntry(0, w.addCommonBlock(), 0, p, 0, 0, 0, child, 0);
    put("fx/efl/queued", "efl", w.build());
    EflWriter other(1, 1);
    other.setJointOffset(0, other.addJointBlock());
    other.setEntry(0, other.addCommonBlock(), 0, 0, 0);
    put("fx/efl/other", "efl", other.build());

    // A queued request returns before the load has finished, so the list's contents must not be
    // read until waitDone() succeeds.
    rEffectList* l = load("fx\\efl\\queued", sResource::FLAG_QUEUE);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(waitDone(l));
    // Being done and being loaded are checked separately, since a load can also end without
    // success.
    ASSERT_TRUE(l->isLoaded());
    const Set& s = *l->getResourceSet(0);
    EXPECT_NE(s.mpTexture[0], nullptr);
    EXPECT_NE(s.mpAnim, nullptr);
    // The reference to itself leaves its slot null and is reported as missing, while the second
    // list beside it still resolves.
    EXPECT_EQ(s.mpChildList[0], nullptr);
    ASSERT_NE(s.mpChildList[1], nullptr);
    EXPECT_TRUE(s.mpChildList[1]->isLoaded());
    EXPECT_EQ(s.mMissing, uint32_t(Set::MISSING_CHILD_LIST1));
    l->release();
}

} // namespace
