#pragma once

#include "app/covers/frame_scores.h"

#include <QString>
#include <optional>
#include <vector>

// The candidates offered for a project's cover: {out}/封面候选/01.jpg… with the contact sheet
// 候选总览.jpg and a record (candidates.json) of where each came from. Only a run writes them.
namespace covers {

inline const QString CANDIDATES_FOLDER = QStringLiteral("封面候选");
inline const QString SHEET_FILE = QStringLiteral("候选总览.jpg");
inline const QString RECORD_FILE = QStringLiteral("candidates.json");

struct CandidateEntry {
    int number = 0; // 1…: the file NN.jpg
    qint64 episode = 0;
    double seconds = 0.0; // on the episode's source
    double merit = 0.0;
    QString sha256;
};

QString candidates_folder(const QString& out);
QString candidate_file(const QString& out, int number);

// The record's entries whose files are there, by number; empty without a record.
std::vector<CandidateEntry> read_candidates(const QString& out);
// The same from the record's text (outside bytes: a hand-edited or damaged file).
std::vector<CandidateEntry> candidates_from_json(QByteArrayView text);
std::optional<CandidateEntry> find_candidate(const QString& out, int number);

// Makes `chosen` (best first; their images anywhere on the same volume) the project's
// candidates 01…, with the contact sheet (numbers drawn in `font` when given) and the record;
// candidates of an earlier set beyond them go. Images under the candidates folder are copied,
// others moved. Each file is replaced whole. Empty on success, else why not.
QString write_candidates(const QString& out, const std::vector<Candidate>& chosen, const QString& font);

// A folder for a transcode's branch under the candidates folder, hidden and named like the
// partial files a run clears; empty when it cannot be made.
QString make_staging_folder(const QString& out);
// Removes what a run killed outright left in the candidates folder.
void clear_staging(const QString& out);

} // namespace covers
