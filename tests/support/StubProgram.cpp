// A program that stands in for another in tests of starting programs. It
// appends one line to the file in QD7_STUB_RECORD:
//   <argv[0]> argc=<n> pid=<pid> previous=<none|ended|running> cwd=<dir>
// where "previous" tells whether the program of the line before is still
// there (running, or ended and not yet waited for). It ends with the code
// in QD7_STUB_EXIT (0 when unset).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* record = std::getenv("QD7_STUB_RECORD");
    if (!record) return 99;
    std::string previous = "none";
    {
        std::ifstream in(record);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        const size_t at = last.find(" pid=");
        if (at != std::string::npos) {
            const long pid = std::strtol(last.c_str() + at + 5, nullptr, 10);
            previous = (pid > 0 && (kill(pid_t(pid), 0) == 0 || errno != ESRCH)) ? "running" : "ended";
        }
    }
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
    std::FILE* f = std::fopen(record, "a");
    if (!f) return 98;
    std::fprintf(f, "%s argc=%d pid=%ld previous=%s cwd=%s\n", argv[0], argc, long(getpid()), previous.c_str(), cwd);
    std::fclose(f);
    const char* code = std::getenv("QD7_STUB_EXIT");
    return code ? std::atoi(code) : 0;
}
