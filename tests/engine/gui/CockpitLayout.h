// The fixture cockpit layout of the GUI tests, built with the layout writer.
#pragma once
#include "content/GuiWriter.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIObjCounter.h"
#include "engine/gui/cGUIObjMessage.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"

#include <array>
#include <vector>

inline uint32_t cid(const KxDTI& d) { return d.getClassId(); }

// Sends the layout through the writer and the real loader, so the tests see what a stored layout
// would give. Returns null when the load fails; otherwise the caller owns one reference and has to
// release it.
inline rGUI* loadLayout(const content::GuiLayout& l) {
    std::vector<uint8_t> b = content::writeGui(l);
    KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    auto* g = new rGUI;
    if (!g->load(&s)) {
        g->release();
        return nullptr;
    }
    return g;
}

// Three animation instances "x_begin" (60 frames), "x_loop" (30) and
// "x_end" (20, with a three-figure counter); the program enters, plays a
// sequence of two frames and halts.
inline content::GuiLayout cockpit() {
    content::GuiLayout g;
    const char* names[3] = {"x_begin", "x_loop", "x_end"};
    const uint16_t ends[3] = {60, 30, 20};
    for (uint32_t a = 0; a < 3; ++a) {
        content::GuiAnimation an;
        // Ids start at 1; the AnimationId track of the matching instance below has to name the
        // same a + 1.
        an.id = a + 1;
        an.endFrame = ends[a];
        an.name = names[a];
        content::GuiObject poly;
        poly.id = 1;
        poly.classId = cid(cGUIObjPolygon::DTI);
        poly.endFrame = ends[a];
        // The position rises by 10 per frame whatever the length: x_begin runs from 0 to 600 over
        // 60 frames, so frame 31 gives 310.
        poly.tracks.push_back(content::guiFloatTrack("PosX", {{0, 0.0f}, {ends[a], float(ends[a]) * 10.0f}}));
        poly.tracks.push_back(content::guiVectorTrack("Size", {{0, {40, 20, 0, 0}}}));
        // Red, green and blue quads, so that a trace tells them apart.
        std::array<float, 4> c{0, 0, 0, 1};
        c[a] = 1;
        poly.tracks.push_back(content::guiVectorTrack("VertexColor", {{0, c}}));
        an.objects.push_back(poly);
        if (a == 2) {
            // Links are indices into the object list, not ids: the root has id 2 but sits at index
            // 1. The polygon was already copied into the list, so the link is set on that copy.
            an.objects[0].next = 1;
            content::GuiObject root;
            root.id = 2;
            root.classId = cid(cGUIObjCounterRoot::DTI);
            root.tracks.push_back(content::guiIntTrack("Figures", {{0, 3}}));
            // The first figure, pushed right after the root, takes index 2.
            root.child = 2;
            an.objects.push_back(root);
            for (int p = 0; p < 3; ++p) {
                content::GuiObject fig;
                fig.id = uint32_t(10 + p);
                fig.classId = cid(cGUIObjCounterFigure::DTI);
                // Position 0 is the lowest digit: with a value of 42 the chain reads 2, 4, 0.
                fig.tracks.push_back(content::guiIntTrack("Position", {{0, p}}));
                const int32_t figAt = int32_t(an.objects.size());
                // A figure and its ten letters fill 11 entries, so the figures land at 2, 13 and
                // 24. Changing the number of letters means changing this step too. The last figure
                // ends the chain with -1.
                fig.next = p < 2 ? figAt + 11 : -1;
                fig.child = figAt + 1;
                an.objects.push_back(fig);
                for (int d = 0; d < 10; ++d) {
                    content::GuiObject letter;
                    letter.id = uint32_t(100 + p * 10 + d);
                    letter.classId = cid(cGUIObjCounterLetter::DTI);
                    letter.tracks.push_back(content::guiIntTrack("type", {{0, d}}));
                    // The letter is not pushed yet, so size() is its own index and size() + 1 the
                    // next letter's. Under the first figure the letters take 3 to 12, and the last
                    // one must not run on into the next figure.
                    letter.next = d < 9 ? int32_t(an.objects.size()) + 1 : -1;
                    an.objects.push_back(letter);
                }
            }
        }
        g.animations.push_back(an);
        content::GuiInstance i;
        i.id = 100 + a;
        i.classId = cid(cGUIInstAnimEx::DTI);
        i.next = int32_t(a) + 1;   // the text instance follows x_end
        i.tracks.push_back(content::guiIntTrack("AnimationId", {{0, int32_t(a + 1)}}));
        content::GuiTrack id;
        id.type = 6;
        id.name = "Instance identifier";
        id.keys = {content::guiKey(0, 0)};
        id.texts = {names[a]};
        i.tracks.push_back(id);
        g.instances.push_back(i);
    }
    // A typed text instance: font 1 of the layout, 8 x 8 cells, one character per 2 frames.
    content::GuiInstance text;
    text.id = 200;
    text.classId = cid(cGUIInstText::DTI);
    text.tracks.push_back(content::guiVectorTrack("FontSize", {{0, {8, 8, 0, 0}}}));
    text.tracks.push_back(content::guiIntTrack("Font", {{0, 1}}));
    text.tracks.push_back(content::guiFloatTrack("TypingSpeed", {{0, 2.0f}}, 0));
    text.tracks.push_back(content::guiFloatTrack("PosX", {{0, 100.0f}}, 0));
    text.tracks.push_back(content::guiFloatTrack("PosY", {{0, 50.0f}}, 0));
    g.instances.push_back(text);
    g.fonts = {{1, "font\\cockpit_jpn"}};
    g.commands = {{0, 0, 1}, {0, 2, 0}, {0, 3, 0}};
    content::GuiSequence s;
    s.length = 2;
    s.next = 2;
    g.sequences = {s};
    g.halts = {{2}};
    return g;
}

