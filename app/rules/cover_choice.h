#pragma once

#include <QString>
#include <optional>

// What a project's cover.jpg is: the first frame the run took (the rule), or what the operator
// chose instead (a candidate frame, a moment of an episode, the generated cover). The choice is
// kept with the digest of the file it made, so a cover.jpg that has changed since (taken again
// by a run after it was removed) is never described by a choice that no longer holds.
namespace rules {

enum class CoverKind { first_frame, candidate, moment, generated };

struct CoverChoice {
    CoverKind kind = CoverKind::first_frame;
    int candidate = 0;    // candidate: its number
    qint64 episode = 0;   // candidate, moment: the episode it came from
    double seconds = 0.0; // candidate, moment: where on that episode's source
    QString model;        // generated: the model that made it
    QString sha256;       // the digest of the cover.jpg it made
    bool operator==(const CoverChoice&) const = default;
};

// The stored form (JSON, as the project's cover_choice column keeps it), and back; none for a
// text that is no choice.
QString cover_choice_text(const CoverChoice& choice);
std::optional<CoverChoice> cover_choice_of(const QString& text);

// The choice that describes cover.jpg with digest `digest` (none: no cover.jpg): the stored one
// when it made that file, else the first frame.
CoverChoice cover_in_force(const std::optional<QString>& stored, const std::optional<QString>& digest);

// "00:12.5" (minutes, seconds to a tenth), "1:02:03.0" past an hour.
QString moment_text(double seconds);

// The line under the cover in the engineering sheet and in the creation dossier. The first
// frame keeps the documents' own texts.
QString engineering_caption(const CoverChoice& choice);
QString creation_caption(const CoverChoice& choice);
// The same for a face: "首帧", "候选 3 · 第 1 集 00:12.5", "第 2 集 00:30.0", "生图模型 gpt-image-2".
QString cover_origin_text(const CoverChoice& choice);

} // namespace rules
