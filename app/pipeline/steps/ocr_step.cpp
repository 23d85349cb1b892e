#include "app/db/setting_keys.h"
#include "app/life/stages.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/models/call_budget.h"
#include "app/numbers.h"
#include "app/ocr/band.h"
#include "app/ocr/frame_source.h"
#include "app/ocr/model_files.h"
#include "app/ocr/pipe_reading.h"
#include "app/ocr/vision_reader.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/platform/native_path.h"

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

// Burned-in subtitles read from the picture into the episode's {stem}.srt (the plain form of an
// extracted subtitle) and {stem}.ocr.json (each cue's confidence and reader), for a source without
// a subtitle stream while "OCR 文字识别" is on. Ahead, the band is taken from the project or found
// in the first seconds of the run's first episode that shows subtitles. The reading rides on the
// transcode: one more output of its own decode writes the band's frames into a pipe that is read
// while it runs, and the reading of the transcode that delivered counts (a hardware encoder's
// failed attempt writes its own). When a later step needs the subtitle before the transcode (it
// burns it into the picture), the band is decoded on its own ahead instead; so it is after a
// delivery without a whole reading. Cues the local reader is unsure of go to the vision model when
// one is configured. The files are written under temporary names and moved into place; a pause or
// a failed transcode writes nothing.
namespace pipeline {
namespace {

// Recognition threads of one episode's reading: one keeps up with a transcode many times over,
// and each thread loads networks of its own. Several episodes may transcode at once.
constexpr int READING_THREADS = 1;
// Recognizers kept between the episodes of a run: one for each of a few readings at once.
constexpr size_t KEPT_RECOGNIZERS = 4;
// Below this a cue counts as uncertain (ocr::Options::second_reader_below).
constexpr double UNCERTAIN = 0.7;

// What the reading needs to know of the episode, copied for the threads that read.
struct Source {
    QString path;
    double duration = 0.0;   // the source's
    double fps = 25.0;       // the source's frame rate
    double expected = 0.0;   // the delivery's length (0: unknown)
    double head = 0.0;       // the delivery starts this far into the source
    double cut_length = 0.0; // the delivery's length when it is cut short; 0: to the end
};

// What the step learns ahead of the episode's turn.
struct Ahead {
    QString problem; // why the picture cannot be read (models, an unreadable picture)
    ocr::Band band;
    bool band_found = false;
    ocr::BandCut cut;
    // The reading on its own, when it does not ride.
    std::optional<ocr::Result> alone;
    QString alone_error;
};

struct Reading {
    bool wanted = false; // the source has no subtitle stream
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::future<Ahead> ahead;
    std::optional<Ahead> known;
    std::unique_ptr<ocr::PipeReading> riding;
    // Said by the second reader while it read (on the reading's thread, read after it ended).
    std::shared_ptr<QString> second_failure = std::make_shared<QString>();
    std::shared_ptr<std::atomic<bool>> second_asked = std::make_shared<std::atomic<bool>>(false);
    QString problem;           // why it has no subtitle read from the picture, when that is trouble
    bool placed_early = false; // put in place at the turn, for a step that burns it in
};

// The transcode also writing the band's frames into `pipe`, for `seconds` (0: as long as it reads).
TranscodeCommand with_band_frames(TranscodeCommand command, const ocr::BandCut& cut, const QString& pipe,
                                  double seconds) {
    command.side_outputs << "-map"
                         << "0:v:0";
    if (seconds > 0)
        command.side_outputs << "-t" << numbers::shortest_decimal(seconds);
    command.side_outputs << "-vf" << cut.filters << "-pix_fmt"
                         << "bgr24"
                         << "-f"
                         << "rawvideo" << media::file_arg(pipe);
    command.assemble();
    return command;
}

QString json_path_of(const QString& srt) {
    return srt.chopped(4) + QStringLiteral(".ocr.json");
}

qint64 uncertain_cues(const ocr::Result& result) {
    qint64 count = 0;
    for (const ocr::Cue& cue : result.cues)
        count += cue.reader == ocr::Reader::local && cue.confidence < UNCERTAIN;
    return count;
}

class OcrStep : public EpisodeStep {
public:
    OcrStep(const RunContext& run, bool rides)
        : run_(run), declared_{.name = "ocr",
                               .needs = {"source", "probe", "command"},
                               .produces = {"{stem}.srt", "{stem}.ocr.json", "subtitle"},
                               .stage = life::Step::reading,
                               .rides = rides ? Rides::when_possible : Rides::never},
          band_(ocr::parse_band(run.project.ocr_band.value_or(QString()))),
          head_(std::max(0.0, run.settings.number(db::key::trim_head).value_or(0.0))),
          vision_(ocr::vision_model(run.settings)) {}

