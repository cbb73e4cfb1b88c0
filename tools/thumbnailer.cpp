// q-vel-thumbnailer -s SIZE INPUT OUTPUT
//
// A file manager's thumbnail of a module: its information card as the program draws it,
// the title and sample names in raised text over a plasma. The standard edition itself
// draws it, headless and silent, in a folder of its own under $TMPDIR; the picture it
// shoots (320x200, shown 4:3 as a PC monitor showed it) is scaled to SIZE across and
// 3/4 SIZE down and written to OUTPUT through a temporary file beside it, renamed into
// place, so a reader never sees half a picture. The plasma's seed comes from the
// module's header, so the same module always gets the same picture.
//
// Status 0: OUTPUT written. 1: no thumbnail (no module the program can play, an input
// that is no regular file, an OUTPUT that cannot be written, the program not done within
// TIME_LIMIT_MS); nothing is left behind. 2: wrong arguments.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#ifndef QVEL_FOLDER_FROM_BIN
#define QVEL_FOLDER_FROM_BIN "../lib/q-vel"
#endif

namespace {

constexpr int MAX_SIZE = 1024;
constexpr int TIME_LIMIT_MS = 3000;
// The header the card reads: title and 31 sample records.
constexpr size_t HEADER_BYTES = 950;
constexpr const char* SHOT = "CARD.PNG";

const char* self = "q-vel-thumbnailer";

// What the alarm's handler removes: the running program, the files of our folder and
// the output's temporary file, as fixed buffers (a handler may only unlink and kill).
volatile sig_atomic_t child_group = 0;
char leftovers[4][4096];

void forget(int slot, const std::string& path) {
    std::snprintf(leftovers[slot], sizeof leftovers[slot], "%s", path.c_str());
}

void on_alarm(int) {
    if (child_group > 0) kill(-child_group, SIGKILL);
    for (int i = 0; i < 3; ++i)
        if (leftovers[i][0]) unlink(leftovers[i]);
    if (leftovers[3][0]) rmdir(leftovers[3]);
    static const char line[] = "q-vel-thumbnailer: stopped after its time limit\n";
    ssize_t ignored = write(2, line, sizeof line - 1);
    (void)ignored;
    _exit(1);
}

int say(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", self, text.c_str());
    return 1;
}

std::string program_folder() {
    if (const char* env = std::getenv("QVEL_PROGRAM_FOLDER"); env && *env) return env;
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    std::string exe(buf.data(), size_t(n));
    return exe.substr(0, exe.rfind('/') + 1) + QVEL_FOLDER_FROM_BIN;
}

// The module's header, read without blocking (a FIFO must not hold us), only from a
// regular file.
bool read_header(const char* path, std::vector<uint8_t>& header, std::string& why) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) { why = std::strerror(errno); return false; }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) { close(fd); why = "not a regular file"; return false; }
    header.resize(HEADER_BYTES);
    ssize_t n = read(fd, header.data(), header.size());
    close(fd);
    if (n < 0) { why = std::strerror(errno); return false; }
    header.resize(size_t(n));
    return true;
}

std::string extension_of(const char* path) {
    std::string name = path;
    name = name.substr(name.rfind('/') + 1);
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    bool fits = !ext.empty() && ext.size() <= 3;
    for (char c : ext) fits = fits && std::isalnum(static_cast<unsigned char>(c));
    return fits ? ext : "MOD";
}

