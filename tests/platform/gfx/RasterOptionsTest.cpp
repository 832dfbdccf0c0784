// The vertex and pixel options, instancing, occlusion counts, skipped draws,
// the checks of the configuration block, and draws that observe each other.
#include "platform/gfx/ShaderReflect.h"
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

using namespace rastertest;

namespace {

// Sixteen floats row by row. With row vectors the translation sits in the last row, at indices 12
// to 14.
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

struct RasterOptions : Raster {
    PixelShader* texturePS() { return pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}}); }
    // Counts pixels that are not zero, so it works only over a target that starts at zero and with
    // a drawn colour that is not zero itself.
    uint32_t covered(const std::vector<uint32_t>& px) {
        uint32_t n = 0;
        for (uint32_t p : px) n += p != 0;
        return n;
    }
};

TEST_F(RasterOptions, MatricesMultiplyRowVectorsInOrder) {
    Surface* rt = target(8, 8);
    // M0 halves x and y from registers 4-7; M1, a literal, moves right by a quarter of the target.
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The four rows go to registers 4 to 7, which is where the MATRIX0 entry below points. MATRIX1
    // carries its values in the entry itself and reads no register.
    dev->SetVertexShaderConstantF(4, half, 4);
    std::vector<float> move = kIdentity;
    // Clip space is 2 wide, so 0.5 is a quarter of the target: 2 of the 8 pixels.
    move[12] = 0.5f;
    use(vertexProgram({{MATRIX0, 4, 0, {}}, {MATRIX1, 0, 0, move}}), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    quad(1, 1, 1, 1);
    const std::vector<uint32_t> px = pixels(rt);
    // Halving leaves x from -0.5 to 0.5, columns 2 to 5, and the move shifts them to columns 4 to
    // 7, so 4 x 4 pixels are lit. Moving first would give -0.25 to 0.75, columns 3 to 6: the same
    // count, which is why the positions are checked as well.
    EXPECT_EQ(covered(px), 16u);
    // Columns 4-7 of rows 2-5: halved then moved, not moved then halved.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(px[y * 8 + x] != 0, x >= 4 && y >= 2 && y < 6) << x << "," << y;
}

TEST_F(RasterOptions, TexcoordTransformsAndPositionAsTexcoordOne) {
    std::vector<uint32_t> t;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) t.push_back(argb(255, 64 * x, 64 * y, 0));
    dev->SetTexture(0, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(t)}));
    Surface* rt = target(4, 4);
    // Texcoord 0 scaled by a quarter and moved by half a texture: every pixel reads texel (2, 2)'s quarter.
    const float so[4] = {0.25f, 0.25f, 0.5f, 0.5f};
    // The entry names register 9, with the scale in x and y and the offset in z and w.
    dev->SetVertexShaderConstantF(9, so, 1);
    use(vertexProgram({{TEX0_TRANSFORM, 9, 0, {}}}), texturePS());
    quad(1, 1, 1, 1);
    // Coordinates from 0 to 1 become 0.5 to 0.75, exactly the span of texel 2 out of 4, and that
    // texel holds 64 x 2 = 128 in red and green. The first and last pixels are the two extremes,
    // so they stand for the rest.
    EXPECT_EQ(pixels(rt)[0], argb(255, 128, 128, 0));
    EXPECT_EQ(pixels(rt)[15], argb(255, 128, 128, 0));
    // Texcoord 1 = position, through a gradation: rows from top to bottom.
    std::vector<uint32_t> g = {argb(255, 255, 0, 0), argb(255, 0, 255, 0), argb(255, 0, 0, 255), argb(255, 255, 255, 255)};
    dev->SetTexture(1, texture(1, 4, D3DFMT_A8R8G8B8, 1, {words(g)}));
    const float grad[4] = {1.0f, -0.5f, 0, 0};
    dev->SetPixelShaderConstantF(2, grad, 1);
    use(vertexProgram({{VS_OPTIONS, 0, kTex1Position, {}}}),
        pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {TEXTURE1, 1, SECOND_GRADATION, {}}, {GRADATION, 2, 0, {}}}));
    quad(1, 1, 1, 1);
    const std::vector<uint32_t> px = pixels(rt);
    // The gradation is one texel wide and four high, so row y must show entry y. A single column
    // is enough, as the colour may change only with the height.
    for (uint32_t y = 0; y < 4; ++y) EXPECT_EQ(px[y * 4 + 2], g[y]) << y;
}

