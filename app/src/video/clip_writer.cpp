#include "video/clip_writer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>

#include "base/os_error.hpp"

namespace kroa {

namespace {

// Samples are timed in ms in the encoder and in the file.
constexpr AVRational kMs{1, 1000};
// How long a frame lasts in its fragment while the clip is written (ClipEncoder::drain).
constexpr int64_t kFragmentFrameMs = 1;

std::string library_text(int code) {
    // Codes that wrap an errno get the system's text, like every other system failure.
    if (code < 0 && code > -4096) return os_error_text(AVUNERROR(code));
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

Err video_error(int code) { return err("video|" + library_text(code)); }

// The encoder's progress notes would fill the program's log; warnings and errors stay.
void quiet_library_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_WARNING); });
}

inline uint8_t luma(uint32_t b, uint32_t g, uint32_t r) {
    return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

}  // namespace

struct ClipEncoder {
    std::string path;
    std::optional<int64_t> last_key_ms;  // time of the last frame asked to be a key frame
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ClipEncoder() = default;
    ClipEncoder(const ClipEncoder&) = delete;
    ClipEncoder& operator=(const ClipEncoder&) = delete;
    ~ClipEncoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Writes every packet the encoder has ready. 0, or the first failure.
    int drain() {
        while (true) {
            int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            // The next frame's time is not known yet, and the muxer moves a frame that starts
            // before the one before it has ended (it checks that before it looks at the mark
            // below); so in its fragment a frame lasts the least a next frame can be later.
            // Players start each fragment at its own time, and the finished file takes the
            // gaps from the times (copy_with_index_first).
            packet->duration = kFragmentFrameMs;
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, kMs, stream->time_base);
            // Without the mark the muxer would start the fragment where the one before ends
            // instead of at the frame's own time. It takes the mark off as it uses it, so
            // every frame gets it again.
            r = av_opt_set(format->priv_data, "movflags", "+frag_discont", 0);
            if (r >= 0) r = av_write_frame(format, packet);
            av_packet_unref(packet);
            if (r < 0) return r;
            // The frame's fragment goes to the disk whole now, not when the next frame comes.
            r = av_write_frame(format, nullptr);
            if (r < 0) return r;
        }
    }
};

namespace {

// The video packets of a clip file in order, times in ms; the end of the file, a read
// failure or a damaged packet ends them.
class ClipPackets {
public:
    ClipPackets() = default;
    ClipPackets(const ClipPackets&) = delete;
    ClipPackets& operator=(const ClipPackets&) = delete;
    ~ClipPackets() {
        av_packet_free(&packet_);
        avformat_close_input(&input_);
    }

    // 0, or the library's failure.
    int open(const std::string& path) {
        packet_ = av_packet_alloc();
        if (!packet_) return AVERROR(ENOMEM);
        int r = avformat_open_input(&input_, path.c_str(), nullptr, nullptr);
        if (r < 0) return r;
        r = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (r < 0) return r;
        index_ = r;
        return 0;
    }
    const AVStream* stream() const { return input_->streams[index_]; }

