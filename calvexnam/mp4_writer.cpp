#include "calvexnam/mp4_writer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "calvexnam/mp4_index.h"

namespace calvex
{

int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

namespace
{

// The buffer libavformat's own file output has.
constexpr int kIoBufferBytes = 32768;
// How far past the rows it converts libswscale's RGB input may read, with a wide margin (seen:
// up to 20 bytes).
constexpr int64_t kOverreadBytes = 1024;
// Source rows around the seam of two conversions whose chroma rows the seam changes, with a
// wide margin (the 2:1 vertical chroma filter reaches a row or two); even.
constexpr int kSeamRows = 8;
// A fragment closes at the first frame past half a second. A full disk or a kill takes the
// fragment not yet written and the frames the encoder still holds; chooseMp4Tuning keeps the
// latter within another half second, so that about a second is lost at any frame rate.
constexpr const char *kFragmentUs = "500000";

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoData = const uint8_t *;
#else
using IoData = uint8_t *;
#endif

// What one CPU encodes per preset, in megapixels per second, from bench_calvexnam's
// BM_Mp4Tuning rows on one pinned CPU of a loaded machine, the lowest of 1080p, 2048 x 1534 and
// 4K (with libx264's own thread count and the conversion on the writing thread). Slowest
// preset first: the first that keeps up is taken, none slower than the writer has always used.
struct PresetRate {
    const char *name;
    double mpixPerCpuSecond;
    int lookahead; // the preset's rate-control look-ahead in frames
};
constexpr PresetRate kPresetRates[] = {
    {"veryfast", 45, 10},
    {"superfast", 75, 0},
    {"ultrafast", 105, 0},
};

// libx264's own thread count: 1.5 per CPU of the affinity mask.
int libx264Threads(int cpus)
{
    return std::max(1, cpus * 3 / 2);
}

// A second CPU added about half a CPU's worth in the two-CPU rows (frame threads wait for
// each other, and the conversion stays serial per frame).
double usableCpuFactor(int cpus)
{
    return 1.0 + 0.5 * double(cpus - 1);
}

} // namespace

Mp4Tuning chooseMp4Tuning(Mp4Tuning tuning, int width, int height, int fps, int cpus)
{
    cpus = std::max(1, cpus);
    fps = std::max(1, fps);
    // libx264 holds frames back before they reach the file: one of sync look-ahead, those of
    // its rate-control look-ahead and one per frame thread after the first (with libx264's own
    // count, 22 threads on 15 CPUs). A failure or a kill loses them with the fragment being
    // made, so together they are kept within half a second of frames: the thread count first
    // (libx264's own where that fits, which is what one and two CPUs get at 25 frames/s),
    // then the look-ahead.
    const int heldFrames = std::max(2, fps / 2);
    if (tuning.encoderThreads == 0)
        tuning.encoderThreads = std::clamp(heldFrames / 2, 1, libx264Threads(cpus));
    const int threads = tuning.encoderThreads > 0 ? tuning.encoderThreads : libx264Threads(cpus);
    if (tuning.preset.empty()) {
        // A margin of 15 % over the camera's rate leaves room for the rest of the program.
        const double need = double(width) * double(height) * fps * 1.15 / 1e6;
        const double factor = usableCpuFactor(std::min(cpus, threads));
        tuning.preset = kPresetRates[std::size(kPresetRates) - 1].name;
        for (const PresetRate &p : kPresetRates)
            if (p.mpixPerCpuSecond * factor >= need) {
                tuning.preset = p.name;
                break;
            }
    }
    if (tuning.lookahead == 0) {
        tuning.lookahead = -1;
        for (const PresetRate &p : kPresetRates)
            if (tuning.preset == p.name && p.lookahead > heldFrames - threads - 1)
                tuning.lookahead = std::max(0, heldFrames - threads - 1);
    }
    // Measured on one and two CPUs only; past four the conversion is kept from crowding the
    // encoder's threads.
    if (tuning.convertThreads < 1)
        tuning.convertThreads = std::min(cpus, 4);
    return tuning;
}

std::unique_ptr<VideoWriter> Mp4Writer::create(const VideoWriterArgs &args)
{
    if (args.width < 2 || args.height < 2)
        return nullptr;
    const int w = args.width & ~1;
    const int h = args.height & ~1;
    std::unique_ptr<Mp4Writer> mw(new Mp4Writer);
    if (paddedRowBytes(args.width) > INT32_MAX) // swscale takes int strides
        return nullptr;
    mw->srcWidth_ = args.width;
    mw->nominalFrameMs_ = std::max(1, 1000 / args.fps);

    // FFmpeg reports every encoder setup at info level on stderr; a recording application
    // only wants warnings and errors there. Left alone when the host chose a level itself.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_WARNING);
    });
    if (avformat_alloc_output_context2(&mw->fmt_, nullptr, "mp4", nullptr) < 0 || !mw->fmt_)
        return nullptr;
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    const bool x264 = codec != nullptr;
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return nullptr;
    mw->stream_ = avformat_new_stream(mw->fmt_, nullptr);
    mw->enc_ = avcodec_alloc_context3(codec);
    if (!mw->stream_ || !mw->enc_)
        return nullptr;

    AVCodecContext *c = mw->enc_;
    c->width = w;
    c->height = h;
    c->time_base = AVRational{1, 1000};
    c->framerate = AVRational{args.fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->bit_rate = args.bitRate;
    c->gop_size = args.gop;
    c->max_b_frames = 0;
    const Mp4Tuning tuning = chooseMp4Tuning(args.tuning, w, h, args.fps, usableCpus());
    if (x264) {
        av_opt_set(c->priv_data, "preset", tuning.preset.c_str(), 0);
        if (tuning.encoderThreads >= 1)
            c->thread_count = tuning.encoderThreads;
        if (tuning.lookahead >= 0)
            av_opt_set_int(c->priv_data, "rc-lookahead", tuning.lookahead, 0);
        // The macroblock tree needs a look-ahead; without one libx264 turns it off itself,
        // with a warning on stderr.
        if (tuning.lookahead == 0)
            av_opt_set_int(c->priv_data, "mbtree", 0, 0);
    }
    if (mw->fmt_->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder decides first whether it takes the size, so a refusal leaves no file.
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;
    if (avcodec_parameters_from_context(mw->stream_->codecpar, c) < 0)
        return nullptr;
    mw->stream_->time_base = c->time_base;

    mw->frame_ = av_frame_alloc();
    mw->packet_ = av_packet_alloc();
    if (!mw->frame_ || !mw->packet_)
        return nullptr;
    mw->frame_->format = c->pix_fmt;
    mw->frame_->width = w;
    mw->frame_->height = h;
    if (av_frame_get_buffer(mw->frame_, 0) < 0)
        return nullptr;
    // The converter reads its input a vector at a time and so up to a vector past the end of
    // the rows it converts: within a frame that is the next row, past the last row it would be
    // beyond the caller's frame. So the rows are converted where the caller has them but for
    // the last few (at least kOverreadBytes of them), which are copied into a small frame of
    // FFmpeg's own layout, with room for that, and converted on their own. The chroma rows
    // near the seam depend on source rows on both sides, so the copied part reaches
    // kSeamRows further up and only its lower half of those overlapping rows is kept: the
    // result is the same as that of one conversion. Only the even-sized top-left part is
    // read: the contexts are made for that.
    const int64_t stride = paddedRowBytes(args.width);
    const int tail = std::max<int>(2, int((kOverreadBytes + stride - 1) / stride + 1) & ~1);
    mw->mainRows_ = h - tail >= 2 * kSeamRows ? h - tail : 0;
    mw->tailFirst_ = std::max(0, mw->mainRows_ - kSeamRows);
    mw->keepFrom_ = std::max(0, mw->mainRows_ - kSeamRows / 2);
    const int tailRows = h - mw->tailFirst_;
    mw->src_ = av_frame_alloc();
    mw->dst_ = av_frame_alloc();
    mw->tail_ = av_frame_alloc();
    mw->tailYuv_ = av_frame_alloc();
    if (!mw->src_ || !mw->dst_ || !mw->tail_ || !mw->tailYuv_)
        return nullptr;
    mw->tail_->format = AV_PIX_FMT_RGB24;
    mw->tailYuv_->format = AV_PIX_FMT_YUV420P;
    for (AVFrame *f : {mw->tail_, mw->tailYuv_}) {
        f->width = w;
        f->height = tailRows;
        if (av_frame_get_buffer(f, 0) < 0)
            return nullptr;
    }
    // The RGB24 to YUV 4:2:0 conversion runs on the writing thread before the encoder sees the
    // frame; slice threads shorten that serial part (2048 x 1534 at ultrafast on two CPUs:
    // 45 frames/s with one, 53 with two). The tail's few rows take one thread.
    auto converter = [w](int rows, int threads) {
        SwsContext *sws = sws_alloc_context();
        if (!sws)
            return sws;
        av_opt_set_int(sws, "srcw", w, 0);
        av_opt_set_int(sws, "srch", rows, 0);
        av_opt_set_int(sws, "src_format", AV_PIX_FMT_RGB24, 0);
        av_opt_set_int(sws, "dstw", w, 0);
        av_opt_set_int(sws, "dsth", rows, 0);
        av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(sws, "threads", threads, 0);
        if (sws_init_context(sws, nullptr, nullptr) < 0) {
            sws_freeContext(sws);
            return static_cast<SwsContext *>(nullptr);
        }
        return sws;
    };
    if (mw->mainRows_ > 0 && !(mw->sws_ = converter(mw->mainRows_, tuning.convertThreads)))
        return nullptr;
    if (!(mw->tailSws_ = converter(tailRows, 1)))
        return nullptr;

    mw->fragments_ = tuning.layout == Mp4Layout::Fragments;
    mw->fd_ = ::open(args.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (mw->fd_ < 0)
        return nullptr;
    auto refuse = [&] {
        const int err = mw->causeOf(AVERROR(EIO));
        removeRefusedFile(mw->fd_, args.path);
        mw->release();
        errno = err;
        return nullptr;
    };
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return refuse();
    mw->fmt_->pb = avio_alloc_context(
        buffer, kIoBufferBytes, 1, mw.get(), nullptr,
        [](void *self, IoData data, int size) {
            return static_cast<Mp4Writer *>(self)->writeOut(data, size);
        },
        [](void *self, int64_t offset, int whence) {
            return static_cast<Mp4Writer *>(self)->seekTo(offset, whence);
        });
    if (!mw->fmt_->pb) {
        av_free(buffer);
        return refuse();
    }
    mw->fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary *opts = nullptr;
    if (mw->fragments_) {
        // The start's index stays empty and every fragment carries its own, its offsets
        // counted from its own start; no fragment directory at the end, since the close
        // writes a whole index in its place.
        av_dict_set(&opts, "movflags", "empty_moov+default_base_moof+skip_trailer", 0);
        av_dict_set(&opts, "frag_duration", kFragmentUs, 0);
    }
    const int rc = avformat_write_header(mw->fmt_, &opts);
    av_dict_free(&opts);
    if (rc < 0)
        return refuse();
    // The header on disk at once: a disk that cannot take it refuses the recording.
    avio_flush(mw->fmt_->pb);
    if (mw->fmt_->pb->error < 0)
        return refuse();
    mw->headerWritten_ = true;
    return mw;
}

Mp4Writer::~Mp4Writer()
{
    release();
}

int Mp4Writer::writeOut(const uint8_t *data, int size)
{
    if (ioError_ == 0)
        ioError_ = writeFully(fd_, data, size_t(size));
    return ioError_ ? AVERROR(ioError_) : size;
}

int64_t Mp4Writer::seekTo(int64_t offset, int whence)
{
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

int Mp4Writer::causeOf(int rc) const
{
    if (ioError_ != 0)
        return ioError_;
    // AVERROR(e) is -e for the OS's error numbers; FFmpeg's own codes lie far below.
    if (rc < 0 && rc > -4096)
        return -rc;
    return EIO;
}

int Mp4Writer::fail(int rc)
{
    const int err = causeOf(rc);
    if (fragments_ && fd_ >= 0)
        mp4::trimToWholeFragments(fd_);
    return err;
}

void Mp4Writer::release()
{
    if (fmt_ && fmt_->pb) {
        // Nothing left in the buffer is written: after a failure it is what did not fit.
        av_freep(&fmt_->pb->buffer);
        avio_context_free(&fmt_->pb);
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    sws_freeContext(sws_);
    sws_ = nullptr;
    sws_freeContext(tailSws_);
    tailSws_ = nullptr;
    av_frame_free(&src_);
    av_frame_free(&dst_);
    av_frame_free(&tail_);
    av_frame_free(&tailYuv_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&enc_);
    avformat_free_context(fmt_);
    fmt_ = nullptr;
    stream_ = nullptr;
}

int Mp4Writer::drain()
{
    for (;;) {
        const int rc = avcodec_receive_packet(enc_, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
            return rc;
        // Without a duration the muxer's edit list ends at the last frame's start, and
        // players drop that frame; the nominal frame time stands in for the unknown one.
        if (packet_->duration <= 0)
            packet_->duration = nominalFrameMs_;
        av_packet_rescale_ts(packet_, enc_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // av_interleaved_write_frame takes the packet's reference in every case.
        if (const int wrc = av_interleaved_write_frame(fmt_, packet_); wrc < 0)
            return wrc;
    }
}

int Mp4Writer::convert(const uint8_t *frame)
{
    const size_t stride = size_t(paddedRowBytes(srcWidth_));
    if (mainRows_ > 0) {
        // The converter takes reference-counted frames. A reference that frees nothing lends
        // it the caller's rows without a copy; dst_ is the top of frame_.
        src_->buf[0] = av_buffer_create(
            const_cast<uint8_t *>(frame), stride * size_t(mainRows_), [](void *, uint8_t *) {},
            nullptr, AV_BUFFER_FLAG_READONLY);
        int rc = src_->buf[0] ? av_frame_ref(dst_, frame_) : AVERROR(ENOMEM);
        if (rc >= 0) {
            src_->data[0] = const_cast<uint8_t *>(frame);
            src_->linesize[0] = int(stride);
            src_->width = enc_->width;
            src_->height = mainRows_;
            src_->format = AV_PIX_FMT_RGB24;
            dst_->height = mainRows_;
            rc = sws_scale_frame(sws_, dst_, src_);
        }
        av_frame_unref(src_);
        av_frame_unref(dst_);
        if (rc < 0)
            return rc;
    }
    av_image_copy_plane(tail_->data[0], tail_->linesize[0], frame + stride * size_t(tailFirst_),
                        int(stride), enc_->width * 3, tail_->height);
    if (const int rc = sws_scale_frame(tailSws_, tailYuv_, tail_); rc < 0)
        return rc;
    const int skip = keepFrom_ - tailFirst_;
    for (int plane = 0; plane < 3; ++plane) {
        const int sub = plane ? 1 : 0; // chroma rows and columns are halved
        av_image_copy_plane(
            frame_->data[plane] + size_t(frame_->linesize[plane]) * size_t(keepFrom_ >> sub),
            frame_->linesize[plane],
            tailYuv_->data[plane] + size_t(tailYuv_->linesize[plane]) * size_t(skip >> sub),
            tailYuv_->linesize[plane], enc_->width >> sub, (enc_->height - keepFrom_) >> sub);
    }
    return 0;
}

int Mp4Writer::writeFrame(const uint8_t *frame, int64_t ms)
{
    if (!headerWritten_)
        return EIO;
    if (const int rc = av_frame_make_writable(frame_); rc < 0)
        return fail(rc);
    const int scaled = convert(frame);
    if (scaled < 0)
        return fail(scaled);
    if (lastPts_ < 0)
        firstMs_ = ms;
    int64_t pts = ms - firstMs_;
    if (pts <= lastPts_)
        pts = lastPts_ + 1;
    lastPts_ = pts;
    frame_->pts = pts;
    int rc = avcodec_send_frame(enc_, frame_);
    if (rc >= 0)
        rc = drain();
    return rc < 0 ? fail(rc) : 0;
}

int64_t Mp4Writer::countFramesInFile()
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // What is still in libavformat's buffer or in the fragment being made is not in the file.
    return fragments_ ? mp4::samplesInWholeFragments(fd_) : 0;
}

int Mp4Writer::finish()
{
    int err = error();
    if (err == 0 && !headerWritten_)
        err = EIO;
    // After a failure no more frames are written: the fragments before it are whole (the one
    // cut short went). One index for all of them still makes the file a plain MP4 when it fits
    // in the room the cut gave back (below a file-size limit, on a disk that filled); when it
    // does not, the fragments stay as they are, each readable by its own index.
    bool indexAfterFailure = fragments_ && headerWritten_;
    if (err == 0) {
        int rc = avcodec_send_frame(enc_, nullptr);
        if (rc >= 0)
            rc = drain();
        if (rc >= 0)
            rc = av_write_trailer(fmt_);
        if (rc >= 0) {
            avio_flush(fmt_->pb);
            rc = fmt_->pb->error;
        }
        if (rc < 0) {
            err = fail(rc);
        } else if (fragments_) {
            err = mp4::writeWholeIndex(fd_);
            indexAfterFailure = false; // tried already, and cut back when it did not fit
        }
    }
    if (err != 0 && indexAfterFailure && fd_ >= 0)
        mp4::writeWholeIndex(fd_);
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && err == 0)
            err = errno;
        fd_ = -1;
    }
    release();
    return err;
}

} // namespace calvex