TEST_F(RasterOptions, PixelStageOptions) {
    Surface* rt = target(4, 4);
    std::vector<uint32_t> t0(16, argb(255, 200, 100, 50));
    std::vector<uint32_t> t1(16, argb(128, 128, 255, 0));
    dev->SetTexture(0, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(t0)}));
    dev->SetTexture(1, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(t1)}));
    std::vector<uint32_t> dac(256);
    // Red and blue fall while green rises at half speed, so a lookup that swapped green with
    // another channel would show. For the colour 51, 102, 153 used below, red gives 255 - 51 =
    // 204, green 102 / 2 = 51 and blue 255 - 153 = 102.
    for (uint32_t i = 0; i < 256; ++i) dac[i] = argb(255, 255 - i, i / 2, 255 - i);
    dev->SetTexture(3, texture(256, 1, D3DFMT_A8R8G8B8, 1, {words(dac)}));
    std::vector<uint32_t> mask;
    // Only alpha differs: 255 in the upper two rows and 0 in the lower two. That is why each case
    // checks pixel 0 and pixel 15, one from each half.
    for (uint32_t i = 0; i < 16; ++i) mask.push_back(argb(i < 8 ? 255 : 0, 255, 255, 255));
    dev->SetTexture(2, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(mask)}));
    // off and sat0 hold the same zeros but go to different registers, 14 and 13, so a flag and a
    // saturation can be chosen independently in the cases below.
    const float on[4] = {1, 0, 0, 0}, off[4] = {0, 0, 0, 0}, sat0[4] = {0, 0, 0, 0};
    const float scale[4] = {0.5f, 0.5f, 0.5f, 1}, offset[4] = {0.25f, 0, 0, 0};
    dev->SetPixelShaderConstantF(10, scale, 1);
    dev->SetPixelShaderConstantF(11, offset, 1);
    dev->SetPixelShaderConstantF(12, on, 1);
    dev->SetPixelShaderConstantF(13, sat0, 1);
    dev->SetPixelShaderConstantF(14, off, 1);
    const std::vector<content::ShadeSampler> samplers = {{0, 2}, {1, 2}, {2, 2}, {3, 2}};
    // colour is the vertex colour given to the quad. pixel0 and pixel15 are the expected first and
    // last pixels, and they differ only where the mask is on.
    struct Case {
        const char* name;
        std::vector<ShadeEntry> ps;
        float colour[4];
        uint32_t pixel0, pixel15;
    };
    // Some of the numbers: in the second multiply, 200 x 128 / 255 is 100 and 50 x 0 is 0. In the
    // colour transform, 0.2 x 0.5 + 0.25 = 0.35 gives 89, and 0.6 x 0.5 = 0.3 gives 77. Pure red
    // at saturation 0 turns into a grey of 76, about 0.3 of 255.
    const Case cases[] = {
        {"vertex colour", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}, {0.2f, 0.4f, 0.6f, 1}, argb(255, 51, 102, 153), argb(255, 51, 102, 153)},
        {"constant colour", {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {0, 1, 0, 0.5f}}}, {1, 1, 1, 1},
         argb(128, 0, 255, 0), argb(128, 0, 255, 0)},
        {"texture x colour", {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}}, {0.5f, 1, 1, 0.5f},
         argb(128, 100, 100, 50), argb(128, 100, 100, 50)},
        {"second multiplies", {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}},
         {1, 1, 1, 1}, argb(128, 100, 100, 0), argb(128, 100, 100, 0)},
        {"second masks alpha", {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_ALPHA_MASK, {}}},
         {1, 1, 1, 1}, argb(128, 200, 100, 50), argb(128, 200, 100, 50)},
        {"DAC lookup", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {TEXTURE1, 3, SECOND_LOOKUP | 256u << 8, {}}},
         {0.2f, 0.4f, 0.6f, 1}, argb(255, 204, 51, 102), argb(255, 204, 51, 102)},
        {"colour transform", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {COLOR_SCALE, 10, 0, {}}, {COLOR_OFFSET, 11, 0, {}}},
         {0.2f, 0.4f, 0.6f, 1}, argb(255, 89, 51, 77), argb(255, 89, 51, 77)},
        {"saturation", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {COLOR_MODE, 12, 0, {}}, {SATURATION, 13, 0, {}}},
         {1, 0, 0, 1}, argb(255, 76, 76, 76), argb(255, 76, 76, 76)},
        {"saturation off", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {COLOR_MODE, 14, 0, {}}, {SATURATION, 13, 0, {}}},
         {1, 0, 0, 1}, argb(255, 255, 0, 0), argb(255, 255, 0, 0)},
        {"mask texture", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {MASK_FLAG, 12, 0, {}}, {MASK_TEXTURE, 2, 0, {}}},
         {1, 1, 1, 1}, argb(255, 255, 255, 255), argb(0, 255, 255, 255)},
        {"mask off", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {MASK_FLAG, 14, 0, {}}, {MASK_TEXTURE, 2, 0, {}}},
         {1, 1, 1, 1}, argb(255, 255, 255, 255), argb(255, 255, 255, 255)},
    };
    // Compared again after the loop: a skipped draw leaves the cleared zero, and an unchanged
    // counter shows that every case was really drawn.
    const uint64_t skippedBefore = skippedDraws();
    for (const Case& c : cases) {
        use(vertexProgram(), pixelProgram(c.ps, samplers));
        // Cleared for each case so that the picture of the previous one cannot pass for this
        // one's.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        quad(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        const std::vector<uint32_t> px = pixels(rt);
        EXPECT_LE(diff(px[0], c.pixel0), 1) << c.name << std::hex << " got " << px[0];
        EXPECT_LE(diff(px[15], c.pixel15), 1) << c.name << std::hex << " got " << px[15];
    }
    EXPECT_EQ(skippedDraws(), skippedBefore);
}

