#include "app/db/setting_keys.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/pipeline/subtitle_burn.h"
#include "app/platform/native_path.h"
#include "app/translate/languages.h"

#include <QFileInfo>
#include <mutex>

// The episode's subtitle burned into its delivered picture, riding on the transcode as a filter
// of its picture chain: the episode's own (`original`) or its translation into the first language
// of the list (`translated`, made at the turn by the translation step). Where the source's picture
// carries text the reader found, that band is hidden while each of its cues is on screen. An
// episode whose burn cannot be made (the font is missing, the translation failed) fails with the
// reason rather than being delivered without its subtitle or with boxes for glyphs; one without
// a subtitle at all is delivered as it is.
namespace pipeline {
namespace {

struct Burning {
    std::optional<BurnFilters> filters;
    QString ass;
    QString language; // burned; empty: nothing
};

class BurnStep : public EpisodeStep {
public:
    BurnStep(const RunContext& run, bool translated)
        : run_(run),
          translated_(translated), declared_{.name = "burn",
                                             .needs = translated
                                                          ? std::vector<const char*>{"subtitle", "command",
                                                                                     "{stem}.{lang}.srt"}
                                                          : std::vector<const char*>{"subtitle", "command"},
                                             .produces = {"burned subtitle"},
                                             .stage = life::Step::burning,
                                             .rides = Rides::always} {
        const QStringList languages =
            translate::target_languages(run.settings.value(db::key::subtitle_target_lang));
        const QString first = languages.isEmpty() ? QString() : languages.front();
        const auto known = translate::language_of(first);
        language_ = translated ? (known ? known->code : first) : QStringLiteral("original");
    }

    const Declaration& declaration() const override { return declared_; }

    bool active(const EpisodeWork& work) const override { return work.has_subtitle; }

    void turn(EpisodeWork& work) override {
        Burning& mine = work.part<Burning>(this);
        if (!work.has_subtitle)
            return; // nothing to burn: delivered as it is
        if (const QString refusal = prepare(work, mine); !refusal.isEmpty())
            work.refusal = refusal;
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Burning* mine = work.find<Burning>(this);
        return mine && mine->filters ? with_burn(std::move(command), *mine->filters) : command;
    }

    void settle(EpisodeWork& work) override {
        if (const Burning* mine = work.find<Burning>(this); mine && !mine->ass.isEmpty())
            platform::remove_file(mine->ass);
    }

    void done(EpisodeWork& work) override {
        const Burning& mine = work.part<Burning>(this);
        life::subtitle_burned(run_.id(), work.idx, mine.filters ? mine.language : QString(),
                              mine.filters ? mine.filters->mask_kind : QString());
    }

private:
    // The ASS file and the filters; the reason the episode cannot be delivered, or empty.
    QString prepare(const EpisodeWork& work, Burning& mine) {
        QString srt = work.files.subtitle;
        if (translated_) {
            if (work.early_translation.isEmpty())
                return QStringLiteral("译文字幕无法压制：%1")
                    .arg(work.early_translation_problem.isEmpty() ? QStringLiteral("没有译文")
                                                                  : work.early_translation_problem);
            srt = work.early_translation;
        }
        const auto fonts = run_fonts();
        if (const auto* reason = std::get_if<QString>(&fonts))
            return *reason;
        std::optional<rules::Size> frame;
        try {
            frame = delivered_size(work.files.source, run_.settings);
        } catch (const EncodeError& e) {
            return QString::fromUtf8(e.what());
        }
        if (!frame)
            return QStringLiteral("无法读取素材的画面尺寸，无法压制字幕");
        const QFileInfo video(work.files.video);
        mine.ass = partial_path(video.dir().filePath(video.completeBaseName() + QStringLiteral(".ass")));
        const Burn burn{srt, mine.ass, *frame, std::get<std::shared_ptr<BurnFonts>>(fonts)->dir(),
                        work.picture_text};
        auto prepared = prepare_burn(burn, run_.settings);
        if (const auto* reason = std::get_if<QString>(&prepared))
            return *reason;
        mine.filters = std::get<BurnFilters>(prepared);
        mine.language = language_;
        return {};
    }

    // Made once for the run, on the first episode that burns; kept until its end.
    std::variant<std::shared_ptr<BurnFonts>, QString> run_fonts() {
        std::lock_guard guard(lock_);
        if (!fonts_)
            fonts_ = BurnFonts::make();
        return *fonts_;
    }

    const RunContext& run_;
    const bool translated_;
    const Declaration declared_;
    QString language_;
    std::mutex lock_;
    std::optional<std::variant<std::shared_ptr<BurnFonts>, QString>> fonts_;
};

} // namespace

std::unique_ptr<EpisodeStep> burn_step(const RunContext& run) {
    if (!subtitle_before_transcode(run.settings))
        return nullptr;
    return std::make_unique<BurnStep>(run, run.settings.value(db::key::subtitle_burn) ==
                                               QLatin1String("translated"));
}

} // namespace pipeline