uint32_t seed_of(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

void remove_folder(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Runs the program in DIR on MODULE; true when it ended by itself in time.
bool run_program(const std::string& folder, const std::string& dir, const std::string& module, uint32_t seed) {
    std::string exe = folder + "/q-vel";
    std::string seed_var = "QVEL_SEED=" + std::to_string(seed);
    std::string folder_var = "QVEL_PROGRAM_FOLDER=" + folder;
    // The card is drawn with the background; the wait only lets the first frame through.
    std::string script = std::string("QVEL_SCRIPT=wait 50; shot ") + SHOT + "; key x";
    const char* env[] = {"QVEL_VIDEO=none", "QVEL_AUDIO=none", seed_var.c_str(), folder_var.c_str(),
                         script.c_str(), "QVEL_ARGS=dos", "LC_ALL=C",
                         // No session bus: a thumbnail is no player the desktop should see.
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/q-vel-thumbnailer",
                         nullptr};
    const char* argv[] = {"q-vel", module.c_str(), "22000", "6", "/M", nullptr};

    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        // Its own lines name our folder, not the user's file: ours say what went wrong.
        if (null >= 0) { dup2(null, 0); dup2(null, 1); dup2(null, 2); }
        if (chdir(dir.c_str()) != 0) _exit(127);
        execve(exe.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(env));
        _exit(127);
    }
    setpgid(pid, pid);
    child_group = pid;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            child_group = 0;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (r < 0 && errno != EINTR) return false;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (ms > TIME_LIMIT_MS) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            child_group = 0;
            say("the program took longer than " + std::to_string(TIME_LIMIT_MS) + " ms; stopped");
            return false;
        }
        timespec pause {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    uint8_t buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    close(fd);
    return n == 0 && !out.empty();
}

// Each output pixel the mean of the source area it covers.
std::vector<uint8_t> scale(const uint8_t* src, int sw, int sh, int dw, int dh) {
    std::vector<uint8_t> out(size_t(dw) * dh * 3);
    for (int y = 0; y < dh; ++y) {
        double y0 = double(y) * sh / dh, y1 = double(y + 1) * sh / dh;
        for (int x = 0; x < dw; ++x) {
            double x0 = double(x) * sw / dw, x1 = double(x + 1) * sw / dw;
            double sum[3] = {0, 0, 0}, area = 0;
            for (int sy = int(y0); sy < sh && sy < y1; ++sy) {
                double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
                for (int sx = int(x0); sx < sw && sx < x1; ++sx) {
                    double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
                    const uint8_t* p = src + (size_t(sy) * sw + sx) * 3;
                    for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
                    area += w;
                }
            }
            for (int c = 0; c < 3; ++c) out[(size_t(y) * dw + x) * 3 + c] = uint8_t(sum[c] / area + 0.5);
        }
    }
    return out;
}

void append(void* context, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    auto* p = static_cast<uint8_t*>(data);
    v->insert(v->end(), p, p + size);
}

// OUTPUT through a temporary file in its own folder, renamed into place.
bool write_atomically(const std::string& output, const std::vector<uint8_t>& png) {
    size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    std::string tmp = dir + (dir.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return say(output + ": cannot be written (" + std::strerror(errno) + ")"), false;
    forget(2, tmp);
    size_t done = 0;
    while (done < png.size()) {
        ssize_t n = write(fd, png.data() + done, png.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == png.size() && fchmod(fd, 0644) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), output.c_str()) == 0) {
        leftovers[2][0] = '\0';
        return true;
    }
    int e = errno;
    unlink(tmp.c_str());
    say(output + ": cannot be written (" + std::strerror(e) + ")");
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: %s -s SIZE INPUT OUTPUT  (SIZE from 1 to %d)\n", self, MAX_SIZE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "-s") != 0) return usage();
    char* end = nullptr;
    long size = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size < 1 || size > MAX_SIZE) return usage();
    const char* input = argv[3];
    std::string output = argv[4];
    if (output.empty() || output.back() == '/') return usage();
    // Our own work is bounded, but a stuck file system is not: the alarm ends us.
    std::signal(SIGALRM, on_alarm);
    alarm(TIME_LIMIT_MS / 1000 + 3);

    std::vector<uint8_t> header;
    std::string why;
    if (!read_header(input, header, why)) return say(std::string(input) + ": " + why);
    if (header.empty()) return say(std::string(input) + ": an empty file");
    std::vector<char> full(4096);
    if (!realpath(input, full.data())) return say(std::string(input) + ": " + std::strerror(errno));

    std::string folder = program_folder();
    const char* tmpdir = std::getenv("TMPDIR");
    std::string dir = std::string(tmpdir && *tmpdir == '/' ? tmpdir : "/tmp") + "/q-vel-thumbnail.XXXXXX";
    if (!mkdtemp(dir.data())) return say(dir + ": " + std::strerror(errno));
    forget(3, dir);
    forget(1, dir + "/" + SHOT);
    // The program sees the module by a short DOS name in a folder of its own, with the
    // file's extension, by which it tells a module from a picture.
    std::string module = "MODULE." + extension_of(input);
    forget(0, dir + "/" + module);
    if (symlink(full.data(), (dir + "/" + module).c_str()) != 0) {
        remove_folder(dir);
        return say(dir + ": " + std::strerror(errno));
    }
    // QVEL_SEED, as the program takes it, fixes the plasma instead.
    uint32_t seed = seed_of(header);
    if (const char* env = std::getenv("QVEL_SEED"); env && *env) {
        char* last = nullptr;
        unsigned long long v = std::strtoull(env, &last, 10);
        if (*last != '\0' || *env == '-' || v > 0xFFFFFFFFull) {
            remove_folder(dir);
            return say(std::string("QVEL_SEED is a number from 0 to 4294967295, not \"") + env + "\"");
        }
        seed = uint32_t(v);
    }
    bool ran = run_program(folder, dir, module, seed);
    std::vector<uint8_t> shot;
    bool have = ran && read_file(dir + "/" + SHOT, shot);
    remove_folder(dir);
    for (int i = 0; i < 2; ++i) leftovers[i][0] = '\0';
    leftovers[3][0] = '\0';
    if (!have) return say(std::string(input) + ": no module the program can show");

    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load_from_memory(shot.data(), int(shot.size()), &w, &h, &n, 3);
    if (!pixels) return say(std::string(input) + ": the program's picture cannot be read");
    int dw = int(size), dh = std::max(1, int(size * 3 / 4));
    std::vector<uint8_t> scaled = scale(pixels, w, h, dw, dh);
    stbi_image_free(pixels);
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(append, &png, dw, dh, 3, scaled.data(), dw * 3)) return say("cannot encode the PNG");
    return write_atomically(output, png) ? 0 : 1;
}