TEST_F(RasterOptions, IndexedDrawsBaseVertexAndInstances) {
    Surface* rt = target(4, 4);
    useColour();
    // Vertices 0-3 are a decoy; base vertex 4 selects the quad after them.
    std::vector<V> v = {{-1, 1, 0.5f, 1, 0, 0, 1, 1, 0, 0}, {-1, 1, 0.5f, 1, 0, 0, 1, 1, 0, 0},
                        {-1, 1, 0.5f, 1, 0, 0, 1, 1, 0, 0}, {-1, 1, 0.5f, 1, 0, 0, 1, 1, 0, 0},
                        {-1, 1, 0.5f, 1, 0.25f, 0, 0, 1, 0, 0}, {1, 1, 0.5f, 1, 0.25f, 0, 0, 1, 0, 0},
                        {-1, -1, 0.5f, 1, 0.25f, 0, 0, 1, 0, 0}, {1, -1, 0.5f, 1, 0.25f, 0, 0, 1, 0, 0}};
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(uint32_t(v.size() * sizeof(V)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    keep(vb);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof(V));
    vb->Unlock();
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    keep(ib);
    // The indices run from 0 to 3 and reach vertices 4 to 7 through the base vertex. If the base
    // were ignored, all four would fall on the decoy's single point and cover nothing.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    dev->SetStreamSource(0, vb, 0, sizeof(V));
    dev->SetIndices(ib);
    // Factor 2 is ONE in Direct3D 9, so source and target are added. The instanced draws below
    // rely on this: each instance leaves its share in the sum instead of hiding the one before.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, 2);
    dev->SetRenderState(D3DRS_DESTBLEND, 2);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    dev->EndScene();
    // 0.25 x 255 is 63.75, stored as 64. The decoy is blue, so any blue here would mean that the
    // wrong vertices were read.
    EXPECT_EQ(pixels(rt)[5], argb(255, 64, 0, 0));
    // Three instances: the colour per instance from a second stream.
    const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {1, 0, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
    // Position comes from stream 0 as before, but colour, usage 10, now comes from offset 0 of
    // stream 1 as four floats. The colour inside V is not read while this declaration is set.
    VertexDeclaration* d = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(e, &d), D3D_OK);
    keep(d);
    // Each instance fills one channel of its own, so the sum tells which of them were drawn: 0.1,
    // 0.2 and 0.3 give about 26, 51 and 77. Alpha is 0 in all three and stays 0.
    const float colours[3][4] = {{0.1f, 0, 0, 0}, {0, 0.2f, 0, 0}, {0, 0, 0.3f, 0}};
    VertexBuffer* inst = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof colours, 0, 0, D3DPOOL_MANAGED, &inst, nullptr), D3D_OK);
    keep(inst);
    inst->Lock(0, 0, &p, 0);
    std::memcpy(p, colours, sizeof colours);
    inst->Unlock();
    dev->SetVertexDeclaration(d);
    dev->SetStreamSource(1, inst, 0, 16);
    // The low bits of stream 0's setting are the number of instances, here 3. The 1 on stream 1
    // moves it on by one 16-byte colour for each instance.
    dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3);
    dev->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    dev->EndScene();
    EXPECT_LE(diff(pixels(rt)[5], argb(0, 26, 51, 77)), 1);
    // More instances than the instance stream holds: the extra ones draw nothing.
    dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1000);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    dev->EndScene();
    EXPECT_LE(diff(pixels(rt)[5], argb(0, 26, 51, 77)), 1);
    // Instancing, the second stream, the declaration and the blending are all put back, so that
    // the next draw takes its colour from V again and a dropped triangle is the only thing that
    // can leave a pixel empty.
    dev->SetStreamSourceFreq(0, 1);
    dev->SetStreamSourceFreq(1, 1);
    dev->SetStreamSource(1, nullptr, 0, 0);
    dev->SetVertexDeclaration(decl);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // An index past the vertices drops its triangle; the other still draws.
    const uint16_t bad[6] = {0, 1, 2, 2, 1, 999};
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, bad, sizeof bad);
    ib->Unlock();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    dev->EndScene();
    const std::vector<uint32_t> px = pixels(rt);
    EXPECT_NE(px[0], 0u);
    EXPECT_EQ(px[15], 0u);
}

TEST_F(RasterOptions, NonFinitePositionsDropTheirPrimitive) {
    Surface* rt = target(4, 4);
    useColour();
    const float nan = std::nanf(""), inf = INFINITY;
    // The first triangle has a NaN x in its last corner and the second an infinite w in its middle
    // one. The other corners are ordinary, so a single bad coordinate has to be enough to drop the
    // whole triangle.
    draw(D3DPT_TRIANGLELIST, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0},
                              {nan, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0},
                              {1, 1, 0.5f, inf, 1, 1, 1, 1, 0, 0}, {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0}});
    EXPECT_EQ(covered(pixels(rt)), 0u);
    // A w of zero or below is clipped away, not divided by.
    draw(D3DPT_TRIANGLELIST, {{-1, 1, 0, 0, 1, 1, 1, 1, 0, 0}, {1, 1, 0, 0, 1, 1, 1, 1, 0, 0}, {-1, -1, 0, 0, 1, 1, 1, 1, 0, 0}});
    // All three corners have w exactly 0, so clipping leaves nothing to fill.
    EXPECT_EQ(covered(pixels(rt)), 0u);
}