    // The next packet (the caller unrefs it), or nothing at the end.
    AVPacket* next() {
        while (av_read_frame(input_, packet_) >= 0) {
            if (packet_->flags & AV_PKT_FLAG_CORRUPT) break;
            if (packet_->stream_index != index_) {
                av_packet_unref(packet_);
                continue;
            }
            av_packet_rescale_ts(packet_, stream()->time_base, kMs);
            return packet_;
        }
        av_packet_unref(packet_);
        return nullptr;
    }

private:
    AVFormatContext* input_ = nullptr;
    AVPacket* packet_ = nullptr;
    int index_ = -1;
};

// "fara_index|<detail>" for the "video|<detail>" that kept a clip's index from the front.
std::string without_index(const std::string& error) {
    return "fara_index|" + error.substr(error.find('|') + 1);
}

// The later of a last frame time and a packet's.
int64_t later_frame(int64_t last_ms, const AVPacket* p) {
    return p->pts == AV_NOPTS_VALUE ? last_ms : std::max(last_ms, p->pts);
}

// Copies the first video stream of `from` into a new MP4 at `to` with its index in front.
// Result: the time of the last frame in ms, -1 when there was none.
Result<int64_t> copy_with_index_first(const std::string& from, const std::string& to) {
    ClipPackets in;
    int r = in.open(from);
    if (r < 0) return video_error(r);
    const AVStream* source = in.stream();

    ClipEncoder out;  // only its muxer is used
    r = avformat_alloc_output_context2(&out.format, nullptr, "mp4", to.c_str());
    if (r < 0 || !out.format) return video_error(r < 0 ? r : AVERROR(ENOMEM));
    out.stream = avformat_new_stream(out.format, nullptr);
    if (!out.stream) return video_error(AVERROR(ENOMEM));
    r = avcodec_parameters_copy(out.stream->codecpar, source->codecpar);
    if (r < 0) return video_error(r);
    out.stream->codecpar->codec_tag = 0;
    out.stream->time_base = kMs;
    out.stream->sample_aspect_ratio = source->sample_aspect_ratio;
    out.stream->avg_frame_rate = source->avg_frame_rate;
    r = avio_open(&out.format->pb, to.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return video_error(r);
    AVDictionary* mux_opts = nullptr;
    av_dict_set(&mux_opts, "movflags", "+faststart", 0);
    av_dict_set(&mux_opts, "video_track_timescale", "1000", 0);
    r = avformat_write_header(out.format, &mux_opts);
    av_dict_free(&mux_opts);
    if (r < 0) return video_error(r);

    int64_t last_ms = -1;
    // A damaged or cut end is where the copy stops.
    while (AVPacket* p = in.next()) {
        last_ms = later_frame(last_ms, p);
        p->stream_index = 0;
        p->pos = -1;
        // Each frame shows until the next one; this is how long the last one lasts.
        p->duration = kClipFrameMs;
        r = av_write_frame(out.format, p);
        av_packet_unref(p);
        if (r < 0) return video_error(r);
    }
    r = av_write_trailer(out.format);
    if (r < 0) return video_error(r);
    r = avio_closep(&out.format->pb);
    if (r < 0) return video_error(r);
    return last_ms;
}

// The time of the last frame of the clip at `path`, ms from its start; -1 when it holds none.
Result<int64_t> last_frame_ms(const std::string& path) {
    ClipPackets in;
    int r = in.open(path);
    if (r < 0) return video_error(r);
    int64_t last_ms = -1;
    while (AVPacket* p = in.next()) {
        last_ms = later_frame(last_ms, p);
        av_packet_unref(p);
    }
    return last_ms;
}

// Reads the header of the top-level box at `at`: its size and type; false at the end or when
// the header itself is cut.
bool box_at(std::FILE* f, uint64_t at, uint64_t file_size, uint64_t& size, std::string& type) {
    if (at + 8 > file_size || std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) return false;
    unsigned char h[16];
    if (std::fread(h, 1, 8, f) != 8) return false;
    size = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
    type.assign(reinterpret_cast<const char*>(h + 4), 4);
    if (size == 1) {
        if (at + 16 > file_size || std::fread(h + 8, 1, 8, f) != 8) return false;
        size = 0;
        for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
        return size >= 16;
    }
    if (size == 0) size = file_size - at;  // "to the end of the file"
    return size >= 8;
}

}  // namespace

uint64_t whole_fragments_end(const std::string& path) {
    std::error_code ec;
    const uint64_t file_size = std::filesystem::file_size(path, ec);
    if (ec) return 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint64_t at = 0, end = 0, size = 0;
    bool samples = false;
    std::string type;
    while (box_at(f, at, file_size, size, type) && size <= file_size - at) {
        at += size;
        // The samples of a fragment follow its index; a complete index after them (a file
        // finished the ordinary way) belongs too.
        if (type == "mdat") samples = true;
        if (samples && (type == "mdat" || type == "moov" || type == "mfra")) end = at;
    }
    std::fclose(f);
    return end;
}

ClipFinish settle_clip_file(const std::string& path) {
    ClipFinish done;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        done.error = "video|" + os_error_text(ec.value());
        return done;
    }
    const uint64_t whole = whole_fragments_end(path);
    if (whole == 0) return done;  // not one frame to play
    // A fragment cut in its middle would end the copy there anyway; without it the clip also
    // plays as it stands. Cutting frees room, so it works on a full disk.
    if (whole < size) {
        std::filesystem::resize_file(path, whole, ec);
        if (ec) done.error = "video|" + os_error_text(ec.value());
    }
    Result<int64_t> rewritten = rewrite_with_index_first(path);
    if (rewritten) {
        done.last_ms = *rewritten;
        return done;
    }
    // The copy did not fit (or could not be made): the fragmented clip stays and plays.
    Result<int64_t> last = last_frame_ms(path);
    done.last_ms = last ? *last : -1;
    if (done.error.empty()) done.error = done.last_ms < 0 ? rewritten.error() : without_index(rewritten.error());
    return done;
}

