// The sample pack's skinned figure: its model file, its two materials and
// the archive that holds them (motions are added to the same archive).
#pragma once
#include "content/ArcWriter.h"
#include "content/FacialWriter.h"
#include "content/ModWriter.h"

#include <cstdint>
#include <vector>

namespace content {

// The handle of a system shader object by its index in the system table.
uint32_t systemShaderHandle(uint32_t index);

// One material "body" drawing vertex colours, for the plain box models
// (fogged: the scene's fog falls on it, as on the figure's with the flag).
std::vector<uint8_t> plainBodyMaterial(bool fogged = false);

ModModel sampleFigureModel();
std::vector<uint8_t> sampleFigureMaterials(bool fogged = false);
// The model and its materials under kSampleFigurePath.
bool addSampleFigure(ArcWriter& arc);

// The control id of the figure's body material, which its flash drives.
constexpr uint32_t kSampleFigureBodyControlId = 1;
constexpr const char* kSampleFigureFlashPath = "chr\\figure\\flash";
// A 20-frame looping schedule whose "MaterialControl" unit turns the body
// red and back (the damage flash), under kSampleFigureFlashPath.
std::vector<uint8_t> sampleFigureFlash();
bool addSampleFigureFlash(ArcWriter& arc);

// The figure's face: a pattern of two shapes over the head (a nod about x)
// and the chest (a turn about y), and 30 frames of curves for them (tracks
// 4 and 5; the eyes off, the figure has no eye joints), under kSampleFigurePath.
std::vector<FptEntry> sampleFigureFacePattern();
FcaAnimation sampleFigureFaceAnimation();
bool addSampleFigureFace(ArcWriter& arc);

} // namespace content
