// Runs the independent reader of capture output (image_reader.py beside
// this file) on files and gives back what it printed; and the CRC-32 of
// expected pixels in the order the reader prints it.
#pragma once
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef QD7_PYTHON3
#error "QD7_PYTHON3 names the python3 the reader runs on"
#endif
#ifndef QD7_IMAGE_READER
#error "QD7_IMAGE_READER names image_reader.py"
#endif

inline std::string readImages(const std::vector<std::string>& paths) {
    std::string command = std::string(QD7_PYTHON3) + " " + QD7_IMAGE_READER;
    for (const std::string& p : paths) command += " '" + p + "'";
    command += " 2>&1";
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        const int status = pclose(f);
        if (status != 0) out += "(exit " + std::to_string(status) + ")";
    }
    return out;
}

inline std::string pixelCrc(const std::vector<uint8_t>& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", crc32(0, bytes.data(), uInt(bytes.size())));
    return text;
}