    const Declaration& declaration() const override { return declared_; }

    bool active(const EpisodeWork& work) const override {
        const Reading* mine = work.find<Reading>(this);
        return mine && mine->wanted;
    }

    void ahead(EpisodeWork& work) const override {
        Reading& mine = work.part<Reading>(this);
        if (work.prepared.source_subtitle || !work.prepared.command)
            return; // the subtitle stream is the subtitle; without a command nothing is delivered
        if (!work.master)
            return; // made again for its profiles alone: the master's subtitle is in place
        mine.wanted = true;
        mine.ahead =
            std::async(std::launch::async, [this, source = source_of(work), cancelled = mine.cancelled,
                                            second = second_reader(mine)] {
                return look_ahead(
                    source, [this, cancelled] { return *cancelled || run_.stopped(); }, second);
            });
    }

    void turn(EpisodeWork& work) override {
        Reading& mine = work.part<Reading>(this);
        if (!mine.wanted) {
            // The subtitle comes from the source's stream: a reading an earlier run left goes.
            platform::remove_file(json_path_of(work.files.subtitle));
            return;
        }
        mine.known = mine.ahead.get();
        if (declared_.rides == Rides::never && !run_.stopped()) {
            place_early(work, mine);
            return;
        }
        if (!mine.known->problem.isEmpty() || declared_.rides == Rides::never)
            return; // settled at once: nothing rides
        mine.riding = std::make_unique<ocr::PipeReading>(mine.known->cut, mine.known->band,
                                                         mine.known->band_found, source_of(work).expected,
                                                         base_options(second_reader(mine), run_.stopped));
        if (!mine.riding->error().isEmpty())
            mine.riding.reset(); // read on its own after the transcode
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Reading* mine = work.find<Reading>(this);
        if (!mine || !mine->riding)
            return command;
        return with_band_frames(std::move(command), mine->known->cut, mine->riding->pipe_name(),
                                source_of(work).cut_length);
    }

    void settle(EpisodeWork& work) override {
        Reading& mine = work.part<Reading>(this);
        if (!mine.wanted)
            return;
        if (mine.placed_early) {
            // Nothing stays of a delivery that did not happen.
            if (run_.stopped() || !work.end->delivered()) {
                platform::remove_file(work.files.subtitle);
                platform::remove_file(json_path_of(work.files.subtitle));
                work.has_subtitle = false;
            }
            return;
        }
        std::optional<ocr::PipeReading::Outcome> rode;
        if (mine.riding) {
            rode = mine.riding->finish();
            mine.riding.reset();
        }
        if (run_.stopped() || !work.end->delivered())
            return; // nothing is written for a delivery that did not happen
        Ahead& known = *mine.known;
        if (known.problem.isEmpty() && !known.alone && known.alone_error.isEmpty()) {
            if (rode && whole(*rode, source_of(work))) {
                known.alone = std::move(rode->result);
            } else if (rode && !rode->error.isEmpty()) {
                known.alone_error = rode->error;
            } else {
                read_alone(source_of(work), known, run_.stopped, second_reader(mine));
                if (run_.stopped())
                    return;
            }
        }
        put_in_place(work, mine);
    }

    void done(EpisodeWork& work) override {
        const Reading* mine = work.find<Reading>(this);
        if (!mine || !mine->wanted)
            return;
        if (const QString note = note_for(*mine); !note.isEmpty())
            life::reading_note(run_.id(), work.idx, note);
    }

    void discard(EpisodeWork& work) const override {
        Reading& mine = work.part<Reading>(this);
        *mine.cancelled = true;
        if (mine.ahead.valid())
            mine.ahead.wait();
    }

private:
    // The band and the picture's size, then the reading itself when it does not ride. On a
    // thread of this episode's own, beside the other steps' work ahead.
    Ahead look_ahead(const Source& source, const std::function<bool()>& stop,
                     const ocr::SecondReader& second) const {
        Ahead ahead;
        try {
            ahead.problem = models_problem();
            if (!ahead.problem.isEmpty())
                return ahead;
            const media::MediaMap media = media::probe_media(source.path);
            const int width = media.value("width", 0), height = media.value("height", 0);
            if (width <= 0 || height <= 0) {
                ahead.problem = QStringLiteral("无法读取视频画面");
                return ahead;
            }
            ahead.band = band_.value_or(ocr::DEFAULT_BAND);
            if (!band_)
                if (const auto found = band_of(source.path, width, height, stop)) {
                    ahead.band = *found;
                    ahead.band_found = true;
                }
            ahead.cut = ocr::band_cut(ahead.band, width, height, source.fps);
            if (declared_.rides == Rides::never)
                read_alone(source, ahead, stop, second);
        } catch (const std::exception& e) {
            ahead.problem = QString::fromUtf8(e.what());
        }
        return ahead;
    }