TEST_F(RasterOptions, OcclusionQueriesCountPassedSamples) {
    Surface* rt = target(8, 8);
    (void)rt;
    useColour();
    Query* q = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    keep(q);
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
    keep(ds);
    dev->SetDepthStencilSurface(ds);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    // Function 2 is LESS, so a sample passes only when it is strictly nearer than the stored
    // depth. The clear to 1.0 lets the first draw pass wherever it covers.
    dev->SetRenderState(D3DRS_ZFUNC, 2);
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    uint32_t n = 0;
    q->Issue(D3DISSUE_BEGIN);
    draw(D3DPT_TRIANGLELIST, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0},
                              {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 0}});
    q->Issue(D3DISSUE_END);
    // The flush flag makes the device finish the work the query waits for, and the count is then
    // written to n as 4 bytes.
    ASSERT_EQ(q->GetData(&n, 4, D3DGETDATA_FLUSH), D3D_OK);
    // The rows hold 8, 7, 6 and so on down to 1 pixels, which add up to 36.
    EXPECT_EQ(n, 36u);   // x + y < 8: the long edge is neither top nor left
    q->Issue(D3DISSUE_BEGIN);
    quad(1, 1, 1, 1, 0.7f);   // behind the triangle there, in front elsewhere
    q->Issue(D3DISSUE_END);
    ASSERT_EQ(q->GetData(&n, 4, D3DGETDATA_FLUSH), D3D_OK);
    // The quad covers all 64 pixels. The 36 under the triangle hold depth 0.5 and reject 0.7,
    // while the other 28 still hold 1.0 and accept it.
    EXPECT_EQ(n, 28u);
}

// The end token's word inside a comment's data or an instruction's literal
// is data: the program is read whole, its draws are made, and both
// reflection calls find what follows it (the constant table, the outputs
// the configuration block names).
TEST_F(RasterOptions, AProgramWhoseDataHoldsTheEndWordIsReadWhole) {
    Surface* rt = target(4, 4);
    // A "CTAB" comment of one constant, "gColour" in c3: header, entry, name.
    const std::vector<uint32_t> table = {0xFFFEu | 15u << 16, 0x42415443u, 28, 0, 0xFFFF0300u, 1, 28, 0, 0,
                                         48, 2u | 3u << 16, 1, 0, 0, 0x6C6F4367u, 0x0072756Fu};
    struct Case {
        const char* what;
        std::vector<uint32_t> head;
    };
    // Both heads hold the word 0x0000FFFF, which ends a program when it stands as a token. In the
    // first it is the content of a comment two words long, in the second a component of a
    // constant's definition. A reader that looks for the word instead of stepping over each token
    // by its length would stop here.
    const Case cases[] = {
        {"comment data", {0xFFFEu | 2u << 16, 0x0000FFFFu, 0x0000FFFFu}},
        {"literal constant", {0x05000051u, 0xA00F0000u, 0x0000FFFFu, 0, 0, 0x0000FFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constant table goes behind the misleading words, so it can be found only by a reader
        // that has passed them.
        std::vector<uint32_t> head = c.head;
        head.insert(head.end(), table.begin(), table.end());
        const std::vector<uint32_t> code =
            content::shadeProgram(true, {}, {}, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}, head);
        ConstantTable* t = nullptr;
        ASSERT_EQ(D3DXGetShaderConstantTable(code.data(), &t), D3D_OK);
        ConstantDesc d{};
        ASSERT_EQ(t->GetConstantDesc(0, &d), D3D_OK);
        EXPECT_STREQ(d.Name, "gColour");
        EXPECT_EQ(d.RegisterIndex, 3u);
        t->Release();
        Semantic out[4] = {};
        // n starts at 4, the room in out, and must come back as 1. A call that left it alone would
        // fail the check.
        uint32_t n = 4;
        ASSERT_EQ(D3DXGetShaderOutputSemantics(code.data(), out, &n), D3D_OK);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(out[0].Usage, D3DDECLUSAGE_COLOR);
        PixelShader* p = nullptr;
        ASSERT_EQ(dev->CreatePixelShader(code.data(), &p), D3D_OK);
        keep(p);
        use(vertexProgram(), p);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        // Read after the program is created and just before the draw, so that only this draw can
        // move the counter. The target is opaque black at this point, and a skipped draw would
        // leave it so instead of green.
        const uint64_t skipped = skippedDraws();
        quad(0, 1, 0, 1);
        EXPECT_EQ(skippedDraws(), skipped);
        EXPECT_EQ(pixels(rt)[5], 0xFF00FF00u);
    }
}

TEST_F(RasterOptions, DrawsTheDeviceCannotMakeAreSkippedAndCounted) {
    target(4, 4);
    // The counter is not reset between draws, so the checks below compare with this starting
    // value: one more after the first bad draw, two more after the second.
    const uint64_t before = skippedDraws();
    // A program without a configuration block is made, but draws nothing.
    const std::vector<uint32_t> bare = {0xFFFE0300u, 0x0000FFFFu};
    VertexShader* vs = nullptr;
    // Creation succeeds even though the program can draw nothing. The refusal comes at the draw,
    // as a count and a line in the trace.
    ASSERT_EQ(dev->CreateVertexShader(bare.data(), &vs), D3D_OK);
    keep(vs);
    use(vs, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    quad(1, 1, 1, 1);
    EXPECT_EQ(skippedDraws(), before + 1);
    EXPECT_LT(traceFind("-- draw skipped: vertex program not configured"), traceCount());
    // A target of a format the device does not write.
    useColour();
    // The programs were made valid again just before, so the second skip can come only from the
    // target's format.
    Surface* odd = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(4, 4, D3DFMT_A2R10G10B10, D3DMULTISAMPLE_NONE, 0, 1, &odd, nullptr), D3D_OK);
    keep(odd);
    dev->SetRenderTarget(0, odd);
    quad(1, 1, 1, 1);
    EXPECT_EQ(skippedDraws(), before + 2);
}

TEST_F(RasterOptions, TheDeviceAnswersEightBitAndShadowMapTargetsAndFourFloatVertexTextures) {
    // ok is the expected answer for one question put to the device: may this format be used for
    // this usage and this kind of resource?
    struct Case {
        uint32_t usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        bool ok;
    };
    // The rows with the blending flag matter as pairs with the ones without it: G16R16 is accepted
    // as a plain target but refused once blending is asked for, while A8R8G8B8 is accepted in both
    // forms. A change to one answer should keep the two apart.
    const Case cases[] = {
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16F, false},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_G16R16, true},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_G16R16, false},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_G16R16F, false},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16F, false},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R32F, false},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, false},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, true},
        {0, D3DRTYPE_SURFACE, D3DFMT_R2VB, false},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, true},
    };
    // Only D3D_OK counts as yes. For the rows that expect a no, any failure code will do.
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format) == D3D_OK, c.ok)
            << c.format << " usage " << c.usage;
}

