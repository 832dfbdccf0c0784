// The reference renderer of bench_raster: Mesa's llvmpipe through OSMesa,
// drawing the same loads as the device with the fixed-function pipeline
// into a 1920 x 1080 BGRA buffer with a 24-bit depth and 8-bit stencil.
// llvmpipe reads its thread count (LP_NUM_THREADS) when its first context
// is made, so each count runs in a child process of its own.
#include "bench/RasterReference.h"

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rasterref {

namespace {

// Times three drawing loads in a child process and passes their medians back to the parent as
// text. measure starts the program again with the thread count in the environment; childMode
// recognises the flag and runs runChild, whose printed line returns through a pipe, so the child
// must print nothing ahead of it. Quads are built as six interleaved vertices each and drawn from
// client memory. The GL state is shared by all three loads, so each sets its blending before it
// draws.
struct Q {
    float x, y, u, v;
};

// Two triangles of a quad over pixels (x, y, w, h), in clip space.
void quad(std::vector<Q>& out, float x, float y, float w, float h) {
    // With no matrix loaded, these are final coordinates: x 0, 960 and 1920 give -1, 0 and 1, and
    // y is flipped because GL's points up, so row 0 gives 1 and row 1080 gives -1.
    auto cx = [](float px) { return px / kWidth * 2 - 1; };
    auto cy = [](float py) { return 1 - py / kHeight * 2; };
    const Q a{cx(x), cy(y), 0, 0}, b{cx(x + w), cy(y), 1, 0}, c{cx(x), cy(y + h), 0, 1}, d{cx(x + w), cy(y + h), 1, 1};
    out.insert(out.end(), {a, b, c, c, b, d});
}

// first and count are in quads, six vertices each. q must not be empty, and must stay alive until
// the draws are done.
void drawQuads(const std::vector<Q>& q, size_t first, size_t count, bool perQuad) {
    glVertexPointer(2, GL_FLOAT, sizeof(Q), &q[0].x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Q), &q[0].u);
    // One call per quad makes the cost of a draw call part of the time.
    if (!perQuad) {
        glDrawArrays(GL_TRIANGLES, GLint(first * 6), GLsizei(count * 6));
        return;
    }
    for (size_t i = 0; i < count; ++i) glDrawArrays(GL_TRIANGLES, GLint((first + i) * 6), 6);
}

// Textured, bilinear, times the colour (1, 0.75, 0.5, 0.8), blended over.
void blendedState(bool blend) {
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1.0f, 0.75f, 0.5f, 0.8f);
    } else {
        // GL_REPLACE ignores the current colour, so the one set for blending can stay.
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
}

template <class F>
double medianMs(int runs, F body) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        body();
        // Waits for the drawing itself; without it the time could cover little more than
        // submitting the calls.
        glFinish();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    // An odd run count gives a true middle: 7 runs take index 3. runs must be at least 1.
    return t[t.size() / 2];
}

// In the child: the three loads, their medians on stdout.
int runChild(const std::vector<uint32_t>& texels) {
    // The context draws straight into this memory, so it has to outlive the context.
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 4);
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) return 2;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexture, kTexture, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    // Only level 0 is uploaded, and the default minifying filter needs mipmaps, without which the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // Both triangles wind clockwise, which GL by default takes for back faces.
    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glViewport(0, 0, kWidth, kHeight);

    std::vector<Q> full;
    quad(full, 0, 0, kWidth, kHeight);
    const std::vector<Corner> small = smallQuadCorners();
    std::vector<Q> smallQ;
    for (size_t i = 0; i < small.size(); ++i) quad(smallQ, small[i].x, small[i].y, kSmallSide, kSmallSide);
    // 6 full-screen quads and 120 small ones: 126 draws a frame.
    const std::vector<Q> frameQ = [] {
        std::vector<Q> v;
        for (int i = 0; i < 6; ++i) quad(v, 0, 0, kWidth, kHeight);
        for (const Corner& c : frameQuadCorners()) quad(v, c.x, c.y, kFrameSide, kFrameSide);
        return v;
    }();

    blendedState(true);
    const double quadMs = medianMs(7, [&] { drawQuads(full, 0, 1, false); });
    blendedState(false);
    const double smallMs = medianMs(5, [&] { drawQuads(smallQ, 0, small.size(), true); });
    const double frameMs = medianMs(7, [&] {
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClearDepth(1.0);
        glClearStencil(0);
        for (const ClearBand& b : frameClears()) {
            // GL counts scissor rows from the bottom, hence the flip.
            glScissor(b.x, kHeight - b.y - b.h, b.w, b.h);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        // Otherwise the last band, 640 pixels wide, would clip the quads.
        glDisable(GL_SCISSOR_TEST);
        blendedState(true);
        drawQuads(frameQ, 0, frameQ.size() / 6, true);
    });
    std::printf("%.4f %.4f %.4f\n", quadMs, smallMs, frameMs);
    glDeleteTextures(1, &tex);
    OSMesaDestroyContext(ctx);
    return 0;
}

} // namespace

bool childMode(int argc, char** argv, const std::vector<uint32_t>& texels, int* exitCode) {
    if (argc < 2 || std::string(argv[1]) != "--llvmpipe-child") return false;
    *exitCode = runChild(texels);
    return true;
}

bool measure(const char* self, uint32_t threads, Times* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        const std::string n = std::to_string(threads == 1 ? 0 : threads);   // 0: llvmpipe draws on the caller
        setenv("LP_NUM_THREADS", n.c_str(), 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        execl(self, self, "--llvmpipe-child", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent holds this end open, read would never report the end.
    close(fds[1]);
    std::string text;
    char buf[256];
    // Drained before waitpid, so the child cannot block on a full pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%lf %lf %lf", &out->quad, &out->small, &out->frame) == 3;
}

} // namespace rasterref
