// Small fixtures for tests that use files: a temporary folder, byte files,
// and guards for the current directory and environment settings.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fstest {

// Only slashes change and the drive is put in front, so "/tmp/a" becomes "z:\tmp\a"; the path
// should be absolute, as a relative one gets no root.
inline std::string toWin(const std::string& posix) {
    std::string s = "z:";
    for (char c : posix) s += (c == '/') ? '\\' : c;
    return s;
}

// A fresh folder of its own under $TMPDIR (else /tmp), removed with all in it.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/qd7test-XXXXXX";
        // mkdtemp overwrites the six X's of t in place, so the path is stored only after the call.
        if (!mkdtemp(t.data())) throw std::runtime_error("no temporary folder under " + t);
        mPath = t;
    }
    ~TempDir() {
        // With an error code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    const std::string& path() const { return mPath; }
    std::string at(const std::string& rel) const { return mPath + "/" + rel; }
    std::string win(const std::string& rel = "") const { return toWin(rel.empty() ? mPath : at(rel)); }

private:
    std::string mPath;
};

// Replaces what the file held; its parent folder must already exist.
inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, just like an empty one.
inline std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    // Links are not followed, so a dangling link still exists; other errors count as absent.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
           !ec;
}

class ScopedCwd {
public:
    ScopedCwd() { mSaved = std::filesystem::current_path().string(); }
    // Delegating first saves the old folder and completes the object, so the destructor runs even
    // if this change throws.
    explicit ScopedCwd(const std::string& to) : ScopedCwd() { std::filesystem::current_path(to); }
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(mSaved, ec);
    }

private:
    std::string mSaved;
};

// Guards for the same variable must end in reverse order, or an outer value is lost.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* v = std::getenv(name)) {
            mHad = true;
            // Copied because setenv and unsetenv may invalidate the pointer from getenv.
            mOld = v;
        }
        // A null value removes the variable for the guard's life.
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        // mHad tells an unset variable from one set to an empty string.
        if (mHad) setenv(mName.c_str(), mOld.c_str(), 1);
        else unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mOld;
    bool mHad = false;
};

} // namespace fstest
