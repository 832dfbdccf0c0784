// Writes the sample figure's archive into the native folder:
//   write_sample_figure NATIVE_DIR
// "chr\figure.arc" with the figure's model, materials, motion list and tail chain.
#include "content/ArcWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureChain.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureWriter.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sample_figure NATIVE_DIR\n");
        return 2;
    }
    content::ArcWriter arc;
    if (!content::addSampleFigure(arc) || !content::addSampleFigureMotions(arc) || !content::addSampleFigureChain(arc))
        return 1;
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "chr";
    std::filesystem::create_directories(dir);
    if (!arc.write((dir / "figure.arc").string())) return 1;
    std::printf("sample figure: %zu entries\n", arc.count());
    return 0;
}
