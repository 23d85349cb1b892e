#include "app/media/guarded_file.h"

#include "app/media/tool_run.h"
#include "app/platform/native_path.h"

#include <QFile>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace media {
namespace {

using Clock = std::chrono::steady_clock;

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

qint64 GuardedFile::position() const {
    return thread_->position;
}

std::optional<QByteArray> GuardedFile::read(qint64 length) {
    if (length < 0)
        return std::nullopt;
    QByteArray data;
    const auto got = thread_->ask(Thread::Op::read, length, &data);
    if (!got || *got < 0)
        return std::nullopt;
    thread_->position += data.size();
    return data;
}

bool GuardedFile::seek(qint64 offset) {
    if (thread_->size < 0 || offset < 0)
        return false;
    const auto at = thread_->ask(Thread::Op::seek, offset);
    if (!at || *at != offset)
        return false;
    thread_->position = offset;
    return true;
}

std::optional<QByteArray> GuardedFile::read_at(qint64 offset, qint64 length) {
    return seek(offset) ? read(length) : std::nullopt;
}

} // namespace media
