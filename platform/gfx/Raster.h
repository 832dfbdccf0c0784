// The drawing half of the recording device: programs read from their
// configuration blocks, and draws turned into pixels in target memory.
#pragma once
#include "platform/gfx/Gfx.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace plat::gfx::detail {

// A constant a stage reads: a register (rows in consecutive ones) or literal floats.
struct ConstSource {
    uint8_t kind = 0;   // 0 absent, 1 register, 2 literal
    uint16_t reg = 0;
    float literal[16] = {};
};

struct VertexInput {
    bool present = false;
    uint8_t usage = 0, index = 0, components = 4;
    // First component read; past w the next register (usage2, index2).
    uint8_t first = 0;
    bool next = false;
    uint8_t usage2 = 0, index2 = 0;
};

struct VertexProgram {
    bool drawable = false;
    VertexInput position, color, tex0, tex1, normal, sprite;
    ConstSource matrix[2], texTransform[2], screen, tex0Viewport, spriteAxes, world;
    ConstSource paraboloid;   // the paraboloid warp's depth terms
    uint32_t spriteForm = 0;
    uint32_t options = 0;
    int8_t vtfSampler = -1;   // the position from this vertex texture
    // The sky's sprites: the kind plus one, and the block's first register.
    uint32_t skySprite = 0;
    uint16_t skySpriteConst = 0;
    // The fog option: its value word and its block's first register.
    bool fog = false;
    uint32_t fogValue = 0;
    uint16_t fogConst = 0;
    // The waves option's block.
    ConstSource waves;
    // The grass role: its options plus one, and its first register.
    uint32_t grass = 0;
    uint16_t grassConst = 0;
    // The painted grass role: its options plus one, and its first register.
    uint32_t painted = 0;
    uint16_t paintedConst = 0;
    // The swing option: its options plus one, its first register, its weights.
    uint32_t swing = 0;
    uint16_t swingConst = 0;
    VertexInput swingWeight;
    // The root's point-map texel (POINT_MAP_TEXEL): its block.
    ConstSource pointMapTexel;
};