// The shadow maps' targets: a colour drawn into two 16-bit channels stores
// red and green rounded to the nearest of 65535 steps, clamped; a float
// target keeps red as it is.
TEST_F(RasterOptions, ShadowMapTargetsStoreTheirChannels) {
    useColour();
    Surface* two = target(4, 2, D3DFMT_G16R16);
    // Depth plays no part here, so no depth surface is bound and its size need not match these
    // small targets.
    dev->SetDepthStencilSurface(nullptr);
    quad(0.25f, 0.7f, 0.1f, 1.0f);
    // Red lies in the low 16 bits and green in the high ones. For red, 0.25 x 65535 is 16383.75;
    // adding 0.5 before the cut gives 16384, where plain truncation would give 16383.
    for (uint32_t w : pixels(two)) {
        EXPECT_EQ(w & 0xFFFF, uint32_t(0.25f * 65535.0f + 0.5f));
        EXPECT_EQ(w >> 16, uint32_t(0.7f * 65535.0f + 0.5f));
    }
    quad(1.5f, -0.5f, 0.0f, 1.0f);
    // Red 1.5 is held to 65535 and green -0.5 to 0, so the word is 0x0000FFFF. Without the clamp
    // either value could wrap or spill into the other channel.
    for (uint32_t w : pixels(two)) EXPECT_EQ(w, 0x0000FFFFu);
    Surface* one = target(4, 2, D3DFMT_R32F);
    // 0.3125 is 5/16, which a float holds exactly, so the stored value can be compared for
    // equality.
    quad(0.3125f, 0.5f, 0.5f, 1.0f);
    for (uint32_t w : pixels(one)) {
        float f;
        std::memcpy(&f, &w, 4);
        EXPECT_EQ(f, 0.3125f);
    }
}

// The engine declares runs of one element type as elements in usage order:
// (x y z r)(g b a) as a float4 and a float3. Colour starts at the fourth
// component of the first register and runs on into the second; texcoord 0
// reads the zw of a float4 (x y u v).
TEST_F(RasterOptions, InputsStartInsideAnElementAndRunIntoTheNext) {
    Surface* rt = target(4, 4);
    // The float4 at offset 0 and the float3 at offset 16 follow each other without a gap and make
    // up the 28 bytes of P below.
    const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 3, 0}, {0xFF, 0, 17, 0, 0, 0}};
    ASSERT_NE(declare(e), nullptr);
    // Position takes three components, so the red that lies in the fourth is not read as its w.
    // inputValue(4, 3) asks for four components from the fourth on: red from register 0, then
    // green, blue and alpha from the first three components of register 1.
    const std::vector<uint32_t> vs = content::shadeProgram(
        false, {{0, kUsagePosition, 0}, {1, 3, 0}}, {},
        {{IN_POSITION, 0, inputValue(3), {}}, {IN_COLOR, 0, inputValue(4, 3), {}}});
    VertexShader* v = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vs.data(), &v), D3D_OK);
    use(keep(v), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    struct P {
        float x, y, z, r, g, b, a;
    };
    const P q[4] = {{-1, 1, 0.5f, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 0.5f, 0, 1}, {-1, -1, 0.5f, 1, 0.5f, 0, 1},
                    {1, -1, 0.5f, 1, 0.5f, 0, 1}};
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(P)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    // Red 1, green 0.5 and blue 0 give 255, 128 and 0. Had the colour started at the second
    // register instead, red would read 0.5.
    for (uint32_t p : pixels(rt)) EXPECT_LE(diff(p, argb(255, 255, 128, 0)), 1);

    // (x y u v): a 2 x 1 texture, left black and right white, point sampled.
    const VertexElement e2[] = {{0, 0, 3, 0, 0, 0}, {0xFF, 0, 17, 0, 0, 0}};
    ASSERT_NE(declare(e2), nullptr);
    // Position now takes only x and y, and texcoord 0 takes the two components from the third on,
    // all out of the same register.
    const std::vector<uint32_t> vs2 = content::shadeProgram(
        false, {{0, kUsagePosition, 0}}, {}, {{IN_POSITION, 0, inputValue(2), {}}, {IN_TEX0, 0, inputValue(2, 2), {}}});
    VertexShader* v2 = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vs2.data(), &v2), D3D_OK);
    dev->SetTexture(0, texture(2, 1, D3DFMT_A8R8G8B8, 1, {words({0xFF000000u, 0xFFFFFFFFu})}));
    use(keep(v2), texturePS());
    const float q2[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q2, 16), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    const std::vector<uint32_t> px = pixels(rt);
    // u grows from left to right across four pixels, so the first two columns fall into the black
    // texel and the last two into the white. Alpha is masked off, as it is 255 in both texels and
    // tells nothing.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(px[y * 4 + x] & 0xFFFFFF, x < 2 ? 0u : 0xFFFFFFu) << x << "," << y;
}

