/*
 * Feeds files built in memory by the content writers to the loaders for fonts, messages, layouts
 * and sequence settings, and exercises the GUI manager's language paths, node pool, font slots and
 * icon names. A loader test first loads a valid file, then breaks one header word or layout field
 * and expects a refusal that leaves the resource empty. The mutation harness does the same with
 * seeded random edits and uses whatever still loads. Fonts share a static page switch, which the
 * tests that load fonts turn off first and back on at their end.
 */
#include "content/GuiWriter.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIFontFilter.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"
#include "engine/gui/uGUI.h"
#include "tests/engine/gui/CockpitLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The bytes are taken by value, so the stream gets a buffer of its own and the caller's file stays
// intact. That buffer dies on return: whatever a test reads after the load must lie in the
// resource's own memory.
template <class R>
bool loadFrom(R& r, std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

// ---- GUI system -------------------------------------------------------------------

TEST(GuiSystem, LanguagePathsReplaceTheFirstCodeToken) {
    sGUI gui(16);
    gui.setLanguage(1);   // "eng"
    // A path splits into tokens at "\\" and "_", and a token matches when it begins with a
    // language code in either case. So "jpn2" becomes "eng2" and "fre.gfd" becomes "eng.gfd",
    // while "japan" matches no code and is passed over.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"gui\\title_jpn_01", "gui\\title_eng_01"},
        {"gui\\JPN\\title", "gui\\eng\\title"},
        {"gui/jpn/title", "gui/jpn/title"},   // "/" separates nothing
        {"gui\\cht\\title", "gui\\cht\\title"},   // "chT" never matches a lower-cased token
        {"font\\fre.gfd", "font\\eng.gfd"},
        {"font\\japan\\jpn2", "font\\japan\\eng2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        gui.makeLanguagePath(out, c.in);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    gui.setLanguage(8);   // "chS" is written as it stands
    char out[64];
    gui.makeLanguagePath(out, "a_jpn");
    EXPECT_STREQ(out, "a_chS");
    // Written straight to the field, since setLanguage would drop 21 and leave 8 in place.
    gui.mLanguage = 21;   // no code: unchanged
    gui.makeLanguagePath(out, "a_jpn");
    EXPECT_STREQ(out, "a_jpn");
}

// The setter, also through the property list, keeps only languages 0-20.
TEST(GuiSystem, TheLanguageSetterStoresOnlyKnownLanguages) {
    sGUI gui(16);
    KxPropertyList list;
    gui.createPropertyList(&list);
    // The node writes through the setter, so a value refused there must also read back unchanged
    // from the node.
    KxPropertyNode* node = list.findByName("Language");
    ASSERT_NE(node, nullptr);
    // The rows run in order on one object, and a refused value leaves the row before it in force:
    // 21 keeps 20, while 0xFFFFFFFF and 100 keep 7. Moving a row changes what its neighbours
    // expect.
    const struct {
        uint32_t value, stored;
    } table[] = {{0, 0}, {20, 20}, {21, 20}, {7, 7}, {0xFFFFFFFFu, 7}, {100, 7}, {1, 1}};
    for (const auto& c : table) {
        node->setU32(c.value);
        EXPECT_EQ(gui.getLanguage(), c.stored) << c.value;
        EXPECT_EQ(node->getU32(), c.stored) << c.value;
    }
    gui.setLanguage(3);
    gui.setLanguage(21);
    EXPECT_EQ(gui.getLanguage(), 3u);
}

TEST(GuiSystem, TheNodePoolHoldsItsCapacityAndFreesBlocks) {
    sGUI gui(4096);
    // Constructing the manager is enough to make it the one that IGUI() returns.
    EXPECT_EQ(IGUI(), &gui);
    std::vector<GUILayoutNode*> nodes;
    for (int i = 0; i < 4096; ++i) {
        GUILayoutNode* n = gui.allocNode(3);
        ASSERT_NE(n, nullptr) << i;
        EXPECT_EQ(n->mType, 3u);
        nodes.push_back(n);
    }
    EXPECT_EQ(gui.allocNode(1), nullptr);   // the 4097th
    // With the pool used up, appendNode has no node to link and must leave the tail null.
    GUILayoutNode* tail = nullptr;
    gui.appendNode(&tail, 13);
    EXPECT_EQ(tail, nullptr);
    // Free a list of two, the second owning a block.
    nodes[0]->mpNext = nodes[1];
    // allocNode gave this node type 3, so its kind is changed by hand to mark mpValue as an owned
    // block.
    nodes[1]->mType = sGUI::kNodeKindBlock;
    nodes[1]->mpValue = gui.allocBlock(64);
    GUILayoutNode* head = nodes[0];
    // The walk follows mpNext from the head and clears the caller's pointer. The pool was empty
    // before, so the count of 2 is exactly the two linked nodes.
    gui.freeNodes(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(gui.getFreeNodes(), 2);
    // The append that failed on the full pool works again now that two nodes are back, and a null
    // tail starts a new list.
    GUILayoutNode* a = nullptr;
    gui.appendNode(&a, 0x1FF);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mType, 0xFFu);   // the first byte only
    EXPECT_EQ(a->mpNext, nullptr);
}

TEST(GuiSystem, FontSlotsAndNames) {
    sGUI gui(4);
    auto* f = new rGUIFont;
    gui.setFontSlot(f, 3);
    EXPECT_EQ(gui.getFontSlot(3), f);
    gui.setFontSlot(f, 8);   // ignored
    // An index past the slots reads as null, just as the store to it was dropped.
    EXPECT_EQ(gui.getFontSlot(8), nullptr);
    EXPECT_EQ(gui.findIcon("coin"), -1);
    // The entry with the null name closes the table. Names are compared with case, so "Medal" runs
    // to that end and gives -1, the same answer as before a table was set.
    const GUINameEntry icons[] = {{"coin", 0xE001}, {"medal", 0xE002}, {nullptr, 0}};
    gui.setIconNames(icons);
    EXPECT_EQ(gui.findIcon("medal"), 0xE002);
    EXPECT_EQ(gui.findIcon("Medal"), -1);
}

// ---- fonts and messages -------------------------------------------------------------

struct FontBytes {
    std::vector<uint8_t> b;
    explicit FontBytes(std::vector<uint8_t> v) : b(std::move(v)) {}
    // Copied bytewise because offsets such as glyphsAt (43) are not aligned for a 32-bit store.
    // There is no bounds check: at + 4 must stay within b.
    void set32(uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
};

TEST(GuiFont, LoadsFindsGlyphsAndRefusesBadFiles) {
    // The switch is static and holds for each font loaded until it is set back at the end of the
    // test.
    rGUIFont::sAcquirePages = false;
    const std::vector<uint8_t> file = content::writeGfd("font\\small", 8, rGUIFont::SUFFIX_HQ);
    rGUIFont f;
    ASSERT_TRUE(loadFrom(f, file));
    EXPECT_EQ(f.getFontSize(), 8u);
    EXPECT_EQ(f.mTextureNum, 1u);
    EXPECT_STREQ(f.mpBaseName, "font\\small");
    ASSERT_NE(f.findGlyph('7'), nullptr);
    EXPECT_EQ(f.findGlyph('7')->mCode, uint32_t('7'));
    EXPECT_EQ(f.findGlyph(31), nullptr);      // below the first
    EXPECT_EQ(f.findGlyph(0x3042), nullptr);  // above the last
    EXPECT_EQ(f.findGlyph('#'), nullptr);     // inside, absent
    // Round trip through save.
    KxMemoryStream out;
    ASSERT_TRUE(f.save(&out));
    // After the save, tell() is the number of bytes written, so the copy leaves out any spare room
    // in the stream's buffer.
    const std::vector<uint8_t> again(static_cast<uint8_t*>(out.getBuffer()),
                                     static_cast<uint8_t*>(out.getBuffer()) + out.tell());
    ASSERT_EQ(again.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(again[i], file[i]) << i;

    // "font\\small" has 10 characters; behind the 32-byte header come the name and its terminator,
    // so the glyphs start at 43. A glyph takes 16 bytes and has its code at offset 12.
    const uint32_t nameLength = 10, glyphsAt = 32 + nameLength + 1;
    // Each row overwrites one header word of a fresh copy, so a refusal can come from that word
    // alone. The glyph count 0x10000000 times 16 bytes is exactly 2^32, which a 32-bit size would
    // turn into 0 and let through.
    struct Bad {
        const char* what;
        uint32_t at, value;
    } bad[] = {{"magic", 0, 0x00444648}, {"version", 4, 0x00010302}, {"101 pages", 20, 101},
               {"glyphs past the end", 24, 0x10000000}, {"name past the end", 28, 0x7FFFFFF0}, {"name too long", 28, 60}};
    for (const Bad& x : bad) {
        FontBytes fb(file);
        fb.set32(x.at, x.value);
        rGUIFont g;
        EXPECT_FALSE(loadFrom(g, fb.b)) << x.what;
        // A refused font must not keep the count from the header, since findGlyph would then
        // search a table that was never filled.
        EXPECT_EQ(g.mGlyphNum, 0u) << x.what;
    }
    // Codes out of order are sorted at load, so the search holds.
    FontBytes fb(file);
    uint32_t firstCode, lastCode;
    std::memcpy(&firstCode, &fb.b[glyphsAt + 12], 4);
    // The last glyph lies at 43 + (count - 1) * 16. Only the two codes change places, so the
    // highest stands first and the lowest last, where a search that relies on order would miss
    // both without the sort.
    const uint32_t last = glyphsAt + (f.mGlyphNum - 1) * 16;
    std::memcpy(&lastCode, &fb.b[last + 12], 4);
    fb.set32(glyphsAt + 12, lastCode);
    fb.set32(last + 12, firstCode);
    rGUIFont s;
    ASSERT_TRUE(loadFrom(s, fb.b));
    EXPECT_NE(s.findGlyph(firstCode), nullptr);
    EXPECT_NE(s.findGlyph(lastCode), nullptr);
    EXPECT_NE(s.findGlyph('M'), nullptr);
    rGUIFont::sAcquirePages = true;
}

TEST(GuiMessage, TextsLabelsAndShortBlocks) {
    const std::vector<uint8_t> file = content::writeGmd("msg_jpn", {"a", "", "bc"}, {{7, "first"}, {9, "second"}});
    rGUIMessage m;
    ASSERT_TRUE(loadFrom(m, file));
    ASSERT_EQ(m.getMessageNum(), 3u);
    EXPECT_STREQ(m.getMessage(0), "a");
    // An empty text is stored as a lone terminator and still counts as a message, which keeps "bc"
    // at index 2.
    EXPECT_STREQ(m.getMessage(1), "");
    EXPECT_STREQ(m.getMessage(2), "bc");
    EXPECT_EQ(m.getMessage(3), nullptr);
    ASSERT_EQ(m.mLabelNum, 2u);
    EXPECT_STREQ(m.mpLabels[1].mpName, "second");
    EXPECT_EQ(m.mpLabels[1].mValue, 9u);
    KxMemoryStream out;
    ASSERT_TRUE(m.save(&out));
    EXPECT_EQ(out.tell(), file.size());
    // A count beyond the terminators of its block fails the file.
    std::vector<uint8_t> more = file;
    // The word at offset 16 is the message count. The block holds three terminators, so a count of
    // 4 would need a text that starts behind its end.
    const uint32_t four = 4;
    std::memcpy(&more[16], &four, 4);
    rGUIMessage n;
    EXPECT_FALSE(loadFrom(n, more));
    EXPECT_EQ(n.getMessageNum(), 0u);
    EXPECT_EQ(n.mKept, 0xFFFFFFFFu);
}

// ---- layouts -----------------------------------------------------------------------

content::GuiLayout smallLayout() {
    // One valid layout that the tests below copy and then break in one place. It has no branches,
    // fonts or nested layouts, so their tables stay empty.
    content::GuiLayout g;
    content::GuiAnimation a;
    a.id = 1;
    a.endFrame = 30;
    a.name = "spin";
    content::GuiObject poly;
    poly.id = 10;
    poly.classId = cid(cGUIObjPolygon::DTI);
    poly.endFrame = 30;
    // Links are indices within the animation: 1 is the texture object, the second entry of
    // a.objects.
    poly.child = 1;
    poly.tracks.push_back(content::guiFloatTrack("PosX", {{0, 0.0f}, {30, 300.0f}}));
    content::GuiTrack texts;
    texts.type = 6;
    texts.name = "Label";
    // A text track needs one text for each key: "one" belongs to frame 0 and "two" to frame 5.
    texts.keys = {content::guiKey(0, 0), content::guiKey(5, 0)};
    texts.texts = {"one", "two"};
    poly.tracks.push_back(texts);
    content::GuiTrack ref;
    ref.type = 5;
    ref.name = "Size";
    ref.keys = {content::guiKey(0, 0)};
    // A raw word in place of values. The loading test expects mpValues to be null for this track,
    // so the word must not be followed as an offset.
    ref.rawValue = 0xDEADBEEF;
    poly.tracks.push_back(ref);
    content::GuiObject tex;
    tex.id = 11;
    tex.classId = cid(cGUIObjTexture::DTI);
    a.objects = {poly, tex};
    g.animations.push_back(a);
    content::GuiInstance inst;
    inst.id = 100;
    inst.classId = cid(cGUIInstAnimation::DTI);
    inst.tracks.push_back(content::guiIntTrack("AnimationId", {{0, 1}}));
    g.instances.push_back(inst);
    // Command 0 enters and goes on to 1, command 1 plays sequence 0, and the sequence's next leads
    // to command 2, the halt.
    g.commands = {{0, 0, 1}, {0, 2, 0}, {0, 3, 0}};
    content::GuiSequence s;
    s.length = 10;
    s.next = 2;
    g.sequences.push_back(s);
    g.halts = {{1}};
    // The last field is the start value as raw bits, so the float variable's 0x40000000 is 2.0f.
    g.variables = {{5, cid(cGUIVarInt::DTI), 3}, {6, cid(cGUIVarFloat::DTI), 0x40000000}};
    g.textures = {{4, {0, 0, 16, 16}, ""}};
    content::GuiFilter empty;
    content::GuiFilter shadow;
    shadow.classId = cid(cGUIFontFilterShadow::DTI);
    shadow.filterId = 2;
    shadow.words = {7, 90, 0xFF0000FFu};
    // The empty record goes first on purpose: the shadow record is read correctly only if the
    // loader steps over the empty one by its true length.
    g.filters = {empty, shadow};
    return g;
}

TEST(GuiLayout, LoadsItsTablesAndFontFilterRecords) {
    const std::vector<uint8_t> file = content::writeGui(smallLayout());
    rGUI g;
    ASSERT_TRUE(loadFrom(g, file));
    EXPECT_TRUE(g.mFixedUp);
    // smallLayout sets no screen size, so 1280 is what the writer puts in by default.
    EXPECT_EQ(g.mScreenWidth, 1280u);
    ASSERT_EQ(g.mAnimationNum, 1u);
    EXPECT_STREQ(g.mpAnimations[0].mpName, "spin");
    EXPECT_EQ(g.mpObjects[0].mpType, &cGUIObjPolygon::DTI);
    EXPECT_EQ(g.mpObjects[1].mpType, &cGUIObjTexture::DTI);
    // Type 6 texts one by one; type 5 keeps no values.
    const GUITrackData& t = g.mpTracks[1];
    // Tracks keep the order in which they were pushed: 0 is PosX, 1 Label and 2 Size.
    ASSERT_NE(t.mpTexts, nullptr);
    EXPECT_STREQ(t.mpTexts[0], "one");
    EXPECT_STREQ(t.mpTexts[1], "two");
    EXPECT_EQ(g.mpTracks[2].mpValues, nullptr);
    EXPECT_EQ(g.mpVariables[1].mpType, &cGUIVarFloat::DTI);
    EXPECT_EQ(g.findTexture(4)->mRect[2], 16);
    EXPECT_EQ(g.findTexture(5), nullptr);
    EXPECT_EQ(g.findFont(1), nullptr);
    EXPECT_EQ(g.findNestedGui(1), nullptr);
    // The empty record is one word; the next record starts after it.
    ASSERT_EQ(g.mFontFilterNum, 2u);
    EXPECT_EQ(g.mpFontFilters[0], nullptr);
    // The search by id has to step over the null pointer that the empty record left at index 0.
    auto* sh = kxCast<cGUIFontFilterShadow>(g.findFontFilter(2));
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->getDistance(), 7u);
    EXPECT_EQ(sh->getRotation(), 90u);
    EXPECT_EQ(sh->mColor.r, 0xFF);
    EXPECT_EQ(sh->mColor.a, 0xFF);
    g.unload();
    g.unload();   // nothing freed twice
}

TEST(GuiLayout, AbsentTablesLoadAndSearchesFindNothing) {
    content::GuiLayout empty;
    rGUI g;
    ASSERT_TRUE(loadFrom(g, content::writeGui(empty)));
    EXPECT_EQ(g.mpHalts, nullptr);
    EXPECT_EQ(g.mpBranches, nullptr);
    EXPECT_EQ(g.mpFontFilters, nullptr);
    EXPECT_EQ(g.findFontFilter(0), nullptr);
    EXPECT_EQ(g.findAnimation(0), nullptr);
}

TEST(GuiLayout, RefusesBadHeadersIndicesAndLinks) {
    // Takes the layout by value and loads it into a fresh resource; the null image shows that a
    // refused load keeps no memory.
    const auto refused = [](content::GuiLayout l, const char* what) {
        rGUI g;
        EXPECT_FALSE(loadFrom(g, content::writeGui(l))) << what;
        EXPECT_EQ(g.mpImage, nullptr) << what;
    };
    // The values just below and just above 0x00011517. Both must fail, so neither a minimum nor a
    // maximum alone would do.
    for (uint32_t v : {0x00011516u, 0x00011518u}) {
        content::GuiLayout l = smallLayout();
        l.version = v;
        refused(l, "version");
    }
    // Each case starts again from smallLayout, so exactly one rule is broken. Here object 0 has
    // object 1 as its child and object 1 names object 0 as its next, and a walk of the tree would
    // never end.
    content::GuiLayout l = smallLayout();
    l.animations[0].objects[1].next = 0;   // a cycle back to the first object
    refused(l, "object cycle");
    l = smallLayout();
    l.animations[0].objects[0].child = 5;   // outside its animation
    refused(l, "child outside");
    l = smallLayout();
    l.instances.push_back(l.instances[0]);
    l.instances[0].next = 1;
    // Instance 1 is now reached twice from instance 0, as its sibling and as its child, so the
    // links no longer form a tree.
    l.instances[0].child = 1;   // one child shared as a sibling
    refused(l, "shared instance");
    l = smallLayout();
    l.commands[1].arg = 7;   // play of a missing sequence
    refused(l, "play argument");
    l = smallLayout();
    // The commands are 0 to 2, so 3 is the first index outside; the start command below is tested
    // at the same edge.
    l.sequences[0].next = 3;
    refused(l, "sequence next");
    l = smallLayout();
    // No command uses this branch, yet its target 9 is still checked at load.
    l.branches = {{{1, 0, 0, 5, 9}}};   // a condition target beyond the commands
    refused(l, "condition target");
    l = smallLayout();
    l.start = 3;
    refused(l, "start command");
    l = smallLayout();
    l.animations[0].objects[0].tracks[0].keys = {content::guiKey(30, 3), content::guiKey(0, 3)};
    refused(l, "keys out of order");
    // An unknown class id is skipped, not refused.
    l = smallLayout();
    l.animations[0].objects[1].classId = 0x12345678;
    rGUI g;
    ASSERT_TRUE(loadFrom(g, content::writeGui(l)));
    EXPECT_EQ(g.mpObjects[1].mpType, nullptr);
    // The id belongs to a real class, but one of instances. Its type must come out null, or an
    // instance would be created in the object tree. The load goes into the resource that is
    // already loaded, so it also has to replace the old contents.
    l.animations[0].objects[1].classId = cid(cGUIInstNull::DTI);   // a class of another base
    ASSERT_TRUE(loadFrom(g, content::writeGui(l)));
    EXPECT_EQ(g.mpObjects[1].mpType, nullptr);
}

// Every mutation either loads or fails cleanly (under the sanitizers); a
// loaded resource is used, and `use` tells whether it held something to
// use. The counts show that the mutants reach past the loader's checks.
struct MutationCounts {
    // used counts a subset of loaded, since use runs only after a successful load.
    uint32_t loaded = 0, used = 0;
};

// The seed alone decides the mutants: the output of mt19937 is fixed by the C++ standard and no
// distribution object is used, so a failing run can be repeated anywhere. Adding or reordering a
// draw changes all the mutants after it.
template <class R>
MutationCounts mutate(const std::vector<uint8_t>& file, uint32_t runs, uint32_t seed, bool (*use)(R&)) {
    std::mt19937 rng(seed);
    MutationCounts n;
    for (uint32_t i = 0; i < runs; ++i) {
        std::vector<uint8_t> b = file;
        const uint32_t edits = 1 + rng() % 4;
        for (uint32_t e = 0; e < edits; ++e) {
            // The modulo needs a non-empty buffer. The file must not be empty, and the cut below
            // keeps at least one byte.
            const uint32_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = uint8_t(rng()); break;
            case 2: {
                // One word in three is all ones, to provoke overflow; the others are 0 to 63,
                // small enough to pass for a count or an index and get past the first checks. The
                // bytes go in low end first and stop at the end of the buffer.
                const uint32_t v = rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 64;
                for (uint32_t k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = uint8_t(v >> (8 * k));
                break;
            }
            default: b.resize(at + 1); break;
            }
        }
        // Built anew for each mutant, so the destructor also runs on resources that failed
        // halfway.
        R r;
        if (!loadFrom(r, b)) continue;
        ++n.loaded;
        if (use && use(r)) ++n.used;
    }
    return n;
}

TEST(GuiLoaders, MutationsLoadOrFailCleanly) {
    rGUIFont::sAcquirePages = false;
    const MutationCounts font = mutate<rGUIFont>(content::writeGfd("font\\m", 8, 3), 1500, 1, +[](rGUIFont& f) {
        uint32_t found = 0;
        for (uint32_t c = 0; c < 128; ++c) found += f.findGlyph(c) != nullptr;
        return found > 0;
    });
    rGUIFont::sAcquirePages = true;
    const MutationCounts message =
        mutate<rGUIMessage>(content::writeGmd("m", {"alpha", "", "beta gamma"}, {{1, "x"}}), 1500, 2,
                            +[](rGUIMessage& m) {
                                size_t length = 0;
                                // strlen would run past the text block if a loaded message lacked
                                // its terminator.
                                for (uint32_t i = 0; i < m.getMessageNum(); ++i) length += std::strlen(m.getMessage(i));
                                return m.getMessageNum() > 0 && length > 0;
                            });
    const MutationCounts layout = mutate<rGUI>(content::writeGui(smallLayout()), 3000, 3, +[](rGUI& g) {
        uGUI unit;
        unit.setResource(&g);
        unit.setPlay(1);
        // Three moves take the program through its enter and into the play, so the mutated tables
        // are really walked.
        for (int i = 0; i < 3; ++i) unit.move();
        const bool played = g.mAnimationNum > 0 && g.mObjectNum > 0;
        unit.releaseResource();
        return played;
    });
    // A tenth of the mutants at least load and are used (most edits fall in
    // glyphs, texts and tracks, which every value fits).
    EXPECT_GE(font.used, 150u) << font.loaded;
    EXPECT_GE(message.used, 150u) << message.loaded;
    EXPECT_GE(layout.used, 300u) << layout.loaded;
}

// The message table is sized from the message count: a count that wraps
// its 32-bit size, or that the text block cannot hold, is refused before
// anything is allocated; the counts the blocks hold still load.
TEST(GuiLoaders, MessageCountsAreBoundedByTheirBlocks) {
    const std::vector<uint8_t> file = content::writeGmd("m", {"alpha", "", "beta gamma"}, {{1, "x"}, {2, "yz"}});
    // Returns a copy of the valid file with one header word replaced, low byte first; file itself
    // stays unchanged for the next case.
    auto with = [&](uint32_t at, uint32_t value) {
        std::vector<uint8_t> b = file;
        for (uint32_t k = 0; k < 4; ++k) b[at + k] = uint8_t(value >> (8 * k));
        return b;
    };
    constexpr uint32_t kLabels = 12, kMessages = 16;
    // A table entry for a message takes 8 bytes, so 0x20000001 entries need 0x100000008 bytes,
    // which is 8 in 32 bits. A count below the number of texts is fine and leaves the rest unread.
    struct Case {
        const char* what;
        uint32_t at, value;
        bool loads;
    } cases[] = {
        {"a message count whose table size wraps to 8 bytes", kMessages, 0x20000001u, false},
        {"a message count whose table size wraps to 0", kMessages, 0x20000000u, false},
        {"a label count whose table size wraps", kLabels, 0x10000001u, false},
        {"more messages than the text block has bytes", kMessages, 17, false},
        {"more messages than texts", kMessages, 4, false},
        {"all the messages", kMessages, 3, true},
        {"fewer messages than texts", kMessages, 2, true},
        {"no labels", kLabels, 0, true},
    };
    for (const Case& c : cases) {
        rGUIMessage m;
        EXPECT_EQ(loadFrom(m, with(c.at, c.value)), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(m.getMessageNum(), 0u) << c.what;
            continue;
        }
        // In the label cases c.value is a count of labels, so it is compared with the message
        // count only here.
        if (c.at == kMessages) {
            ASSERT_EQ(m.getMessageNum(), c.value) << c.what;
            EXPECT_STREQ(m.getMessage(0), "alpha");
        }
    }
}

} // namespace

#include "engine/gui/cResSeqSetting.h"

namespace {

TEST(GuiSequenceSetting, SavesLoadsAndRejects) {
    const std::vector<uint8_t> file = content::writeSqs({0x1000, 0, 0xF002, 7});
    ASSERT_EQ(file.size(), 24u);
    cResSeqSetting s;
    ASSERT_TRUE(loadFrom(s, file));
    // The file's 0x1000 and 0xF002 come back as kParts and kHandler0 + 2, and the plain number 7
    // as itself.
    EXPECT_EQ(s.mSequence[0], cResSeqSetting::kParts);
    EXPECT_EQ(s.mSequence[2], cResSeqSetting::kHandler0 + 2);
    EXPECT_EQ(s.mSequence[3], 7);
    std::vector<uint8_t> v1 = file;
    v1[4] = 1;
    // The load goes into the object that already holds a sequence, so the refusal also has to
    // clear the old entries.
    EXPECT_FALSE(loadFrom(s, v1));
    EXPECT_EQ(s.mSequence[0], 0);   // nothing kept
    std::vector<uint8_t> magic = file;
    magic[0] = 'T';
    EXPECT_FALSE(loadFrom(s, magic));
    // One byte short of the 24 is enough to fail.
    EXPECT_FALSE(loadFrom(s, std::vector<uint8_t>(file.begin(), file.begin() + 23)));
    EXPECT_TRUE(s.createDefault());
    // The first entry of the valid file is not zero, so a mutant counts as used only if it kept an
    // entry there.
    const auto counts = mutate<cResSeqSetting>(file, 500, 4, +[](cResSeqSetting& r) { return r.mSequence[0] != 0; });
    EXPECT_GE(counts.used, 50u) << counts.loaded;
}

} // namespace
