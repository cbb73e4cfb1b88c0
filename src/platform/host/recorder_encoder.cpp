// The recorder's encoding half (recorder_backend.h), built as q-vel-record.so. The file is
// written through an output of our own on a file descriptor opened with O_EXCL unless
// replacing is allowed, so that a file made meanwhile is never overwritten, and so that a
// failed write is seen with its errno: after one nothing more is written, and what is in
// the file stays readable. Matroska and WebM are read up to their last whole frame; MP4 is
// written in fragments (an empty moov, a fragment at each key frame, every two seconds)
// for the same reason, and so that a process killed outright leaves a file as well.
//
// Frame n of the video belongs to machine time n / rate: each call of frames sends every
// frame whose time has come, so at the mode's own rate one frame per refresh, and at
// another rate frames are repeated or left out by time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/canvas.h"
#include "platform/host/recorder_audio.h"
#include "platform/host/recorder_backend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace recorder {
namespace {

constexpr int IO_BUFFER_BYTES = 1 << 16;

struct Recording {
    explicit Recording(const Settings& s) : settings(s), painter(s.width, s.height) {}
    ~Recording();
    Settings settings;
    AVFormatContext* file = nullptr;
    AVIOContext* io = nullptr;
    int fd = -1;
    int write_errno = 0;   // the first write that failed: nothing is written after it
    AVCodecContext* video = nullptr;
    AVStream* video_stream = nullptr;
    AVFrame* picture = nullptr;
    AudioTrack audio;
    canvas::Painter painter;
    int rate = 0;
    uint64_t next_frame = 0;
};

Recording::~Recording() {
    av_frame_free(&picture);
    avcodec_free_context(&video);
    if (file) avformat_free_context(file);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    if (fd >= 0) ::close(fd);
}

std::string reason(const Recording& r, int av_error) {
    if (r.write_errno) return std::strerror(r.write_errno);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(av_error, text, sizeof text);
    return text;
}

int write_out(void* opaque, uint8_t* bytes, int size) {
    auto& r = *static_cast<Recording*>(opaque);
    if (r.write_errno) return AVERROR(r.write_errno);
    for (int done = 0; done < size;) {
        ssize_t n = ::write(r.fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            r.write_errno = n < 0 ? errno : ENOSPC;
            return AVERROR(r.write_errno);
        }
        done += int(n);
    }
    return size;
}

int64_t seek_out(void* opaque, int64_t offset, int whence) {
    auto& r = *static_cast<Recording*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(r.fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    off_t at = lseek(r.fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

const char* muxer(Container c) { return c == Container::mkv ? "matroska" : c == Container::mp4 ? "mp4" : "webm"; }

bool open_file(Recording& r, std::string& error) {
    const Settings& s = r.settings;
    r.fd = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (s.overwrite ? O_TRUNC : O_EXCL), 0644);
    if (r.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_BYTES));
    r.io = buffer ? avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, &r, nullptr, write_out, seek_out) : nullptr;
    if (!r.io) av_free(buffer);
    if (!r.io || avformat_alloc_output_context2(&r.file, nullptr, muxer(s.container), s.path.c_str()) < 0) {
        error = "out of memory";
        return false;
    }
    r.file->pb = r.io;
    r.file->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

// The encoder's own settings by quality: x264's CRF, preset and tuning, VP9's CRF and speed, FFV1's slices.
void tune(AVCodecContext* c, const Settings& s) {
    bool small = s.quality == Quality::small;
    unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (s.quality == Quality::lossless) {
        av_opt_set(c->priv_data, "level", "3", 0);
        av_opt_set(c->priv_data, "slices", "16", 0);
        av_opt_set(c->priv_data, "slicecrc", "1", 0);
        c->thread_count = int(cores);
    } else if (s.container == Container::webm) {
        // Good: CRF 15 keeps plasma with colour cycling over 40 dB at the fastest speed.
        av_opt_set(c->priv_data, "crf", small ? "40" : "15", 0);
        av_opt_set(c->priv_data, "deadline", "realtime", 0);
        av_opt_set(c->priv_data, "cpu-used", small ? "6" : "8", 0);
        av_opt_set(c->priv_data, "row-mt", "1", 0);
        c->bit_rate = 0;
        c->thread_count = int(cores);
    } else {
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        // Good: 4:4:4, tuned for fidelity rather than looks and without the deblocking
        // filter, which softens the sharp pixels; plasma with colour cycling needs CRF 12
        // for 40 dB in every frame.
        av_opt_set(c->priv_data, "crf", small ? "26" : "12", 0);
        if (!small) av_opt_set(c->priv_data, "tune", "psnr", 0);
        if (!small) av_opt_set(c->priv_data, "x264-params", "no-deblock=1", 0);
    }
}

bool open_video(Recording& r, std::string& error) {
    const Settings& s = r.settings;
    const char* name = codecs(s.container, s.quality).video;
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    r.video = codec ? avcodec_alloc_context3(codec) : nullptr;
    r.video_stream = r.video ? avformat_new_stream(r.file, nullptr) : nullptr;
    if (!r.video_stream) {
        error = std::string("no ") + name + " encoder";
        return false;
    }
    AVCodecContext* c = r.video;
    c->width = s.width;
    c->height = s.height;
    c->time_base = AVRational{1, r.rate};
    c->framerate = AVRational{r.rate, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->gop_size = 2 * r.rate;
    bool lossless = s.quality == Quality::lossless;
    c->pix_fmt = lossless ? AV_PIX_FMT_0RGB32 : s.quality == Quality::good ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    c->color_range = lossless ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->colorspace = lossless ? AVCOL_SPC_RGB : AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    if (r.file->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    tune(c, s);
    if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_parameters_from_context(r.video_stream->codecpar, c) < 0) {
        error = std::string("the ") + name + " encoder refused its settings";
        return false;
    }
    r.video_stream->time_base = c->time_base;
    r.video_stream->avg_frame_rate = c->framerate;
    r.picture = av_frame_alloc();
    if (!r.picture) return false;
    r.picture->format = c->pix_fmt;
    r.picture->width = c->width;
    r.picture->height = c->height;
    return av_frame_get_buffer(r.picture, 0) >= 0;
}

bool start(Recording& r, std::string& error) {
    const Settings& s = r.settings;
    if (!open_file(r, error) || !open_video(r, error) ||
        !r.audio.open(r.file, codecs(s.container, s.quality).audio, s.quality, error))
        return false;
    AVDictionary* options = nullptr;
    if (s.container == Container::mp4) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    int result = avformat_write_header(r.file, &options);
    av_dict_free(&options);
    if (result < 0) error = reason(r, result);
    return result >= 0;
}

// The picture into the frame.
bool paint(Recording& r, const Picture& p) {
    if (p.width != r.painter.src_w() || p.height != r.painter.src_h()) r.painter.layout(p.width, p.height);
    if (av_frame_make_writable(r.picture) < 0) return false;
    const canvas::Palette palette(*p.argb);
    switch (r.settings.quality) {
        case Quality::lossless: r.painter.rgb32(p.pixels, palette, r.picture->data[0], r.picture->linesize[0]); break;
        case Quality::good: r.painter.yuv444(p.pixels, palette, r.picture->data, r.picture->linesize); break;
        case Quality::small: r.painter.yuv420(p.pixels, palette, r.picture->data, r.picture->linesize); break;
    }
    return true;
}

class Encoder final : public Backend {
public:
    std::optional<std::string> missing_encoder(std::initializer_list<const char*> names) override {
        for (const char* name : names)
            if (!avcodec_find_encoder_by_name(name)) return std::string(name);
        return std::nullopt;
    }

    bool start(const Settings& s, int rate, bool debug, std::string& error) override {
        // Like SDL's, the libraries' own messages only with QVEL_DEBUG=1: what fails is said by the host.
        av_log_set_level(debug ? AV_LOG_INFO : AV_LOG_QUIET);
        r_ = std::make_unique<Recording>(s);
        r_->rate = rate;
        return recorder::start(*r_, error);
    }

    bool frame_due(uint64_t us) const override { return r_->next_frame * 1000000u <= us * uint64_t(r_->rate); }

    bool frames(uint64_t us, const Picture& picture, std::string& error) override {
        if (!frame_due(us)) return true;
        if (!paint(*r_, picture)) return said(error, "out of memory");
        while (frame_due(us)) {
            r_->picture->pts = int64_t(r_->next_frame++);
            int result = avcodec_send_frame(r_->video, r_->picture);
            if (result < 0 || !write_packets(r_->file, r_->video, r_->video_stream))
                return said(error, reason(*r_, result < 0 ? result : AVERROR(EIO)));
        }
        return true;
    }

    bool pad_to(uint64_t us, std::string& error) override { return r_->audio.pad_to(us) || failed(error); }

    bool sound(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us,
               std::string& error) override {
        return r_->audio.add(samples, rate_hz, channels, start_us) || failed(error);
    }

    bool drain(std::string& error) override { return r_->audio.drain_resampler() || failed(error); }

    bool finish(std::string& error) override {
        if (!r_) return true;   // it never began
        Recording& r = *r_;
        // The sound runs to the end of the last frame.
        uint64_t end_us = r.next_frame * 1000000u / uint64_t(r.rate);
        bool ok = avcodec_send_frame(r.video, nullptr) >= 0 && write_packets(r.file, r.video, r.video_stream) &&
                  r.audio.finish(end_us);
        int result = av_write_trailer(r.file);
        ok = ok && result >= 0 && r.write_errno == 0;
        int closed = ::close(r.fd);
        if (ok && closed != 0) {
            r.write_errno = errno;
            ok = false;
        }
        r.fd = -1;
        if (!ok) error = reason(r, result < 0 ? result : AVERROR(EIO));
        r_.reset();
        return ok;
    }

private:
    static bool said(std::string& error, const std::string& why) {
        error = why;
        return false;
    }
    bool failed(std::string& error) const { return said(error, reason(*r_, AVERROR(EIO))); }

    std::unique_ptr<Recording> r_;
};

}  // namespace
}  // namespace recorder

extern "C" recorder::Backend* qvel_recorder_backend() { return new recorder::Encoder; }