// A colour declared as four normalised bytes arrives in memory order; a
// 32-bit ARGB word read that way is blue first, and kColorArgb puts red back.
TEST_F(RasterOptions, AnArgbColourWordReadsAsItsChannels) {
    Surface* rt = target(2, 2);
    // Type 8 is four normalised bytes and usage 10 is colour. The element starts at byte 12, right
    // behind the three floats of the position.
    const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 8, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
    VertexDeclaration* d = declare(e);
    ASSERT_NE(d, nullptr);
    struct P {
        float x, y, z;
        uint32_t argb;
    };
    const uint32_t c = argb(0x80, 0x20, 0x40, 0xC0);
    const P q[4] = {{-1, 1, 0.5f, c}, {1, 1, 0.5f, c}, {-1, -1, 0.5f, c}, {1, -1, 0.5f, c}};
    // The word 0x802040C0 lies in little-endian memory as C0, 40, 20, 80. Read in that order, red
    // becomes C0 and blue 20, which is what the case without the option expects; green and alpha
    // keep their places either way.
    const struct {
        uint32_t options, want;
    } cases[] = {{kColorArgb, c}, {0, argb(0x80, 0xC0, 0x40, 0x20)}};
    for (const auto& k : cases) {
        const std::vector<uint32_t> vs = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageColor, 0}}, {},
            {{IN_POSITION, 0, inputValue(3), {}}, {IN_COLOR, 1, inputValue(4), {}}, {VS_OPTIONS, 0, k.options, {}}});
        VertexShader* v = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(vs.data(), &v), D3D_OK);
        use(keep(v), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
        dev->SetVertexDeclaration(d);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(P)), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        // Exact equality holds because a byte turned into n / 255 and back gives the same byte.
        for (uint32_t p : pixels(rt)) EXPECT_EQ(p, k.want) << k.options << std::hex << " got " << p;
    }
}

// A texture 0 read as stored ignores the sampler's sRGB decode; without the
// option the same texel (128) decodes to about 55.
TEST_F(RasterOptions, TextureZeroAsStoredSkipsTheSrgbDecode) {
    Surface* rt = target(2, 2);
    dev->SetTexture(0, texture(1, 1, D3DFMT_A8R8G8B8, 1, {words({0xFF808080u})}));
    // Set once and left on for both cases, so the entry's option is the only thing that differs
    // between them.
    dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
    // 128 / 255 is 0.502, and the sRGB curve turns that into ((0.502 + 0.055) / 1.055) ^ 2.4,
    // about 0.216, which is 55 of 255.
    const struct {
        uint32_t option, want;
    } cases[] = {{kTexAsStored, 128}, {0, 55}};
    for (const auto& c : cases) {
        use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, c.option, {}}}));
        quad(1, 1, 1, 1);
        for (uint32_t p : pixels(rt)) EXPECT_LE(diff(p, argb(255, c.want, c.want, c.want)), 1) << c.option;
    }
}

