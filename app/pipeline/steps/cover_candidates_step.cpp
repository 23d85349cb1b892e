#include "app/covers/candidate_branch.h"
#include "app/covers/candidate_set.h"
#include "app/covers/frame_scores.h"
#include "app/db/setting_keys.h"
#include "app/log/app_log.h"
#include "app/numbers.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/qc/fingerprint.h"

#include <QDir>
#include <QFile>
#include <future>
#include <map>
#include <mutex>
#include <set>

// Candidate frames for the project's cover: the transcodes of the first few episodes also write
// a sample of their frames (after the head cut) with FFmpeg's measurements of each; a delivered
// episode keeps its best, and the run's end makes the best of all the project's candidates with a
// contact sheet. cover.jpg itself stays the first frame until the operator picks one of them.
// Episodes transcode beside each other, so what the run gathers is kept under a lock; a failed or
// paused episode keeps nothing, and nothing of a branch outlives the run.
namespace pipeline {
namespace {

// The scores file of a short episode is a few kilobytes; more is not FFmpeg's print of ours.
constexpr qint64 MOST_SCORES_BYTES = 8 * 1024 * 1024;

struct Branch {
    QString folder; // where the transcode writes the episode's frames; empty: none
};

// A delivered episode's best frames, still in its branch's folder.
struct Gathered {
    QString folder;
    std::vector<covers::Candidate> frames;
};

QByteArray read_scores(const QString& folder) {
    QFile file(covers::scores_file(folder));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MOST_SCORES_BYTES)
        return {};
    return file.readAll();
}

// Episodes share pictures (an opening, a logo): one of each picture is offered.
std::vector<covers::Candidate> distinct(std::vector<covers::Candidate> pool) {
    std::set<QString> seen;
    std::vector<covers::Candidate> kept;
    for (covers::Candidate& c : pool)
        if (const auto digest = qc::file_sha256(c.file); digest && seen.insert(*digest).second)
            kept.push_back(std::move(c));
    return kept;
}

class CoverCandidatesStep : public EpisodeStep {
public:
    explicit CoverCandidatesStep(const RunContext& run)
        : run_(run),
          head_(numbers::parse_decimal(run.settings.value(db::key::trim_head).trimmed()).value_or(0.0)) {
        // The run holds the output folder: what a run killed outright left is cleared.
        if (!run.stopped())
            covers::clear_staging(run.out);
        // Whether FFmpeg has the branch's filters is asked of it once per program; asked now, the
        // answer is there when the first episode's turn comes instead of holding it up.
        supported_ = std::async(std::launch::async, covers::branch_supported).share();
    }
    // What a run that ended early (a pause, an error) still holds goes with it.
    ~CoverCandidatesStep() override {
        std::lock_guard guard(lock_);
        for (const auto& [idx, gathered] : gathered_)
            QDir(gathered.folder).removeRecursively();
        for (const QString& folder : unsettled_)
            QDir(folder).removeRecursively();
    }

    const Declaration& declaration() const override {
        static const Declaration declared{.name = "cover_candidates",
                                          .needs = {"source", "command", "delivery"},
                                          .produces = {"封面候选/01.jpg…", "封面候选/候选总览.jpg"},
                                          .rides = Rides::always};
        return declared;
    }

    // An episode made again for its profiles alone keeps the candidates its master delivery gave.
    bool active(const EpisodeWork& work) const override {
        return work.master && work.idx <= covers::CANDIDATE_EPISODES && work.prepared.video_streams >= 1 &&
               work.prepared.command;
    }

    void turn(EpisodeWork& work) override {
        if (!active(work) || !supported_.get())
            return;
        const QString folder = covers::make_staging_folder(run_.out);
        work.part<Branch>(this).folder = folder;
        std::lock_guard guard(lock_);
        if (!folder.isEmpty())
            unsettled_.insert(folder);
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Branch* mine = work.find<Branch>(this);
        if (!mine || mine->folder.isEmpty())
            return command;
        // Made anew for a command made anew (the software encoder after a hardware one failed):
        // FFmpeg writes the folder afresh, and only the frames its last print names are read.
        const covers::CandidateBranch branch =
            covers::candidate_branch(mine->folder, command.expected_seconds, command.expected_seconds);
        command.filters.side_graphs << branch.graph;
        command.side_outputs += branch.outputs;
        command.assemble();
        return command;
    }

    void settle(EpisodeWork& work) override {
        if (!work.find<Branch>(this))
            return;
        const QString folder = std::exchange(work.part<Branch>(this).folder, QString());
        if (folder.isEmpty())
            return;
        {
            std::lock_guard guard(lock_);
            unsettled_.erase(folder);
        }
        if (!work.end || !work.end->delivered() || run_.stopped()) {
            QDir(folder).removeRecursively();
            return;
        }
        std::vector<covers::Candidate> frames;
        for (const covers::FrameScore& score : covers::read_frame_scores(read_scores(folder)))
            if (covers::usable(score) && QFile::exists(covers::frame_file(folder, score.frame)))
                frames.push_back({work.idx, head_ + score.seconds, covers::merit(score),
                                  covers::frame_file(folder, score.frame)});
        frames = covers::choose(std::move(frames), covers::CANDIDATES_KEPT);
        std::lock_guard guard(lock_);
        if (const auto earlier = gathered_.find(work.idx); earlier != gathered_.end())
            QDir(earlier->second.folder).removeRecursively();
        gathered_[work.idx] = {folder, std::move(frames)};
    }

    // The project's candidates from this run's episodes and the earlier ones of episodes not made
    // again; left as they were when this run delivered none of the first episodes.
    void finish() override {
        std::map<qint64, Gathered> gathered;
        {
            std::lock_guard guard(lock_);
            gathered.swap(gathered_);
        }
        if (!gathered.empty() && !run_.stopped()) {
            std::vector<covers::Candidate> pool;
            for (const covers::CandidateEntry& entry : covers::read_candidates(run_.out))
                if (!gathered.count(entry.episode))
                    pool.push_back({entry.episode, entry.seconds, entry.merit,
                                    covers::candidate_file(run_.out, entry.number)});
            for (const auto& [idx, episode] : gathered)
                pool.insert(pool.end(), episode.frames.begin(), episode.frames.end());
            const auto chosen = covers::choose(distinct(std::move(pool)), covers::CANDIDATES_KEPT);
            if (const QString error = covers::write_candidates(run_.out, chosen, title_font());
                !error.isEmpty())
                applog::error(QStringLiteral("「%1」的封面候选未更新：%2").arg(run_.project.name, error));
        }
        for (const auto& [idx, episode] : gathered)
            QDir(episode.folder).removeRecursively();
    }

private:
    const RunContext& run_;
    const double head_; // the frames' times are the transcode's, which starts after the head cut
    std::mutex lock_;
    std::map<qint64, Gathered> gathered_;
    std::set<QString> unsettled_; // branches whose transcode has not ended
    std::shared_future<bool> supported_;
};

} // namespace

std::unique_ptr<EpisodeStep> cover_candidates_step(const RunContext& run) {
    if (!run.settings.flag(db::key::cover_enabled))
        return nullptr;
    return std::make_unique<CoverCandidatesStep>(run);
}

} // namespace pipeline
