#include "app/covers/cover_files.h"
#include "app/covers/posters.h"
#include "app/db/setting_keys.h"
#include "app/log/app_log.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/steps/episode_step.h"

#include <QDir>
#include <QFileInfo>

// The project's posters (3:4 and 9:16 with the series title), made at the run's end from the
// chosen cover (covers::poster_source) whenever it is newer than they are, after the candidates
// and before the manifest and SHA256SUMS, which list them. A poster that cannot be made never
// holds up the delivery.
namespace pipeline {
namespace {

class PosterStep : public EpisodeStep {
public:
    explicit PosterStep(const RunContext& run) : run_(run) {}

    const Declaration& declaration() const override {
        static const Declaration declared{
            .name = "posters", .needs = {"cover.jpg"}, .produces = {"poster_3x4.jpg", "poster_9x16.jpg"}};
        return declared;
    }

    bool active(const EpisodeWork&) const override { return false; }

    void finish() override {
        if (run_.stopped())
            return;
        const QString cover =
            covers::poster_source(run_.out, covers::current_cover(run_.out, run_.project.cover_choice));
        if (cover.isEmpty() || covers::posters_current(cover, run_.out))
            return;
        const QString font = title_font();
        if (font.isEmpty()) {
            applog::error(QStringLiteral("「%1」的海报未生成：未找到中文字体").arg(run_.project.name));
            return;
        }
        if (const QString error = covers::make_posters(cover, run_.project.name, run_.out, font);
            !error.isEmpty())
            applog::error(QStringLiteral("「%1」的海报未生成：%2").arg(run_.project.name, error));
    }

private:
    const RunContext& run_;
};

} // namespace

std::unique_ptr<EpisodeStep> poster_step(const RunContext& run) {
    if (!run.settings.flag(db::key::cover_enabled) || !run.settings.flag(db::key::poster_enabled, true))
        return nullptr;
    return std::make_unique<PosterStep>(run);
}

} // namespace pipeline
