#include "app/db/setting_keys.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/platform/native_path.h"

#include <QFileInfo>

// The source's first subtitle stream as the episode's {stem}.srt. A transcode that reads the
// whole source converts a text subtitle on the way, saving an FFmpeg start of its own; any other
// is extracted ahead, beside the previous transcode, and moved into place at the episode's turn
// (so is every one a later step burns into the picture: it is needed before the transcode).
// Decided afresh on every run: a {stem}.srt left by an earlier run came from a source that is no
// longer the one transcoded, and goes when this one has none. A pause removes what the transcode
// wrote of it.
namespace pipeline {
namespace {

struct Subtitle {
    QString side;             // where the transcode writes it, when it does
    std::future<QString> job; // the extraction ahead: its file, not yet in place (empty: none)
};

// The part extracted ahead (or by `extract` now) in its place; true when there is one. Without
// one, what an earlier run left there is removed.
bool place(const QString& part, const QString& destination) {
    if (!part.isEmpty() && platform::replace_file(part, destination))
        return true;
    if (!part.isEmpty())
        platform::remove_file(part);
    platform::remove_file(destination);
    return false;
}

class SubtitleStep : public EpisodeStep {
public:
    explicit SubtitleStep(const RunContext& run) : run_(run) {}

    const Declaration& declaration() const override {
        static const Declaration declared{.name = "subtitle",
                                          .needs = {"source", "probe"},
                                          .produces = {"{stem}.srt", "subtitle"},
                                          .stage = life::Step::subtitles,
                                          .rides = Rides::when_possible};
        return declared;
    }

    // The master's own subtitle: an episode whose master delivery is in place keeps its file.
    bool active(const EpisodeWork& work) const override { return work.master; }

    void ahead(EpisodeWork& work) const override {
        if (!work.master)
            return;
        const Preparation& prepared = work.prepared;
        Subtitle& mine = work.part<Subtitle>(this);
        if (prepared.source_subtitle && converts_to_srt(prepared.subtitle_codec) &&
            reads_whole_source(run_.settings) && !subtitle_before_transcode(run_.settings)) {
            mine.side = partial_path(work.files.subtitle);
            return;
        }
        if (!prepared.source_subtitle)
            return;
        // Extracted beside its final name (the extension picks the format).
        mine.job = std::async(std::launch::async, [source = work.files.source, srt = work.files.subtitle] {
            const QString part = partial_path(srt);
            platform::remove_file(part);
            return extract_subtitle_track(source, part) ? part : QString();
        });
    }

    void turn(EpisodeWork& work) override {
        if (!work.master)
            return;
        Subtitle& mine = work.part<Subtitle>(this);
        if (!mine.side.isEmpty())
            return; // known when the transcode ends
        work.has_subtitle = place(mine.job.valid() ? mine.job.get() : QString(), work.files.subtitle);
        life::subtitle_found(run_.id(), work.idx, work.has_subtitle);
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Subtitle* mine = work.find<Subtitle>(this);
        return mine ? with_subtitle(std::move(command), mine->side) : command;
    }

    // Kept when the transcode delivered; otherwise extracted from the source on its own, as it
    // would have been before it.
    void settle(EpisodeWork& work) override {
        const QString side = work.part<Subtitle>(this).side;
        if (side.isEmpty())
            return;
        if (run_.stopped()) {
            platform::remove_file(side);
            return;
        }
        if (work.end->delivered() && QFileInfo::exists(side) &&
            platform::replace_file(side, work.files.subtitle)) {
            work.has_subtitle = true;
        } else {
            platform::remove_file(side);
            const QString part = partial_path(work.files.subtitle);
            if (!extract_subtitle_track(work.files.source, part))
                platform::remove_file(part);
            work.has_subtitle = place(part, work.files.subtitle);
        }
        life::subtitle_found(run_.id(), work.idx, work.has_subtitle);
    }

    void discard(EpisodeWork& work) const override {
        Subtitle& mine = work.part<Subtitle>(this);
        if (mine.job.valid())
            if (const QString part = mine.job.get(); !part.isEmpty())
                platform::remove_file(part);
        if (!mine.side.isEmpty())
            platform::remove_file(mine.side);
    }

private:
    const RunContext& run_;
};

} // namespace

std::unique_ptr<EpisodeStep> subtitle_step(const RunContext& run) {
    const QString mode = run.settings.value(db::key::subtitle_mode);
    if (mode != QLatin1String("extract") && mode != QLatin1String("extract_translate"))
        return nullptr;
    return std::make_unique<SubtitleStep>(run);
}

} // namespace pipeline
