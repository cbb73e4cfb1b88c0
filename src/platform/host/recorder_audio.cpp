// The recording's sound (recorder_audio.h). The card's 8-bit samples are resampled by
// libswresample to 48 kHz stereo (Opus knows no other rate, and one rate serves a run
// whose playbacks differ), gathered in a FIFO and encoded in the encoder's frames. The
// track's clock is its sample count: a playback's output that starts later than the
// track has reached (the time between playbacks) is preceded by silence.
#include "platform/host/recorder_audio.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace recorder {

namespace {
// Below this a gap is the resampler's rounding, not a pause between playbacks.
constexpr uint64_t GAP_SAMPLES = AUDIO_RATE / 1000;
// Length in samples of the one silent buffer that pad_to writes again and again, so a long pause
// needs no large allocation: one second is 48000 samples, 11 full steps and one of 2944.
constexpr int SILENCE_STEP = 4096;
}  // namespace

bool write_packets(AVFormatContext* file, AVCodecContext* encoder, AVStream* stream) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    int result = 0;
    bool written = true;
    // A frame sent to the encoder may yield no packet or several, so packets are taken until it
    // has none left.
    while (written && (result = avcodec_receive_packet(encoder, packet)) == 0) {
        // The muxer may choose another time base for the stream when it writes the header, so the
        // encoder's times are converted for each packet.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        written = av_interleaved_write_frame(file, packet) >= 0;
    }
    av_packet_free(&packet);
    // EAGAIN means the encoder wants more input and EOF that it has been emptied; both are the
    // normal ends of the loop, and other results are failures.
    return written && (result == AVERROR(EAGAIN) || result == AVERROR_EOF);
}

// Also cleans up after an open() that stopped halfway, since the members start as null. The stream
// and the file are not released here: the stream belongs to the format context, which the caller
// passed in.
AudioTrack::~AudioTrack() {
    swr_free(&resampler_);
    av_frame_free(&frame_);
    if (fifo_) av_audio_fifo_free(fifo_);
    avcodec_free_context(&encoder_);
}

bool AudioTrack::open(AVFormatContext* file, const char* name, Quality quality, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    file_ = file;
    encoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    stream_ = encoder_ ? avformat_new_stream(file, nullptr) : nullptr;
    // Each step above yields null when the one before it did, so this one test covers a missing
    // codec, context or stream.
    if (!stream_) {
        error = std::string("no ") + name + " encoder";
        return false;
    }
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&encoder_->ch_layout, &stereo);
    encoder_->sample_rate = AUDIO_RATE;
    // The resampler, FIFO and frame all use this format, so samples need no further conversion on
    // their way to the encoder.
    encoder_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    encoder_->time_base = AVRational{1, AUDIO_RATE};
    bool opus = std::string(name) == "libopus";
    if (std::string(name) != "flac") encoder_->bit_rate = quality == Quality::small ? (opus ? 96000 : 128000) : (opus ? 160000 : 192000);
    // Such containers keep the codec's header in the file's own, and the encoder must know this
    // before it is opened.
    if (file->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(encoder_, codec, nullptr);
    // Copied only after the encoder is open, because opening fills in the header data the stream
    // needs.
    if (result >= 0) result = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (result < 0) {
        error = std::string("the ") + name + " encoder refused its settings";
        return false;
    }
    stream_->time_base = encoder_->time_base;
    // An encoder with a fixed frame size sets it here; the others keep the default of 1024.
    if (encoder_->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        frame_size_ = encoder_->frame_size;
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, 2, frame_size_);
    frame_ = av_frame_alloc();
    if (!fifo_ || !frame_) return false;
    frame_->format = encoder_->sample_fmt;
    av_channel_layout_copy(&frame_->ch_layout, &stereo);
    frame_->sample_rate = AUDIO_RATE;
    frame_->nb_samples = frame_size_;
    return av_frame_get_buffer(frame_, 0) >= 0;
}

// samples_in_ is the track's position: 500000 us is sample 24000, and a track already there or
// beyond is left alone.
bool AudioTrack::pad_to(uint64_t us) {
    uint64_t want = target(us);
    if (samples_in_ >= want) return true;
    std::vector<uint8_t*> planes(2);
    int bytes = av_samples_alloc(planes.data(), nullptr, 2, SILENCE_STEP, encoder_->sample_fmt, 0);
    if (bytes < 0) return false;
    av_samples_set_silence(planes.data(), 0, SILENCE_STEP, 2, encoder_->sample_fmt);
    bool ok = true;
    while (ok && samples_in_ < want) {
        int n = int(std::min<uint64_t>(SILENCE_STEP, want - samples_in_));
        ok = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes.data()), n) == n;
        samples_in_ += uint64_t(n);
        ok = ok && encode(false);
    }
    // Both planes lie in one allocation, so freeing the first frees all of it.
    av_freep(&planes[0]);
    return ok;
}