Result<int64_t> rewrite_with_index_first(const std::string& path) {
    const std::string rewritten = path + ".tmp";
    Result<int64_t> last = copy_with_index_first(path, rewritten);
    std::error_code ec;
    if (last) std::filesystem::rename(rewritten, path, ec);
    if (!last || ec) {
        std::error_code ignored;
        std::filesystem::remove(rewritten, ignored);
        if (!last) return last;
        return err("video|" + os_error_text(ec.value()));
    }
    return last;
}

void frame_to_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> bgra, uint8_t* y_plane,
                     std::size_t y_stride, uint8_t* uv_plane, std::size_t uv_stride) {
    const std::size_t row = std::size_t{width} * 4;
    for (uint32_t y = 0; y + 1 < height; y += 2) {
        const uint8_t* p0 = bgra.data() + y * row;
        const uint8_t* p1 = p0 + row;
        uint8_t* y0 = y_plane + y * y_stride;
        uint8_t* y1 = y0 + y_stride;
        uint8_t* uv = uv_plane + (y / 2) * uv_stride;
        for (uint32_t x = 0; x < width; ++x) {
            y0[x] = luma(p0[4 * x], p0[4 * x + 1], p0[4 * x + 2]);
            y1[x] = luma(p1[4 * x], p1[4 * x + 1], p1[4 * x + 2]);
        }
        for (uint32_t c = 0; c < width / 2; ++c) {
            const uint8_t* a = p0 + 8 * c;
            const uint8_t* b = p1 + 8 * c;
            const int32_t bm = (a[0] + a[4] + b[0] + b[4]) >> 2;
            const int32_t gm = (a[1] + a[5] + b[1] + b[5]) >> 2;
            const int32_t rm = (a[2] + a[6] + b[2] + b[6]) >> 2;
            // >> on a negative sum rounds toward minus infinity (C++20 defines it so).
            uv[2 * c] = static_cast<uint8_t>(((112 * bm - 74 * gm - 38 * rm + 128) >> 8) + 128);
            uv[2 * c + 1] = static_cast<uint8_t>(((112 * rm - 94 * gm - 18 * bm + 128) >> 8) + 128);
        }
    }
}

std::vector<uint8_t> frame_to_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
    const std::size_t luma_bytes = std::size_t{width} * height;
    std::vector<uint8_t> out(luma_bytes * 3 / 2);
    frame_to_yuv420(width, height, bgra, out.data(), width, out.data() + luma_bytes, width);
    return out;
}

ClipWriter::ClipWriter(std::unique_ptr<ClipEncoder> encoder, uint32_t width, uint32_t height)
    : encoder_(std::move(encoder)), width_(width), height_(height) {}
ClipWriter::ClipWriter(ClipWriter&&) noexcept = default;
ClipWriter& ClipWriter::operator=(ClipWriter&&) noexcept = default;
ClipWriter::~ClipWriter() = default;

