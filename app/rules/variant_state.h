#pragma once

#include "app/db/records.h"
#include "app/rules/refusal.h"

#include <QStringList>
#include <optional>
#include <vector>

// Where a project stands under each profile it delivers under, as the projects page, `project
// show` and publishing see it.
namespace rules {

// {project output folder}/{profile name}: the folder of the project's delivery under a profile.
QString variant_folder(const QString& project_output_folder, const QString& profile_name);

struct VariantState {
    QString profile;
    bool known = true;           // the profile still exists
    qint64 episodes = 0;         // the episodes the master delivery holds
    qint64 delivered = 0;        // of those, delivered under the profile as it is now, file in place
    qint64 running = 0;          // being made now
    std::vector<qint64> failed;  // failed under it
    std::vector<qint64> missing; // delivered by the master, not under it (never made, made under
                                 // the profile before it was edited, or the file is gone)
    bool complete() const { return known && failed.empty() && missing.empty() && running == 0; }
};

// `chosen`: the project's profiles in their order; `profiles`: every profile there is; `rows` and
// `variant_rows`: the project's episodes and their deliveries under the profiles;
// `project_folder`: the project's output folder.
std::vector<VariantState> variant_states(const QString& project_folder, const QStringList& chosen,
                                         const std::vector<db::Profile>& profiles,
                                         const std::vector<db::Episode>& rows,
                                         const std::vector<db::VariantEpisode>& variant_rows);

// "TikTok：已交付 8/10 集 · 失败 1 集（第 3 集） · 待生成 1 集".
QString variant_state_text(const VariantState& state);

// Why the project may not be published while a profile's delivery is incomplete; none when every
// one is complete.
std::optional<Refusal> variant_publish_refusal(const std::vector<VariantState>& states);

} // namespace rules
