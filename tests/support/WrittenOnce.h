// Content that many tests of one run write alike (the sample pack, the
// shader pack) is written once for each build of its writer and copied into
// every test's folder: a test process would otherwise spend most of its time
// on the writer. The copy is kept beside the test program, under the name
// and the writer's identity (the file that holds its code: its size, time
// and inode), so a rebuilt writer writes again. Parallel test processes take
// turns through a lock; one that cannot keep a copy writes its own.
#pragma once
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace written_once {

// The identity of the file that holds a writer's code; empty if it has none.
inline std::string identityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "-" + std::to_string(st.st_ino);
}

inline std::string selfPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string();
}

// Puts into the folder `into` what `write(folder)` writes into an empty
// folder: from the kept copy when there is one for `identity`, else written
// there first. False, with `why`, when the writer fails.
inline bool fill(const std::string& name, const std::string& identity, const std::string& into,
                 const std::function<bool(const std::string&, std::string*)>& write, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string self = selfPath();
    const fs::path root = self.empty() || identity.empty()
                              ? fs::path()
                              : fs::path(self).parent_path() / ".written-once";
    int lock = -1;
    if (!root.empty() && (fs::create_directories(root, ec), !ec)) {
        lock = open((root / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0) lock = open((root / (name + ".lock")).c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {   // no place to keep it: this test's own
        if (lock >= 0) close(lock);
        fs::create_directories(into, ec);
        return write(into, why);
    }
    const fs::path kept = root / (name + "-" + identity);
    bool ok = true;
    if (!fs::is_directory(kept, ec)) {
        // Older builds' copies go; the new one appears whole or not at all.
        for (const fs::directory_entry& e : fs::directory_iterator(root, ec))
            if (e.path().filename().string().rfind(name + "-", 0) == 0) fs::remove_all(e.path(), ec);
        const fs::path partial = root / (name + ".partial-" + std::to_string(getpid()));
        fs::remove_all(partial, ec);
        fs::create_directories(partial, ec);
        ok = write(partial.string(), why);
        if (ok) {
            fs::rename(partial, kept, ec);
            if (ec) {   // cannot keep it: use what was written
                fs::create_directories(into, ec);
                fs::copy(partial, into, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
                ok = !ec;
                if (!ok && why) *why = "copying " + partial.string() + ": " + ec.message();
                fs::remove_all(partial, ec);
                close(lock);
                return ok;
            }
        } else {
            fs::remove_all(partial, ec);
        }
    }
    if (ok) {
        fs::create_directories(into, ec);
        fs::copy(kept, into, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        ok = !ec;
        if (!ok && why) *why = "copying " + kept.string() + ": " + ec.message();
    }
    close(lock);
    return ok;
}

// make run's content of the build (scripts/sample-content.sh) keeps the
// shader pack's writer output on its own beside the writer's identity: put
// into `into` from there when that writer is this one; false when none is.
inline bool shaderPackOfRunContent(const std::string& writer, const std::string& into) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string identity = identityOf(writer);
    if (identity.empty()) return false;
    const fs::path runContent = fs::path(writer).parent_path().parent_path() / "run-content";
    for (const fs::directory_entry& e : fs::directory_iterator(runContent, ec)) {
        const fs::path kept = e.path() / "shader-pack";
        if (!fs::is_regular_file(e.path() / "written", ec)) continue;   // still being written
        std::ifstream named(kept / "writer");
        std::string line;
        if (!std::getline(named, line) || line != identity) continue;
        // A copy that fails half-way (the run's cleanup took the folder) is written instead.
        fs::remove_all(fs::path(into) / "resource", ec);
        fs::remove_all(fs::path(into) / "nativePC", ec);
        fs::create_directories(into, ec);
        bool ok = true;
        for (const char* part : {"resource", "nativePC"}) {
            fs::copy(kept / part, fs::path(into) / part, fs::copy_options::recursive, ec);
            ok = ok && !ec;
        }
        if (ok) return true;
    }
    return false;
}

// What the shader pack's writer program puts into a folder's "resource" and
// "nativePC", put into `folder`.
inline bool shaderPack(const std::string& writer, const std::string& folder, std::string* why) {
    return fill("shader-pack", identityOf(writer), folder,
                [&](const std::string& into, std::string* whyNot) {
                    if (shaderPackOfRunContent(writer, into)) return true;
                    const std::string run = "cd '" + into + "' && '" + writer + "' resource nativePC > /dev/null";
                    if (std::system(run.c_str()) == 0) return true;
                    if (whyNot) *whyNot = "failed: " + run;
                    return false;
                },
                why);
}

} // namespace written_once
