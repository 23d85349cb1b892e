#include "app/db/setting_keys.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/platform/native_path.h"
#include "app/platform/thread_priority.h"

#include <QDir>
#include <QFileInfo>
#include <future>
#include <mutex>

// The project's cover.jpg: the first frame of the first episode that has one, once per project.
// The transcode writes it from the frames it decodes anyway when it reads the source from its
// first frame and there is one picture it could come from; otherwise it is grabbed on a thread
// of its own beside the transcode. Either way it is written under a temporary name first, so a
// run killed meanwhile leaves no half image that would pass for the cover; a pause leaves it to
// the next run.
namespace pipeline {
namespace {

struct Cover {
    QString side;           // where the transcode writes it, when it does
    std::future<bool> grab; // or the grab beside it
};

// The cover, grabbed from an episode's source at a lower priority.
std::future<bool> grab_cover(const QString& source, const QString& cover) {
    return std::async(std::launch::async, [source, cover] {
        platform::lower_current_thread_priority();
        const QString part = partial_path(cover);
        if (extract_cover(source, part) && platform::replace_file(part, cover))
            return true;
        platform::remove_file(part);
        return false;
    });
}

class CoverStep : public EpisodeStep {
public:
    explicit CoverStep(const RunContext& run)
        : run_(run), cover_(QDir(run.out).filePath(QStringLiteral("cover.jpg"))),
          done_(QFileInfo::exists(cover_)) {}

    const Declaration& declaration() const override {
        static const Declaration declared{.name = "cover",
                                          .needs = {"source", "command"},
                                          .produces = {"cover.jpg"},
                                          .stage = life::Step::cover,
                                          .rides = Rides::when_possible};
        return declared;
    }

    bool active(const EpisodeWork& work) const override {
        std::lock_guard guard(lock_);
        return work.master && !done_ && !taken_;
    }

    // Episodes beside each other: the first to come takes the cover; another tries only when
    // that one found none.
    void turn(EpisodeWork& work) override {
        if (!work.master)
            return; // a command without the master reads no frame for it
        {
            std::lock_guard guard(lock_);
            if (done_ || taken_)
                return;
            taken_ = true;
        }
        Cover& mine = work.part<Cover>(this);
        if (!work.prepared.command->cuts_head && work.prepared.video_streams == 1)
            mine.side = partial_path(cover_);
        else
            mine.grab = grab_cover(work.files.source, cover_);
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Cover* mine = work.find<Cover>(this);
        return mine ? with_cover(std::move(command), mine->side) : command;
    }

    // When the transcode failed, the cover is grabbed on its own from the same source, as it
    // would have been beside it.
    void settle(EpisodeWork& work) override {
        Cover& mine = work.part<Cover>(this);
        if (!mine.grab.valid() && mine.side.isEmpty())
            return;
        const bool made = settled(work, mine);
        std::lock_guard guard(lock_);
        done_ = made;
        taken_ = false;
    }

private:
    bool settled(const EpisodeWork& work, Cover& mine) const {
        if (mine.grab.valid())
            return mine.grab.get();
        if (work.end->delivered() && QFileInfo(mine.side).size() > 0 &&
            platform::replace_file(mine.side, cover_))
            return true;
        platform::remove_file(mine.side);
        return !run_.stopped() && grab_cover(work.files.source, cover_).get();
    }

    const RunContext& run_;
    const QString cover_;
    mutable std::mutex lock_;
    bool done_;
    bool taken_ = false; // an episode's turn is making it
};

} // namespace

std::unique_ptr<EpisodeStep> cover_step(const RunContext& run) {
    if (!run.settings.flag(db::key::cover_enabled))
        return nullptr;
    return std::make_unique<CoverStep>(run);
}

} // namespace pipeline