Result<ClipWriter> open_clip_writer(const std::string& path, uint32_t width, uint32_t height, uint32_t fps) {
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0)
        return err("video|marime " + std::to_string(width) + "x" + std::to_string(height));
    quiet_library_log();
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return err("video|" + library_text(AVERROR_ENCODER_NOT_FOUND));

    auto enc = std::make_unique<ClipEncoder>();
    int r = avformat_alloc_output_context2(&enc->format, nullptr, "mp4", path.c_str());
    if (r < 0 || !enc->format) return video_error(r < 0 ? r : AVERROR(ENOMEM));
    enc->stream = avformat_new_stream(enc->format, nullptr);
    enc->codec = avcodec_alloc_context3(h264);
    enc->frame = av_frame_alloc();
    enc->packet = av_packet_alloc();
    if (!enc->stream || !enc->codec || !enc->frame || !enc->packet) return video_error(AVERROR(ENOMEM));

    AVCodecContext* c = enc->codec;
    c->width = static_cast<int>(width);
    c->height = static_cast<int>(height);
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = kMs;
    c->framerate = AVRational{static_cast<int>(std::clamp<uint32_t>(fps, 1, 1000)), 1};
    c->bit_rate = kClipBitRate;
    c->max_b_frames = 0;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->field_order = AV_FIELD_PROGRESSIVE;
    // What frame_to_yuv420 makes: BT.601 coefficients, 16-235 luma.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    // One thread keeps up with 5 frames a second at 640 × 360; a thread per core would cost
    // their frame buffers in memory for nothing.
    c->thread_count = 1;
    // Key frames come by time (write_clip_frame); the encoder's own count stays far beyond.
    c->gop_size = 600;
    if (enc->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codec_opts = nullptr;
    av_dict_set(&codec_opts, "preset", "veryfast", 0);
    // No look-ahead and no frame held back: each frame comes out of the encoder when it goes
    // in, so it reaches the disk at once and a crash cannot take it.
    av_dict_set(&codec_opts, "tune", "zerolatency", 0);
    av_dict_set(&codec_opts, "forced-idr", "1", 0);
    r = avcodec_open2(c, h264, &codec_opts);
    av_dict_free(&codec_opts);
    if (r < 0) return video_error(r);

    r = avcodec_parameters_from_context(enc->stream->codecpar, c);
    if (r < 0) return video_error(r);
    enc->stream->time_base = kMs;
    enc->stream->sample_aspect_ratio = c->sample_aspect_ratio;
    enc->stream->avg_frame_rate = c->framerate;

    enc->frame->format = c->pix_fmt;
    enc->frame->width = c->width;
    enc->frame->height = c->height;
    r = av_frame_get_buffer(enc->frame, 0);
    if (r < 0) return video_error(r);

    r = avio_open(&enc->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return video_error(r);
    enc->path = path;
    // While it is written the file is a series of fragments, one a frame, each cut and handed
    // to the system as soon as its frame is written (drain): a crash loses no frame written.
    // The track counts in ms like the samples.
    enc->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary* mux_opts = nullptr;
    av_dict_set(&mux_opts, "movflags", "+frag_custom+empty_moov+default_base_moof", 0);
    av_dict_set(&mux_opts, "video_track_timescale", "1000", 0);
    r = avformat_write_header(enc->format, &mux_opts);
    av_dict_free(&mux_opts);
    if (r < 0) return video_error(r);
    // A full disk shows here, not first at the end of the clip.
    avio_flush(enc->format->pb);
    if (enc->format->pb->error < 0) return video_error(enc->format->pb->error);
    return ClipWriter(std::move(enc), width, height);
}

Status write_clip_frame(ClipWriter& writer, int64_t time_ms, std::span<const uint8_t> bgra) {
    const std::size_t need = std::size_t{writer.width_} * writer.height_ * 4;
    if (bgra.size() < need) return err("video|cadru");
    int64_t t = std::max<int64_t>(time_ms, 0);
    if (writer.last_time_ms_) {
        const int64_t last = *writer.last_time_ms_;
        t = std::max(time_ms, last == std::numeric_limits<int64_t>::max() ? last : last + 1);
    }
    writer.last_time_ms_ = t;
    ClipEncoder* enc = writer.encoder_.get();
    if (!enc) return err("video|inchis");

    int r = av_frame_make_writable(enc->frame);
    if (r < 0) return video_error(r);
    frame_to_yuv420(writer.width_, writer.height_, bgra.first(need), enc->frame->data[0],
                    static_cast<std::size_t>(enc->frame->linesize[0]), enc->frame->data[1],
                    static_cast<std::size_t>(enc->frame->linesize[1]));
    enc->frame->pts = t;
    // Frames come as they come, so key frames are asked for by time as well as by count.
    const bool key = !enc->last_key_ms || t - *enc->last_key_ms >= kClipKeyEveryMs;
    enc->frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key) enc->last_key_ms = t;
    r = avcodec_send_frame(enc->codec, enc->frame);
    if (r < 0) return video_error(r);
    r = enc->drain();
    if (r < 0) return video_error(r);
    return ok_status();
}

ClipFinish finish_clip_writer(ClipWriter& writer) {
    std::unique_ptr<ClipEncoder> enc = std::move(writer.encoder_);
    if (!enc) return ClipFinish{-1, "video|inchis"};
    // Each step is tried even after one failed: what did reach the disk is settled below.
    int failed = avcodec_send_frame(enc->codec, nullptr);
    if (failed >= 0) failed = enc->drain();
    int r = av_write_trailer(enc->format);
    if (failed >= 0) failed = r;
    // Closing writes what is still buffered: its failure means the file's end is incomplete.
    r = avio_closep(&enc->format->pb);
    if (failed >= 0) failed = r;
    const std::string path = std::move(enc->path);
    enc.reset();  // the encoder's buffers go now, not with the writer
    // Players know the length and seek at once when the index comes first.
    ClipFinish done = settle_clip_file(path);
    if (failed < 0) done.error = "video|" + library_text(failed);
    return done;
}

}  // namespace kroa
