// Indices and handles of the objects of the system shader table that the
// engine addresses directly. Objects of the engine's own (the GUI set) are
// named here; their handles follow from name and index.
#pragma once
#include "engine/scene/sShader2.h"

namespace shobj {

// Camera, viewport and target blocks of the draw context.
constexpr uint32_t kViewProj = 314;
constexpr uint32_t kCamera = 315;
constexpr uint32_t kCameraMatrices = 316;
constexpr uint32_t kFrustum = 318;
constexpr uint32_t kCameraExtra = 319;
constexpr uint32_t kViewport = 321;
constexpr uint32_t kTargetSize = 322;
constexpr uint32_t kEncodingScale = 324;
constexpr uint32_t kAlphaBlock = 325;
// State objects of clears, copies and the pass copies.
constexpr uint32_t kBlendOpaque = 337;
constexpr uint32_t kBlendNoColour = 349;
constexpr uint32_t kBlendPrepass0 = 350;   // 350-354
constexpr uint32_t kBlendPass2 = 354;
constexpr uint32_t kBlendClearMask = 407;  // + colour mask 1-14
constexpr uint32_t kDepthNone = 386;
constexpr uint32_t kDepthOnly = 389;
constexpr uint32_t kDepthStencil = 390;
constexpr uint32_t kStencilOnly = 393;
constexpr uint32_t kRasterQuad = 394;
// Scene composition blocks and slots.
constexpr uint32_t kMaskBlock = 405;
constexpr uint32_t kMaskTextureSlot = 743;      // the scene's mask texture, read by the pass-6 quads
constexpr uint32_t kHistoryTextureSlot = 809;   // the scene's history texture
constexpr uint32_t kBlendValueBlock = 406;
constexpr uint32_t kStencilQuadBlock = 407;
constexpr uint32_t kDeferredBlock = 475;
// The stencil-mask pass of materials: its technique, the ranges and
// switches of block 553 and the mask of block 554.
constexpr ShaderHandle kStencilMaskTechnique = 0x90AF18C9;
constexpr uint32_t kStencilMaskRanges = 553;
constexpr uint32_t kStencilMask = 554;
// Selectors.
constexpr uint32_t kDepthOutput = 910;     // 910-912
constexpr uint32_t kAlphaTest = 958;       // 958, 960-968
constexpr ShaderHandle kSystemTechnique = 0xA583B8BD;
constexpr ShaderHandle kQuadFormat = 0x7FA75002;
constexpr ShaderHandle kScreenQuadFormat = 0xABEE5001;
// The filters' screen vertex (x, y, u, v), the one with a second
// coordinate and a colour, and their technique.
constexpr ShaderHandle kFilterScreenFormat = 0xD6C17009;
constexpr ShaderHandle kFilterScreenFormatEx = 0x97C15006;
constexpr ShaderHandle kFilterScreenTechnique = 0x316AD8C1;

// The image plane's technique: pass 0 the picture, pass 1 the cube.
constexpr ShaderHandle kImagePlaneTechnique = 0x135F08D8;

constexpr ShaderHandle kRadialBlurTechnique = 0x852478D4;
constexpr ShaderHandle kToneMapTechnique = 0xF29D78D9;
constexpr ShaderHandle kBloomTechnique = 0x236FC8D7;
constexpr ShaderHandle kPositionFormat = 0xA0978041;
constexpr ShaderHandle kGuiTechnique = 0xED59C04D;
// The input layout the scene manager's utility meshes are written in.
constexpr uint32_t kMeshLayout = 3893;
// The model materials' techniques (standard, its estimate, PN and DM
// variants, subsurface), by index.
constexpr uint32_t kMaterialTechniques[5] = {0x8CD, 0x8CF, 0x8D0, 0x8D1, 0x8D2};

// The particle shader package: the GPU particles' technique and vertex
// format, their blocks and texture, and the slots whose variants (the
// objects after each slot) the particle draw chooses between.
constexpr ShaderHandle kParticleTechnique = 0x97553E74;
constexpr ShaderHandle kParticleFormat = 0x4F5FFE75;
constexpr uint32_t kParticleVertexFunction = 3702;
constexpr uint32_t kParticlePixelFunction = 3703;
constexpr uint32_t kParticleDepthBlend = 3704;
constexpr uint32_t kParticleTextureParams = 3705;
constexpr uint32_t kParticleColorParams = 3706;
constexpr uint32_t kParticleTexture = 3707;
constexpr uint32_t kParticleSourceSlot = 3708;    // + 1-4: the four source textures
constexpr uint32_t kParticleTexFuncSlot = 3713;   // + 1 untextured, + 2 textured
constexpr uint32_t kParticleSecondSlot = 3716;    // + 1 untextured, + 2 / + 3 textured
constexpr uint32_t kParticleBit18Slot = 3720;     // + 1 / + 2
constexpr uint32_t kParticleBit8Slot = 3723;      // + 1 / + 2
constexpr uint32_t kParticleColorSlot = 3726;     // + 1 plain, + 2 negative, + 3 zero, + 4 positive
constexpr uint32_t kParticleShaderSlot1 = 3731;   // + 1-4
constexpr uint32_t kParticleShaderSlot2 = 3736;   // + 1-2
constexpr uint32_t kParticleKindSlot = 3739;      // + 1 quads, lines and points, + 2 strips
constexpr uint32_t kParticleEnd = 3742;

// The GUI state set: 18 blend states, the mask-writing and two
// mask-texture blend states, 4 sampler states, 5 x 5 depth-stencil
// states (row 0 one state, also row 1 column 0; 19 others), its vertex
// format, constant blocks, texture slots and raster state.
constexpr uint32_t kGuiBase = 3800;
constexpr uint32_t kGuiVertexFormat = kGuiBase;
constexpr uint32_t kGuiBlend = kGuiBase + 1;           // 18
constexpr uint32_t kGuiBlendMask = kGuiBase + 19;
constexpr uint32_t kGuiBlendMaskTexture = kGuiBase + 20;   // states 1 and 2
constexpr uint32_t kGuiSampler = kGuiBase + 22;        // 4
constexpr uint32_t kGuiDepthStencil = kGuiBase + 26;   // 20 distinct
constexpr uint32_t kGuiWorld = kGuiBase + 46;
constexpr uint32_t kGuiColor = kGuiBase + 47;
constexpr uint32_t kGuiColorMode = kGuiBase + 48;
constexpr uint32_t kGuiTexRect = kGuiBase + 49;
constexpr uint32_t kGuiGradation = kGuiBase + 50;
constexpr uint32_t kGuiMaskTextureBlock = kGuiBase + 51;
constexpr uint32_t kGuiTexture = kGuiBase + 52;
constexpr uint32_t kGuiTexture2 = kGuiBase + 53;
constexpr uint32_t kGuiMaskTexture = kGuiBase + 54;
constexpr uint32_t kGuiVertexFunction = kGuiBase + 55;
constexpr uint32_t kGuiPixelFunction = kGuiBase + 56;
constexpr uint32_t kGuiRaster = kGuiBase + 57;
// The 2D projection (a matrix: x, y scale and offset), the sampler slots of the first
// and second stage and the two texture stage settings of textured quads.
constexpr uint32_t kGuiProjection = kGuiBase + 58;
constexpr uint32_t kGuiSamplerSlot = kGuiBase + 59;
constexpr uint32_t kGuiSamplerSlot2 = kGuiBase + 60;
constexpr uint32_t kGuiStage = kGuiBase + 61;          // 2
constexpr uint32_t kGuiEnd = kGuiBase + 63;
// The GUI technique's pixel functions of modes 0-4, one a mode.
constexpr uint32_t kGuiModePixelFunction = 3864;

// The depth-stencil table entry of (depth state 0-4, stencil mode 0-4).
constexpr uint32_t guiDepthStencil(uint32_t depth, uint32_t mode) {
    if (depth > 4) depth = 0;
    if (mode > 4) mode = 0;
    if (depth == 0 || (depth == 1 && mode == 0)) return kGuiDepthStencil;
    return kGuiDepthStencil + 1 + (depth == 1 ? mode - 1 : 4 + (depth - 2) * 5 + mode);
}

// The fog objects: the three selectors the scene manager already writes
// (FogFunction 1084 and FogForwardFunction 1092 share the value none 1085,
// FogSwitch 1069 is off at 1070), then blocks, slots, values and techniques.
constexpr uint32_t kFogFunction = 1084;
constexpr uint32_t kFogForwardFunction = 1092;
constexpr uint32_t kFogFunctionNone = 1085;
constexpr uint32_t kFogSwitch = 1069;
constexpr uint32_t kFogSwitchOff = 1070;
constexpr uint32_t kFogSwitchSky = 1071;   // a sky model's fog
constexpr uint32_t kSkyFogRates = 467;     // its multiplying and adding rates
constexpr uint32_t kFogBase = 3400;
constexpr uint32_t kFogConstants = kFogBase;              // 16 floats
constexpr uint32_t kScatteringConstants = kFogBase + 1;   // 20 floats
constexpr uint32_t kFogCurveKeys = kFogBase + 2;          // 8 float4
constexpr uint32_t kFogTableTexture = kFogBase + 3;
constexpr uint32_t kFogForwardTableTexture = kFogBase + 4;
constexpr uint32_t kFogHeightTexture = kFogBase + 5;
constexpr uint32_t kFogSwitchOn = kFogBase + 6;
constexpr uint32_t kFogHeightFunction = kFogBase + 7;     // + 1 none, + 2-4 kinds 1-3
constexpr uint32_t kFogDistanceFunction = kFogBase + 12;  // + 1 none, + 2-6 kinds 1, 2, 3, 5, 6, + 7 curve
// FogFunction's colour values: colour, with range base, curves, curves with
// range base, curves with distance curve, and with range base too.
constexpr uint32_t kFogFunctionColour = kFogBase + 20;         // 6
constexpr uint32_t kFogForwardFunctionColour = kFogBase + 26;  // 6, a set of their own
constexpr uint32_t kFogFunctionScattering = kFogBase + 32;     // shared by both selectors
constexpr uint32_t kFogFunctionSky = kFogBase + 33;            // shared by both selectors
constexpr uint32_t kFogTableTechnique = kFogBase + 34;
constexpr uint32_t kFogScreenTechnique = kFogBase + 35;
constexpr uint32_t kScatteringFirstTechnique = kFogBase + 36;
constexpr uint32_t kScatteringSecondTechnique = kFogBase + 37;
// The sky's objects.
constexpr uint32_t kSkyConstants = kFogBase + 40;          // 44 floats
constexpr uint32_t kSkyFogConstants = kFogBase + 41;       // 28 floats
constexpr uint32_t kSkyLoopCount = kFogBase + 42;          // 4 words
constexpr uint32_t kSkyStarConstants = kFogBase + 43;      // 24 floats
constexpr uint32_t kSkyDiscConstants = kFogBase + 44;      // 36 floats
constexpr uint32_t kStarrySkyRampConstants = kFogBase + 45;   // 20 floats
constexpr uint32_t kBlurTapCount = kFogBase + 46;          // 4 words
constexpr uint32_t kBlurTaps = kFogBase + 47;              // 17 float4
constexpr uint32_t kRayleighDepthTexture = kFogBase + 48;
constexpr uint32_t kMieDepthTexture = kFogBase + 49;
constexpr uint32_t kRayleighScatterTexture = kFogBase + 50;
constexpr uint32_t kMieScatterTexture = kFogBase + 51;
constexpr uint32_t kCloudScatterTexture = kFogBase + 52;
constexpr uint32_t kStarrySkyColorTexture = kFogBase + 53;
constexpr uint32_t kSkySourceTexture = 741;                // the screen quads' SourceTexture
constexpr uint32_t kSkyDepthTechnique = kFogBase + 54;
constexpr uint32_t kSkyDepthLayer = kFogBase + 55;         // + 1 Rayleigh, + 2 Mie
constexpr uint32_t kSkyTechnique = kFogBase + 58;
constexpr uint32_t kSkyScatterLayer = kFogBase + 59;       // + 1 Rayleigh, + 2 Mie, + 3 cloud
constexpr uint32_t kSkyScatterVariant = kFogBase + 63;     // + 1 Rayleigh, + 2 Mie, + 3 cloud
constexpr uint32_t kSkyHorizonCorrection = kFogBase + 67;  // + 1 off, + 2 on
constexpr uint32_t kSkyBlurTechnique = kFogBase + 70;
constexpr uint32_t kBlurMode = kFogBase + 71;
constexpr uint32_t kBlurDirection = kFogBase + 72;         // + 1 horizontal, + 2 vertical
constexpr uint32_t kSkyDomeRenderState = kFogBase + 75;
constexpr uint32_t kSkyStarRenderState = kFogBase + 76;
constexpr uint32_t kSkyDiscRenderState = kFogBase + 77;
constexpr uint32_t kFogTableFormat = kFogBase + 38;        // x, y, u, v, colour: 20 bytes
constexpr uint32_t kFogBlend = kFogBase + 39;
constexpr uint32_t kScatteringBlend = kFogBase + 78;
constexpr uint32_t kSceneDepthTexture = kFogBase + 79;
constexpr uint32_t kSceneExtraTexture = kFogBase + 80;
constexpr uint32_t kSkyDiscFormat = kFogBase + 81;           // position, texture coordinate: 20 bytes
constexpr uint32_t kSkyStarFormat = kFogBase + 82;           // position, colour, corner: 32 bytes
constexpr uint32_t kSkyGridFormat = kFogBase + 83;           // x, y
// 84-87 the techniques' functions; 88-95 the sky passes' own pixel
// functions (depth, the six sky passes, blur), so each pass keys its own program.
constexpr uint32_t kSkyPassFunction = kFogBase + 88;
constexpr uint32_t kFogEnd = kFogBase + 96;

// The soft body's technique (a pass per device stage) and its objects: the
// texture slot a pass's sampler s# reads is kSoftBodyTexture + #, and each
// stage's constants are a block of their own (kSoftBodyConstants + stage).
constexpr ShaderHandle kSoftBodyTechnique = 0xEE2DA8E9;
constexpr uint32_t kSoftBodyBase = 3600;
constexpr uint32_t kSoftBodyTexture = kSoftBodyBase;            // 16 slots
constexpr uint32_t kSoftBodyConstants = kSoftBodyBase + 16;     // + stage 1-8
constexpr uint32_t kSoftBodyVertexFunction = kSoftBodyBase + 25;
// + stage 1-8; + 0 the depth-normal views' passes. A program's key holds
// its functions, not the pass number: each stage needs a function of its own.
constexpr uint32_t kSoftBodyPixelFunction = kSoftBodyBase + 26;
// The target model's draw with the simulated positions: the newest state
// (its vertex program reads each position there, at the vertex's index),
// the previous one and the textures' size (64, H).
constexpr uint32_t kSoftBodyDrawState = kSoftBodyBase + 35;
constexpr uint32_t kSoftBodyDrawPrevious = kSoftBodyBase + 36;
constexpr uint32_t kSoftBodyDrawSize = kSoftBodyBase + 37;
// Passes 0 and 1: the view's matrix (block kSoftBodyConstants + 0, four
// registers) and their depth test.
constexpr uint32_t kSoftBodyViewDepth = kSoftBodyBase + 38;
constexpr uint32_t kSoftBodyEnd = kSoftBodyBase + 39;

// The ambient shadows' mask technique (pass 1: the second blend set's
// flag) and its objects: the projection and edge slots with their
// fragments, the constant block, the shape texture, the technique word the
// draws key by, and the clip box's vertex layout (x, y, z, w) with the
// technique's own functions, depth-stencil and rasterizer states.
constexpr ShaderHandle kAmbientShadowTechnique = 0x543D78ED;
constexpr ShaderHandle kAmbientShadowWord = 0x507E4067;
constexpr uint32_t kAmbientShadowProjectionSlot = 2226, kAmbientShadowEdgeSlot = 2229;
constexpr ShaderHandle kAmbientShadowGround = 0x6ADA48B3, kAmbientShadowPerspective = 0xCC5F88B4;
constexpr ShaderHandle kAmbientShadowTextureEdge = 0xABED58B6, kAmbientShadowSoftEdge = 0x831088B8,
                       kAmbientShadowHardEdge = 0xB27E78B7;
constexpr uint32_t kAmbientShadowShape = 903, kAmbientShadowBlock = 739, kAmbientShadowViewTexture = 743;
constexpr uint32_t kAmbientShadowVertexFunction = 2233, kAmbientShadowPixelFunction = 2234;
constexpr uint32_t kAmbientShadowBox = 2235, kAmbientShadowDepthState = 736, kAmbientShadowRasterState = 737;
// The scene view's ambient mask as the lit model draws read it.
constexpr uint32_t kModelAmbientMaskTexture = 744;

// Names of the engine's own objects.
const char* guiObjectName(uint32_t index);

// The shadow maps' texture stage of the receivers (the water's shadow reads it too).
constexpr uint32_t kShadowMapTexture = 815;

} // namespace shobj
