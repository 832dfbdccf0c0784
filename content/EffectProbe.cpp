/*
 * Loads a resource from an archive held in memory by way of the engine's own resource system, then
 * inspects it or plays it. withLoadedResource does the setup and teardown around a callback,
 * withLoadedList narrows it to effect lists, and the probe and play functions run inside that
 * callback. What they find is copied into plain structs, which the format functions turn into text
 * after the engine objects are gone. The archive goes through one fixed file name, so calls must
 * not overlap in the same working directory.
 */
#include "content/EffectProbe.h"

#include "content/ModelProbe.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/rTexture.h"
#include "engine/sound/rSoundRequest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace content {

namespace {

// Returns false so that a caller can report and leave in one statement; a null error pointer drops
// the message.
bool probeFailed(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// Copies the path, since the resource is released before the report is read. A null resource gives
// an empty string, for which formatEffectProbe prints no line.
std::string probedPath(const cResource* r) { return r ? std::string(r->mPath) : std::string(); }

// Entries and sets are appended while the plain fields are overwritten, so the report should start
// empty.
void reportList(const rEffectList& list, EffectProbeReport& out) {
    out.baseFps = list.mBaseFps;
    out.listNum = list.mListNum;
    out.jointNum = list.mJointNum;
    out.flags = list.getListFlags();
    out.dataSize = list.getDataSize();
    for (uint32_t i = 0; i < list.mListNum; ++i) {
        EffectProbeEntry e{};
        for (uint32_t w = 0; w < 4; ++w) e.words[w] = list.getEntryWord(i, w);
        e.joint = list.getJointNo(i);
        e.moveType = list.getMoveType(i);
        e.generatorKind = list.getGeneratorKind(i);
        e.childKind = list.getChildKind(i);
        out.entries.push_back(e);
    }
    // The set count is asked for separately because it can exceed the entry count; the sets beyond
    // it are printed as "(unit)".
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i) {
        const rEffectList::cResourceSet* s = list.getResourceSet(i);
        EffectProbeSet p;
        p.missing = s->mMissing;
        p.kind = s->mKind;
        p.complete = s->isComplete();
        for (uint32_t t = 0; t < 3; ++t) p.textures[t] = probedPath(s->mpTexture[t]);
        p.anim = probedPath(s->mpAnim);
        p.strip = probedPath(s->mpStrip);
        p.childStrip = probedPath(s->mpChildStrip);
        p.childLists[0] = probedPath(s->mpChildList[0]);
        p.childLists[1] = probedPath(s->mpChildList[1]);
        p.vibration = probedPath(s->mpVibration);
        p.sound = probedPath(s->mpSoundRequest);
        p.grassWind = probedPath(s->mpGrassWind);
        for (uint32_t k = 0; k < 3; ++k) p.params[k] = s->mDrawParam[k];
        out.sets.push_back(p);
    }
}

} // namespace

bool withLoadedResource(const std::vector<uint8_t>& archive, const std::string& resourcePath, KxDTI* type,
                        std::string* error, const std::function<bool(cResource&, sResource&, ProbeRenderer&)>& use) {
    // Remembered here so that the base directory can be put back once the resource system is gone.
    const std::string savedBase = getBaseDirectoryText();
    ProbeRenderer renderer;   // textures need a device
    if (!renderer.isReady()) return probeFailed(error, "no renderer");
    std::filesystem::create_directories("nativePC");
    {
        // The inner scope closes the file, and so flushes it, before the loader opens it.
        std::ofstream f("nativePC/probe.arc", std::ios::binary);
        f.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        if (!f) return probeFailed(error, "the archive cannot be written");
    }
    bool ok = false;
    {
        // Created after the renderer and destroyed before it, so resources that need the device
        // never outlive it.
        std::unique_ptr<sResource> res(new sResource(0x100000));
        // The archive has to be loaded first, because the lookup below searches for a resource
        // that came with it.
        cResource* a = res->getResource(&rArchive::DTI, "probe", sResource::FLAG_NOW);
        if (!a || !a->isLoaded()) {
            probeFailed(error, "the archive does not load");
        } else {
            std::string path = resourcePath;
            // Resource paths are looked up with backslashes, so callers may write either kind of
            // slash.
            for (char& c : path)
                if (c == '/') c = '\\';
            cResource* r = res->getResource(type, path.c_str(), sResource::FLAG_LOOKUP);
            // The kind check is what makes the cast in withLoadedList valid.
            if (!r || !r->isLoaded() || !r->getDTI()->isKindOf(type)) {
                probeFailed(error, type == &rEffectList::DTI ? "no loaded effect list of that path in the archive"
                                                             : "no loaded resource of that path and kind in the archive");
            } else {
                ok = use(*r, *res, renderer);
            }
            // Also reached when the checks failed, as a resource of the wrong kind still holds a
            // reference. The resource goes before its archive, and both go before the threads stop
            // and the system is destroyed.
            if (r) r->release();
        }
        if (a) a->release();
        res->stopThreads();
    }
    if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
    return ok;
}

bool withLoadedList(const std::vector<uint8_t>& archive, const std::string& listPath, std::string* error,
                    const std::function<bool(rEffectList&, sResource&, ProbeRenderer&)>& use) {
    return withLoadedResource(archive, listPath, &rEffectList::DTI, error,
                              [&](cResource& r, sResource& res, ProbeRenderer& pr) {
                                  return use(static_cast<rEffectList&>(r), res, pr);
                              });
}

bool probeEffectList(const std::vector<uint8_t>& archive, const std::string& listPath, EffectProbeReport& out,
                     std::string* error) {
    return withLoadedList(archive, listPath, error, [&](rEffectList& list, sResource&, ProbeRenderer&) {
        reportList(list, out);
        return true;
    });
}

