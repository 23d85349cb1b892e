#pragma once

#include "app/db/error.h"
#include "app/db/status.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

// Rows of the store, one struct per table, members named after the columns. Columns that can
// hold null are optional. A status is read into its type where the row is read (tables.h).
namespace db {

struct Project {
    qint64 id = 0;
    QString name;
    QString source_dir;
    std::optional<QString> licensor;
    status::Stored<status::Project> status;
    std::optional<QString> current_stage;
    std::optional<double> progress;
    std::optional<qint64> total_episodes;
    std::optional<qint64> done_episodes;
    std::optional<QString> output_name;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
    // The filing or licence number the platforms require on screen; empty when there is none.
    std::optional<QString> filing_no;
    // When a queued project is to start ("yyyy-MM-dd HH:mm", local time); empty when it is not
    // waiting for a time.
    std::optional<QString> start_at;
    // The band its burned-in subtitles are read from, in percent of the picture's height
    // ("70-90"); empty: found from each episode's pictures.
    std::optional<QString> ocr_band;
    // What a generated cover is asked for (the operator's text or the drafted one); empty: none.
    std::optional<QString> cover_prompt;
    // What the operator made cover.jpg (rules/cover_choice.h, JSON); empty: the first frame.
    std::optional<QString> cover_choice;
    // The generated cover_ai.jpg: model, prompt, digest, review (JSON); empty: none made.
    std::optional<QString> cover_ai;
};

struct Episode {
    qint64 id = 0;
    qint64 project_id = 0;
    qint64 idx = 0;
    QString src_name;
    status::Stored<status::Episode> status;
    std::optional<QString> stage;
    std::optional<double> duration;
    std::optional<qint64> has_subtitle;
    std::optional<QString> created_at;
    // Why the episode failed, in a sentence; empty unless it failed.
    std::optional<QString> error;
    // The video encoder of its last transcode (libx264, h264_nvenc, h264_qsv).
    std::optional<QString> encoder;
    // The file name of the subtitle translated in its last run ("第1集.en.srt"); empty when none.
    std::optional<QString> subtitle_translated;
    // The delivery check of its output: the verdict as shown (通过, 需复核, 不通过), empty while
    // unchecked, and the whole result as JSON (verdict, reasons, measurements).
    std::optional<QString> qc_verdict;
    std::optional<QString> qc_json;
    // SHA-256 fingerprints of its delivered MP4 and SRT, empty while not taken.
    std::optional<QString> sha256;
    std::optional<QString> srt_sha256;
    // The file name its transcode was delivered under; empty for a delivery made before names
    // were recorded (the source's stem then).
    std::optional<QString> out_name;
    // Where its subtitle came from: "track" (the source's subtitle stream), "picture" (read from
    // the burned-in text); empty when it has none or the run did not say.
    std::optional<QString> subtitle_from;
    // Cues of a subtitle read from the picture that even the second reader left uncertain.
    std::optional<qint64> ocr_uncertain;
    // The language of the subtitle burned into its picture ("zh" for its own, "en" …); empty:
    // none burned. How the text burned into its source was hidden meanwhile ("blur", "box");
    // empty: it was not.
    std::optional<QString> burned_lang;
    std::optional<QString> burn_mask;
};

struct Company {
    qint64 id = 0;
    QString name;
    std::optional<QString> short_name;
    std::optional<QString> credit_code;
    std::optional<QString> legal_person;
    std::optional<QString> address;
    std::optional<QString> contact;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> stamp_path;
    std::optional<qint64> is_default;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
};

struct License {
    qint64 id = 0;
    QString name;
    std::optional<QString> content;
    std::optional<QString> contract_no;
    std::optional<QString> start_date;
    std::optional<QString> end_date;
    std::optional<QString> file_path;
    std::optional<QString> created_at;
    // The licensor (授权方), a company's name copied as text; empty means none.
    std::optional<QString> licensor;
};

// A delivery profile of the operator's own: a named set of output settings for one platform,
// delivered from the same decode as the master delivery into a folder of its own. The built-in
// profiles have the same shape but are no rows (rules/delivery_profiles.h): their id is 0.
struct Profile {
    qint64 id = 0;
    QString name;                            // also the name of its folder under the project's output folder
    QString output_spec;                     // "720x1280" or "original", as the setting of that name
    std::optional<QString> fps_limit;        // as the setting: "auto" keeps the source's rate
    std::optional<QString> bitrate;          // as the setting: "auto" sets no ceiling
    std::optional<qint64> crf;               // constant quality; none: the master's
    std::optional<QString> output_naming;    // "source" or "episode", as the setting
    std::optional<QString> subtitle_formats; // "srt", "srt,vtt"; empty: no subtitle files
    std::optional<QString> subtitle_languages; // languages the delivery must carry ("en"), comma-separated
    std::optional<qint64> burn_subtitles;      // 1: the source's subtitle drawn into the picture
    std::optional<qint64> watermark;           // 1: the master's watermark, when it has one
    std::optional<qint64> filing_number;       // 1: the project's filing number, when it has one
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
};

// One episode of a project as delivered under one of its profiles.
struct VariantEpisode {
    qint64 project_id = 0;
    QString profile;
    qint64 idx = 0;
    status::Stored<status::Episode> status;
    std::optional<QString> stage;
    std::optional<QString> error;
    std::optional<QString> encoder;
    std::optional<QString> out_name;
    // The profile's signature when the file was made: a profile edited since makes it anew.
    std::optional<QString> made_with;
    std::optional<QString> qc_verdict;
    std::optional<QString> qc_json;
    std::optional<QString> sha256;
    std::optional<QString> srt_sha256;
    // The subtitle files delivered beside it, one "name<TAB>sha256" line each.
    std::optional<QString> subtitles;
    std::optional<QString> updated_at;
};

// A partial update: (column, value) pairs. Column names are checked against the table's
// columns; values travel as bound parameters (a null QVariant writes NULL).
using Fields = std::vector<std::pair<QString, QVariant>>;

} // namespace db