TEST_F(RasterOptions, BadBlocksLeaveTheProgramUndrawable) {
    target(4, 4);
    using content::shadeProgram;
    const auto inputs = content::standardInputs();
    // The smallest block taken as valid here: a position of four components from register 0. Most
    // cases below keep this entry and add a single fault, so that a refusal points at that fault.
    const std::vector<ShadeEntry> good = {{IN_POSITION, 0, 4, {}}};
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
    };
    // An input's value holds its component count in the low byte and its first component in the
    // next. 2 | 4u << 8 starts at component 4, but a register ends at 3; 2 | 3u << 8 on register 3
    // runs on into register 4. A matrix takes four registers, so one at 253 would need 256, while
    // the last is 255.
    std::vector<Case> cases = {
        {"undeclared input", shadeProgram(false, {}, {}, good)},
        {"input components", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 5, {}}})},
        {"first component", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 2 | 4u << 8, {}}})},
        {"run past the registers", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {IN_TEX1, 3, 2 | 3u << 8, {}}})},
        {"matrix past the registers", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {MATRIX0, 253, 0, {}}})},
        {"pixel role", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {PS_BASE, 0, 0, {}}})},
        {"repeated role", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {IN_POSITION, 1, 4, {}}})},
        {"no position", shadeProgram(false, inputs, {}, {{IN_COLOR, 1, 4, {}}})},
        {"infinite literal", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {TEX0_TRANSFORM, 0, 0, {INFINITY, 1, 0, 0}}})},
        {"options", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {VS_OPTIONS, 0, 32, {}}})},
        {"sprite without axes", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SPRITE, 3, 0, {}}})},
        {"sprite axes alone", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SPRITE_AXES, 0, 0, {}}})},
        {"sprite form", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SPRITE, 3, 2, {}}, {SPRITE_AXES, 0, 0, {}}})},
        {"sprite input undeclared", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SPRITE, 9, 0, {}}, {SPRITE_AXES, 0, 0, {}}})},
        {"sprite axes past the registers", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SPRITE, 3, 0, {}}, {SPRITE_AXES, 255, 0, {}}})},
        {"swing option", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SWING, 8, 2, {}}})},
        {"swing past the registers", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SWING, 240, 0, {}}})},
        {"swing weight undeclared", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {SWING_WEIGHT, 9, 2, {}}})},
        {"point-map texel without a blade", shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {POINT_MAP_TEXEL, 8, 0, {}}})},
        {"point-map texel options",
         shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {GRASS, 8, 0, {}}, {POINT_MAP_TEXEL, 140, 1, {}}})},
        {"point-map texel past the registers",
         shadeProgram(false, inputs, {}, {{IN_POSITION, 0, 4, {}}, {GRASS, 8, 0, {}}, {POINT_MAP_TEXEL, 251, 0, {}}})},
    };
    // Lengths: the block one word longer than its entries, a count past the block.
    std::vector<uint32_t> longer = shadeProgram(false, inputs, {}, good);
    for (size_t i = 0; i < longer.size(); ++i)
        if (longer[i] == kShadeTag) {
            // The word before the tag is the comment's own token, with its length from bit 16 up.
            // The length grows by one and a zero word is put in to match, so the program as a
            // whole still reads correctly and only the block disagrees with its entries. The loop
            // stops at once, since the vector it walks has just changed.
            longer[i - 1] += 1u << 16;
            longer.insert(longer.begin() + long(i) + 5, 0u);
            break;
        }
    cases.push_back({"block length", longer});
    std::vector<uint32_t> count = shadeProgram(false, inputs, {}, good);
    // The count stands two words after the tag. It now claims 5 entries where the block holds one.
    for (size_t i = 0; i < count.size(); ++i)
        if (count[i] == kShadeTag) count[i + 2] = 5;
    cases.push_back({"entry count", count});
    std::vector<uint32_t> version = shadeProgram(false, inputs, {}, good);
    // The version stands right after the tag.
    for (size_t i = 0; i < version.size(); ++i)
        if (version[i] == kShadeTag) version[i + 1] = 2;
    cases.push_back({"version", version});
    // One sound pixel program serves all the vertex cases, so a skipped draw can be put down to
    // the vertex program.
    PixelShader* ps = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
    for (const Case& c : cases) {
        VertexShader* vs = nullptr;
        // A bad block does not make creation fail. It shows in the trace line written here and in
        // the skip at the draw.
        ASSERT_EQ(dev->CreateVertexShader(c.code.data(), &vs), D3D_OK) << c.name;
        keep(vs);
        // The search begins at the last line of the trace, so it cannot be satisfied by the
        // message of an earlier case. The next check reads that same line.
        EXPECT_LT(traceFind("CreateVertexShader", traceCount() - 1), traceCount());
        EXPECT_NE(std::string(traceLine(traceCount() - 1)).find("not drawable"), std::string::npos) << c.name;
        const uint64_t before = skippedDraws();
        use(vs, ps);
        quad(1, 1, 1, 1);
        EXPECT_EQ(skippedDraws(), before + 1) << c.name;
    }
    struct PsCase {
        const char* name;
        std::vector<ShadeEntry> e;
        std::vector<content::ShadeSampler> s;
    };
    // Pixel constants end at register 223, so 224 is the first one outside. Several cases leave
    // out one half of a pair: a colour scale without its offset, or a mask texture without its
    // flag. The last case is the reverse, with two ways of placing the shadow mask given at once.
    const PsCase psCases[] = {
        {"no base", {{CONST_COLOR, 0, 0, {1, 1, 1, 1}}}, {}},
        {"texture without sampler", {{PS_BASE, 0, BASE_TEXTURE, {}}}, {}},
        {"undeclared sampler", {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 5, 0, {}}}, {{0, 2}}},
        {"sampler type", {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 7}}},
        {"constant past the registers", {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 224, 0, {}}}, {}},
        {"lookup entries", {{PS_BASE, 0, 0, {}}, {TEXTURE1, 0, SECOND_LOOKUP | 1u << 8, {}}}, {{0, 2}}},
        {"half a colour transform", {{PS_BASE, 0, 0, {}}, {COLOR_SCALE, 0, 0, {}}}, {}},
        {"mask without flag", {{PS_BASE, 0, 0, {}}, {MASK_TEXTURE, 0, 0, {}}}, {{0, 2}}},
        {"outputs", {{PS_BASE, 0, 0, {}}, {OUTPUTS, 0, 0x10, {}}}, {}},
        {"texture options", {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 2, {}}}, {{0, 2}}},
        {"sRGB target options", {{PS_BASE, 0, 0, {}}, {TARGET_SRGB, 0, 1, {}}}, {}},
        {"shadow mask texel without the mask", {{PS_BASE, 0, 0, {}}, {SHADOW_MASK_TEXEL, 0, 0, {}}}, {}},
        {"shadow mask texel with the rows",
         {{PS_BASE, 0, 0, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {SHADOW_MASK, 1, kShadowMaskGroup0, {}},
          {SHADOW_MASK_PROJECTION, 30, 0, {}}, {SHADOW_MASK_TEXEL, 0, 0, {}}},
         {{1, 2}}},
    };
    for (const PsCase& c : psCases) {
        const std::vector<uint32_t> code = content::shadeProgram(true, {}, c.s, c.e);
        PixelShader* p = nullptr;
        ASSERT_EQ(dev->CreatePixelShader(code.data(), &p), D3D_OK) << c.name;
        keep(p);
        const uint64_t before = skippedDraws();
        // Here the vertex program is the sound one, so the skip belongs to the pixel program under
        // test.
        use(vertexProgram(), p);
        quad(1, 1, 1, 1);
        EXPECT_EQ(skippedDraws(), before + 1) << c.name;
    }
}

