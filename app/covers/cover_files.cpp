#include "app/covers/cover_files.h"

#include "app/covers/candidate_set.h"
#include "app/covers/posters.h"
#include "app/json_input.h"
#include "app/qc/fingerprint.h"

#include <QDir>
#include <QFileInfo>

namespace covers {
namespace {

using ojson = nlohmann::ordered_json;

std::optional<QString> digest_of(const QString& path) {
    return QFileInfo(path).isFile() ? qc::file_sha256(path) : std::nullopt;
}

const char* source_name(rules::CoverKind kind) {
    switch (kind) {
    case rules::CoverKind::candidate:
        return "candidate";
    case rules::CoverKind::moment:
        return "moment";
    case rules::CoverKind::generated:
        return "generated";
    case rules::CoverKind::first_frame:
        break;
    }
    return "first_frame";
}

ojson cover_member(const QString& out, const std::optional<QString>& stored) {
    const auto digest = digest_of(QDir(out).filePath(COVER_FILE));
    if (!digest)
        return nullptr;
    const rules::CoverChoice choice = rules::cover_in_force(stored, digest);
    ojson cover{{"file", COVER_FILE.toStdString()},
                {"sha256", digest->toStdString()},
                {"source", source_name(choice.kind)}};
    if (choice.kind == rules::CoverKind::candidate)
        cover["candidate"] = choice.candidate;
    if (choice.kind == rules::CoverKind::candidate || choice.kind == rules::CoverKind::moment) {
        cover["episode"] = choice.episode;
        cover["seconds"] = choice.seconds;
    }
    if (choice.kind == rules::CoverKind::generated)
        cover["model"] = choice.model.toStdString();
    return cover;
}

ojson candidates_member(const QString& out) {
    ojson list = ojson::array();
    for (const CandidateEntry& entry : read_candidates(out)) {
        const QString file =
            CANDIDATES_FOLDER + QLatin1Char('/') + QFileInfo(candidate_file(out, entry.number)).fileName();
        const auto digest = digest_of(candidate_file(out, entry.number));
        list.push_back({{"file", file.toStdString()},
                        {"episode", entry.episode},
                        {"seconds", entry.seconds},
                        {"sha256", digest ? ojson(digest->toStdString()) : ojson()}});
    }
    return list;
}

ojson posters_member(const QString& out) {
    ojson list = ojson::array();
    for (const PosterSize& size : poster_sizes()) {
        const QString path = QDir(out).filePath(size.file);
        if (const auto digest = digest_of(path))
            list.push_back({{"file", size.file.toStdString()},
                            {"width", size.width},
                            {"height", size.height},
                            {"sha256", digest->toStdString()}});
    }
    return list;
}

// The file the posters were made from, as a path in the folder; null without posters.
ojson posters_from(const QString& out, const std::optional<QString>& stored_choice) {
    if (posters_member(out).empty())
        return nullptr;
    const QString source = poster_source(out, current_cover(out, stored_choice));
    if (source.isEmpty())
        return nullptr;
    return QDir(out).relativeFilePath(source).toStdString();
}

} // namespace

QStringList side_files() {
    QStringList files;
    for (const PosterSize& size : poster_sizes())
        files << size.file;
    return files << GENERATED_FILE;
}

rules::CoverChoice current_cover(const QString& out, const std::optional<QString>& stored_choice) {
    return rules::cover_in_force(stored_choice, digest_of(QDir(out).filePath(COVER_FILE)));
}

QString poster_source(const QString& out, const rules::CoverChoice& cover) {
    const QString chosen = QDir(out).filePath(COVER_FILE);
    if (cover.kind == rules::CoverKind::first_frame) {
        const std::vector<CandidateEntry> candidates = read_candidates(out);
        if (!candidates.empty())
            return candidate_file(out, candidates.front().number);
    }
    return QFileInfo(chosen).isFile() ? chosen : QString();
}

std::optional<ojson> generated_record(const QString& out, const std::optional<QString>& stored) {
    if (!stored || stored->isEmpty())
        return std::nullopt;
    const std::string text = stored->toStdString();
    const auto parsed = json_input::parse(text);
    const auto* value = std::get_if<nlohmann::json>(&parsed);
    if (!value || !value->is_object() || !value->contains("sha256") || !(*value)["sha256"].is_string())
        return std::nullopt;
    const auto digest = digest_of(QDir(out).filePath(GENERATED_FILE));
    if (!digest || digest->toStdString() != (*value)["sha256"].get<std::string>())
        return std::nullopt;
    return ojson::parse(value->dump());
}

ojson manifest_members(const QString& out, const std::optional<QString>& stored_choice,
                       const std::optional<QString>& stored_generated) {
    const auto generated = generated_record(out, stored_generated);
    return ojson{
        {"cover", cover_member(out, stored_choice)},
        {"cover_candidates", candidates_member(out)},
        {"cover_sheet", QFileInfo(QDir(candidates_folder(out)).filePath(SHEET_FILE)).isFile()
                            ? ojson((CANDIDATES_FOLDER + QLatin1Char('/') + SHEET_FILE).toStdString())
                            : ojson()},
        {"posters", posters_member(out)},
        {"posters_from", posters_from(out, stored_choice)},
        {"cover_ai", generated ? *generated : ojson()}};
}

} // namespace covers
