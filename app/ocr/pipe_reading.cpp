#include "app/ocr/pipe_reading.h"

#include <QByteArray>
#include <exception>

namespace ocr {
namespace {

// One writer's frames, whole ones only (a writer cut off mid-frame leaves a part that is dropped).
class PipeFrames : public FrameSource {
public:
    PipeFrames(platform::NamedPipe& pipe, const BandCut& cut) : pipe_(pipe), cut_(cut) {
        buffer_.resize(cut.frame_bytes());
    }

    double frame_rate() const override { return cut_.rate; }
    QString failure() const override { return failure_; }

    bool next(BandFrame& frame) override {
        if (ended_ || !fill())
            return false;
        frame.time = double(frames_++) / cut_.rate;
        frame.bgr = cv::Mat(cut_.height, cut_.width, CV_8UC3, buffer_.data());
        return true;
    }

    // Reads on to the writer's end, keeping nothing.
    void drain() {
        while (!ended_)
            if (pipe_.read(buffer_.data(), buffer_.size()) <= 0)
                ended_ = true;
    }

    qint64 frames() const { return frames_; }

private:
    bool fill() {
        qsizetype have = 0;
        while (have < buffer_.size()) {
            const qint64 got = pipe_.read(buffer_.data() + have, buffer_.size() - have);
            if (got <= 0) {
                ended_ = true;
                if (got < 0)
                    failure_ = QStringLiteral("读取画面管道失败");
                return false;
            }
            have += qsizetype(got);
        }
        return true;
    }

    platform::NamedPipe& pipe_;
    const BandCut cut_;
    QByteArray buffer_;
    qint64 frames_ = 0;
    bool ended_ = false;
    QString failure_;
};

} // namespace

PipeReading::PipeReading(const BandCut& cut, const Band& band, bool band_found, double duration,
                         Options options)
    : cut_(cut), band_(band), band_found_(band_found), duration_(duration), options_(std::move(options)) {
    if (pipe_.error().isEmpty())
        thread_ = std::thread([this] { read_writers(); });
}

PipeReading::~PipeReading() {
    finish();
}

void PipeReading::read_writers() {
    while (pipe_.accept()) {
        PipeFrames source(pipe_, cut_);
        Outcome outcome;
        outcome.written = true;
        try {
            outcome.result = read_frames(source, band_, band_found_, duration_, options_);
        } catch (const OcrError& e) {
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        source.drain();
        outcome.frames = source.frames();
        pipe_.release_writer();
        std::lock_guard guard(lock_);
        last_ = std::move(outcome);
    }
}

PipeReading::Outcome PipeReading::finish() {
    if (!finished_) {
        finished_ = true;
        pipe_.close_for_writers();
        if (thread_.joinable())
            thread_.join();
    }
    std::lock_guard guard(lock_);
    return last_;
}

} // namespace ocr
