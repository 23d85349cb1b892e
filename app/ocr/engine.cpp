#include "app/media/probe.h"
#include "app/ocr/band.h"
#include "app/ocr/detector.h"
#include "app/ocr/ffmpeg_frames.h"
#include "app/ocr/frame_source.h"
#include "app/ocr/model_files.h"
#include "app/ocr/png.h"
#include "app/ocr/recognition_pool.h"
#include "app/ocr/text_mask.h"
#include "app/ocr/timeline.h"
#include "app/rules/ocr_band.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core/utility.hpp>

namespace ocr {
namespace {

// The detector looks at one sample in two seconds once the mask has seen nothing for two seconds
// (the gaps between outlined lines are shorter), and at every sample while it keeps finding text.
constexpr int DETECTOR_EVERY = 10;
// A cue only the detector saw is kept when its reading is at least this certain.
constexpr double DETECTOR_CUE_CONFIDENCE = 0.5;
// Neighbouring cues with the same text and at most this much between them are one cue.
constexpr double MERGE_GAP = 0.5;
// The band is found from at most this much of the start of the video, at this rate, this wide at
// most. Two a second: the pictures that settle it come from fewer seconds of decoding.
constexpr double BAND_SECONDS = 30.0;
constexpr double BAND_RATE = 2.0;
// The band is read at most this wide: the recogniser reads 48 rows a line, which a 720-wide
// picture's subtitles already give, and the masks cost a quarter of a 1440-wide picture's.
constexpr int BAND_WIDTH = 720;

// What one sample shows: the mask's text, or the detector's where the mask sees none.
class SampleLooker {
public:
    explicit SampleLooker(const ModelFiles& files) : files_(files) {}

    SampleView look(const BandFrame& frame) {
        const double scale = scale_for_width(frame.bgr.cols);
        SampleView view;
        view.time = frame.time;
        const cv::Mat* mask = &masker_.mask(frame.bgr, scale);
        view.text = cv::countNonZero(*mask) >= min_text_pixels(scale);
        quiet_ = view.text ? 0 : quiet_ + 1;
        const bool detector_due = quiet_ >= DETECTOR_EVERY && quiet_ % DETECTOR_EVERY == 0;
        cv::Mat regions;
        if (!view.text && (detector_due || detector_found_)) {
            if (!detector_)
                detector_ = std::make_unique<Detector>(files_);
            regions = detector_->text_regions(frame.bgr);
            view.text = view.from_detector = cv::countNonZero(regions) >= min_text_pixels(scale);
            detector_found_ = view.from_detector;
            mask = &regions;
        }
        if (!view.text)
            return view;
        view.coarse = coarse_mask(*mask);
        for (const cv::Rect& box : line_boxes(*mask, scale))
            view.lines.push_back(frame.bgr(box).clone());
        view.text = !view.lines.empty();
        return view;
    }

