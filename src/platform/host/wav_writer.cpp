// The run's WAV file (audio_out.h).
//
// WAV layout (all little-endian): "RIFF", 36 + data bytes, "WAVE", "fmt ", 16,
// format 1 (PCM), channels, rate, bytes per second, bytes per frame, 8 bits per sample,
// "data", data bytes, the samples (unsigned, 80h is silence), a pad byte when odd.
// To an output that cannot seek both sizes are FFFFFFFFh, as streaming tools write them.
// A file's sizes are rewritten after each second of sound (the samples before them flushed
// first), at the end of each playback and at the end of the run, not with every append.
// Every write is checked: the first failure is said once on standard error and ends the
// recording, the sizes then counting what reached the file; at the format's limit the
// data ends on a whole frame, with a line saying so.
#include "platform/host/audio_out.h"
#include <SDL.h>

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/machine_state.h"

namespace audio_out {
namespace {

constexpr int HEADER_BYTES = 44;
constexpr uint32_t STREAMING_SIZE = 0xFFFFFFFFu;
constexpr int FIFO_WAIT_MS = 20;
constexpr size_t WAV_FILE_BUFFER_BYTES = 64 * 1024;

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// Opens without blocking, so that a FIFO nobody reads yet cannot hold the program: it is
// tried again until a reader comes or the program is asked to end.
int open_output(const std::string& path, std::string& error) {
    for (;;) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        int why = errno;
        if (why == EINTR) continue;
        // ENXIO is also what a UNIX socket and /dev/tty without a terminal give: only a
        // FIFO is waited for.
        struct stat st;
        if (why != ENXIO || stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            error = std::strerror(why);
            return -1;
        }
        if (pc::end_pending()) {
            error = "a FIFO that nobody reads";
            return -1;
        }
        usleep(FIFO_WAIT_MS * 1000);
    }
}

}  // namespace

bool WavWriter::begin(const std::string& path, PcmFormat card, std::string& error) {
    if (!file_) {
        int fd = open_output(path, error);
        if (fd < 0) return false;
        struct stat st;
        seekable_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        // A pipe keeps stdio's small buffer, so that its reader gets the sound soon.
        if (seekable_) {
            buffer_.resize(WAV_FILE_BUFFER_BYTES);  // glibc ignores a size without a buffer
            std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
        }
        path_ = path;
        broken_ = at_limit_ = false;
        format_ = card;
        data_bytes_ = sizes_bytes_ = 0;
        uint8_t* header = header_;
        static_assert(sizeof header_ == HEADER_BYTES);
        std::memcpy(header, "RIFF", 4);
        put32(header + 4, seekable_ ? 36 : STREAMING_SIZE);
        std::memcpy(header + 8, "WAVE", 4);
        std::memcpy(header + 12, "fmt ", 4);
        put32(header + 16, 16);
        put16(header + 20, 1);
        put16(header + 22, uint16_t(card.channels));
        put32(header + 24, card.rate_hz);
        put32(header + 28, card.rate_hz * uint32_t(card.channels));
        put16(header + 32, uint16_t(card.channels));
        put16(header + 34, 8);
        std::memcpy(header + 36, "data", 4);
        put32(header + 40, seekable_ ? 0 : STREAMING_SIZE);
        if (std::fwrite(header, 1, HEADER_BYTES, file_) != HEADER_BYTES || std::fflush(file_) != 0)
            failed("cannot be written");
    }
    end();
    if (card != format_) {
        converter_ = SDL_NewAudioStream(AUDIO_U8, uint8_t(card.channels), int(card.rate_hz), AUDIO_U8,
                                        uint8_t(format_.channels), int(format_.rate_hz));
        if (!converter_) {
            error = SDL_GetError();
            return false;
        }
    }
    return true;
}

void WavWriter::append(std::span<const uint8_t> samples) {
    if (!file_) return;
    if (!converter_) {
        write(samples.data(), samples.size());
        return;
    }
    SDL_AudioStreamPut(converter_, samples.data(), int(samples.size()));
    int available = SDL_AudioStreamAvailable(converter_);
    if (available <= 0) return;
    converted_.resize(size_t(available));
    int got = SDL_AudioStreamGet(converter_, converted_.data(), available);
    if (got > 0) write(converted_.data(), size_t(got));
}

