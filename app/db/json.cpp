#include "app/db/json.h"

namespace db {
namespace {

using ojson = nlohmann::ordered_json;

ojson json_value(const QString& text) {
    return text.toStdString();
}

template <class T> ojson json_value(const std::optional<T>& value) {
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

} // namespace

ojson to_json(const Project& p) {
    ojson o;
    o["id"] = p.id;
    o["name"] = json_value(p.name);
    o["source_dir"] = json_value(p.source_dir);
    o["licensor"] = json_value(p.licensor);
    o["status"] = json_value(p.status);
    o["current_stage"] = json_value(p.current_stage);
    o["progress"] = json_value(p.progress);
    o["total_episodes"] = json_value(p.total_episodes);
    o["done_episodes"] = json_value(p.done_episodes);
    o["output_name"] = json_value(p.output_name);
    o["created_at"] = json_value(p.created_at);
    o["updated_at"] = json_value(p.updated_at);
    return o;
}

ojson to_json(const Episode& e) {
    ojson o;
    o["id"] = e.id;
    o["project_id"] = e.project_id;
    o["idx"] = e.idx;
    o["src_name"] = json_value(e.src_name);
    o["status"] = json_value(e.status);
    o["stage"] = json_value(e.stage);
    o["duration"] = json_value(e.duration);
    o["has_subtitle"] = json_value(e.has_subtitle);
    o["created_at"] = json_value(e.created_at);
    o["error"] = json_value(e.error);
    o["encoder"] = json_value(e.encoder);
    return o;
}

ojson to_json(const Company& c) {
    ojson o;
    o["id"] = c.id;
    o["name"] = json_value(c.name);
    o["short_name"] = json_value(c.short_name);
    o["credit_code"] = json_value(c.credit_code);
    o["legal_person"] = json_value(c.legal_person);
    o["address"] = json_value(c.address);
    o["contact"] = json_value(c.contact);
    o["phone"] = json_value(c.phone);
    o["email"] = json_value(c.email);
    o["stamp_path"] = json_value(c.stamp_path);
    o["is_default"] = json_value(c.is_default);
    o["created_at"] = json_value(c.created_at);
    o["updated_at"] = json_value(c.updated_at);
    return o;
}

ojson to_json(const License& l) {
    ojson o;
    o["id"] = l.id;
    o["name"] = json_value(l.name);
    o["content"] = json_value(l.content);
    o["contract_no"] = json_value(l.contract_no);
    o["start_date"] = json_value(l.start_date);
    o["end_date"] = json_value(l.end_date);
    o["file_path"] = json_value(l.file_path);
    o["created_at"] = json_value(l.created_at);
    return o;
}

ojson to_json(const Settings& settings) {
    ojson o = ojson::object();
    for (const auto& [key, value] : settings)
        o[key.toStdString()] = value.toStdString();
    return o;
}

} // namespace db
