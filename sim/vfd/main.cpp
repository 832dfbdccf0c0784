// The simulated character display as a program: shows the screen whenever
// it changes, its Shift-JIS text converted for the terminal.
#include "sim/common/SimMain.h"
#include "sim/vfd/VfdPeer.h"

#include <chrono>
#include <cstdio>
#include <iconv.h>
#include <thread>

namespace {

// Any failure to open the converter gives the bytes back as they came.
std::string toUtf8(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) return sjis;
    // UTF-8 needs at most four bytes a character, so four per input byte plus four spare is
    // enough: a 24-column row gets 100.
    std::string in = sjis, out(sjis.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    // iconv stops with src at a byte it cannot convert, such as a lead byte in the last column
    // whose second half is missing. That byte becomes '?' and conversion resumes one byte further
    // on, so the loop always advances.
    while (left && iconv(cd, &src, &left, &dst, &room) == size_t(-1)) {
        if (room < 1) break;
        *dst++ = '?';
        --room;
        ++src;
        --left;
    }
    iconv_close(cd);
    // room now holds the unused bytes, so this cuts the string to what was written.
    out.resize(out.size() - room);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string link;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--link", &link)) continue;
        std::fprintf(stderr, "usage: vfd_sim [--link PATH]\n");
        return 2;
    }
    sim::installStopSignals();
    sim::VfdPeer display;
    if (!display.open(link)) {
        std::fprintf(stderr, "vfd_sim: no pseudo-terminal\n");
        return 1;
    }
    std::printf("character display on %s\n", display.path().c_str());
    std::fflush(stdout);
    display.start();
    long shown = 0;
    while (!sim::gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const sim::VfdScreen s = display.screen();
        // The byte count stands for a change, so a command that alters no cell still redraws, and
        // nothing is drawn before the first byte.
        if (s.bytes == shown) continue;
        shown = s.bytes;
        std::printf("+------------------------+\n");
        for (int r = 0; r < sim::VfdScreen::kRows; ++r) {
            // Control codes would move the terminal's cursor and break the frame. Double-byte
            // characters survive, since their second byte is 0x40 or above.
            std::string row = s.row(r);
            for (char& c : row)
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            std::printf("|%s|\n", toUtf8(row).c_str());
        }
        std::printf("+------------------------+\n");
        std::fflush(stdout);
    }
    display.stop();
    return 0;
}