TEST_F(RasterOptions, MutatedProgramsCreateOrFailCleanlyAndDrawOrSkip) {
    Surface* rt = target(8, 8);
    std::vector<uint32_t> tex(64, 0xFF808080u);
    // All four samplers get a texture, so that an edit which points an entry at another sampler
    // still finds something to read.
    for (uint32_t s = 0; s < 4; ++s) dev->SetTexture(s, texture(8, 8, D3DFMT_A8R8G8B8, 1, {words(tex)}));
    // Both starting programs use many roles at once, registers and literals alike, so that random
    // edits reach more of the checks than a minimal block would.
    const std::vector<uint32_t> vsGood = content::shadeProgram(
        false, content::standardInputs(), {},
        {{IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}, {IN_TEX1, 3, 2, {}}, {MATRIX0, 0, 0, kIdentity},
         {TEX0_TRANSFORM, 8, 0, {}}, {VS_OPTIONS, 0, kHalfPixel | kTex1Position, {}}});
    const std::vector<uint32_t> psGood = content::shadeProgram(
        true, {}, {{0, 2}, {1, 2}, {2, 2}, {3, 3}},
        {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_GRADATION, {}},
         {GRADATION, 3, 0, {}}, {COLOR_SCALE, 4, 0, {}}, {COLOR_OFFSET, 0, 0, {0, 0, 0, 0}}, {COLOR_MODE, 5, 0, {}},
         {SATURATION, 6, 0, {}}, {MASK_FLAG, 7, 0, {}}, {MASK_TEXTURE, 2, 0, {}}});
    // The unedited programs are kept as partners: each round pairs one of them with an edited
    // program of the other kind, so only one side of a draw is ever damaged.
    VertexShader* vsKeep = nullptr;
    PixelShader* psKeep = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vsGood.data(), &vsKeep), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(psGood.data(), &psKeep), D3D_OK);
    keep(vsKeep);
    keep(psKeep);
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round comes back on the next run.
    std::mt19937 rng(36);
    uint32_t drawn = 0, skipped = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds edit the pixel program and even ones the vertex program, 1500 of each.
        const bool pixel = round & 1;
        std::vector<uint32_t> code = pixel ? psGood : vsGood;
        const int edits = 1 + int(rng() % 3);
        for (int k = 0; k < edits; ++k) {
            // Starts at 1, so the version word in front is never touched and the program keeps its
            // kind.
            const size_t at = 1 + rng() % (code.size() - 1);
            // The four edits flip one bit, replace the word, put in a small number that could pass
            // for a register or a count, or replace the upper half with 0 to 63, where a token
            // keeps its length.
            switch (rng() % 4) {
            case 0: code[at] ^= 1u << (rng() % 32); break;
            case 1: code[at] = rng(); break;
            case 2: code[at] = uint32_t(rng() % 300); break;
            default: code[at] = (code[at] & 0xFFFF) | (rng() % 64) << 16; break;
            }
        }
        // The stream keeps an end within its memory wherever a length lands.
        code.insert(code.end(), 32769, 0x0000FFFFu);
        const uint64_t before = skippedDraws();
        Result r;
        if (pixel) {
            PixelShader* p = nullptr;
            r = dev->CreatePixelShader(code.data(), &p);
            // p stays null when creation is refused, and then there is nothing to draw or release.
            // A program that was made is released within its round, not kept, so 3000 of them do
            // not pile up.
            if (p) {
                use(vsKeep, p);
                quad(0.5f, 0.5f, 0.5f, 1);
                p->Release();
            }
        } else {
            VertexShader* v = nullptr;
            r = dev->CreateVertexShader(code.data(), &v);
            if (v) {
                use(v, psKeep);
                quad(0.5f, 0.5f, 0.5f, 1);
                v->Release();
            }
        }
        // Refusal is tested first: such a round made no draw, so the skip counter did not move and
        // the round would otherwise be taken for a drawn one.
        if (failed(r)) ++refused;
        else if (skippedDraws() > before) ++skipped;
        else ++drawn;
    }
    // The floors show that the edits are neither so harsh that nothing draws nor so mild that
    // nothing is skipped. Refused programs have no floor of their own.
    EXPECT_GT(drawn, 100u);
    EXPECT_GT(skipped, 100u);
    (void)rt;
}
