// A program or file of the build tree by its path from the folder of the
// running test program: the same whether the program runs in the build
// tree or from a staged copy of it (qd7_as_user).
#pragma once
#include <string>
#include <unistd.h>

inline std::string buildFile(const char* fromHere) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return fromHere;
    std::string path(self, size_t(n));
    path.resize(path.rfind('/') + 1);
    return path + fromHere;
}
