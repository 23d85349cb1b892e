#pragma once

#include "app/db/records.h"
#include "app/qc/fingerprint.h"
#include "app/rules/delivery_names.h"

#include <QString>
#include <optional>

// The files a finished run leaves beside the episodes for the check: SHA256SUMS and the report.
namespace pipeline {

// {out}/SHA256SUMS from the fingerprints taken when each file was written (the episodes' MP4
// and SRT) and of cover.jpg, the posters and the generated cover: a file damaged since keeps the digest it
// was delivered with, so `sha256sum -c` reports it. Each episode is listed under the name it was delivered
// under (or would be by `naming`). Written whole or not at all. Empty on success, else why not.
QString write_sums(const db::Project& project, const QString& out, rules::Naming naming);
// The same for the given episode rows (a delivery under a profile keeps rows of its own), with
// `also`'s files listed beside them.
QString write_sums(const QString& project_name, const std::vector<db::Episode>& rows, const QString& out,
                   rules::Naming naming, const qc::Sums& also = {});

// Why a file delivered earlier no longer stands at the run's end — gone, or no longer a whole MP4
// with a picture — as the episode's stage says it; none when it stands.
std::optional<QString> lost_delivery(const QString& path);

// {out}/质检报告.html. Empty on success, else why not.
QString write_check_report(const db::Project& project, const QString& out, rules::Naming naming);
QString write_check_report(const db::Project& project, const std::vector<db::Episode>& rows,
                           const QString& out, rules::Naming naming);

} // namespace pipeline
