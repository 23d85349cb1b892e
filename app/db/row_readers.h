#pragma once

// Internal to the store: the column lists and row readers of each table.

#include "app/db/records.h"

#include <QStringList>
#include <SQLiteCpp/Statement.h>

namespace db::internal {

inline constexpr char PROJECT_COLUMNS[] =
    "id, name, source_dir, licensor, status, current_stage, progress, "
    "total_episodes, done_episodes, output_name, created_at, updated_at";
inline constexpr char EPISODE_COLUMNS[] =
    "id, project_id, idx, src_name, status, stage, duration, has_subtitle, "
    "created_at, error, encoder";
inline constexpr char COMPANY_COLUMNS[] =
    "id, name, short_name, credit_code, legal_person, address, contact, "
    "phone, email, stamp_path, is_default, created_at, updated_at";
inline constexpr char LICENSE_COLUMNS[] = "id, name, content, contract_no, start_date, end_date, file_path, "
                                          "created_at";

Project read_project(SQLite::Statement& row);
Episode read_episode(SQLite::Statement& row);
Company read_company(SQLite::Statement& row);
License read_license(SQLite::Statement& row);

// "SET a = ?, b = ?" for a partial update, refusing any column the table does not have.
QString set_clause(const Fields& fields, const QStringList& allowed, const char* table);

} // namespace db::internal
