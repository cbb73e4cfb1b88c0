// The recording (recorder.h). The file is opened at the first refresh, when the first
// mode's refresh rate is known, through an output of our own (a file descriptor opened
// with O_EXCL unless replacing is allowed, so that a file made meanwhile is never
// overwritten). Frame n of the video belongs to machine time n / rate: each refresh sends
// every frame whose time has come, so at the mode's own rate one frame per refresh, and
// at another rate (QVEL_RECORD_RATE) frames are repeated or left out by time. A picture
// that did not change is a frame too: the video's clock is the machine's.
//
// A write that fails (a full disk, a file size limit) is said once, with the file's
// name; nothing more is written, the run ends, and its status is 1. What is in the file
// stays readable: Matroska and WebM are read up to their last whole frame, and MP4 is
// written in fragments (an empty moov, a fragment at each key frame, every two seconds)
// for the same reason, and so that a process killed outright leaves a file as well.
#include "platform/host/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/hardware/vga.h"
#include "platform/host/canvas.h"
#include "platform/host/record_settings.h"
#include "platform/host/recorder_audio.h"
#include "platform/machine/machine_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace recorder {
namespace {

constexpr int IO_BUFFER_BYTES = 1 << 16;

struct Recording {
    Recording() : painter(settings().width, settings().height) {}
    ~Recording();
    AVFormatContext* file = nullptr;
    AVIOContext* io = nullptr;
    int fd = -1;
    int write_errno = 0;   // the first write that failed: nothing is written after it
    AVCodecContext* video = nullptr;
    AVStream* video_stream = nullptr;
    AVFrame* picture = nullptr;
    AudioTrack audio;
    canvas::Painter painter;
    std::vector<uint8_t> text;   // a text screen as DAC indices
    int rate = 0;
    uint64_t next_frame = 0;
    bool playing = false;
    bool failed = false;
};

std::unique_ptr<Recording> the;
bool started = false;   // a recording of this run was begun (or failed to begin)
bool broken = false;    // it could not be written

Recording::~Recording() {
    av_frame_free(&picture);
    avcodec_free_context(&video);
    if (file) avformat_free_context(file);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    if (fd >= 0) ::close(fd);
}

const char* program() { return pc::settings().program.c_str(); }

// Said once; nothing more is written, and the run ends.
void fail(Recording& r, const std::string& why) {
    if (r.failed) return;
    r.failed = broken = true;
    std::fprintf(stderr, "%s: the recording %s could not be written (%s); it ends with what was written\n", program(),
                 settings().path.c_str(), why.c_str());
    pc::request_end();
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
    const Settings& s = settings();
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
        av_opt_set(c->priv_data, "crf", small ? "40" : "30", 0);
        av_opt_set(c->priv_data, "deadline", "realtime", 0);
        av_opt_set(c->priv_data, "cpu-used", small ? "6" : "8", 0);
        av_opt_set(c->priv_data, "row-mt", "1", 0);
        c->bit_rate = 0;
        c->thread_count = int(cores);
    } else {
        av_opt_set(c->priv_data, "preset", small ? "faster" : "veryfast", 0);
        // Good: 4:4:4, tuned for fidelity rather than looks and without the deblocking
        // filter, which softens the sharp pixels; plasma with colour cycling needs CRF 12
        // for 40 dB in every frame.
        av_opt_set(c->priv_data, "crf", small ? "26" : "12", 0);
        if (!small) av_opt_set(c->priv_data, "tune", "psnr", 0);
        if (!small) av_opt_set(c->priv_data, "x264-params", "no-deblock=1", 0);
    }
}

bool open_video(Recording& r, std::string& error) {
    const Settings& s = settings();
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
    const Settings& s = settings();
    // Like SDL's, the libraries' own messages only with QVEL_DEBUG=1: what fails is said here.
    av_log_set_level(pc::settings().debug ? AV_LOG_INFO : AV_LOG_QUIET);
    r.rate = s.rate ? s.rate : vga::geometry().refresh_hz;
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

// The picture the VGA holds into the frame.
bool paint(Recording& r) {
    vga::Geometry g = vga::geometry();
    const uint8_t* source = vga::frame().data();
    int w = g.width, h = g.height;
    if (g.kind == vga::Kind::text) {
        vga::render_indices(r.text, w, h, pc::blink_phase());
        source = r.text.data();
    }
    if (w != r.painter.src_w() || h != r.painter.src_h()) r.painter.layout(w, h);
    if (av_frame_make_writable(r.picture) < 0) return false;
    const canvas::Palette palette(vga::dac_argb());
    switch (settings().quality) {
        case Quality::lossless: r.painter.rgb32(source, palette, r.picture->data[0], r.picture->linesize[0]); break;
        case Quality::good: r.painter.yuv444(source, palette, r.picture->data, r.picture->linesize); break;
        case Quality::small: r.painter.yuv420(source, palette, r.picture->data, r.picture->linesize); break;
    }
    return true;
}

bool frame_due(const Recording& r, uint64_t us) { return r.next_frame * 1000000u <= us * uint64_t(r.rate); }

Recording* recording() {
    if (!started && !settings().path.empty()) {
        started = true;
        the = std::make_unique<Recording>();
        std::string error;
        if (!start(*the, error)) {
            fail(*the, error);
            the.reset();
        }
    }
    return the && !the->failed ? the.get() : nullptr;
}

}  // namespace

bool active() { return !settings().path.empty() && !broken; }

void refreshed(uint64_t us) {
    Recording* r = active() ? recording() : nullptr;
    if (!r) return;
    if (!r->playing && !r->audio.pad_to(us)) return fail(*r, reason(*r, 0));
    if (!frame_due(*r, us)) return;
    if (!paint(*r)) return fail(*r, "out of memory");
    while (frame_due(*r, us)) {
        r->picture->pts = int64_t(r->next_frame++);
        int result = avcodec_send_frame(r->video, r->picture);
        if (result < 0 || !write_packets(r->file, r->video, r->video_stream))
            return fail(*r, reason(*r, result < 0 ? result : AVERROR(EIO)));
    }
}

void sound(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us) {
    Recording* r = active() ? recording() : nullptr;
    if (r && !r->audio.add(samples, rate_hz, channels, start_us)) fail(*r, reason(*r, AVERROR(EIO)));
}

void playing(bool now) {
    Recording* r = active() ? recording() : nullptr;
    if (!r) return;
    r->playing = now;
    if (!now && !r->audio.drain_resampler()) fail(*r, reason(*r, AVERROR(EIO)));
}

bool finish() {
    if (the && !the->failed) refreshed(pc::now_us());   // the frames up to the run's end
    std::unique_ptr<Recording> r = std::move(the);
    bool ok = !broken;
    if (r && !r->failed) {
        // The sound runs to the end of the last frame.
        uint64_t end_us = r->next_frame * 1000000u / uint64_t(r->rate);
        ok = avcodec_send_frame(r->video, nullptr) >= 0 && write_packets(r->file, r->video, r->video_stream) &&
             r->audio.finish(end_us);
        int result = av_write_trailer(r->file);
        ok = ok && result >= 0 && r->write_errno == 0;
        int closed = ::close(r->fd);
        if (ok && closed != 0) {
            r->write_errno = errno;
            ok = false;
        }
        r->fd = -1;
        if (!ok) fail(*r, reason(*r, result < 0 ? result : AVERROR(EIO)));
    }
    started = false;
    broken = false;
    return ok;
}

}  // namespace recorder
