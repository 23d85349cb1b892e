#include "app/rules/new_project.h"

#include "app/db/settings.h"
#include "app/platform/native_path.h"
#include "app/rules/episode_files.h"
#include "app/rules/output_folder.h"

#include <QDir>
#include <QFileInfo>

namespace rules {

std::variant<NewProject, Refusal> check_new_project(const QString& name, const QString& folder) {
    // The output root is read from the settings on each call; the longer overload takes it as an
    // argument and does the work.
    return check_new_project(name, folder, db::get_settings().value(db::key::output_dir));
}

std::variant<NewProject, Refusal> check_new_project(const QString& name, const QString& folder,
                                                    const QString& output_root) {
    NewProject project{name.trimmed(), folder.trimmed(), {}, {}};
    if (project.name.isEmpty())
        return Refusal{QStringLiteral("请填写项目名称"), QStringLiteral("项目名称不能为空。")};
    if (const QString problem = project_name_problem(project.name); !problem.isEmpty())
        return Refusal{QStringLiteral("项目名称无效"),
                       QStringLiteral("项目名称会作为输出文件夹名：%1。").arg(problem)};
    const Refusal bad_folder{QStringLiteral("素材目录无效"),
                             QStringLiteral("请选择一个包含视频素材的文件夹。")};
    if (project.source_dir.isEmpty() || !QFileInfo(project.source_dir).isDir())
        return bad_folder;
    try {
        rules::FolderScan scanned = rules::scan_folder(project.source_dir);
        project.files = std::move(scanned.files);
        project.skipped = std::move(scanned.skipped);
    } catch (const rules::ScanError& e) {
        return Refusal{bad_folder.title, QString::fromUtf8(e.what())};
    }
    if (project.files.isEmpty())
        return Refusal{
            QStringLiteral("没有视频文件"),
            QStringLiteral(
                "所选目录中没有可识别的视频文件。\n支持 mp4 / mkv / mov / ts / flv / avi / webm / m4v。")};
    const QString out = project_output_dir(output_root, project.name);
    if (platform::same_file(out, project.source_dir))
        return Refusal{QStringLiteral("输出目录无效"),
                       QStringLiteral("该项目的输出目录 %1 就是素材目录，转码结果会覆盖素材。\n"
                                      "请修改项目名称，或在设置中更换输出目录。")
                           .arg(QDir::toNativeSeparators(out))};
    return project;
}

} // namespace rules
