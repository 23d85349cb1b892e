#include "app/pipeline/variant_files.h"

#include "app/db/setting_keys.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/delivery_files.h"
#include "app/pipeline/manifest.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/pipeline/transcode.h"
#include "app/platform/native_path.h"
#include "app/qc/fingerprint.h"
#include "app/rules/delivery_names.h"
#include "app/rules/delivery_profiles.h"
#include "app/translate/translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <set>

namespace pipeline {
namespace {

using ojson = nlohmann::ordered_json;

// `from` (an SRT) as `to` in `format`, through a temporary name; true when it is in place.
bool write_subtitle(const QString& from, const QString& to, const QString& format) {
    const QString part = partial_path(to);
    bool made = false;
    if (format == QLatin1String("srt")) {
        made = QFile::copy(from, part);
    } else {
        // FFmpeg reads the cues and writes them in the format the name's extension gives.
        const media::ToolRun run =
            media::run_tool(media::ffmpeg_bin(), {"-y", "-i", media::file_arg(from), media::file_arg(part)},
                            media::timeouts().subtitle);
        made = run.ok() && QFileInfo(part).size() > 0;
    }
    if (made && platform::replace_file(part, to))
        return true;
    platform::remove_file(part);
    return false;
}

// The languages a delivery may carry: those the profile asks for, then the run's translations.
QStringList languages_of(const Variant& variant) {
    QStringList languages = rules::subtitle_languages(variant.profile);
    for (const QString& language : translation_languages(variant.settings))
        if (!languages.contains(language))
            languages << language;
    return languages;
}

std::map<QString, QString> parse_lines(const QString& lines) {
    std::map<QString, QString> out;
    for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            out[line.left(tab)] = line.mid(tab + 1);
    }
    return out;
}

ojson profile_member(const Variant& variant) {
    const db::Profile& p = variant.profile;
    return {
        {"name", p.name.toStdString()},
        {"builtin", rules::is_builtin_profile(p.name)},
        {"output_spec", p.output_spec.toStdString()},
        {"fps_limit", p.fps_limit.value_or(QString()).toStdString()},
        {"bitrate", p.bitrate.value_or(QString()).toStdString()},
        {"crf", p.crf ? ojson(*p.crf) : ojson()},
        {"output_naming", p.output_naming.value_or(QString()).toStdString()},
        {"subtitle_formats", rules::subtitle_formats(p).join(',').toStdString()},
        {"subtitle_languages", rules::subtitle_languages(p).join(',').toStdString()},
        {"burn_subtitles", rules::burns_subtitles(p)},
        {"watermark", p.watermark.value_or(1) != 0},
        {"filing_number", p.filing_number.value_or(1) != 0},
        {"signature", variant.signature.toStdString()},
    };
}

QString copy_cover(const QString& master_out, const QString& folder) {
    const QString cover = QDir(master_out).filePath(QStringLiteral("cover.jpg"));
    const QString copy = QDir(folder).filePath(QStringLiteral("cover.jpg"));
    if (!QFileInfo(cover).isFile())
        return {};
    if (qc::file_sha256(cover) == qc::file_sha256(copy))
        return {};
    const QString part = partial_path(copy);
    QString error;
    if (QFile::copy(cover, part) && platform::replace_file(part, copy, &error))
        return {};
    platform::remove_file(part);
    return error.isEmpty() ? QStringLiteral("无法复制 cover.jpg") : error;
}

} // namespace

VariantSubtitles deliver_subtitles(const Variant& variant, const QString& master_srt, const QString& video,
                                   const QString& previous) {
    VariantSubtitles out;
    const QDir folder(QFileInfo(video).dir());
    const QString name = QFileInfo(video).fileName();
    const QStringList formats = rules::subtitle_formats(variant.profile);
    // (suffix before the extension, the SRT it comes from)
    std::vector<std::pair<QString, QString>> sources;
    if (QFileInfo(master_srt).isFile())
        sources.emplace_back(QString(), master_srt);
    QStringList missing;
    for (const QString& language : languages_of(variant)) {
        const QString translated = translate::translated_path(master_srt, language);
        if (QFileInfo(translated).isFile())
            sources.emplace_back(QLatin1Char('.') + language, translated);
        else if (rules::subtitle_languages(variant.profile).contains(language))
            missing << language;
    }
    std::set<QString> delivered;
    for (const QString& format : formats) {
        for (const auto& [suffix, from] : sources) {
            const QString file = rules::with_suffix(name, suffix + QLatin1Char('.') + format);
            const QString path = folder.filePath(file);
            if (!write_subtitle(from, path, format))
                continue;
            delivered.insert(file);
            out.lines +=
                file + QLatin1Char('\t') + qc::file_sha256(path).value_or(QString()) + QLatin1Char('\n');
            if (suffix.isEmpty() && format == QLatin1String("srt"))
                out.main = path;
        }
    }
    for (const auto& [file, digest] : parse_lines(previous))
        if (rules::plain_file_name(file) && !delivered.count(file))
            platform::remove_file(folder.filePath(file));
    if (!formats.isEmpty() && !missing.isEmpty())
        out.note = QStringLiteral("缺少字幕：%1").arg(missing.join(QStringLiteral("、")));
    return out;
}

