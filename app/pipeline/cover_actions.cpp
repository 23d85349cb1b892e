#include "app/pipeline/cover_actions.h"

#include "app/covers/candidate_branch.h"
#include "app/covers/cover_files.h"
#include "app/covers/cover_prompt.h"
#include "app/covers/image_facts.h"
#include "app/covers/posters.h"
#include "app/covers/scratch.h"
#include "app/db/projects.h"
#include "app/db/setting_keys.h"
#include "app/life/transitions.h"
#include "app/media/probe.h"
#include "app/models/call_budget.h"
#include "app/pipeline/delivery_files.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/folder_lock.h"
#include "app/pipeline/manifest.h"
#include "app/pipeline/processing.h"
#include "app/qc/fingerprint.h"
#include "app/rules/delivery_names.h"
#include "app/rules/output_folder.h"
#include "app/timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pipeline {
namespace {

using ojson = nlohmann::ordered_json;

// The project, its settings and its output folder as an action finds them.
struct Ground {
    db::Project project;
    db::Settings settings;
    QString out;
};

std::optional<Ground> ground_of(qint64 project_id) {
    auto project = life::live_project(project_id);
    if (!project)
        return std::nullopt;
    Ground ground{std::move(*project), db::get_settings(), {}};
    ground.out = rules::project_output_dir(ground.settings.value(db::key::output_dir), ground.project.name);
    return ground;
}

CoverState state_of(const Ground& g) {
    CoverState state;
    state.out = g.out;
    const QString cover = QDir(g.out).filePath(covers::COVER_FILE);
    if (QFileInfo(cover).isFile())
        state.cover = cover;
    state.choice = covers::current_cover(g.out, g.project.cover_choice);
    state.candidates = covers::read_candidates(g.out);
    if (const QString sheet = QDir(covers::candidates_folder(g.out)).filePath(covers::SHEET_FILE);
        QFileInfo(sheet).isFile())
        state.sheet = sheet;
    state.generated_record = covers::generated_record(g.out, g.project.cover_ai);
    if (state.generated_record)
        state.generated = QDir(g.out).filePath(covers::GENERATED_FILE);
    for (const QString& poster : covers::poster_files(g.out))
        if (QFileInfo(poster).isFile())
            state.posters << poster;
    state.prompt = g.project.cover_prompt.value_or(QString());
    return state;
}

CoverOutcome refused(const QString& why, const std::optional<Ground>& g = std::nullopt) {
    CoverOutcome outcome;
    outcome.error = why;
    if (g)
        outcome.state = state_of(*g);
    return outcome;
}

CoverOutcome done(qint64 project_id, const QString& note = {}) {
    CoverOutcome outcome;
    outcome.note = note;
    if (const auto g = ground_of(project_id))
        outcome.state = state_of(*g);
    return outcome;
}

// The output folder held for this action; none with `why` set when a run writes there.
std::unique_ptr<FolderLock> hold(const QString& out, QString& why) {
    try {
        return FolderLock::acquire(out);
    } catch (const ProcessingError& e) {
        why = QStringLiteral("项目正在处理，暂不能更换封面（%1）").arg(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// The manifest and SHA256SUMS where a run wrote them, for the covers as they are now. What could
// not follow, or empty.
QStringList follow_lists(const Ground& g) {
    QStringList notes;
    const auto fresh = db::get_project(g.project.id).value_or(g.project);
    if (g.settings.flag(db::key::export_manifest) && QFileInfo::exists(QDir(g.out).filePath("manifest.json")))
        if (const QString error = export_manifest(g.project.id, fresh, g.out, g.settings); !error.isEmpty())
            notes << QStringLiteral("manifest.json 未更新：%1").arg(error);
    if (QFileInfo::exists(QDir(g.out).filePath(QLatin1String(qc::SUMS_FILE_NAME))))
        if (const QString error = write_sums(fresh, g.out, rules::naming_of(g.settings)); !error.isEmpty())
            notes << QStringLiteral("SHA256SUMS 未更新：%1").arg(error);
    return notes;
}

// What follows a new cover.jpg: the posters, then the lists. What could not follow, or empty.
QString follow_cover(const Ground& g) {
    QStringList notes;
    const QString cover = covers::poster_source(g.out, covers::current_cover(g.out, g.project.cover_choice));
    if (g.settings.flag(db::key::poster_enabled, true) && !cover.isEmpty()) {
        const QString font = title_font();
        const QString error = font.isEmpty() ? QStringLiteral("未找到中文字体")
                                             : covers::make_posters(cover, g.project.name, g.out, font);
        if (!error.isEmpty())
            notes << QStringLiteral("海报未更新：%1").arg(error);
    }
    return (notes + follow_lists(g)).join(QStringLiteral("；"));
}

// Puts `image` (a scratch JPEG in the output folder) in place as cover.jpg and records `choice`.
CoverOutcome take_cover(const Ground& g, const QString& image, rules::CoverChoice choice) {
    const QString cover = QDir(g.out).filePath(covers::COVER_FILE);
    if (const QString error = covers::put_in_place(image, cover); !error.isEmpty())
        return refused(QStringLiteral("无法保存封面：%1").arg(error), g);
    choice.sha256 = qc::file_sha256(cover).value_or(QString());
    db::update_project(g.project.id, {{"cover_choice", rules::cover_choice_text(choice)}});
    const auto now = ground_of(g.project.id); // the choice as it is kept now
    return done(g.project.id, now ? follow_cover(*now) : QString());
}

using Pick = std::function<CoverOutcome(const Ground&)>;

// A change of cover.jpg: the project, its folder held, then `pick`.
CoverOutcome changing_cover(qint64 project_id, const Pick& pick) {
    const auto g = ground_of(project_id);
    if (!g)
        return refused(QStringLiteral("项目不存在"));
    if (!QFileInfo(g->out).isDir())
        return refused(QStringLiteral("项目还没有输出目录，请先处理项目"), g);
    QString why;
    const auto lock = hold(g->out, why);
    if (!lock)
        return refused(why, g);
    return pick(*g);
}

QStringList subtitle_files(const Ground& g) {
    QStringList files;
    for (const db::Episode& e : db::list_episodes(g.project.id)) {
        if (e.idx > covers::CANDIDATE_EPISODES || e.has_subtitle.value_or(0) == 0)
            continue;
        const QString video = rules::episode_output_name(g.project.name, e, rules::naming_of(g.settings));
        files << QDir(g.out).filePath(rules::with_suffix(video, QStringLiteral(".srt")));
    }
    return files;
}

// The prompt from the title and, where there is one, a summary; the note says why it has none.
std::pair<QString, QString> drafted_prompt(const Ground& g, const models::Call& call) {
    const QString model = g.settings.value(db::key::model_name).trimmed();
    const QString excerpt = covers::subtitle_excerpt(subtitle_files(g));
    if (model.isEmpty())
        return {covers::prompt_for(g.project.name, {}), QStringLiteral("未设置文本模型，提示词只含剧名")};
    if (excerpt.isEmpty())
        return {covers::prompt_for(g.project.name, {}), QStringLiteral("前几集没有字幕，提示词只含剧名")};
    const covers::GenerationSettings service = covers::generation_settings(g.settings);
    auto summary = covers::summarise(service.service, model, g.project.name, excerpt, call);
    if (const auto* failure = std::get_if<models::Failure>(&summary))
        return {QString(), QStringLiteral("剧情简介生成失败：%1").arg(failure->reason)};
    return {covers::prompt_for(g.project.name, std::get<QString>(summary)), {}};
}

ojson generated_json(const covers::Generated& made, const QString& prompt, const QString& digest) {
    ojson record{{"file", covers::GENERATED_FILE.toStdString()},
                 {"model", made.model.toStdString()},
                 {"prompt", prompt.toStdString()},
                 {"size", covers::GENERATED_SIZE.toStdString()},
                 {"sha256", digest.toStdString()},
                 {"made_at", timestamp::now().toStdString()},
                 {"images", made.images},
                 {"review", nullptr}};
    if (made.review)
        record["review"] = {{"model", made.review->model.toStdString()},
                            {"contradiction", made.review->contradiction},
                            {"reason", made.review->reason.toStdString()},
                            {"failure", made.review->failure.toStdString()}};
    if (!made.retry_failure.isEmpty())
        record["retry_failure"] = made.retry_failure.toStdString();
    return record;
}

} // namespace

CoverOutcome cover_state(qint64 project_id) {
    const auto g = ground_of(project_id);
    return g ? done(project_id) : refused(QStringLiteral("项目不存在"));
}

CoverOutcome pick_candidate(qint64 project_id, int number) {
    return changing_cover(project_id, [number](const Ground& g) {
        const auto entry = covers::find_candidate(g.out, number);
        if (!entry)
            return refused(QStringLiteral("没有第 %1 号封面候选").arg(number), g);
        const QString image = covers::scratch_path(g.out, QStringLiteral(".jpg"));
        if (!QFile::copy(covers::candidate_file(g.out, number), image))
            return refused(QStringLiteral("无法读取第 %1 号封面候选").arg(number), g);
        return take_cover(g, image,
                          {rules::CoverKind::candidate, number, entry->episode, entry->seconds, {}, {}});
    });
}

CoverOutcome pick_moment(qint64 project_id, qint64 episode, double seconds) {
    return changing_cover(project_id, [episode, seconds](const Ground& g) {
        std::optional<db::Episode> row;
        for (const db::Episode& e : db::list_episodes(g.project.id))
            if (e.idx == episode)
                row = e;
        if (!row)
            return refused(QStringLiteral("项目没有第 %1 集").arg(episode), g);
        const QString source = QDir(g.project.source_dir).filePath(row->src_name);
        if (!QFileInfo(source).isFile())
            return refused(QStringLiteral("第 %1 集的源文件不存在：%2")
                               .arg(episode)
                               .arg(QDir::toNativeSeparators(source)),
                           g);
        const double length = media::probe_duration(source);
        if (!(seconds >= 0) || (length > 0 && seconds >= length))
            return refused(
                QStringLiteral("时间超出第 %1 集的长度（%2）").arg(episode).arg(rules::moment_text(length)),
                g);
        const QString image = covers::scratch_path(g.out, QStringLiteral(".jpg"));
        if (!covers::write_jpeg(source, image, seconds))
            return refused(
                QStringLiteral("无法从第 %1 集 %2 处取得画面").arg(episode).arg(rules::moment_text(seconds)),
                g);
        return take_cover(g, image, {rules::CoverKind::moment, 0, episode, seconds, {}, {}});
    });
}

CoverOutcome pick_generated(qint64 project_id) {
    return changing_cover(project_id, [](const Ground& g) {
        const auto record = covers::generated_record(g.out, g.project.cover_ai);
        if (!record)
            return refused(QStringLiteral("还没有生成的封面"), g);
        const QString image = covers::scratch_path(g.out, QStringLiteral(".jpg"));
        if (!QFile::copy(QDir(g.out).filePath(covers::GENERATED_FILE), image))
            return refused(QStringLiteral("无法读取生成的封面"), g);
        const QString model = QString::fromStdString(record->value("model", std::string()));
        return take_cover(g, image, {rules::CoverKind::generated, 0, 0, 0.0, model, {}});
    });
}

CoverOutcome save_cover_prompt(qint64 project_id, const QString& prompt) {
    if (!life::live_project(project_id))
        return refused(QStringLiteral("项目不存在"));
    db::update_project(project_id, {{"cover_prompt", covers::clean_prompt(prompt)}});
    return done(project_id);
}

CoverOutcome draft_cover_prompt(qint64 project_id, const models::StopCheck& stop, const TuneCalls& tune) {
    const auto g = ground_of(project_id);
    if (!g)
        return refused(QStringLiteral("项目不存在"));
    models::CallBudget budget;
    covers::GenerationCalls calls = covers::generation_calls(&budget, stop);
    if (tune)
        tune(calls);
    const auto [prompt, note] = drafted_prompt(*g, calls.text);
    if (prompt.isEmpty())
        return refused(note, g);
    db::update_project(project_id, {{"cover_prompt", covers::clean_prompt(prompt)}});
    return done(project_id, note);
}

CoverOutcome generate_project_cover(qint64 project_id, const models::StopCheck& stop, const TuneCalls& tune) {
    auto g = ground_of(project_id);
    if (!g)
        return refused(QStringLiteral("项目不存在"));
    const covers::GenerationSettings settings = covers::generation_settings(g->settings);
    if (settings.chain.isEmpty())
        return refused(QStringLiteral("未设置封面生图模型（设置 → 模型服务 → 封面生图模型）"), g);
    QString note;
    if (g->project.cover_prompt.value_or(QString()).trimmed().isEmpty()) {
        const CoverOutcome drafted = draft_cover_prompt(project_id, stop, tune);
        if (!drafted.ok())
            return drafted;
        note = drafted.note;
        g = ground_of(project_id);
    }
    if (!QDir().mkpath(g->out))
        return refused(QStringLiteral("无法创建输出目录：%1").arg(QDir::toNativeSeparators(g->out)), g);
    const QString prompt = g->project.cover_prompt.value_or(QString());
    models::CallBudget budget;
    covers::GenerationCalls calls = covers::generation_calls(&budget, stop);
    if (tune)
        tune(calls);
    const QString destination = QDir(g->out).filePath(covers::GENERATED_FILE);
    const auto made = covers::generate_cover(settings, prompt, destination, calls);
    if (const auto* why = std::get_if<QString>(&made))
        return refused(QStringLiteral("生成封面失败：%1").arg(*why), g);
    const QString digest = qc::file_sha256(destination).value_or(QString());
    const ojson record = generated_json(std::get<covers::Generated>(made), prompt, digest);
    db::update_project(
        project_id,
        {{"cover_ai", QString::fromStdString(record.dump(-1, ' ', false, ojson::error_handler_t::replace))}});
    // The manifest and SHA256SUMS now, unless a run holds the folder: its end writes them.
    QString why;
    if (const auto lock = hold(g->out, why))
        if (const auto fresh = ground_of(project_id))
            if (QStringList notes = follow_lists(*fresh); !notes.isEmpty()) {
                if (!note.isEmpty())
                    notes.prepend(note);
                note = notes.join(QStringLiteral("；"));
            }
    return done(project_id, note);
}

} // namespace pipeline