struct PixelProgram {
    bool drawable = false;
    uint32_t base = 0;
    ConstSource constColor;
    int8_t tex0 = -1, tex1 = -1, mask = -1;   // samplers
    bool tex0AsStored = false;
    ConstSource tex0Level;   // the level TEXTURE0 reads, when given
    uint32_t second = 0, lookupEntries = 0;
    ConstSource gradation, colorScale, colorOffset, colorMode, saturation, maskFlag, blendFactor;
    ConstSource modelColor;   // two rows: the colour's factors, then the alpha's in x
    uint32_t outputs = 1;
    bool targetSrgb = false;   // encode on write, decode for the blend
    // The lit role: light slots (register, kind word), the ambient block, the mask.
    bool lit = false;
    uint32_t lightCount = 0;
    uint16_t lightReg[8] = {};
    uint32_t lightKind[8] = {};
    ConstSource ambient, maskChannel;
    int8_t ambientMask = -1;
    // The soft-body role: the stage and its constant block's first register.
    uint32_t softStage = 0;
    uint16_t softConst = 0;
    // The filter role: the stage and its constant block's first register.
    uint32_t filterStage = 0;
    uint16_t filterConst = 0;
    int8_t filterTex[4] = {-1, -1, -1, -1};   // FILTER_TEXTURE samplers
    // The sky role: the stage, its block's first register, its textures' samplers.
    uint32_t skyStage = 0;
    uint16_t skyConst = 0;
    int8_t skyTex[7] = {-1, -1, -1, -1, -1, -1, -1};
    // The mask-volume role: the edge, its block's first register, the samplers.
    uint32_t maskEdge = 0;
    uint16_t maskConst = 0;
    int8_t maskDepth = -1, maskShape = -1;
    // The fog's blend (its value word and block) and the table's sampler;
    // the table pass's curve keys.
    bool fog = false;
    uint32_t fogValue = 0;
    uint16_t fogConst = 0;
    int8_t fogTable = -1;
    bool fogCurve = false;
    uint16_t fogCurveConst = 0;
    // The water role: the stage, its block's first register, its textures' samplers.
    uint32_t waterStage = 0;
    uint16_t waterConst = 0;
    int8_t waterTex[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

    // The scene captures' role: the stage, its block's first register, its textures' samplers.
    uint32_t captureStage = 0;
    uint16_t captureConst = 0;
    int16_t captureUnproject = -1;   // PROJECT's inverse view-projection register
    int8_t captureTex[4] = {-1, -1, -1, -1};
    // The depth-to-alpha role's depth sampler.
    int8_t depthToAlpha = -1;

    // The shadow roles: the caster's map kind; the receiver's value word,
    // its block's first register and the map's sampler.
    uint32_t shadowCaster = 0;
    ConstSource casterBias;   // with kShadowCasterBias
    uint32_t shadowReceive = 0;
    bool receives = false;
    bool shadowLocal = false;   // SHADOW_LOCAL: no view-depth cascade test
    uint16_t shadowConst = 0;
    int8_t shadowMap = -1;
    // The variance blur's value word and its block's first register (the
    // map on shadowMap).
    uint32_t shadowBlur = 0;
    uint16_t shadowBlurConst = 0;
    // The light mask's sampler and value word; the rows it is read through
    // (SHADOW_MASK_PROJECTION) instead of at the screen place.
    int8_t shadowMask = -1;
    uint32_t shadowMaskValue = 0;
    ConstSource shadowMaskRows;
    bool shadowMaskTexel = false;   // SHADOW_MASK_TEXEL
    // The fog's screen passes: the value word, the block's first register,
    // the depth's sampler (the table's is fogTable).
    uint32_t fogScreen = 0;
    uint16_t fogScreenConst = 0;
    int8_t fogScreenDepth = -1;
    // The depth reader's texture packs the depth in 24 bits (kDepth24); the
    // outputs carry the pixel's depth so packed (DEPTH24_OUTPUT).
    bool depthPacked = false;
    bool depth24 = false;
    // The light-shaft role: its block's first register and the depth's sampler.
    bool lightShaft = false;
    uint16_t lightShaftConst = 0;
    int8_t lightShaftDepth = -1;
    // The cloud light: its block's first register.
    bool cloudLight = false;
    uint16_t cloudLightConst = 0;
    // The water's clip: the water depth's sampler, and whether it packs the depth.
    int8_t waterClip = -1;
    bool clipPacked = false;
};

// Words of a program up to and including its end token, found by stepping
// over comments and instructions by their lengths; 0 when there is none
// within `limit` words.
uint32_t programWords(const uint32_t* f, uint32_t limit);

// Reads a program's dcl tokens and configuration block; `words` counts the
// stream up to and including its end token. A stream without a sound block
// leaves the program undrawable (the reason in `why`).
void readVertexProgram(const uint32_t* f, uint32_t words, VertexProgram* out, const char** why);
void readPixelProgram(const uint32_t* f, uint32_t words, PixelProgram* out, const char** why);
// Colour outputs a configured pixel program writes, or -1 without a block.
int blockOutputs(const uint32_t* f, uint32_t words);

struct RSurface {
    uint8_t* bits = nullptr;
    uint32_t pitch = 0, width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

struct RLevel {
    const uint8_t* bits = nullptr;
    uint32_t pitch = 0, slicePitch = 0, width = 1, height = 1, depth = 1;
};

struct RTexture {
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t levels = 0;
    const RLevel* level = nullptr;   // cube textures: face-major, levels per face
};

struct RStream {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint32_t offset = 0, stride = 0, freq = 1;
};

struct RDraw {
    RSurface targets[kMaxRenderTargets];
    RSurface depth;
    Viewport viewport{};
    Rect scissor{};
    const uint32_t* rs = nullptr;                          // kRenderStateCount
    const uint32_t (*ss)[kSamplerStateCount] = nullptr;    // the pixel samplers
    const RTexture* textures[kPixelSamplers] = {};
    RSurface vertexTextures[4];   // level 0 of the vertex samplers' textures
    const float (*vsConst)[4] = nullptr;
    const float (*psConst)[4] = nullptr;
    const VertexProgram* vs = nullptr;
    const PixelProgram* ps = nullptr;
    const VertexElement* elements = nullptr;
    uint32_t elementCount = 0;
    RStream streams[kMaxStreams];
    const uint8_t* indices = nullptr;
    uint64_t indexBytes = 0;
    uint32_t indexSize = 0;   // 0 for a draw without indices
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    uint32_t primitives = 0;
    int64_t baseVertex = 0;
    uint32_t first = 0;   // the first vertex, or the first index
};

// Work on rows of surfaces that waits until their memory is next needed:
// queued in order and drawn band by band, each band by one worker with
// the works in their order, so any worker count gives the same bytes.
class BandWork {
public:
    virtual ~BandWork() = default;
    // Rows [top, bottom) of every surface the work writes.
    virtual void drawRows(int32_t top, int32_t bottom) = 0;
    // Once before its first rows, on one thread, when what it reads is final.
    virtual void begin() {}
    // Once drawn: the work goes (or is kept for a later one).
    virtual void release() { delete this; }
    int32_t top = 0, bottom = 0;   // the rows it can touch
    uint64_t pixels = 0;           // what it costs, about
    std::vector<const void*> writes, reads;   // the surface memory it writes and reads
    // Memory it reads only at the rows it is drawing (row y for row y):
    // the band's order keeps it after the work queued before it there.
    std::vector<const void*> rowReads;
};
// Takes the work; work queued before it that reads what it writes, or
// writes what it reads, is drawn first (reads row for row excepted).
void queueWork(BandWork* work);
// Until every queued work is drawn.
void finishWork();
// Until the queued work that reads or writes the memory is drawn; returns
// at once when none does.
void finishWorkOn(const void* bits);
// Whether queued or in-flight work reads or writes the memory.
bool workTouches(const void* bits);

// Sets the draw up and queues its pixels; the samples that pass every
// test are added to `samples` when they are drawn. `sameState`: the
// owner (the device) has changed nothing since its draw before, which the
// draw may then join while that one waits to be drawn.
void rasterise(const RDraw& draw, std::atomic<uint64_t>* samples, const void* owner = nullptr,
               bool sameState = false);

// Whether draws are rasterised (QD7_GFX_RASTER, or a test) and on how many
// workers (QD7_GFX_THREADS: default the processors this process may run
// on minus one, at least 1; they run at a lower priority than the caller).
bool rasterOn();
uint32_t rasterWorkers();
void noteSkippedDraw();
// Runs job(0 .. count - 1), spread over the workers when `pixels` is large
// enough to pay for them; the parts must touch disjoint memory.
void forEachPart(uint32_t count, uint64_t pixels, const std::function<void(uint32_t)>& job);

float halfToFloat(uint16_t h);

// A soft-body stage's draw: the bound targets, the level 0 of every bound
// texture and the pixel constants (the stage reads them by its layout).
struct SoftBinding {
    RSurface targets[2];
    RSurface textures[kPixelSamplers];
    const float (*psConst)[4] = nullptr;
};
// Constant registers a stage's block takes (the anchor stage: before its palette).
uint32_t softStageRows(uint32_t stage);
// Registers a stage reads from its first: the integrate stage also reads the
// scene's wind entries after its block.
uint32_t softStageReads(uint32_t stage);
// Runs the stage over the whole of target 0; false (nothing written) when a
// target or input is not of the stage's kind.
bool softStageDraw(const SoftBinding& b, const PixelProgram& ps, const char** why);

} // namespace plat::gfx::detail
