#include "app/media/av_input.h"

#include "app/media/tool_run.h"
#include "app/platform/native_path.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
}

namespace media {
namespace {

using Clock = std::chrono::steady_clock;

// The library's own bounds, as FFprobe runs with them: 5 MB of packets read to analyse the
// streams (and about 5 s of them), 1 MiB to tell the container.
constexpr int64_t PROBE_BYTES = 5000000;
constexpr int IO_BUFFER_BYTES = 64 * 1024;
constexpr auto STOP_POLL = std::chrono::milliseconds(50);

} // namespace

// The file, opened and read on a thread of its own. The caller waits for each answer until its
// deadline or stop; when it gives up, the thread is left to finish the read the system holds
// and then ends, owning everything it touches.
class GuardedFile::Thread {
public:
    enum class Op { open, read, seek, close };

    Thread(const QString& path, Clock::time_point deadline, std::function<bool()> stop)
        : state_(std::make_shared<State>()), deadline_(deadline), stop_(std::move(stop)) {
        state_->path = path;
        thread_ = std::thread([state = state_] { serve(*state); });
    }
    ~Thread() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard guard(state_->lock);
            if (!state_->abandoned) {
                state_->op = Op::close;
                state_->pending = true;
            }
        }
        state_->changed.notify_all();
        if (gave_up_)
            thread_.detach();
        else
            thread_.join();
    }

    // The deadline passed or stop turned true.
    bool expired() const { return Clock::now() >= deadline_ || (stop_ && stop_()); }

    // The operation's result on the file thread (bytes read, the new position, the size), or
    // none when the caller's limits ran out first.
    std::optional<qint64> ask(Op op, qint64 argument, QByteArray* data = nullptr) {
        if (gave_up_ || expired())
            return give_up();
        std::unique_lock guard(state_->lock);
        state_->op = op;
        state_->argument = argument;
        state_->pending = true;
        state_->answered = false;
        state_->changed.notify_all();
        while (!state_->answered) {
            state_->changed.wait_for(guard, STOP_POLL);
            if (state_->answered)
                break;
            guard.unlock(); // stop may take locks of its own
            const bool over = expired();
            guard.lock();
            if (over && !state_->answered) {
                gave_up_ = state_->abandoned = true;
                state_->changed.notify_all();
                return std::nullopt;
            }
        }
        if (data)
            *data = std::move(state_->data);
        return state_->result;
    }

    qint64 size = -1; // known after open
    qint64 position = 0;

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        Op op = Op::open;
        qint64 argument = 0;
        bool pending = false;
        bool answered = false;
        bool abandoned = false;
        qint64 result = -1;
        QByteArray data;
        QString path;
        QFile file; // the file thread's alone
    };

    std::optional<qint64> give_up() {
        std::lock_guard guard(state_->lock);
        gave_up_ = state_->abandoned = true;
        state_->changed.notify_all();
        return std::nullopt;
    }

    static qint64 run(State& state, Op op, qint64 argument, QByteArray& data) {
        switch (op) {
        case Op::open:
            if (!platform::open_for_reading(state.file, state.path))
                return -2;
            return state.file.isSequential() ? -1 : state.file.size();
        case Op::read:
            data.resize(argument);
            if (const qint64 got = state.file.read(data.data(), argument); got >= 0) {
                data.resize(got);
                return got;
            }
            return -1;
        case Op::seek:
            return state.file.seek(argument) ? argument : -1;
        case Op::close:
            break;
        }
        return -1;
    }

    static void serve(State& state) {
        std::unique_lock guard(state.lock);
        for (;;) {
            state.changed.wait(guard, [&] { return state.pending || state.abandoned; });
            if (!state.pending || state.op == Op::close)
                return;
            const Op op = state.op;
            const qint64 argument = state.argument;
            state.pending = false;
            guard.unlock();
            QByteArray data;
            const qint64 result = run(state, op, argument, data);
            guard.lock();
            if (state.abandoned)
                return;
            state.result = result;
            state.data = std::move(data);
            state.answered = true;
            state.changed.notify_all();
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool gave_up_ = false;
    const Clock::time_point deadline_;
    const std::function<bool()> stop_;
};

namespace {

using FileThread = GuardedFile::Thread;

int read_packet(void* opaque, uint8_t* buffer, int wanted) {
    auto& file = *static_cast<FileThread*>(opaque);
    QByteArray data;
    const auto got = file.ask(FileThread::Op::read, wanted, &data);
    if (!got)
        return AVERROR_EXIT;
    if (*got < 0)
        return AVERROR(EIO);
    if (*got == 0)
        return AVERROR_EOF;
    const int length = int(std::min<qsizetype>(data.size(), wanted));
    std::memcpy(buffer, data.constData(), size_t(length));
    file.position += length;
    return length;
}

int64_t seek(void* opaque, int64_t offset, int whence) {
    auto& file = *static_cast<FileThread*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return file.size >= 0 ? file.size : AVERROR(ENOSYS);
    const int64_t target = whence == SEEK_SET                     ? offset
                           : whence == SEEK_CUR                   ? file.position + offset
                           : whence == SEEK_END && file.size >= 0 ? file.size + offset
                                                                  : -1;
    if (target < 0 || file.size < 0)
        return AVERROR(EINVAL);
    const auto now = file.ask(FileThread::Op::seek, target);
    if (!now)
        return AVERROR_EXIT;
    if (*now < 0)
        return AVERROR(EIO);
    file.position = *now;
    return *now;
}

int interrupted(void* opaque) {
    return static_cast<const FileThread*>(opaque)->expired() ? 1 : 0;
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

void quiet_library() {
    static std::once_flag once;
    // What the library would say goes to standard error, which the CLI keeps for its own lines.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

GuardedFile::GuardedFile(QString path, std::unique_ptr<Thread> thread)
    : path_(std::move(path)), thread_(std::move(thread)) {}
GuardedFile::~GuardedFile() = default;

std::unique_ptr<GuardedFile> GuardedFile::open(const QString& path, const ReadLimits& limits) {
    const auto timeout = limits.timeout.count() > 0 ? limits.timeout : timeouts().probe;
    auto thread = std::make_unique<Thread>(path, Clock::now() + timeout, limits.stop);
    const auto opened = thread->ask(Thread::Op::open, 0);
    if (!opened || *opened < -1)
        return nullptr;
    thread->size = *opened;
    return std::unique_ptr<GuardedFile>(new GuardedFile(path, std::move(thread)));
}

qint64 GuardedFile::size() const {
    return thread_->size;
}

bool GuardedFile::expired() const {
    return thread_->expired();
}

std::optional<QByteArray> GuardedFile::read_at(qint64 offset, qint64 length) {
    if (thread_->size < 0 || offset < 0 || length < 0)
        return std::nullopt;
    const auto at = thread_->ask(Thread::Op::seek, offset);
    if (!at || *at != offset)
        return std::nullopt;
    thread_->position = offset;
    QByteArray data;
    const auto got = thread_->ask(Thread::Op::read, length, &data);
    if (!got || *got < 0)
        return std::nullopt;
    thread_->position += data.size();
    return data;
}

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
    FileThread& file = *parts->file->thread_;
    if (file.size >= 0) {
        const auto start = file.ask(FileThread::Op::seek, 0);
        if (!start || *start != 0)
            return nullptr;
    }
    file.position = 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    if (!buffer)
        return nullptr;
    parts->io.reset(avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, &file, read_packet, nullptr, seek));
    if (!parts->io) {
        av_free(buffer);
        return nullptr;
    }
    if (file.size < 0)
        parts->io->seekable = 0;

    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return nullptr;
    format->pb = parts->io.get();
    format->interrupt_callback = {interrupted, &file};
    format->probesize = PROBE_BYTES;
    AVDictionary* raw_options = nullptr;
    // FFprobe reads every program of a transport stream before it answers.
    av_dict_set(&raw_options, "scan_all_pmts", "1", 0);
    // The name only hints at the container (its extension), as FFprobe's own argument does.
    const QByteArray name = parts->file->path().toUtf8();
    const int status = avformat_open_input(&format, name.constData(), nullptr, &raw_options);
    std::unique_ptr<AVDictionary, DictionaryFree> options(raw_options);
    if (status < 0)
        return nullptr; // the library freed the context
    parts->format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0 || file.expired())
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