    // The band found in an episode serves the rest of the run: the episodes of a series carry
    // their subtitles in one place, and the search decodes the start of a source. Episodes that
    // look ahead at once wait for the first search instead of decoding their own; only when it
    // found nothing does each search its own source.
    std::optional<ocr::Band> band_of(const QString& source, int width, int height,
                                     const std::function<bool()>& stop) const {
        bool first = false;
        {
            std::unique_lock guard(lock_);
            while (band_searching_ && !stop())
                band_searched_.wait_for(guard, std::chrono::milliseconds(100));
            if (found_band_)
                return found_band_;
            if (stop())
                return std::nullopt;
            first = !band_search_done_;
            band_searching_ = first;
        }
        std::optional<ocr::Band> found;
        try {
            found = ocr::find_video_band(source, width, height, stop);
        } catch (...) {
            if (first)
                band_search_ended(std::nullopt);
            throw;
        }
        band_search_ended(found, first);
        return found;
    }

    // A search's band serves the episodes after it; the first search's end wakes those waiting.
    void band_search_ended(const std::optional<ocr::Band>& found, bool first = true) const {
        {
            std::lock_guard guard(lock_);
            if (found && !found_band_)
                found_band_ = found;
            if (!first)
                return;
            band_searching_ = false;
            band_search_done_ = true;
        }
        band_searched_.notify_all();
    }

    // The band decoded on its own, from the whole source; the cues then on the delivery's times.
    void read_alone(const Source& source, Ahead& ahead, const std::function<bool()>& stop,
                    const ocr::SecondReader& second) const {
        try {
            auto frames = ocr::open_ffmpeg_band(source.path, ahead.band, source.fps, stop);
            ocr::Result result = ocr::read_frames(*frames, ahead.band, ahead.band_found, source.duration,
                                                  base_options(second, stop));
            if (!result.stopped)
                ahead.alone = ocr::within(std::move(result), source.head, source.cut_length);
        } catch (const ocr::OcrError& e) {
            ahead.alone_error = e.message();
        }
    }

    // Read before the transcode: its files in place now, for the steps after it at this turn,
    // and where and when the text is on screen, for the mask over it.
    void place_early(EpisodeWork& work, Reading& mine) {
        mine.placed_early = true;
        put_in_place(work, mine);
        const Ahead& known = *mine.known;
        if (!known.alone || !mine.problem.isEmpty())
            return;
        EpisodeWork::PictureText text{known.alone->band.top, known.alone->band.bottom, {}};
        for (const ocr::Cue& cue : known.alone->cues)
            text.times.emplace_back(cue.start, cue.end);
        work.picture_text = std::move(text);
    }

    // The reading's files in place, or the reason why there are none.
    void put_in_place(EpisodeWork& work, Reading& mine) {
        const Ahead& known = *mine.known;
        const QString json = json_path_of(work.files.subtitle);
        QString problem = known.problem.isEmpty() ? known.alone_error : known.problem;
        qint64 uncertain = 0;
        bool placed = false;
        if (problem.isEmpty() && known.alone) {
            try {
                placed = place(*known.alone, work.files.subtitle, json);
                uncertain = uncertain_cues(*known.alone);
            } catch (const ocr::OcrError& e) {
                problem = e.message();
            }
        }
        if (!placed) {
            platform::remove_file(work.files.subtitle);
            if (!problem.isEmpty())
                platform::remove_file(json);
        }
        work.has_subtitle = placed;
        if (placed)
            life::subtitle_read(run_.id(), work.idx, uncertain);
        else
            life::subtitle_not_read(run_.id(), work.idx);
        mine.problem = problem;
    }

