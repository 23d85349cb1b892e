#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"

#include <nlohmann/json.hpp>

// Records as JSON objects keyed by their column names, with the stored values (null for a
// null), in column order.
namespace db {

nlohmann::ordered_json to_json(const Project& project);
nlohmann::ordered_json to_json(const Episode& episode);
nlohmann::ordered_json to_json(const Company& company);
nlohmann::ordered_json to_json(const License& license);
nlohmann::ordered_json to_json(const Profile& profile);
nlohmann::ordered_json to_json(const VariantEpisode& episode);
nlohmann::ordered_json to_json(const Settings& settings);

template <class Row> nlohmann::ordered_json to_json(const std::vector<Row>& rows) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& row : rows)
        out.push_back(to_json(row));
    return out;
}

} // namespace db