// Runs the effect without drawing it and appends one record a step to out. Fewer than the
// requested frames come back if the effect ends early.
bool playEffectList(const std::vector<uint8_t>& archive, const std::string& listPath, uint32_t frames,
                    std::vector<EffectPlayFrame>& out, std::string* error) {
    return withLoadedList(archive, listPath, error, [&](rEffectList& list, sResource&, ProbeRenderer&) {
        sEffect fx;
        fx.mEffectFpsEnable = true;
        // Steps at the list's own rate, or at 60 when that rate is zero or negative.
        fx.mEffectFps = list.mBaseFps > 0.0f ? list.mBaseFps : 60.0f;
        // Declared after fx, so the unit is destroyed while the effect system still exists.
        std::unique_ptr<uEffect> e(new uEffect);
        e->setBeFlag(cUnit::BE_ACTIVE);
        e->setParticleVolume(2);
        e->setEffectList(&list);
        if (!e->getGenerators()) return probeFailed(error, "the list builds no generator");
        // Adds up the running totals of the loop generators; generators of other kinds add
        // nothing.
        auto births = [&] {
            uint64_t n = 0;
            for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext)
                if (auto* l = kxCast<cParticleLoopGenerator>(g)) n += l->mEmitted;
            return n;
        };
        for (uint32_t f = 0; f < frames && e->getBeFlag() != cUnit::BE_KILL; ++f) {
            const uint64_t before = births();
            e->move();
            // Any step may kill the unit, so the state is checked again before each following one.
            // The frame in which it dies is still recorded.
            if (e->getBeFlag() != cUnit::BE_KILL) e->sync();
            if (e->getBeFlag() != cUnit::BE_KILL) e->moveAfter();
            EffectPlayFrame frame;
            // The totals only make sense as a difference: 5 before the step and 8 after it mean 3
            // births in this frame.
            frame.emitted = uint32_t(births() - before);
            for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext) {
                auto* pg = kxCast<cParticleGenerator>(g);
                if (!pg) continue;
                for (const ParticleHeader* p = pg->mpActiveHead; p; p = p->mpNext) {
                    ++frame.live;
                    // Counting goes on after the third sample, so live covers every particle found
                    // while first holds at most three for the whole frame, not three a generator.
                    if (frame.first.size() >= 3) continue;
                    EffectPlayParticle q;
                    // Particles keep several positions and alphas; newest() picks the current
                    // slot.
                    const vector4& v = p->mPos[p->newest()];
                    q.pos[0] = v.x, q.pos[1] = v.y, q.pos[2] = v.z;
                    q.alpha = p->mAlpha[p->newest()];
                    // The cast holds only for move type 22; other types leave the colour at its
                    // default.
                    if (pg->getMoveType() == 22) q.colour = static_cast<const ColorPointParticle*>(p)->mColor[p->newest()];
                    frame.first.push_back(q);
                }
            }
            out.push_back(frame);
        }
        return true;
    });
}

std::string formatEffectPlay(const std::vector<EffectPlayFrame>& frames) {
    std::string s;
    char b[160];
    for (size_t f = 0; f < frames.size(); ++f) {
        // Frames are numbered from 0 in the order they were played.
        std::snprintf(b, sizeof b, "frame %zu emitted=%u live=%u\n", f, frames[f].emitted, frames[f].live);
        s += b;
        for (const EffectPlayParticle& p : frames[f].first) {
            std::snprintf(b, sizeof b, "  pos=%.4f %.4f %.4f alpha=%u colour=%08x\n", p.pos[0], p.pos[1], p.pos[2],
                          p.alpha, p.colour);
            s += b;
        }
    }
    return s;
}

std::string formatEffectProbe(const EffectProbeReport& r) {
    std::string s;
    char b[256];
    std::snprintf(b, sizeof b, "list fps=%g entries=%u joints=%u flags=0x%x data=%u\n", r.baseFps, r.listNum,
                  r.jointNum, r.flags, r.dataSize);
    s += b;
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const EffectProbeEntry& e = r.entries[i];
        std::snprintf(b, sizeof b, "entry %zu words=%08x %08x %08x %08x joint=%u move=%u generator=%u child=%u\n", i,
                      e.words[0], e.words[1], e.words[2], e.words[3], e.joint, e.moveType, e.generatorKind,
                      e.childKind);
        s += b;
    }
    for (size_t i = 0; i < r.sets.size(); ++i) {
        const EffectProbeSet& p = r.sets[i];
        // The set's index decides the label: with 2 entries, sets 0 and 1 belong to them and set 2
        // is printed as "set 2 (unit)".
        std::snprintf(b, sizeof b, "set %zu%s missing=0x%x kind=0x%x %s params=%g %g %g\n", i,
                      i >= r.entries.size() ? " (unit)" : "", p.missing, p.kind,
                      p.complete ? "complete" : "incomplete", p.params[0], p.params[1], p.params[2]);
        s += b;
        // Paths are appended to the string directly, so a long one is not cut to the size of the
        // buffer.
        auto line = [&](const char* what, const std::string& path) {
            if (path.empty()) return;
            s += "  ";
            s += what;
            s += " ";
            s += path;
            s += "\n";
        };
        for (uint32_t t = 0; t < 3; ++t) line(t == 0 ? "texture0" : t == 1 ? "texture1" : "texture2", p.textures[t]);
        line("anim", p.anim);
        line("strip", p.strip);
        line("child-strip", p.childStrip);
        line("child-list1", p.childLists[0]);
        line("child-list2", p.childLists[1]);
        line("vibration", p.vibration);
        line("sound", p.sound);
        line("grass-wind", p.grassWind);
    }
    return s;
}

} // namespace content
