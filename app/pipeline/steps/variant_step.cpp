#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/setting_keys.h"
#include "app/life/stages.h"
#include "app/life/variant_life.h"
#include "app/pipeline/delivery_checks.h"
#include "app/pipeline/delivery_files.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/pipeline/variant_files.h"
#include "app/pipeline/variants.h"
#include "app/platform/native_path.h"
#include "app/rules/delivery_profiles.h"

#include <QDir>
#include <QFileInfo>

// The deliveries under the project's profiles, from the transcode's own decode: the decoded
// picture and sound are split between the master's chain and each profile's scale, pad, frame-rate
// ceiling, overlays and encoder, each written under a temporary name of its own and checked as a
// delivery on its own. One that fails fails that delivery only; a pause or a failed transcode
// leaves nothing of any of them. An episode whose master delivery is in place is transcoded for
// its profiles alone. The folders' manifests, SHA256SUMS and reports are written at the run's end.
namespace pipeline {
namespace {

struct Made {
    size_t variant;
    QString video;   // where it goes
    QString partial; // where the transcode writes it
    bool placed = false;
    QString reason; // why it was not put in place
};

struct Deliveries {
    std::vector<Made> made;
};

// The source's own subtitle drawn into the picture; with a head cut the frames' times are moved
// back to the source's while it is drawn.
QString burn_filter(const QString& source, double head) {
    QString burn = QStringLiteral("subtitles=filename=") + filter_value(source) + QStringLiteral(":si=0");
    if (head <= 0)
        return burn;
    const QString shift = QString::number(head, 'f', 3);
    return QStringLiteral("setpts=PTS+%1/TB,").arg(shift) + burn +
           QStringLiteral(",setpts=PTS-%1/TB").arg(shift);
}

class VariantStep : public EpisodeStep {
public:
    explicit VariantStep(const RunContext& run) : run_(run), plan_(*run.variants) {
        for (const Variant& v : plan_.variants()) {
            const QString profile = v.profile.name;
            const qint64 id = run.id();
            CheckRecords records{[id, profile](qint64 idx, const db::Fields& fields) {
                                     db::update_variant_episode(id, profile, idx, fields);
                                 },
                                 [id, profile] {
                                     return variant_episode_rows(db::list_episodes(id),
                                                                 db::list_variant_episodes(id, profile));
                                 }};
            checks_.push_back(
                std::make_unique<DeliveryChecks>(id, v.settings, run.stopped, std::move(records)));
        }
    }

    const Declaration& declaration() const override {
        static const Declaration declared{
            .name = "variants",
            .needs = {"source", "probe", "command"},
            .produces = {"{profile}/{name}.mp4", "{profile}/manifest.json", "{profile}/SHA256SUMS"},
            .rides = Rides::always};
        return declared;
    }

    void turn(EpisodeWork& work) override {
        // The checks that have ended keep their results now: a pause later loses none of them.
        for (const auto& checks : checks_)
            checks->collect();
        Deliveries& mine = work.part<Deliveries>(this);
        for (const VariantTarget& target : plan_.work_for(work.idx)) {
            mine.made.push_back({target.variant, target.video, partial_path(target.video), false, {}});
            life::variant_started(run_.id(), plan_.variants()[target.variant].profile.name, work.idx);
        }
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Deliveries* mine = work.find<Deliveries>(this);
        // Made alone after a transcode with them failed: the master delivery only.
        if (!mine || mine->made.empty() || work.alone_after)
            return command;
        if (!work.master)
            command = without_master(std::move(command));
        command.filters.source_audio = work.prepared.source_audio;
        for (const Made& made : mine->made)
            command = with_variant(std::move(command), output_of(made, command, work));
        return command;
    }

    void settle(EpisodeWork& work) override {
        Deliveries& mine = work.part<Deliveries>(this);
        if (mine.made.empty())
            return;
        if (run_.stopped()) {
            for (const Made& made : mine.made) {
                platform::remove_file(made.partial);
                life::variant_paused(run_.id(), name_of(made), work.idx);
            }
            mine.made.clear();
            return;
        }
        for (Made& made : mine.made)
            place(made, work);
        // Without a delivered master there is no delivery work to wait for.
        if (!work.master || !work.end->delivered())
            finalize(work, mine);
    }

    // After the master's delivery work (its subtitle's translation), whose files come along.
    void done(EpisodeWork& work) override {
        Deliveries& mine = work.part<Deliveries>(this);
        finalize(work, mine);
    }

    void finish() override {
        for (size_t k = 0; k < plan_.variants().size(); ++k) {
            const Variant& v = plan_.variants()[k];
            checks_[k]->complete(run_.project.name, v.folder);
            if (run_.stopped() || !v.refusal.isEmpty())
                continue;
            check_files(v);
            if (const QString error =
                    write_variant_delivery(run_.project, v, run_.out, db::list_episodes(run_.id()),
                                           db::list_variant_episodes(run_.id(), v.profile.name));
                !error.isEmpty())
                throw ProcessingError(
                    QStringLiteral("交付配置「%1」：%2").arg(v.profile.name, error).toStdString());
        }
    }

private:
    QString name_of(const Made& made) const { return plan_.variants()[made.variant].profile.name; }
    // Names the delivery's streams and analysis filters in the graph ("p1" for the first profile).
    static QString tag_of(const Made& made) { return QStringLiteral("p%1").arg(made.variant + 1); }

