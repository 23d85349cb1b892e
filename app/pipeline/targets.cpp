#include "app/pipeline/targets.h"

#include "app/db/status.h"
#include "app/platform/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <map>
#include <set>

namespace pipeline {

EpisodePlan plan_episodes(const QString& source_dir, const QStringList& files,
                          const std::vector<db::Episode>& rows, const QString& out, bool only_failed,
                          const QString& project_name, rules::Naming naming,
                          const std::function<bool(qint64 idx)>& beside) {
    struct Episode {
        qint64 idx;
        QString name;
        const db::Episode* row;
    };
    std::vector<Episode> episodes;
    std::set<QString> named;
    for (const auto& row : rows) {
        episodes.push_back({row.idx, row.src_name, &row});
        named.insert(row.src_name);
    }
    qint64 next = rows.empty() ? 1 : rows.back().idx + 1;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        if (!named.count(name))
            episodes.push_back({next++, name, nullptr});
    }

    EpisodePlan plan;
    plan.total = episodes.empty() ? 0 : episodes.back().idx;
    const QDir source(source_dir);
    const QDir output(out);
    std::map<QString, qint64> first_with_output;
    for (const Episode& e : episodes) {
        const status::Stored<status::Episode> status =
            e.row ? e.row->status : status::Stored<status::Episode>();
        QString output_name = rules::fresh_output_name(project_name, e.name, naming);
        // What was delivered stays under its name, whatever the naming says now.
        if (status == status::Episode::done)
            if (const QString kept = rules::episode_output_name(project_name, *e.row, naming);
                platform::path_exists(output.filePath(kept)))
                output_name = kept;
        const auto [owner, fresh] = first_with_output.emplace(rules::output_name_key(output_name), e.idx);
        Target target{e.idx,
                      {source.filePath(e.name), output.filePath(output_name),
                       output.filePath(rules::with_suffix(output_name, QStringLiteral(".srt")))},
                      {}};
        const bool in_place = only_failed ? status == status::Episode::done
                                          : status == status::Episode::done && fresh &&
                                                platform::path_exists(target.files.video);
        if (in_place) {
            if (!beside || !beside(e.idx))
                continue;
            target.master = false;
        } else if (only_failed && !(status == status::Episode::failed)) {
            continue;
        }
        if (!fresh)
            target.refusal = QStringLiteral("与第 %1 集的输出文件 %2 同名，未转码")
                                 .arg(owner->second)
                                 .arg(platform::displayable(output_name));
        plan.targets.push_back(std::move(target));
    }
    return plan;
}

QString refusal_now(const Target& target, const QString& source_dir, const QStringList& sources,
                    const QString& out) {
    // The clash found in planning comes first, as it holds whatever the disk now shows.
    if (!target.refusal.isEmpty())
        return target.refusal;
    if (!platform::path_exists(target.files.source))
        return QStringLiteral("源文件不存在");
    return overwrite_refusal(target, source_dir, sources, out);
}

QString overwrite_refusal(const Target& target, const QString& source_dir, const QStringList& sources,
                          const QString& out) {
    // Comparing the folders catches the case even when the output file does not exist yet.
    if (platform::same_file(out, source_dir))
        return QStringLiteral("输出目录就是素材目录，未转码");
    // An output that does not exist cannot be one of the sources, so the comparison with each is
    // needed only when it does.
    if (platform::path_exists(target.files.video))
        for (const QString& file : sources)
            if (platform::same_file(target.files.video, file))
                return QStringLiteral("输出会覆盖素材文件，未转码");
    return {};
}

} // namespace pipeline
