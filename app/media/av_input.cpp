#include "app/media/av_input.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
}

namespace media {
namespace {

// The library's own bounds, as FFprobe runs with them: 5 MB of packets read to analyse the
// streams (and about 5 s of them), 1 MiB to tell the container.
constexpr int64_t PROBE_BYTES = 5000000;
constexpr int IO_BUFFER_BYTES = 64 * 1024;

int read_packet(void* opaque, uint8_t* buffer, int wanted) {
    auto& file = *static_cast<GuardedFile*>(opaque);
    const auto data = file.read(wanted);
    if (!data)
        return file.expired() ? AVERROR_EXIT : AVERROR(EIO);
    if (data->isEmpty())
        return AVERROR_EOF;
    const int length = int(std::min<qsizetype>(data->size(), wanted));
    std::memcpy(buffer, data->constData(), size_t(length));
    return length;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& file = *static_cast<GuardedFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return file.size() >= 0 ? file.size() : AVERROR(ENOSYS);
    const int64_t target = whence == SEEK_SET   ? offset
                           : whence == SEEK_CUR ? file.position() + offset
                           : whence == SEEK_END ? file.size() + offset
                                                : -1;
    if (file.size() < 0 || target < 0)
        return AVERROR(EINVAL);
    if (!file.seek(target))
        return file.expired() ? AVERROR_EXIT : AVERROR(EIO);
    return target;
}

// A source is the one file given: a playlist, a sequence of images or a reference to other
// files or addresses inside it is not followed.
int refuse_other_files(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

int interrupted(void* opaque) {
    return static_cast<const GuardedFile*>(opaque)->expired() ? 1 : 0;
}

struct IoContextFree {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatContextFree {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct DictionaryFree {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// The streams' parameters found as FFprobe finds them, each decoder on one thread: the few
// frames decoded for them need no more, and a decoder's own threads would be started (and
// their buffers held) for every probe.
bool find_stream_info(AVFormatContext& format) {
    std::vector<AVDictionary*> options(format.nb_streams, nullptr);
    for (AVDictionary*& stream : options)
        av_dict_set(&stream, "threads", "1", 0);
    const int status = avformat_find_stream_info(&format, options.empty() ? nullptr : options.data());
    for (AVDictionary*& stream : options)
        av_dict_free(&stream);
    return status >= 0;
}

void quiet_library() {
    static std::once_flag once;
    // What the library would say goes to standard error, which the CLI keeps for its own lines.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

struct AvInput::Parts {
    // Destroyed in reverse: the format context first, then its I/O context, then the file.
    std::unique_ptr<GuardedFile> file;
    std::unique_ptr<AVIOContext, IoContextFree> io;
    std::unique_ptr<AVFormatContext, FormatContextFree> format;
};

AvInput::AvInput(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
AvInput::~AvInput() = default;

const AVFormatContext& AvInput::format() const {
    return *parts_->format;
}

qint64 AvInput::size() const {
    return avio_size(parts_->format->pb);
}

std::unique_ptr<AvInput> AvInput::open(const QString& path, const ReadLimits& limits) {
    auto file = GuardedFile::open(path, limits);
    return file ? open(std::move(file)) : nullptr;
}

std::unique_ptr<AvInput> AvInput::open(std::unique_ptr<GuardedFile> opened) {
    quiet_library();
    auto parts = std::make_unique<Parts>();
    parts->file = std::move(opened);
    GuardedFile& file = *parts->file;
    if (file.size() >= 0 ? !file.seek(0) : file.position() != 0)
        return nullptr;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    if (!buffer)
        return nullptr;
    parts->io.reset(avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, &file, read_packet, nullptr, seek));
    if (!parts->io) {
        av_free(buffer);
        return nullptr;
    }
    if (file.size() < 0)
        parts->io->seekable = 0;

    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return nullptr;
    format->pb = parts->io.get();
    format->interrupt_callback = {interrupted, &file};
    format->io_open = refuse_other_files;
    format->probesize = PROBE_BYTES;
    AVDictionary* raw_options = nullptr;
    // FFprobe reads every program of a transport stream before it answers.
    av_dict_set(&raw_options, "scan_all_pmts", "1", 0);
    // The name only hints at the container (its extension), as FFprobe's own argument does.
    const QByteArray name = file.path().toUtf8();
    const int status = avformat_open_input(&format, name.constData(), nullptr, &raw_options);
    std::unique_ptr<AVDictionary, DictionaryFree> options(raw_options);
    if (status < 0)
        return nullptr; // the library freed the context
    parts->format.reset(format);
    if (!find_stream_info(*format) || file.expired())
        return nullptr;
    return std::unique_ptr<AvInput>(new AvInput(std::move(parts)));
}

QString av_library_version() {
    const unsigned version = avformat_version();
    return QStringLiteral("libavformat %1.%2.%3")
        .arg(AV_VERSION_MAJOR(version))
        .arg(AV_VERSION_MINOR(version))
        .arg(AV_VERSION_MICRO(version));
}

} // namespace media