void WavWriter::end() {
    if (converter_) {
        SDL_AudioStreamFlush(converter_);
        int available = SDL_AudioStreamAvailable(converter_);
        if (available > 0) {
            converted_.resize(size_t(available));
            int got = SDL_AudioStreamGet(converter_, converted_.data(), available);
            if (got > 0) write(converted_.data(), size_t(got));
        }
        SDL_FreeAudioStream(converter_);
        converter_ = nullptr;
    }
    // Between playbacks the file is whole.
    if (file_ && seekable_ && data_bytes_ != sizes_bytes_) write_sizes();
}

void WavWriter::finish() {
    end();
    if (!file_) return;
    if (data_bytes_ % 2 && !broken_ && seekable_) {
        // RIFF pads chunks to even length; the pad is not data
        if (std::fputc(0, file_) == EOF) failed("cannot be written");
        write_sizes(1);
    }
    if (std::fclose(file_) != 0 && !broken_) failed("cannot be written");
    file_ = nullptr;
}

void WavWriter::failed(const char* what) {
    if (broken_) return;
    std::fprintf(stderr, "%s: the WAV file %s %s (%s); the recording ends there\n", pc::settings().program.c_str(),
                 path_.c_str(), what, std::strerror(errno));
    broken_ = true;
    if (file_ && seekable_) count_what_the_file_holds();
}

// A write that failed (a full disk, the file size limit) may have put part of its samples
// into the file. What stdio still holds is dropped, so that nothing more reaches the file,
// and the sizes are made those of what it holds, cut to an even length (no pad byte
// needed, a whole number of frames of one or two channels). Shrinking and rewriting the
// header never make the file larger, so they pass under a size limit and on a full disk.
void WavWriter::count_what_the_file_holds() {
    __fpurge(file_);
    int fd = fileno(file_);
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < HEADER_BYTES) return;
    uint64_t held = std::min<uint64_t>(uint64_t(st.st_size) - HEADER_BYTES, max_data_bytes_) & ~uint64_t(1);
    if (ftruncate(fd, off_t(HEADER_BYTES + held)) != 0) return;
    data_bytes_ = uint32_t(held);
    put32(header_ + 4, 36 + data_bytes_);
    put32(header_ + 40, data_bytes_);
    if (pwrite(fd, header_ + 4, HEADER_BYTES - 4, 4) == HEADER_BYTES - 4) sizes_bytes_ = data_bytes_;
}

void WavWriter::write(const uint8_t* bytes, size_t count) {
    if (broken_ || at_limit_) return;
    size_t frame = size_t(std::max(format_.channels, 1));
    size_t room = (max_data_bytes_ - data_bytes_) / frame * frame;
    if (count > room) {
        count = room;
        at_limit_ = true;
        std::fprintf(stderr, "%s: the WAV file %s has reached the format's limit of %u bytes of sound; the recording ends there\n",
                     pc::settings().program.c_str(), path_.c_str(), unsigned(data_bytes_ + count));
    }
    if (count > 0) {
        if (std::fwrite(bytes, 1, count, file_) != count) {
            failed("cannot be written");
            return;
        }
        data_bytes_ += uint32_t(count);
    }
    const uint32_t second = format_.rate_hz * uint32_t(frame);
    if (seekable_ && data_bytes_ != sizes_bytes_ && (at_limit_ || data_bytes_ - sizes_bytes_ >= second)) write_sizes();
}

// The samples go out first, so that the sizes never count more than the file holds. The
// header is written in place, at its offset, and the stream's position stays at the end.
void WavWriter::write_sizes(uint32_t pad) {
    if (broken_) return;
    put32(header_ + 4, 36 + data_bytes_ + pad);
    put32(header_ + 40, data_bytes_);
    if (std::fflush(file_) != 0 || pwrite(fileno(file_), header_ + 4, HEADER_BYTES - 4, 4) != HEADER_BYTES - 4) {
        failed("cannot be written");
        return;
    }
    sizes_bytes_ = data_bytes_;
}

}  // namespace audio_out
