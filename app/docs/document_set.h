#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/docs/page_frame.h"
#include "app/rules/cover_choice.h"

#include <QDateTime>
#include <QMap>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

// The delivery documents of a project: four self-contained HTML pages written into the folder
// 交付资料 inside the project's output folder.
namespace docs {

// The version the documents carry. It is not the client's own version (app/version.h).
inline constexpr char APP_VERSION[] = "2.0.2";

// The documents folder inside a project's output folder.
inline constexpr char DOCS_FOLDER[] = "交付资料";

struct DocFile {
    QString name;
    QString title;
    QString desc;
};
// The three documents, in the order they are written and listed; index.html is not one of them.
const std::vector<DocFile>& documents();

// A project that cannot have documents ("项目不存在"), or a folder or file that could not be
// written (with the system's message).
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct Result {
    QString dir;
    QString generated_at;
    std::vector<DocFile> files;
    nlohmann::ordered_json to_json() const;
};

// What only tests change: the moment of generation and the machine the sheet names.
struct Options {
    std::function<QDateTime()> clock;    // default: now
    std::optional<QString> device_label; // default: device::label()
    std::optional<QString> platform;     // default: device::platform_name()
};

// Writes 01-rights.html, 02-engineering.html, 03-creation.html and index.html. A company given
// here is the licensee; otherwise the documents settings and the default company decide.
// Throws Error.
Result generate(qint64 project_id, std::optional<db::Company> company = std::nullopt);
Result generate(qint64 project_id, std::optional<db::Company> company, const Options& options);

// The documents folder of a project, deleted or not, without creating it. Throws Error when no
// project has the id.
QString docs_dir(qint64 project_id);

// Not `exists`, size 0 and an empty mtime when the file cannot be examined.
struct FileStat {
    qint64 size = 0;
    QString mtime;
    bool exists = false;
};
FileStat file_stat(const QString& path);

// One episode as the three documents see it.
struct EpisodeEntry {
    qint64 idx = 0;
    QString src;
    status::Stored<status::Episode> status;
    double duration = 0;
    bool subtitle = false;
    std::optional<QString> created_at;
    QString out_name;
    qint64 out_size = 0;
    QString out_mtime;
    bool exists = false;
};

// The output name processing gives a source: the name without its last extension, then ".mp4".
QString out_name(const QString& src_name);
QString out_dir(const db::Project& project, const db::Settings& settings);
// Each episode's output is looked for under the name it was delivered under (or would be, by
// the `output_naming` setting, for `project_name`'s episodes not yet delivered).
std::vector<EpisodeEntry> episode_rows(const std::vector<db::Episode>& episodes, const QString& out_dir,
                                       const QString& project_name = {}, const db::Settings& settings = {});

// Everything the page builders read, gathered once by generate.
struct Sources {
    db::Project project;
    std::vector<EpisodeEntry> episodes;
    db::Settings settings;
    QString generated_at;
    std::optional<db::Company> company; // the licensee
    // The licence that names the series, as the documents state it (rules::document_license).
    std::optional<db::License> license;
    QString out_dir;
    QString cover_uri;
    rules::CoverChoice cover; // what cover.jpg is
    QString device_label;
    QString platform;
    PageDecor decor;
};

struct SampleProbes;
using Prober = std::function<SampleProbes(const Sources&)>;

// The two halves of generate, apart so that the probes can be timed on their own: reading the
// store and the disk, then writing the four pages in order (the engineering sheet asks `probe`
// for its media just before it is built). Both throw Error.
Sources gather(qint64 project_id, std::optional<db::Company> company, const Options& options);
QString write_pages(const Sources& sources, const Prober& probe);

} // namespace docs