    VariantOutput output_of(const Made& made, const TranscodeCommand& command,
                            const EpisodeWork& work) const {
        const Variant& v = plan_.variants()[made.variant];
        const bool filing = v.profile.filing_number.value_or(1) != 0;
        QString chain = picture_chain(work.files.source, v.settings, work.prepared.fps,
                                      filing ? plan_.filing() : std::nullopt);
        if (rules::burns_subtitles(v.profile) && !command.filters.burn.isEmpty()) {
            // The run burns a styled subtitle into the master: the profile takes the same, over
            // the same mask (its canvas is the master's picture; the renderer scales it to this one).
            QStringList parts;
            for (const QString& part : {command.filters.source_picture, chain, command.filters.burn})
                if (!part.isEmpty())
                    parts << part;
            chain = parts.join(QLatin1Char(','));
        } else if (rules::burns_subtitles(v.profile) && work.prepared.source_subtitle &&
                   converts_to_srt(work.prepared.subtitle_codec)) {
            const double head = std::max(0.0, v.settings.number(db::key::trim_head).value_or(0.0));
            chain +=
                (chain.isEmpty() ? QString() : QStringLiteral(",")) + burn_filter(work.files.source, head);
        }
        const QString watermark =
            v.profile.watermark.value_or(1) != 0 ? command.filters.watermark_position : QString();
        return {
            chain,
            watermark,
            delivery_encoding(command.encoder, v.settings, command.threads, rules::profile_crf(v.profile)),
            made.partial,
            tag_of(made),
            v.settings.flag(db::key::qc_enabled, true)};
    }

    // The file checked as a delivery of its own and put in place, or why not.
    void place(Made& made, const EpisodeWork& work) const {
        const TranscodeEnd& end = *work.end;
        const bool ran =
            end.outcome == TranscodeOutcome::delivered || end.outcome == TranscodeOutcome::refused;
        QString error;
        if (work.alone_after) {
            made.reason = work.alone_after->explanation.isEmpty() ? work.alone_after->reason
                                                                  : work.alone_after->explanation;
        } else if (!ran) {
            made.reason = end.explanation.isEmpty() ? end.reason : end.explanation;
        } else if (!platform::path_exists(made.partial)) {
            made.reason = QStringLiteral("FFmpeg 没有写出输出文件");
        } else if (const auto problem =
                       result_problem(made.partial, {}, work.prepared.command->expected_seconds)) {
            made.reason = problem->explanation.isEmpty() ? problem->stage : problem->explanation;
        } else if (!platform::replace_file(made.partial, made.video, &error)) {
            made.reason = QStringLiteral("无法保存转码结果：%1").arg(error);
        } else {
            made.placed = true;
        }
        if (!made.placed)
            platform::remove_file(made.partial);
    }

    // Each delivery recorded, with its subtitles beside it, and its check started.
    void finalize(EpisodeWork& work, Deliveries& mine) {
        for (const Made& made : mine.made) {
            const Variant& v = plan_.variants()[made.variant];
            if (!made.placed) {
                life::variant_failed(run_.id(), v.profile.name, work.idx, made.reason, work.encoder);
                continue;
            }
            const auto before = v.rows.find(work.idx);
            const QString previous =
                before == v.rows.end() ? QString() : before->second.subtitles.value_or(QString());
            const VariantSubtitles subtitles =
                deliver_subtitles(v, work.files.subtitle, made.video, previous);
            life::variant_done(run_.id(), v.profile.name, work.idx,
                               {work.encoder, QFileInfo(made.video).fileName(), v.signature, subtitles.lines,
                                subtitles.note});
            // Measured from what its branches saw when they rode on the transcode, else in a pass.
            std::optional<QByteArray> analysis;
            if (const auto lines = work.end->tagged_analysis.find(tag_of(made));
                lines != work.end->tagged_analysis.end() && !work.alone_after)
                analysis = lines->second;
            const double expected = work.prepared.command->expected_seconds;
            checks_[made.variant]->start(work.idx, made.video, subtitles.main,
                                         expected > 0 ? std::optional(expected) : std::nullopt, analysis);
        }
        mine.made.clear();
    }

    // Every delivered file present and whole at the end; one that is not is made again by a retry.
    void check_files(const Variant& v) const {
        for (const db::VariantEpisode& row : db::list_variant_episodes(run_.id(), v.profile.name)) {
            if (!(row.status == status::Episode::done))
                continue;
            const QString name = row.out_name.value_or(QString());
            if (name.isEmpty())
                life::variant_lost(run_.id(), v.profile.name, row.idx, life::stage::OUTPUT_MISSING);
            else if (const auto lost = lost_delivery(QDir(v.folder).filePath(name)))
                life::variant_lost(run_.id(), v.profile.name, row.idx, *lost);
        }
    }

    const RunContext& run_;
    const VariantPlan& plan_;
    std::vector<std::unique_ptr<DeliveryChecks>> checks_; // one per variant, each safe across lanes
};

} // namespace

std::unique_ptr<EpisodeStep> variant_step(const RunContext& run) {
    if (!run.variants || run.variants->empty())
        return nullptr;
    return std::make_unique<VariantStep>(run);
}

} // namespace pipeline