    // The SRT (only with cues: an empty subtitle is none) and the side file, each written under a
    // temporary name first. True when the SRT is in place.
    static bool place(const ocr::Result& result, const QString& srt, const QString& json) {
        const QString part = partial_path(srt);
        const QFileInfo info(part);
        const ocr::Written written = ocr::write_outputs(result, info.absolutePath(), info.completeBaseName());
        const bool any = !result.cues.empty();
        QString error;
        const bool moved =
            (any ? platform::replace_file(written.srt, srt, &error) : platform::remove_file(written.srt)) &&
            platform::replace_file(written.json, json, &error);
        platform::remove_file(written.srt);
        platform::remove_file(written.json);
        if (!moved)
            throw ocr::OcrError(QStringLiteral("无法写入字幕文件：%1").arg(error));
        return any;
    }

    // What the episode says about its reading; each kind of trouble once per run.
    QString note_for(const Reading& mine) {
        std::lock_guard guard(lock_);
        if (!mine.problem.isEmpty() && !reading_said_) {
            reading_said_ = true;
            return life::stage::reading_skipped(mine.problem);
        }
        const QString second = !mine.second_failure->isEmpty() ? *mine.second_failure
                               : *mine.second_asked            ? vision_.problem
                                                               : QString();
        if (!second.isEmpty() && !second_said_) {
            second_said_ = true;
            return life::stage::second_reader_failed(second);
        }
        return {};
    }

    // The models are checked once per run (and process), on the first episode that needs them.
    QString models_problem() const {
        std::lock_guard guard(lock_);
        if (!models_checked_) {
            models_checked_ = true;
            try {
                ocr::verified_models();
            } catch (const ocr::OcrError& e) {
                models_problem_ = e.message();
            }
        }
        return models_problem_;
    }

    // The vision model, asked about uncertain lines; a provider that cannot be asked only notes
    // that it was wanted.
    ocr::SecondReader second_reader(const Reading& mine) const {
        if (!vision_.wanted)
            return {};
        if (!vision_.problem.isEmpty())
            return [asked = mine.second_asked](const QByteArray&, const QString&) -> std::optional<QString> {
                *asked = true;
                return std::nullopt;
            };
        ocr::VisionReader reader{
            vision_.service, vision_.model, ocr::vision_call(&budget_, run_.stopped), {}};
        reader.failed = [failure = mine.second_failure](const models::Failure& f) {
            if (f.kind != models::FailureKind::stopped && failure->isEmpty())
                *failure = f.reason;
        };
        return ocr::vision_second_reader(std::move(reader));
    }

    ocr::Options base_options(const ocr::SecondReader& second, std::function<bool()> stop) const {
        ocr::Options options;
        options.recognizers = recognizers_;
        options.second_reader = second;
        options.second_reader_below = UNCERTAIN;
        options.threads = READING_THREADS;
        options.stop = std::move(stop);
        return options;
    }

    // Whether the last writer's reading covers the delivery: frames of all of it (a second short
    // at most).
    static bool whole(const ocr::PipeReading::Outcome& rode, const Source& source) {
        if (!rode.written || !rode.result || rode.result->stopped)
            return false;
        return source.expected <= 0 ||
               rode.result->duration >= source.expected - std::max(1.0, source.expected * 0.02);
    }

    Source source_of(const EpisodeWork& work) const {
        const TranscodeCommand& command = *work.prepared.command;
        Source source{work.files.source, work.prepared.duration, work.prepared.fps.value_or(25.0),
                      command.expected_seconds};
        source.head = command.cuts_head ? head_ : 0.0;
        const bool cut = command.cuts_head || command.expected_seconds + 0.01 < work.prepared.duration;
        source.cut_length = cut ? command.expected_seconds : 0.0;
        return source;
    }

    const RunContext& run_;
    const Declaration declared_;
    const std::optional<ocr::Band> band_;
    const double head_;
    const ocr::VisionModel vision_;
    mutable models::CallBudget budget_; // a dead or refusing vision model is given up for the run
    mutable std::mutex lock_;
    mutable bool models_checked_ = false;
    mutable QString models_problem_;
    mutable std::optional<ocr::Band> found_band_;
    mutable std::condition_variable band_searched_;
    mutable bool band_searching_ = false;   // the run's first band search is under way
    mutable bool band_search_done_ = false; // and has ended
    // The recognizers of one episode's reading serve the next.
    const std::shared_ptr<ocr::RecognizerShelf> recognizers_ = ocr::recognizer_shelf(KEPT_RECOGNIZERS);
    bool reading_said_ = false;
    bool second_said_ = false;
};

} // namespace

std::unique_ptr<EpisodeStep> ocr_step(const RunContext& run) {
    if (!run.settings.flag(db::key::ocr_enabled))
        return nullptr;
    return std::make_unique<OcrStep>(run, !subtitle_before_transcode(run.settings));
}

} // namespace pipeline
