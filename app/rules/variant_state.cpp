#include "app/rules/variant_state.h"

#include "app/platform/native_path.h"
#include "app/rules/delivery_names.h"
#include "app/rules/delivery_profiles.h"

#include <QDir>
#include <map>

namespace rules {
namespace {

QString numbers(const std::vector<qint64>& episodes) {
    QStringList out;
    for (const qint64 idx : episodes)
        out << QString::number(idx);
    return out.join(QStringLiteral("、"));
}

VariantState state_of(const QString& folder, const QString& profile, const std::optional<db::Profile>& known,
                      const std::vector<db::Episode>& rows,
                      const std::map<qint64, const db::VariantEpisode*>& made) {
    VariantState state{profile, known.has_value(), 0, 0, 0, {}, {}};
    const QString signature = known ? profile_signature(*known) : QString();
    for (const db::Episode& row : rows) {
        const auto found = made.find(row.idx);
        const db::VariantEpisode* v = found == made.end() ? nullptr : found->second;
        const bool master_done = row.status == status::Episode::done;
        state.episodes += master_done ? 1 : 0;
        if (v && v->status == status::Episode::failed) {
            state.failed.push_back(row.idx);
            continue;
        }
        if (v && v->status == status::Episode::run) {
            ++state.running;
            continue;
        }
        if (!master_done)
            continue;
        const QString name = v ? v->out_name.value_or(QString()) : QString();
        if (v && v->status == status::Episode::done && v->made_with.value_or(QString()) == signature &&
            plain_file_name(name) && platform::path_exists(QDir(folder).filePath(name)))
            ++state.delivered;
        else
            state.missing.push_back(row.idx);
    }
    return state;
}

} // namespace

QString variant_folder(const QString& project_output_folder, const QString& profile_name) {
    return QDir(project_output_folder).filePath(profile_name);
}

std::vector<VariantState> variant_states(const QString& project_folder, const QStringList& chosen,
                                         const std::vector<db::Profile>& profiles,
                                         const std::vector<db::Episode>& rows,
                                         const std::vector<db::VariantEpisode>& variant_rows) {
    std::vector<VariantState> states;
    for (const QString& profile : chosen) {
        std::map<qint64, const db::VariantEpisode*> made;
        for (const db::VariantEpisode& v : variant_rows)
            if (v.profile == profile)
                made[v.idx] = &v;
        states.push_back(state_of(variant_folder(project_folder, profile), profile,
                                  find_profile(profiles, profile), rows, made));
    }
    return states;
}

QString variant_state_text(const VariantState& state) {
    if (!state.known)
        return QStringLiteral("%1：交付配置已不存在").arg(state.profile);
    QStringList parts{QStringLiteral("已交付 %1/%2 集").arg(state.delivered).arg(state.episodes)};
    if (state.running > 0)
        parts << QStringLiteral("处理中 %1 集").arg(state.running);
    if (!state.failed.empty())
        parts << QStringLiteral("失败 %1 集（第 %2 集）").arg(state.failed.size()).arg(numbers(state.failed));
    if (!state.missing.empty())
        parts << QStringLiteral("待生成 %1 集").arg(state.missing.size());
    return state.profile + QStringLiteral("：") + parts.join(QStringLiteral(" · "));
}

std::optional<Refusal> variant_publish_refusal(const std::vector<VariantState>& states) {
    QStringList lines;
    for (const VariantState& state : states)
        if (!state.complete())
            lines << variant_state_text(state);
    if (lines.isEmpty())
        return std::nullopt;
    return Refusal{QStringLiteral("无法发布"),
                   QStringLiteral("以下交付配置还没有完整交付：\n%1\n请先开始处理或重试失败分集。")
                       .arg(lines.join(QLatin1Char('\n')))};
}

} // namespace rules