std::vector<db::Episode> variant_episode_rows(const std::vector<db::Episode>& master_rows,
                                              const std::vector<db::VariantEpisode>& made) {
    std::map<qint64, const db::VariantEpisode*> by_idx;
    for (const db::VariantEpisode& v : made)
        by_idx[v.idx] = &v;
    std::vector<db::Episode> rows;
    for (db::Episode e : master_rows) {
        const auto found = by_idx.find(e.idx);
        const db::VariantEpisode* v = found == by_idx.end() ? nullptr : found->second;
        e.status = v ? v->status : status::Stored<status::Episode>(status::Episode::pending);
        e.stage = v ? v->stage : std::nullopt;
        e.error = v ? v->error : std::nullopt;
        e.encoder = v ? v->encoder : std::nullopt;
        e.out_name = v ? v->out_name : std::nullopt;
        e.qc_verdict = v ? v->qc_verdict : std::nullopt;
        e.qc_json = v ? v->qc_json : std::nullopt;
        e.sha256 = v ? v->sha256 : std::nullopt;
        e.srt_sha256 = v ? v->srt_sha256 : std::nullopt;
        const auto files = parse_lines(v ? v->subtitles.value_or(QString()) : QString());
        e.has_subtitle = files.empty() ? 0 : 1;
        e.subtitle_translated.reset();
        for (const auto& [file, digest] : files)
            if (file.count(QLatin1Char('.')) >= 2 && file.endsWith(QLatin1String(".srt")))
                e.subtitle_translated = file; // "{stem}.en.srt"
        rows.push_back(std::move(e));
    }
    return rows;
}

QString write_variant_delivery(const db::Project& project, const Variant& variant, const QString& master_out,
                               const std::vector<db::Episode>& master_rows,
                               const std::vector<db::VariantEpisode>& made) {
    // Made again when it went during the run (what it held is made again by a retry).
    if (!QDir().mkpath(variant.folder))
        return QStringLiteral("无法创建交付配置目录：%1").arg(QDir::toNativeSeparators(variant.folder));
    if (const QString error = copy_cover(master_out, variant.folder); !error.isEmpty())
        return error;
    const std::vector<db::Episode> rows = variant_episode_rows(master_rows, made);
    const rules::Naming naming = rules::naming_of(variant.settings);
    if (variant.settings.flag(db::key::export_manifest)) {
        ojson manifest = manifest_document(project, rows, variant.folder, variant.settings);
        manifest["profile"] = profile_member(variant);
        std::map<qint64, QString> lines;
        for (const db::VariantEpisode& v : made)
            lines[v.idx] = v.subtitles.value_or(QString());
        for (auto& episode : manifest["episodes"]) {
            ojson files = ojson::array();
            for (const auto& [file, digest] : parse_lines(lines[episode["idx"].get<qint64>()]))
                files.push_back({{"name", file.toStdString()}, {"sha256", digest.toStdString()}});
            episode["subtitles"] = files;
        }
        if (const QString error = save_manifest(manifest, variant.folder); !error.isEmpty())
            return QStringLiteral("无法写入 manifest.json：%1").arg(error);
    }
    // Every subtitle file of every delivered episode, in whatever format and language.
    qc::Sums subtitles;
    for (const db::VariantEpisode& v : made)
        if (v.status == status::Episode::done)
            for (const auto& [file, digest] : parse_lines(v.subtitles.value_or(QString())))
                if (!digest.isEmpty())
                    subtitles[file] = digest;
    if (const QString error = write_sums(project.name, rows, variant.folder, naming, subtitles);
        !error.isEmpty())
        return QStringLiteral("无法写入 SHA256SUMS：%1").arg(error);
    if (variant.settings.flag(db::key::qc_enabled, true))
        if (const QString error = write_check_report(project, rows, variant.folder, naming); !error.isEmpty())
            return QStringLiteral("无法写入质检报告.html：%1").arg(error);
    return {};
}

} // namespace pipeline
