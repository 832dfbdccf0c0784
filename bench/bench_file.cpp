// KxFile's sector mode (readAsync then waitAsync, 128 KiB pieces) against
// plain read() of the same 256 MiB file, warm page cache, in the same run.
#include "bench/BenchSupport.h"
#include "engine/core/KxFile.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes one big file into a temporary folder, then times reading it whole in two ways and prints
// the median speeds and their ratio. makeFile must run first, because it sets the two path globals
// that both benchmarks open; they name the same file in POSIX form and with a drive letter. Both
// loops fail their run when the bytes read do not add up to the file's size.
constexpr size_t kFileSize = size_t(256) << 20;
constexpr uint32_t kPiece = 128 << 10;

std::string gPosixPath;
std::string gWindowsPath;

bool makeFile() {
    const std::string dir = bench::makeTempFolder();
    if (dir.empty()) return false;
    gPosixPath = dir + "/big.bin";
    gWindowsPath = "z:";
    // "/tmp/x/big.bin" becomes "z:\tmp\x\big.bin", the form handed to KxFile.
    for (char c : gPosixPath) gWindowsPath += (c == '/') ? '\\' : c;
    const int fd = open(gPosixPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::vector<uint32_t> block(1 << 18);
    // The block is 2^18 words, 1 MiB, so this makes 256 writes. The file size must stay a multiple
    // of the block, or the file would end up longer than the readers expect.
    for (size_t off = 0; off < kFileSize; off += block.size() * 4) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>((off / 4 + i) * 2654435761u);
        if (write(fd, block.data(), block.size() * 4) != static_cast<ssize_t>(block.size() * 4)) return false;
    }
    close(fd);
    return true;
}

void removeFile() {
    unlink(gPosixPath.c_str());
    // rmdir removes only an empty folder, so the file has to be unlinked first.
    rmdir(gPosixPath.substr(0, gPosixPath.rfind('/')).c_str());
}

void BM_PlainRead(benchmark::State& state) {
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        const int fd = open(gPosixPath.c_str(), O_RDONLY);
        size_t total = 0;
        for (ssize_t n; (n = read(fd, buffer.data(), kPiece)) > 0;) total += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(total);
        if (total != kFileSize) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_KxFileSectorAsync(benchmark::State& state) {
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        KxFile file(gWindowsPath.c_str(), KxFile::MODE_SECTOR_READ);
        size_t total = 0;
        for (uint32_t n; (n = file.readAsync(buffer.data(), kPiece)) > 0;) {
            // The wait comes before the next turn, which reuses the same buffer.
            file.waitAsync();
            total += n;
        }
        benchmark::DoNotOptimize(total);
        // The mode is checked as well as the total, so that a figure from another mode is not
        // reported as the sector mode's.
        if (total != kFileSize || !file.isSectorMode()) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_KxFileSectorAsync)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeFile()) {
        std::fprintf(stderr, "bench_file: cannot write the test file\n");
        return 1;
    }
    {
        // Warm the page cache.
        std::vector<char> buffer(kPiece);
        const int fd = open(gPosixPath.c_str(), O_RDONLY);
        while (read(fd, buffer.data(), kPiece) > 0) {
        }
        close(fd);
    }
    bench::MedianReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    removeFile();
    const double plain = reporter.medians["BM_PlainRead"];
    const double sector = reporter.medians["BM_KxFileSectorAsync"];
    // Both must be positive: the ratio divides by the plain speed.
    if (plain > 0 && sector > 0) {
        std::printf("processors: %u\n", std::thread::hardware_concurrency());
        std::printf("plain read():            %8.2f GiB/s\n", plain / (1 << 30));
        std::printf("KxFile sector readAsync: %8.2f GiB/s\n", sector / (1 << 30));
        std::printf("ratio: %.1f %% of plain read\n", 100.0 * sector / plain);
    }
    benchmark::Shutdown();
    return 0;
}
