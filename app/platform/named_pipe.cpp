#include "app/platform/named_pipe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

// How often close_for_writers wakes an accept that has not seen it yet.
constexpr auto WAKE_AGAIN = std::chrono::milliseconds(5);

} // namespace

void NamedPipe::close_for_writers() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    // The acceptor may be between its look at closed_ and the wait: wake it until it has left.
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!accepting_)
                return;
        }
        wake_acceptor();
        std::this_thread::sleep_for(WAKE_AGAIN);
    }
}

#ifdef Q_OS_WIN

NamedPipe::NamedPipe() {
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("\\\\.\\pipe\\vantorel-ocr-%1-%2-%3")
                .arg(QCoreApplication::applicationPid())
                .arg(++counter)
                .arg(GetTickCount64());
    // Inbound only, one instance, no remote writers; the default security lets only this user
    // (and administrators) open it for writing.
    HANDLE pipe = CreateNamedPipeW(
        reinterpret_cast<LPCWSTR>(name_.utf16()), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1 << 20, 0,
        nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        error_ = QStringLiteral("无法创建命名管道（错误 %1）").arg(GetLastError());
        return;
    }
    handle_ = qintptr(pipe);
}

NamedPipe::~NamedPipe() {
    if (handle_ != -1)
        CloseHandle(HANDLE(handle_));
}

bool NamedPipe::accept() {
    {
        std::lock_guard guard(lock_);
        if (closed_ || handle_ == -1)
            return false;
        accepting_ = true;
    }
    const bool connected =
        ConnectNamedPipe(HANDLE(handle_), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    bool closed = false;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        closed = closed_;
    }
    connected_ = connected;
    // Closed while a writer got in: a writer that wrote and left before the close was seen is still
    // read (its bytes wait in the pipe); the close's own wake-up writes nothing and is no writer.
    DWORD waiting = 0;
    if (connected && closed &&
        (!PeekNamedPipe(HANDLE(handle_), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)) {
        release_writer();
        return false;
    }
    return connected;
}

qint64 NamedPipe::read(char* data, qint64 size) {
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(HANDLE(handle_), data, DWORD(std::min<qint64>(size, 1 << 30)), &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        if (got > 0)
            return qint64(got);
    }
}

void NamedPipe::release_writer() {
    if (connected_)
        DisconnectNamedPipe(HANDLE(handle_));
    connected_ = false;
}

void NamedPipe::wake_acceptor() const {
    HANDLE client = CreateFileW(reinterpret_cast<LPCWSTR>(name_.utf16()), GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE)
        CloseHandle(client);
}

#else

NamedPipe::NamedPipe() {
    // A folder only this user can enter: nobody else can open the FIFO, or put one in its place.
    QByteArray folder =
        QFile::encodeName(QDir(QDir::tempPath()).filePath(QStringLiteral("vantorel-ocr-XXXXXX")));
    if (!mkdtemp(folder.data())) {
        error_ = QStringLiteral("无法创建临时目录：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    folder_ = QFile::decodeName(folder);
    name_ = QDir(folder_).filePath(QStringLiteral("band"));
    if (mkfifo(QFile::encodeName(name_).constData(), 0600) != 0) {
        error_ = QStringLiteral("无法创建管道：%1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        QDir().rmdir(folder_);
        folder_.clear();
        name_.clear();
    }
}

NamedPipe::~NamedPipe() {
    release_writer();
    if (!name_.isEmpty())
        ::unlink(QFile::encodeName(name_).constData());
    if (!folder_.isEmpty())
        QDir().rmdir(folder_);
}

bool NamedPipe::accept() {
    {
        std::lock_guard guard(lock_);
        if (closed_ || name_.isEmpty())
            return false;
        accepting_ = true;
    }
    // Blocks until a writer opens the FIFO (or close_for_writers wakes it).
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(name_).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    bool closed = false;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        closed = closed_;
    }
    if (fd < 0)
        return false;
    // Closed while a writer got in: a writer that wrote and left before the close was seen is still
    // read (its bytes wait in the pipe); the close's own wake-up writes nothing and is no writer.
    int waiting = 0;
    if (closed && (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

qint64 NamedPipe::read(char* data, qint64 size) {
    if (handle_ < 0)
        return -1;
    ssize_t got = -1;
    do
        got = ::read(int(handle_), data, size_t(size));
    while (got < 0 && errno == EINTR);
    return qint64(got);
}

void NamedPipe::release_writer() {
    if (handle_ >= 0)
        ::close(int(handle_));
    handle_ = -1;
}

void NamedPipe::wake_acceptor() const {
    // Without a reader waiting this fails at once (ENXIO); close_for_writers tries again.
    const int fd = ::open(QFile::encodeName(name_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

#endif

} // namespace platform
