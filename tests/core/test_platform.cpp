// The platform seams under the pipeline: file names that are not UTF-8, one file under two
// spellings, whole-file writes on a file system that refuses the bytes, and the signal state and
// output limits of child processes.

#include "app/media/tool_run.h"
#include "app/platform/encoder_devices.h"
#include "app/platform/named_pipe.h"
#include "app/platform/native_path.h"
#include "app/platform/whole_file.h"
#include "tests/support/media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray native(const QTemporaryDir& dir, const QByteArray& name) {
    return QFile::encodeName(dir.path()) + '/' + name;
}

void create_native(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

TEST(NativePath, EveryByteStringSurvivesTheRoundTrip) {
    const QByteArray cases[] = {
        "plain.mp4",
        "第1集.mp4",
        "bad\xff.mp4",                                        // a byte that is never UTF-8
        "latin1 caf\xe9.mkv",                                 // Latin-1 text
        "cut \xe7\xac.mp4",                                   // a truncated sequence
        "overlong \xc0\xaf.mp4",                              // an overlong "/"
        "surrogate \xed\xa0\x80.mp4",                         // an encoded surrogate
        "escape range \xf4\x8f\xba\x80 and \xf4\x8f\xbb\xbf", // U+10FE80 and U+10FEFF themselves
        QByteArray("\x80\x81\xfe", 3),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString text = platform::path_from_native(bytes);
        EXPECT_EQ(platform::path_to_native(text), bytes);
        EXPECT_FALSE(text.contains(QChar(0xFFFD)));
        // Valid UTF-8 outside the escape range reads as Qt reads it.
        if (QString::fromUtf8(bytes).toUtf8() == bytes && !bytes.contains("\xf4\x8f")) {
            EXPECT_EQ(text, QString::fromUtf8(bytes));
        }
        // The escaped form is valid Unicode: it survives UTF-8 text (the store, JSON).
        EXPECT_EQ(QString::fromUtf8(text.toUtf8()), text);
    }
    EXPECT_TRUE(platform::has_escaped_bytes(platform::path_from_native("bad\xff.mp4")));
    EXPECT_FALSE(platform::has_escaped_bytes("第1集.mp4"));
    EXPECT_EQ(platform::displayable(platform::path_from_native("bad\xff.mp4")), QString("bad\uFFFD.mp4"));
}

TEST(NativePath, FileOperationsUseTheNativeBytes) {
    QTemporaryDir dir;
    const QByteArray raw = native(dir, "ep\xff.mp4");
    create_native(raw, "12345");
    const QString path = platform::path_from_native(raw);

    // Qt's own functions cannot find the file; these can.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(platform::path_exists(path));
    ASSERT_TRUE(platform::file_facts(path));
    EXPECT_EQ(platform::file_facts(path)->size, 5);

    const QString moved = platform::path_from_native(native(dir, "moved\xfe.mp4"));
    ASSERT_TRUE(platform::replace_file(path, moved));
    EXPECT_FALSE(platform::path_exists(path));
    EXPECT_EQ(::access(native(dir, "moved\xfe.mp4").constData(), F_OK), 0);
    EXPECT_TRUE(platform::remove_file(moved));
    EXPECT_TRUE(platform::remove_file(moved)); // gone already counts
    EXPECT_FALSE(platform::path_exists(moved));
}

TEST(NativePath, SameFileWhateverTheSpelling) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("par/剧"));
    test::write_file(dir.filePath("par/剧/1.mp4"), "x");
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath("par/剧/1.mp4")).constData(),
                     QFile::encodeName(dir.filePath("hard.mp4")).constData()),
              0);
    ASSERT_TRUE(QFile::link(dir.filePath("par"), dir.filePath("via-link")));

    EXPECT_TRUE(platform::same_file(dir.filePath("par/剧"), dir.path() + "/./par/../par/剧/"));
    EXPECT_TRUE(platform::same_file(dir.filePath("par/剧"), dir.filePath("via-link/剧")));
    EXPECT_TRUE(platform::same_file(dir.filePath("hard.mp4"), dir.filePath("par/剧/1.mp4")));
    EXPECT_FALSE(platform::same_file(dir.filePath("par"), dir.filePath("par/剧")));
    EXPECT_FALSE(platform::same_file(dir.filePath("missing"), dir.filePath("missing")));
}

// Writes beyond `limit` bytes fail in this process (EFBIG) while the guard lives: a file system
// that takes no more bytes, as a full disk does, without needing a disk to fill.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered{limit, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(WholeFile, AFailedWriteKeepsThePreviousFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("manifest.json");
    EXPECT_EQ(platform::save_whole_file(path, "previous"), QString());

    // Small enough for QSaveFile's own buffer, which hides the failure from write().
    for (const qsizetype size : {qsizetype(3000), qsizetype(300000)}) {
        QString error;
        {
            FileSizeLimit limit(1024);
            error = platform::save_whole_file(path, QByteArray(size, 'x'));
        }
        EXPECT_FALSE(error.isEmpty()) << size;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "previous") << size;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"manifest.json"});
    }
    EXPECT_EQ(platform::save_whole_file(path, "next"), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "next");
}

