#include "app/ocr/ffmpeg_frames.h"

#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/ocr/band.h"
#include "app/platform/child_process.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <cmath>
#include <opencv2/core.hpp>

namespace ocr {
namespace {

// How often a wait for the next frame looks at the stop condition, and how long FFmpeg may
// stay silent before it counts as stuck.
constexpr int POLL_MS = 200;
constexpr int SILENCE_MS = 60000;

class FfmpegFrames : public FrameSource {
public:
    explicit FfmpegFrames(const FramesRequest& request) : request_(request) {
        frame_bytes_ = qsizetype(request.width) * request.height * 3;
        QStringList args = {"-nostdin", "-v", "error", "-skip_loop_filter", "all"};
        if (request.references_only)
            args << "-skip_frame"
                 << "noref";
        if (request.limit > 0)
            args << "-t" << QString::number(request.limit, 'f', 3);
        args << "-i" << media::file_arg(request.path) << "-map"
             << "0:v:0"
             << "-an"
             << "-sn"
             << "-dn"
             << "-vf" << request.filters << "-pix_fmt"
             << "bgr24"
             << "-f"
             << "rawvideo"
             << "-";
        process_.setProgram(media::ffmpeg_bin());
        process_.setArguments(args);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        const platform::PreparedChild prepared = platform::prepare_child(process_);
        process_.start();
        if (!process_.waitForStarted(30000)) {
            failure_ = QStringLiteral("无法启动 FFmpeg：%1").arg(media::ffmpeg_bin());
            return;
        }
        platform::adopt_child(process_);
    }

    ~FfmpegFrames() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }

    double frame_rate() const override { return request_.rate; }
    QString failure() const override { return failure_; }

    bool next(BandFrame& frame) override {
        if (!failure_.isEmpty() || ended_)
            return false;
        if (!fill())
            return false;
        frame.time = double(index_++) / request_.rate;
        frame.bgr = cv::Mat(request_.height, request_.width, CV_8UC3, buffer_.data());
        return true;
    }

private:
    // Reads exactly one frame into buffer_; false at the end (or failure).
    bool fill() {
        buffer_.resize(frame_bytes_);
        qsizetype have = 0;
        QDeadlineTimer silence(SILENCE_MS);
        while (have < frame_bytes_) {
            if (request_.stop && request_.stop())
                return give_up(QString());
            const qint64 got = process_.read(buffer_.data() + have, frame_bytes_ - have);
            if (got > 0) {
                have += got;
                silence.setRemainingTime(SILENCE_MS);
                continue;
            }
            if (process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0)
                return end(have);
            if (!process_.waitForReadyRead(POLL_MS) && silence.hasExpired())
                return give_up(QStringLiteral("FFmpeg 长时间没有输出画面，已停止"));
        }
        return true;
    }

    bool end(qsizetype partial) {
        ended_ = true;
        process_.waitForFinished(-1);
        const bool clean = process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        if (index_ == 0 && partial == 0 && !clean)
            failure_ = QStringLiteral("视频无法解码：%1").arg(request_.path);
        return false;
    }

    bool give_up(const QString& why) {
        failure_ = why.isEmpty() ? QStringLiteral("已停止") : why;
        process_.kill();
        process_.waitForFinished(-1);
        return false;
    }

    FramesRequest request_;
    QProcess process_;
    QByteArray buffer_;
    qsizetype frame_bytes_ = 0;
    qint64 index_ = 0;
    bool ended_ = false;
    QString failure_;
};

} // namespace

std::unique_ptr<FrameSource> open_ffmpeg_frames(const FramesRequest& request) {
    return std::make_unique<FfmpegFrames>(request);
}

} // namespace ocr