bool AudioTrack::add(std::span<const uint8_t> samples, uint32_t rate_hz, int channels, uint64_t start_us) {
    if (rate_hz == 0 || channels < 1 || channels > 2) return true;
    if (!resampler_ || rate_hz != in_rate_ || channels != in_channels_) {
        // The old resampler still holds the tail of the earlier sound, which would be lost if it
        // were freed first.
        if (!drain_resampler()) return false;
        swr_free(&resampler_);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO, mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&resampler_, &stereo, encoder_->sample_fmt, AUDIO_RATE, channels == 2 ? &stereo : &mono,
                                AV_SAMPLE_FMT_U8, int(rate_hz), 0, nullptr) < 0 ||
            swr_init(resampler_) < 0)
            return false;
        in_rate_ = rate_hz;
        in_channels_ = channels;
    }
    // Samples still inside the resampler are not in samples_in_ yet; without them the gap would
    // look too long. For a start at 2000000 us the target is 96000: with 95940 in and 16 held,
    // adding the 48 of GAP_SAMPLES gives 96004, so no silence is added.
    uint64_t held = uint64_t(std::max<int64_t>(swr_get_delay(resampler_, AUDIO_RATE), 0));
    if (start_us != FOLLOWS && samples_in_ + held + GAP_SAMPLES < target(start_us) && !pad_to(start_us)) return false;
    return convert(samples.data(), int(samples.size()) / channels);
}

// `frames` of card output (none: what the resampler holds) into the FIFO.
bool AudioTrack::convert(const uint8_t* samples, int frames) {
    // An upper bound that includes what the resampler already holds; the number really made comes
    // from swr_convert.
    int room = swr_get_out_samples(resampler_, frames);
    if (room <= 0) return true;
    uint8_t* planes[2] = {nullptr, nullptr};
    if (av_samples_alloc(planes, nullptr, 2, room, encoder_->sample_fmt, 0) < 0) return false;
    const uint8_t* in[1] = {samples};
    // A null input tells the resampler to give out its remaining samples.
    int made = swr_convert(resampler_, planes, room, samples ? in : nullptr, samples ? frames : 0);
    bool ok = made >= 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), made) == made;
    if (made > 0) samples_in_ += uint64_t(made);
    av_freep(&planes[0]);
    return ok && encode(false);
}

bool AudioTrack::drain_resampler() { return !resampler_ || convert(nullptr, 0); }

bool AudioTrack::encode(bool last) {
    // Until the last call a remainder waits in the FIFO: 2500 samples at a frame size of 1024 make
    // two frames and leave 452.
    while (av_audio_fifo_size(fifo_) >= frame_size_ || (last && av_audio_fifo_size(fifo_) > 0)) {
        int n = std::min(frame_size_, av_audio_fifo_size(fifo_));
        // Set back to full length first, because av_frame_make_writable may allocate a new buffer
        // of this many samples while the encoder still holds the old one.
        frame_->nb_samples = frame_size_;
        if (av_frame_make_writable(frame_) < 0) return false;
        // An encoder that takes no short last frame gets silence to fill it.
        bool short_ok = encoder_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        frame_->nb_samples = short_ok ? n : frame_size_;
        if (!short_ok) av_samples_set_silence(frame_->data, n, frame_size_ - n, 2, encoder_->sample_fmt);
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n) != n) return false;
        // Times count samples, as the time base is 1/48000: with frames of 1024 the second starts
        // at 1024.
        frame_->pts = int64_t(samples_out_);
        samples_out_ += uint64_t(frame_->nb_samples);
        if (avcodec_send_frame(encoder_, frame_) < 0 || !write_packets(file_, encoder_, stream_)) return false;
    }
    if (!last) return true;
    // The null frame makes the encoder give up what it has delayed; it takes no more frames
    // afterwards, so `last` is for the end of the track.
    return avcodec_send_frame(encoder_, nullptr) >= 0 && write_packets(file_, encoder_, stream_);
}

bool AudioTrack::finish(uint64_t end_us) {
    if (!encoder_ || !fifo_) return false;
    // The order matters: the resampler's tail must be counted in samples_in_ before the padding is
    // worked out, and the silence must be in the FIFO before the encoder is emptied.
    return drain_resampler() && pad_to(end_us) && encode(true);
}

}  // namespace recorder
