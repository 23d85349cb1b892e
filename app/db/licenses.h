#pragma once

#include "app/db/records.h"

#include <map>
#include <optional>
#include <vector>

namespace db {

// The editable columns of a licence record, as a save writes them. Dates are text: the store
// enforces no form (older records hold free text); the licence rule writes YYYY-MM-DD.
// Every member has an initialiser, so a designated initialiser may name only what it sets.
struct LicenseFields {
    QString name = {};
    QString licensor = {};
    QString contract_no = {};
    QString start_date = {};
    QString end_date = {};
    QString content = {};
    QString file_path = {};
};

qint64 create_license(const QString& name, const QString& content, const QString& contract_no,
                      const QString& start_date, const QString& end_date, const QString& file_path);
// A new record with every editable column; the name is not checked here (see rules::save_license).
qint64 create_license(const LicenseFields& fields);
// A full replacement of the editable columns; an id that no row has changes nothing. False then.
bool update_license(qint64 id, const LicenseFields& fields);

// The same with the series (project ids) the licence covers, written in the same transaction:
// `projects` replaces every link of the record (in its order, each once); none keeps the links.
qint64 create_license(const LicenseFields& fields, const std::vector<qint64>& projects);
bool update_license(qint64 id, const LicenseFields& fields,
                    const std::optional<std::vector<qint64>>& projects);

// The series a licence covers, in the order they were given.
std::vector<qint64> license_project_ids(qint64 license_id);
// Every licence's series at once (licence id → project ids): lists and reminders read it once.
std::map<qint64, std::vector<qint64>> license_links();
// The licences that name the project, newest first.
std::vector<License> licenses_of_project(qint64 project_id);
// Newest first.
std::vector<License> list_licenses();
std::optional<License> get_license(qint64 id);
// The record and its links to series.
void delete_license(qint64 id);

// The editable columns of a record, as a dialog or a partial edit starts from them.
LicenseFields license_fields(const License& license);

} // namespace db
