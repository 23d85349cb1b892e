#pragma once

#include "app/rules/cover_choice.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The cover files of a project's output folder as the manifest and SHA256SUMS list them: cover.jpg
// and what it is, the candidates, the posters, and the generated cover with what made it.
namespace covers {

inline const QString COVER_FILE = QStringLiteral("cover.jpg");
inline const QString GENERATED_FILE = QStringLiteral("cover_ai.jpg");

// The delivered files beside cover.jpg that SHA256SUMS lists when they are there: the posters
// and the generated cover.
QStringList side_files();

// What cover.jpg is now, from the stored choice (none: the first frame) and the file itself.
rules::CoverChoice current_cover(const QString& out, const std::optional<QString>& stored_choice);

// What the posters are made from: cover.jpg once the operator chose it, else the best candidate
// (the first frame cover.jpg keeps by rule is often black or a logo), else cover.jpg; empty when
// there is none of them.
QString poster_source(const QString& out, const rules::CoverChoice& cover);

// The generated cover's record (the project's cover_ai) when cover_ai.jpg is the file it
// describes; none otherwise.
std::optional<nlohmann::ordered_json> generated_record(const QString& out,
                                                       const std::optional<QString>& stored);

// The manifest's members about covers, in order: "cover" (file, digest and where it came from),
// "cover_candidates", "cover_sheet", "posters", "posters_from" and "cover_ai" (null when there is
// none).
nlohmann::ordered_json manifest_members(const QString& out, const std::optional<QString>& stored_choice,
                                        const std::optional<QString>& stored_generated);

} // namespace covers