    // A frame between samples: only whether it shows the same mask.
    BetweenFrame glance(const BandFrame& frame) {
        const double scale = scale_for_width(frame.bgr.cols);
        const cv::Mat& mask = masker_.mask(frame.bgr, scale);
        BetweenFrame out{frame.time, cv::countNonZero(mask) >= min_text_pixels(scale), {}};
        if (out.text)
            out.coarse = coarse_mask(mask);
        return out;
    }

private:
    ModelFiles files_;
    TextMasker masker_;
    std::unique_ptr<Detector> detector_;
    bool detector_found_ = false;
    int quiet_ = 0; // samples in a row in which the mask saw nothing
};

Cue cue_of(const ReadSpan& read, bool& keep) {
    std::vector<VotedLine> lines = vote(read.readings);
    Cue cue{read.span.start, read.span.end, {}, 1.0, Reader::local};
    for (const VotedLine& line : lines) {
        const QString text = line.text.trimmed();
        if (text.isEmpty())
            continue;
        cue.lines << text;
        cue.confidence = std::min(cue.confidence, line.confidence);
    }
    keep = !cue.lines.isEmpty() && !(read.span.from_detector && cue.confidence < DETECTOR_CUE_CONFIDENCE);
    return cue;
}

// Asks the second reader about each line of an uncertain cue; takes only plausible answers. Where
// only the detector saw text the mask saw none, and a model would only invent: it is not asked.
void ask_second_reader(const Options& options, const ReadSpan& read, Cue& cue) {
    if (!options.second_reader || cue.confidence >= options.second_reader_below || read.span.from_detector)
        return;
    const std::vector<VotedLine> lines = vote(read.readings);
    if (lines.size() != size_t(cue.lines.size()))
        return;
    bool changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<QString> answer =
            options.second_reader(encode_png(lines[i].crop), cue.lines[int(i)]);
        if (answer && accept_second_reading(cue.lines[int(i)], lines[i].confidence, *answer,
                                            !read.span.from_detector)) {
            changed = changed || answer->trimmed() != cue.lines[int(i)];
            cue.lines[int(i)] = answer->trimmed();
        }
    }
    if (changed)
        cue.reader = Reader::second;
}

std::vector<Cue> merge_neighbours(std::vector<Cue> cues) {
    std::vector<Cue> out;
    for (Cue& cue : cues) {
        if (!out.empty() && out.back().lines == cue.lines && cue.start - out.back().end <= MERGE_GAP) {
            out.back().end = cue.end;
            out.back().confidence = std::max(out.back().confidence, cue.confidence);
            continue;
        }
        out.push_back(std::move(cue));
    }
    return out;
}

// The search ends once the pictures settle the band: most sources show subtitles from their first
// seconds on, and the decoding of the rest would only confirm it.
std::optional<Band> search_band(const QString& path, int width, int height,
                                const std::function<bool()>& stop) {
    const int w = std::min(width, BAND_WIDTH) & ~1;
    const int h = std::max(2, int(std::lround(double(height) * w / width)) & ~1);
    auto source = open_ffmpeg_frames({path, QStringLiteral("fps=%1,scale=%2:%3").arg(BAND_RATE).arg(w).arg(h),
                                      w, h, BAND_RATE, BAND_SECONDS, stop, /*references_only=*/true});
    BandSearch search;
    BandFrame frame;
    while (!search.settled() && source->next(frame))
        search.add(frame.bgr);
    return search.band();
}

} // namespace

std::optional<Band> parse_band(const QString& text) {
    const auto band = rules::parse_ocr_band(text);
    if (!band)
        return std::nullopt;
    return Band{band->top / 100, band->bottom / 100};
}

Result read_frames(FrameSource& source, const Band& band, bool band_found, double duration,
                   const Options& options) {
    const ModelFiles& files = verified_models(options.models_dir);
    // One network per thread; OpenCV's own threads would only compete with them.
    cv::setNumThreads(1);
    RecognitionPool pool(files, options.threads, options.recognizers);
    SampleLooker looker(files);
    Timeline timeline;
    Result result{{}, band, band_found, 0.0, false};
    // The frames since the last sample, in buffers kept from one sample to the next.
    std::vector<BandFrame> between;
    size_t between_count = 0;
    BandFrame frame;
    double next_sample = 0.0, last_time = 0.0;
    long long samples = 0;
    const double half_frame = 0.5 / std::max(1.0, source.frame_rate());
    while (source.next(frame)) {
        if (options.stop && options.stop()) {
            result.stopped = true;
            break;
        }
        last_time = frame.time;
        if (frame.time + half_frame < next_sample) {
            if (between_count == between.size())
                between.emplace_back();
            between[between_count].time = frame.time;
            frame.bgr.copyTo(between[between_count++].bgr);
            continue;
        }
        ++samples;
        SampleView view = looker.look(frame);
        BetweenFrames glances(between_count, [&](size_t i) { return looker.glance(between[i]); });
        for (Span& span : timeline.add(std::move(view), glances))
            pool.submit(std::move(span));
        between_count = 0;
        next_sample += SAMPLE_PERIOD;
        if (options.progress && duration > 0)
            options.progress(std::min(1.0, frame.time / duration));
    }
    if (!result.stopped && options.stop && options.stop())
        result.stopped = true;
    if (result.stopped) {
        // A stopped reading is thrown away: what is still waiting is not read.
        pool.abandon();
        return result;
    }
    if (!result.stopped && !source.failure().isEmpty() && samples == 0)
        throw OcrError(source.failure());
    result.duration = last_time + 1.0 / std::max(1.0, source.frame_rate());
    for (Span& span : timeline.finish(result.duration))
        pool.submit(std::move(span));
    std::vector<Cue> cues;
    for (const ReadSpan& read : pool.finish()) {
        bool keep = false;
        Cue cue = cue_of(read, keep);
        if (!keep)
            continue;
        ask_second_reader(options, read, cue);
        cues.push_back(std::move(cue));
    }
    result.cues = merge_neighbours(std::move(cues));
    return result;
}

