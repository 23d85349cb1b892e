#include "app/pipeline/manifest.h"

#include "app/covers/cover_files.h"
#include "app/db/projects.h"
#include "app/db/setting_keys.h"
#include "app/platform/whole_file.h"
#include "app/qc/fingerprint.h"
#include "app/qc/report_json.h"
#include "app/rules/delivery_names.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/media_limits.h"
#include "app/rules/output_folder.h"
#include "app/timestamp.h"
#include "app/translate/languages.h"

#include <QDir>
#include <QFileInfo>
#include <limits>
#include <nlohmann/json.hpp>

namespace pipeline {
namespace {

using ojson = nlohmann::ordered_json;

ojson digest(const std::optional<QString>& value) {
    const QString text = value.value_or(QString());
    return text.isEmpty() ? ojson(nullptr) : ojson(text.toStdString());
}

// The stored result as it was kept: verdict, reasons, measurements.
ojson qc_member(const db::Episode& e) {
    const std::string text = e.qc_json.value_or(QString()).toStdString();
    if (text.empty() || !qc::stored_result(e.qc_json.value_or(QString())))
        return nullptr;
    return ojson::parse(text, nullptr, false);
}

ojson subtitle_from(const db::Episode& e) {
    const QString from = e.subtitle_from.value_or(QString());
    if (e.has_subtitle.value_or(0) == 0 || from.isEmpty())
        return nullptr;
    return from.toStdString();
}

ojson numbering_member(const QStringList& names) {
    const rules::Numbering numbering = rules::check_numbering(names);
    ojson doubled = ojson::array();
    for (const auto& d : numbering.doubled)
        doubled.push_back({{"episode", d.number}, {"files", d.files}});
    return {
        {"missing", numbering.missing},
        {"doubled", doubled},
        {"text", rules::numbering_text(numbering, std::numeric_limits<int>::max()).toStdString()},
    };
}

// The languages the settings translate into, as their file names spell them.
QStringList translation_codes(const db::Settings& settings) {
    QStringList codes;
    for (const QString& typed : translate::target_languages(settings.value(db::key::subtitle_target_lang)))
        if (const auto language = translate::language_of(typed))
            codes << language->code;
    return codes;
}

// Every translated subtitle beside the episode's file, by language: its SRT and its WebVTT
// (null when not made); null when there is none.
ojson translations_member(const QString& output, const QStringList& codes) {
    const QFileInfo delivered(output);
    const QDir folder = delivered.dir();
    ojson each = ojson::object();
    for (const QString& code : codes) {
        const QString srt = delivered.completeBaseName() + QLatin1Char('.') + code + QStringLiteral(".srt");
        if (!QFileInfo(folder.filePath(srt)).isFile())
            continue;
        const QString vtt = delivered.completeBaseName() + QLatin1Char('.') + code + QStringLiteral(".vtt");
        each[code.toStdString()] = {
            {"srt", srt.toStdString()},
            {"vtt", QFileInfo(folder.filePath(vtt)).isFile() ? ojson(vtt.toStdString()) : ojson()}};
    }
    return each.empty() ? ojson() : each;
}

} // namespace

nlohmann::ordered_json manifest_document(const db::Project& project, const std::vector<db::Episode>& rows,
                                         const QString& out, const db::Settings& settings) {
    QStringList names;
    for (const auto& e : rows)
        names << e.src_name;
    ojson manifest;
    const auto bitrate = rules::bitrate_ceiling(settings.value(db::key::bitrate, QStringLiteral("auto")));
    const auto fps = rules::fps_ceiling(settings.value(db::key::fps_limit, QStringLiteral("auto")));
    manifest["project"] = {
        {"id", project.id},
        {"name", project.name.toStdString()},
        {"licensor", project.licensor.value_or(QString()).toStdString()},
        {"source_dir", project.source_dir.toStdString()},
        {"output_dir", QDir::toNativeSeparators(out).toStdString()},
        // Beyond the members above: the ceilings the files were made under (null: none) and the
        // filing number shown at each episode's start.
        {"bitrate_kbps", bitrate ? ojson(*bitrate) : ojson()},
        {"fps_limit", fps ? ojson(*fps) : ojson()},
        {"filing_no", project.filing_no.value_or(QString()).toStdString()},
    };
    manifest["generated_at"] = timestamp::now().toStdString();
    ojson episodes = ojson::array();
    const rules::Naming naming = rules::naming_of(settings);
    const QStringList languages = translation_codes(settings);
    for (const auto& e : rows) {
        const QString output = QDir(out).filePath(rules::episode_output_name(project.name, e, naming));
        const QString translated = e.subtitle_translated.value_or(QString());
        // A delivered episode keeps only a note beside its delivery, such as a failed translation.
        const QString note = e.status == status::Episode::done ? e.error.value_or(QString()) : QString();
        episodes.push_back({
            {"idx", e.idx},
            {"source", e.src_name.toStdString()},
            {"status", e.status.stored().value_or(QString()).toStdString()},
            {"duration", e.duration.value_or(0.0)},
            {"subtitle", e.has_subtitle.value_or(0) != 0},
            {"output", QDir::toNativeSeparators(output).toStdString()},
            // Beyond the members above: the video encoder the episode was made with.
            {"encoder", e.encoder.value_or(QString()).toStdString()},
            // The delivery check's result (null while unchecked) and the delivered files'
            // fingerprints (null while not taken, or without the file).
            {"qc", qc_member(e)},
            {"sha256", digest(e.sha256)},
            {"subtitle_sha256", digest(e.srt_sha256)},
            // The translated subtitle's file name, or null with the reason when there is none.
            {"subtitle_translated", translated.isEmpty() ? ojson() : ojson(translated.toStdString())},
            {"subtitle_translation_error", note.isEmpty() ? ojson() : ojson(note.toStdString())},
            // Where the subtitle came from: "track" (the source's subtitle stream) or "picture"
            // (read from the burned-in text); null without one. For one read from the picture,
            // its cues that stayed uncertain (each cue's confidence is in {stem}.ocr.json).
            {"subtitle_from", subtitle_from(e)},
            {"subtitle_uncertain_cues", e.subtitle_from.value_or(QString()) == QLatin1String("picture")
                                            ? ojson(e.ocr_uncertain.value_or(0))
                                            : ojson()},
            // The subtitle burned into the picture: its language ("original" for the episode's
            // own), null when none was; and whether the source's own burned-in text was hidden
            // meanwhile ("blur", "box"), null when it was not.
            {"subtitle_burned", digest(e.burned_lang)},
            {"subtitle_mask", digest(e.burn_mask)},
            // Every language's subtitle files beside the episode ({"en": {"srt": …, "vtt": …}}),
            // null when none: `subtitle_translated` names only the first.
            {"subtitle_translations", translations_member(output, languages)},
        });
    }
    manifest["episodes"] = episodes;
    // Beyond the members above: what the source names say about the numbering, and the cover's
    // fingerprint.
    manifest["numbering"] = numbering_member(names);
    const QString cover = QDir(out).filePath(QStringLiteral("cover.jpg"));
    const auto cover_digest = QFileInfo(cover).isFile() ? qc::file_sha256(cover) : std::nullopt;
    manifest["cover_sha256"] = cover_digest ? ojson(cover_digest->toStdString()) : ojson(nullptr);
    // What cover.jpg is, the candidates, the posters and the generated cover.
    manifest.update(covers::manifest_members(out, project.cover_choice, project.cover_ai));
    return manifest;
}

QString save_manifest(const nlohmann::ordered_json& manifest, const QString& out) {
    const std::string text = manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return platform::save_whole_file(QDir(out).filePath(QStringLiteral("manifest.json")),
                                     QByteArray::fromStdString(text));
}

QString export_manifest(qint64 project_id, const db::Project& project, const QString& out,
                        const db::Settings& settings) {
    return save_manifest(manifest_document(project, db::list_episodes(project_id), out, settings), out);
}

} // namespace pipeline
