// A temporary host folder for the DOS file tests: made with mkdtemp under /tmp, filled
// byte by byte, removed with everything in it at the end.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace host_folder {

// Gives a test a private directory on the host and deletes it with the object. The constructor
// creates it and fixes the absolute path from which the other methods build theirs, so relative
// names are simply appended. The free function read_host takes a full host path, such as operator/
// returns.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/qvXXXXXX";   // "QV" + 6: a valid 8.3 name seen from D:
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        char real[PATH_MAX];
        // Resolves symbolic links in the path; if that fails, the name mkdtemp filled in serves.
        path_ = realpath(pattern, real) ? real : pattern;
    }
    ~Folder() {
        std::error_code ignored;
        // The error_code overload reports failures without throwing filesystem errors out of the
        // destructor; links are removed, not their targets.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the directory still in use by the other.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    std::string base_name() const { return path_.substr(path_.rfind('/') + 1); }

    void write(const std::string& relative, const std::string& bytes) const {
        std::ofstream out(*this / relative, std::ios::binary);
        out << bytes;
        // Also catches a failed open, for instance when the parent directory is missing.
        if (!out) throw std::runtime_error("cannot write " + relative);
    }
    void make_dir(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
    void link(const std::string& target, const std::string& relative) const {
        std::filesystem::create_symlink(target, *this / relative);
    }
    void chmod(const std::string& relative, mode_t mode) const { ::chmod((*this / relative).c_str(), mode); }
    bool exists(const std::string& relative) const {
        struct stat st;
        // lstat does not follow links, so a dangling link counts as existing.
        return lstat((*this / relative).c_str(), &st) == 0;
    }

private:
    std::string path_;
};

inline std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace host_folder
