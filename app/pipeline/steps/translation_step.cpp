#include "app/db/setting_keys.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/models/call_budget.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/platform/native_path.h"
#include "app/translate/languages.h"
#include "app/translate/translator.h"

#include <QDir>
#include <QFileInfo>

// A delivered episode's subtitle translated into {stem}.{lang}.srt for each language of the list
// (and {stem}.{lang}.vtt beside it when asked) before the episode counts as done; its outcome is
// recorded once it does. A failure never undoes the delivery, and one failing language leaves
// the others; a pause during the translation leaves the episode to the next run. Without a
// subtitle, a translation an earlier run left came from a subtitle this source no longer has,
// and goes. When the translation is burned into the picture it is made at the episode's turn,
// before the transcode, and a delivery that does not happen keeps none of it.
namespace pipeline {
namespace {

struct LanguageOutcome {
    QString language; // as typed
    translate::FileOutcome outcome;
};

struct Translation {
    std::vector<LanguageOutcome> outcomes;
    bool made = false;
};

// The SRT as WebVTT beside it (FFmpeg converts it); written whole or not at all.
void write_vtt(const QString& srt) {
    const QString vtt = srt.chopped(4) + QStringLiteral(".vtt");
    const QString part = partial_path(vtt);
    const media::ToolRun run = media::run_tool(
        media::ffmpeg_bin(),
        {"-y", "-v", "error", "-i", media::file_arg(srt), "-f", "webvtt", media::file_arg(part)},
        media::timeouts().subtitle);
    if (!(run.ok() && QFileInfo(part).size() > 0 && platform::replace_file(part, vtt))) {
        platform::remove_file(part);
        platform::remove_file(vtt);
    }
}

class TranslationStep : public EpisodeStep {
public:
    TranslationStep(const RunContext& run, bool early)
        : run_(run), config_(translate::config_from(run.settings)),
          languages_(translation_languages(run.settings)), vtt_(run.settings.flag(db::key::subtitle_vtt)),
          early_(early), declared_{.name = "translation",
                                   .needs = early ? std::vector<const char*>{"subtitle"}
                                                  : std::vector<const char*>{"subtitle", "delivery"},
                                   .produces = {"{stem}.{lang}.srt"},
                                   .stage = life::Step::translation,
                                   .stage_phase = early ? StagePhase::turn : StagePhase::deliver} {}

    const Declaration& declaration() const override { return declared_; }

    bool active(const EpisodeWork& work) const override { return work.master && work.has_subtitle; }

    void turn(EpisodeWork& work) override {
        if (!early_)
            return;
        translate_all(work);
        const LanguageOutcome& first = work.part<Translation>(this).outcomes.front();
        if (!work.has_subtitle)
            return;
        if (first.outcome.reason.isEmpty())
            work.early_translation = QFileInfo(work.files.subtitle).dir().filePath(first.outcome.file_name);
        else
            work.early_translation_problem = first.outcome.reason;
    }

    // Made before a transcode that did not deliver: nothing of it stays.
    void settle(EpisodeWork& work) override {
        if (!early_ || (!run_.stopped() && work.end->delivered()))
            return;
        for (const QString& language : languages_)
            if (translate::language_of(language))
                remove_translation(work, language);
    }

    void deliver(EpisodeWork& work) override {
        if (!early_)
            translate_all(work);
    }

    void done(EpisodeWork& work) override {
        const Translation& mine = work.part<Translation>(this);
        if (!mine.made || mine.outcomes.empty())
            return;
        QString first_file;
        QStringList failures;
        for (const LanguageOutcome& each : mine.outcomes) {
            if (each.outcome.reason.isEmpty() && first_file.isEmpty())
                first_file = each.outcome.file_name;
            else if (!each.outcome.reason.isEmpty())
                failures << (mine.outcomes.size() > 1
                                 ? QStringLiteral("%1：%2").arg(each.language, each.outcome.reason)
                                 : each.outcome.reason);
        }
        if (failures.isEmpty())
            life::subtitle_translated(run_.id(), work.idx, first_file);
        else if (first_file.isEmpty())
            life::translation_failed(run_.id(), work.idx, failures.join(QStringLiteral("；")));
        else
            life::translations_partly_failed(run_.id(), work.idx, first_file,
                                             failures.join(QStringLiteral("；")));
    }

private:
    void translate_all(EpisodeWork& work) {
        Translation& mine = work.part<Translation>(this);
        if (!work.has_subtitle) {
            for (const QString& language : languages_)
                if (translate::language_of(language))
                    remove_translation(work, language);
            mine.outcomes.push_back({languages_.front(), {{}, QStringLiteral("没有字幕")}});
            return;
        }
        mine.made = true;
        for (const QString& language : languages_) {
            translate::Config config = config_;
            config.target = language;
            LanguageOutcome each{language, translate::translate_subtitle_file(work.files.subtitle, config,
                                                                              run_.stopped, &budget_)};
            const QString srt = translate::translated_path(work.files.subtitle, language);
            if (each.outcome.reason.isEmpty() && vtt_)
                write_vtt(srt);
            else if (translate::language_of(language))
                platform::remove_file(srt.chopped(4) + QStringLiteral(".vtt"));
            mine.outcomes.push_back(std::move(each));
            if (run_.stopped())
                return;
        }
    }

    void remove_translation(const EpisodeWork& work, const QString& language) const {
        const QString srt = translate::translated_path(work.files.subtitle, language);
        platform::remove_file(srt);
        platform::remove_file(srt.chopped(4) + QStringLiteral(".vtt"));
    }

    const RunContext& run_;
    const translate::Config config_;
    const QStringList languages_;
    const bool vtt_;
    const bool early_;
    const Declaration declared_;
    models::CallBudget budget_; // a dead or refusing service is given up for the rest of the run
};

} // namespace

namespace {

// A run translates when its subtitle mode asks for it, or to burn the translation in (then before
// the transcode).
bool burns_translation(const db::Settings& settings) {
    return subtitle_before_transcode(settings) &&
           settings.value(db::key::subtitle_burn) == QLatin1String("translated");
}

bool translates(const db::Settings& settings) {
    return settings.value(db::key::subtitle_mode) == QLatin1String("extract_translate") ||
           burns_translation(settings);
}

} // namespace

QStringList translation_languages(const db::Settings& settings) {
    if (!translates(settings))
        return {};
    QStringList languages = translate::target_languages(settings.value(db::key::subtitle_target_lang));
    if (languages.isEmpty())
        languages << translate::config_from(settings).target;
    return languages;
}

std::unique_ptr<EpisodeStep> translation_step(const RunContext& run) {
    if (!translates(run.settings))
        return nullptr;
    return std::make_unique<TranslationStep>(run, burns_translation(run.settings));
}

} // namespace pipeline
