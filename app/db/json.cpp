#include "app/db/json.h"

#include "app/db/table.h"

namespace db {

using ojson = nlohmann::ordered_json;

ojson to_json(const Project& p) {
    return internal::projects_table().json(p);
}

ojson to_json(const Episode& e) {
    return internal::episodes_table().json(e);
}

ojson to_json(const Company& c) {
    return internal::companies_table().json(c);
}

ojson to_json(const License& l) {
    return internal::licenses_table().json(l);
}

ojson to_json(const Profile& p) {
    return internal::profiles_table().json(p);
}

ojson to_json(const VariantEpisode& v) {
    return internal::variant_episodes_table().json(v);
}

ojson to_json(const Settings& settings) {
    ojson o = ojson::object();
    for (const auto& [key, value] : settings)
        o[key.toStdString()] = value.toStdString();
    return o;
}

} // namespace db
