#include "app/db/setting_keys.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/platform/native_path.h"
#include "app/platform/thread_priority.h"

#include <QDir>
#include <QFileInfo>
#include <future>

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

    bool active(const EpisodeWork&) const override { return !done_; }

    void turn(EpisodeWork& work) override {
        if (done_)
            return;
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
        if (mine.grab.valid())
            done_ = mine.grab.get();
        if (mine.side.isEmpty())
            return;
        if (work.end->delivered() && QFileInfo(mine.side).size() > 0 &&
            platform::replace_file(mine.side, cover_)) {
            done_ = true;
            return;
        }
        platform::remove_file(mine.side);
        done_ = !run_.stopped() && grab_cover(work.files.source, cover_).get();
    }

private:
    const RunContext& run_;
    const QString cover_;
    bool done_;
};

} // namespace

std::unique_ptr<EpisodeStep> cover_step(const RunContext& run) {
    if (!run.settings.flag(db::key::cover_enabled))
        return nullptr;
    return std::make_unique<CoverStep>(run);
}

} // namespace pipeline