std::optional<Band> find_video_band(const QString& path, int width, int height,
                                    const std::function<bool()>& stop) {
    return search_band(path, width, height, stop);
}

Result within(Result result, double from, double length) {
    const double end = length > 0 ? length : std::numeric_limits<double>::infinity();
    std::vector<Cue> kept;
    for (Cue& cue : result.cues) {
        cue.start = std::max(0.0, cue.start - from);
        cue.end = std::min(end, cue.end - from);
        if (cue.end - cue.start >= SAMPLE_PERIOD)
            kept.push_back(std::move(cue));
    }
    result.cues = std::move(kept);
    result.duration = std::clamp(result.duration - from, 0.0, end);
    return result;
}

Result read_video(const QString& path, const Options& options) {
    verified_models(options.models_dir); // a missing model is reported before any decoding
    const media::MediaMap media = media::probe_media(path);
    const int width = media.value("width", 0), height = media.value("height", 0);
    if (width <= 0 || height <= 0)
        throw OcrError(QStringLiteral("无法读取视频画面：%1").arg(QDir::toNativeSeparators(path)));
    const double duration = media.value("duration", 0.0);
    const double fps = media.contains("fps") && media["fps"].is_number() ? media["fps"].get<double>() : 25.0;
    Band band = options.band.value_or(DEFAULT_BAND);
    bool found = false;
    if (!options.band) {
        if (const auto seen = find_video_band(path, width, height, options.stop)) {
            band = *seen;
            found = true;
        }
    }
    auto source = open_ffmpeg_band(path, band, fps, options.stop);
    return read_frames(*source, band, found, duration, options);
}

BandCut band_cut(const Band& band, int width, int height, double frame_rate) {
    const BandRows rows = band_rows(band, std::max(2, height));
    BandCut cut;
    const int full = std::max(2, width & ~1);
    cut.width = std::min(full, BAND_WIDTH);
    cut.height = cut.width == full
                     ? rows.height
                     : std::max(2, int(std::lround(double(rows.height) * cut.width / full)) & ~1);
    cut.rate = std::clamp(frame_rate, 5.0, MOST_BAND_RATE);
    const QString scaled = cut.width == full
                               ? QString()
                               : QStringLiteral(",scale=%1:%2:flags=area").arg(cut.width).arg(cut.height);
    // The frames dropped before the scaling: only those delivered are scaled and converted.
    cut.filters = QStringLiteral("crop=%1:%2:0:%3,fps=%4%5")
                      .arg(full)
                      .arg(rows.height)
                      .arg(rows.top)
                      .arg(cut.rate, 0, 'g', 8)
                      .arg(scaled);
    return cut;
}

std::unique_ptr<FrameSource> open_ffmpeg_band(const QString& path, const Band& band, double frame_rate,
                                              std::function<bool()> stop) {
    const media::MediaMap media = media::probe_media(path);
    const BandCut cut = band_cut(band, media.value("width", 0), media.value("height", 0), frame_rate);
    return open_ffmpeg_frames({path, cut.filters, cut.width, cut.height, cut.rate, 0.0, std::move(stop)});
}

} // namespace ocr
