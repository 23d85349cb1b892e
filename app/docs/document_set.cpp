#include "app/docs/document_set.h"
#include "app/db/status.h"

#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/device.h"
#include "app/docs/creation.h"
#include "app/docs/doc_settings.h"
#include "app/docs/engineering.h"
#include "app/docs/index_page.h"
#include "app/docs/rights.h"
#include "app/platform/native_path.h"
#include "app/platform/whole_file.h"
#include "app/rules/delivery_names.h"
#include "app/rules/license_cover.h"
#include "app/rules/license_dates.h"
#include "app/rules/output_folder.h"
#include "app/timestamp.h"

#include <QDir>
#include <filesystem>
#include <system_error>

namespace docs {

// The order is part of the contract: write_pages picks the file names by index 0, 1 and 2, so an
// entry moved here would put a page under another document's name.
const std::vector<DocFile>& documents() {
    static const std::vector<DocFile> list = {
        {"01-rights.html", RIGHTS_TITLE, "主体信息与授权范围填写模板，自行用印"},
        {"02-engineering.html", ENGINEERING_TITLE, "真实媒体参数、转码设置与抽帧封面"},
        {"03-creation.html", CREATION_TITLE, "分集明细、处理日志与素材清单"},
    };
    return list;
}

nlohmann::ordered_json Result::to_json() const {
    auto list = nlohmann::ordered_json::array();
    // Each inner brace list holds pairs that start with a string, which the JSON library reads as
    // an object; the ordered type keeps the keys as written.
    for (const DocFile& f : files)
        list.push_back({{"name", f.name.toStdString()},
                        {"title", f.title.toStdString()},
                        {"desc", f.desc.toStdString()}});
    return {{"dir", dir.toStdString()}, {"generated_at", generated_at.toStdString()}, {"files", list}};
}

namespace {

// The page text as the platform writes text files.
QByteArray file_bytes(const QString& text) {
#ifdef Q_OS_WIN
    // Works on a copy because replace() changes the string in place. The page text must use bare
    // line feeds, since an existing "\r\n" would become "\r\r\n".
    return QString(text).replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
#else
    return text.toUtf8();
#endif
}

// Goes through wide characters on Windows and Qt's file name encoding elsewhere, so names outside
// ASCII reach the file system in its own form.
std::filesystem::path fs_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void make_folder(const QString& dir) {
    std::error_code error;
    // Creates missing parents too and reports no error when the folder is already there, so a
    // repeated generation passes.
    std::filesystem::create_directories(fs_path(dir), error);
    if (error)
        throw Error(QStringLiteral("无法创建文件夹 %1：%2")
                        .arg(QDir::toNativeSeparators(dir), QString::fromLocal8Bit(error.message().c_str())));
}

// Written whole through a temporary file, so a failed write never leaves half a page behind
// and the page of the previous generation stays.
void write_page(const QString& dir, const QString& name, const QString& text) {
    const QString path = QDir(dir).filePath(name);
    if (const QString error = platform::save_whole_file(path, file_bytes(text)); !error.isEmpty())
        throw Error(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
}

// A project marked deleted gets the same error as one that does not exist, so no documents are
// generated for it.
db::Project live_project(qint64 project_id) {
    auto project = db::get_project(project_id);
    if (!project || project->status == status::Project::deleted)
        throw Error(QStringLiteral("项目不存在"));
    return *project;
}

QString folder_of(const QString& out_dir) {
    return QDir(out_dir).filePath(QString::fromUtf8(DOCS_FOLDER));
}

} // namespace

FileStat file_stat(const QString& path) {
    // The output name may carry a source name's bytes that are not UTF-8 (native_path.h).
    const auto facts = platform::file_facts(path);
    // A file without facts is an ordinary case, such as an episode not yet processed, and gives a
    // default FileStat instead of an error.
    if (!facts)
        return {};
    return {facts->size, timestamp::format(facts->modified), true};
}

QString out_name(const QString& src_name) {
    return rules::output_file_name(src_name);
}

QString out_dir(const db::Project& project, const db::Settings& settings) {
    return rules::project_output_dir(settings.value(db::key::output_dir), project.name);
}

// Combines the stored episode with what is on disk now: one entry per episode, in the order given.
// A missing duration becomes 0.0 and a missing subtitle flag counts as no subtitle.
std::vector<EpisodeEntry> episode_rows(const std::vector<db::Episode>& episodes, const QString& out_dir,
                                       const QString& project_name, const db::Settings& settings) {
    std::vector<EpisodeEntry> entries;
    entries.reserve(episodes.size());
    const QDir folder(out_dir);
    for (const db::Episode& e : episodes) {
        EpisodeEntry entry;
        entry.idx = e.idx;
        entry.src = e.src_name;
        entry.status = e.status;
        entry.duration = e.duration.value_or(0.0);
        entry.subtitle = e.has_subtitle.value_or(0) != 0;
        entry.created_at = e.created_at;
        // The name follows the project, the episode and the naming settings, unlike out_name,
        // which knows only the source name. It must be set before the file is looked up below.
        entry.out_name = rules::episode_output_name(project_name, e, rules::naming_of(settings));
        const FileStat stat = file_stat(folder.filePath(entry.out_name));
        entry.out_size = stat.size;
        entry.out_mtime = stat.mtime;
        entry.exists = stat.exists;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result generate(qint64 project_id, std::optional<db::Company> company) {
    return generate(project_id, std::move(company), Options{});
}

Sources gather(qint64 project_id, std::optional<db::Company> company, const Options& options) {
    Sources s;
    s.project = live_project(project_id);
    s.settings = db::get_settings();
    s.company = licensee(company, s.settings);
    s.license = rules::document_license(db::licenses_of_project(project_id), rules::local_day());
    s.out_dir = out_dir(s.project, s.settings);
    s.episodes = episode_rows(db::list_episodes(project_id), s.out_dir, s.project.name, s.settings);
    s.generated_at = timestamp::format(options.clock ? options.clock() : QDateTime::currentDateTime());
    s.cover_uri = cover_data_uri(s.out_dir);
    s.cover = rules::cover_in_force(s.project.cover_choice, cover_digest(s.out_dir));
    s.device_label = options.device_label.value_or(device::label());
    s.platform = options.platform.value_or(device::platform_name());
    s.decor = page_decor(s.settings);
    return s;
}

// The folder must exist before the first page is written. A throw part way leaves the pages
// already written in place and the later ones as they were.
QString write_pages(const Sources& s, const Prober& probe) {
    const QString dir = folder_of(s.out_dir);
    make_folder(dir);
    write_page(dir, documents()[0].name, rights_html(s));
    // The probe runs here, after the rights page is written, and its result goes only to the
    // engineering sheet.
    write_page(dir, documents()[1].name, eng_html(s, probe(s)));
    write_page(dir, documents()[2].name, creation_html(s));
    // Written last, so a failure in an earlier page leaves the previous index untouched. It is not
    // in documents(), so Result does not list it.
    write_page(dir, QStringLiteral("index.html"), index_html(s));
    return QDir::toNativeSeparators(dir);
}

Result generate(qint64 project_id, std::optional<db::Company> company, const Options& options) {
    const Sources s = gather(project_id, std::move(company), options);
    return {write_pages(s, probe_sample), s.generated_at, documents()};
}

// Checks only that the project exists, so a project marked deleted still gets its path, and the
// folder itself may not exist yet. The path follows the current settings: after a change of the
// output directory it points to the new place.
QString docs_dir(qint64 project_id) {
    const auto project = db::get_project(project_id);
    if (!project)
        throw Error(QStringLiteral("项目不存在"));
    return QDir::toNativeSeparators(folder_of(out_dir(*project, db::get_settings())));
}

} // namespace docs