TEST(ChildProcess, StartsWithCleanSignals) {
    // As the CLI runs its work: SIGINT and SIGTERM blocked for the interrupt watcher, SIGPIPE
    // ignored for the HTTP client.
    sigset_t blocked, saved_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask);
    const auto saved_pipe = std::signal(SIGPIPE, SIG_IGN);

    const media::ToolRun run = media::run_tool(
        "/bin/sh", {"-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status"}, std::chrono::seconds(10));

    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    std::signal(SIGPIPE, saved_pipe);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts),
              (QStringList{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
}

TEST(ChildProcess, AFileWhoseNameIsNotUtf8ReachesTheTool) {
    QTemporaryDir dir;
    const QByteArray raw = native(dir, "字幕\xff.txt");
    create_native(raw, "native bytes\n");
    const media::ToolRun run =
        media::run_tool("/bin/cat", {platform::path_from_native(raw)}, std::chrono::seconds(10));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.out, "native bytes\n");
}

TEST(ChildProcess, EndlessOutputIsCutOff) {
    const qint64 before = test::peak_memory_kib();
    const media::ToolRun run =
        media::run_tool("/bin/sh", {"-c", "head -c 268435456 /dev/zero"}, std::chrono::seconds(60));
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.finished);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_LT(test::peak_memory_kib() - before, 96 * 1024);
}

} // namespace

#ifdef Q_OS_LINUX
// The device checks read the device folder and the DRM class folder as the kernel lays them out.
// Writers one after another, each read from its first byte; a wait for a writer that never comes
// ends when told no writer will; nothing is left behind.
TEST(NamedPipe, WritersInTurnAndAnEndWithoutOne) {
    QString folder;
    {
        platform::NamedPipe pipe;
        ASSERT_EQ(pipe.error(), QString());
        folder = QFileInfo(pipe.name()).absolutePath();
        std::vector<QByteArray> read;
        std::thread reader([&] {
            while (pipe.accept()) {
                QByteArray all;
                char buffer[3];
                for (qint64 got; (got = pipe.read(buffer, sizeof buffer)) > 0;)
                    all.append(buffer, got);
                pipe.release_writer();
                read.push_back(all);
            }
        });
        for (const char* text : {"the first transcode", "and its retry"}) {
            QProcess writer;
            writer.start("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", text, pipe.name()});
            ASSERT_TRUE(writer.waitForFinished(10000));
            ASSERT_EQ(writer.exitCode(), 0);
        }
        // No third writer: the reader waits for one until told none will come.
        pipe.close_for_writers();
        reader.join();
        EXPECT_EQ(read, (std::vector<QByteArray>{"the first transcode", "and its retry"}));
        EXPECT_FALSE(pipe.accept());
    }
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A pipe closed before anyone waited on it.
    platform::NamedPipe unused;
    unused.close_for_writers();
    EXPECT_FALSE(unused.accept());
}

TEST(EncoderDevices, NodesAndDriversAsTheKernelShowsThem) {
    QTemporaryDir root;
    const QString dev = root.filePath("dev");
    const QString drm = root.filePath("drm");
    ASSERT_TRUE(QDir().mkpath(dev) && QDir().mkpath(drm));
    EXPECT_FALSE(platform::nvidia_device_in(dev));
    EXPECT_FALSE(platform::intel_render_node_in(drm));

    // A render node of another vendor's driver, and a card without a render node.
    const auto render_node = [&](const QString& node, const QString& driver) {
        const QString device = root.filePath("devices/" + node);
        const QString driver_dir = root.filePath("drivers/" + driver);
        const QString class_entry = QDir(drm).filePath(node);
        ASSERT_TRUE(QDir().mkpath(device) && QDir().mkpath(driver_dir) && QDir().mkpath(class_entry));
        ASSERT_TRUE(QFile::link(driver_dir, device + "/driver"));
        ASSERT_TRUE(QFile::link(device, class_entry + "/device"));
    };
    render_node("renderD128", "amdgpu");
    ASSERT_TRUE(QDir().mkpath(QDir(drm).filePath("card0")));
    EXPECT_FALSE(platform::intel_render_node_in(drm));
    render_node("renderD129", "i915");
    EXPECT_TRUE(platform::intel_render_node_in(drm));

    test::write_file(QDir(dev).filePath("nvidia-modeset"), "");
    EXPECT_FALSE(platform::nvidia_device_in(dev));
    test::write_file(QDir(dev).filePath("nvidia0"), "");
    EXPECT_TRUE(platform::nvidia_device_in(dev));
}
#endif
