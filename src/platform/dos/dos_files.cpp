// DOS file reading, through the C library's buffered streams as the program called it.
//   3Dh/3Fh/3Eh open, read, close: dos_fopen with "r"/"rt" (text: CR dropped, Ctrl-Z ends
//   the file) or "rb"; never for writing. Names are resolved by the drives (dos_paths.cpp);
//   a file the start folder lacks may come from the program folder, as only reading may.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"

struct DosFile {
    std::FILE* stream;
    bool text;
    bool ended = false;   // a Ctrl-Z was read in text mode
    std::string bytes;    // what a file made by the host holds (the stream reads it)
};

DosFile* dos_fopen(const char* name, const char* mode) {
    if (!name || !*name || !mode || mode[0] != 'r') return nullptr;
    bool text = true;
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == 'b') text = false;
        else if (*m != 't') return nullptr;   // '+' and the rest: the program only reads
    }
    auto host = dosfs::to_host(name);
    if (!host) host = dosfs::program_file(name);
    if (!host) return nullptr;
    // Non-blocking, so that a FIFO in the folder cannot hang the open; only files are read
    // (a folder fails the check below).
    int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    return new DosFile{stream, text, false, {}};
}

DosFile* dosfs::open_bytes(std::string bytes) {
    auto* file = new DosFile{nullptr, false, false, std::move(bytes)};
    // fmemopen refuses a buffer of 0 bytes; an empty file reads as one at its end.
    file->stream = file->bytes.empty() ? std::fopen("/dev/null", "rb")
                                       : fmemopen(file->bytes.data(), file->bytes.size(), "rb");
    if (!file->stream) {
        delete file;
        return nullptr;
    }
    return file;
}

int dos_fgetc(DosFile* file) {
    if (!file || file->ended) return -1;
    for (;;) {
        int c = std::getc(file->stream);
        if (c == EOF) return -1;
        if (!file->text) return c;
        if (c == '\r') continue;
        if (c == 0x1A) {
            file->ended = true;
            return -1;
        }
        return c;
    }
}

char* dos_fgets(char* buffer, int size, DosFile* file) {
    if (!buffer || size < 1 || !file) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = dos_fgetc(file);
        if (c < 0) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return (n == 0 && size > 1) ? nullptr : buffer;
}

size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file) {
    if (!buffer || !file || size == 0 || count == 0) return 0;
    count = std::min(count, SIZE_MAX / size);
    if (!file->text) return std::fread(buffer, size, count, file->stream);
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = size * count, n = 0;
    while (n < total) {
        int c = dos_fgetc(file);
        if (c < 0) break;
        out[n++] = uint8_t(c);
    }
    return n / size;
}

long dos_filelength(DosFile* file) {
    struct stat st;
    if (file && !file->bytes.empty()) return long(file->bytes.size());
    if (!file || fstat(fileno(file->stream), &st) != 0) return -1;
    return st.st_size > LONG_MAX ? LONG_MAX : long(st.st_size);
}

int dos_fclose(DosFile* file) {
    if (!file) return -1;
    int result = std::fclose(file->stream);
    delete file;
    return result == 0 ? 0 : -1;
}
