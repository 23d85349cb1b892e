#include "app/db/json.h"

namespace db {
namespace {

using ojson = nlohmann::ordered_json;

ojson j(const QString& text) {
    return text.toStdString();
}

template <class T> ojson j(const std::optional<T>& value) {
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
    o["name"] = j(p.name);
    o["source_dir"] = j(p.source_dir);
    o["licensor"] = j(p.licensor);
    o["status"] = j(p.status);
    o["current_stage"] = j(p.current_stage);
    o["progress"] = j(p.progress);
    o["total_episodes"] = j(p.total_episodes);
    o["done_episodes"] = j(p.done_episodes);
    o["output_name"] = j(p.output_name);
    o["created_at"] = j(p.created_at);
    o["updated_at"] = j(p.updated_at);
    return o;
}

ojson to_json(const Episode& e) {
    ojson o;
    o["id"] = e.id;
    o["project_id"] = e.project_id;
    o["idx"] = e.idx;
    o["src_name"] = j(e.src_name);
    o["status"] = j(e.status);
    o["stage"] = j(e.stage);
    o["duration"] = j(e.duration);
    o["has_subtitle"] = j(e.has_subtitle);
    o["created_at"] = j(e.created_at);
    return o;
}

ojson to_json(const Company& c) {
    ojson o;
    o["id"] = c.id;
    o["name"] = j(c.name);
    o["short_name"] = j(c.short_name);
    o["credit_code"] = j(c.credit_code);
    o["legal_person"] = j(c.legal_person);
    o["address"] = j(c.address);
    o["contact"] = j(c.contact);
    o["phone"] = j(c.phone);
    o["email"] = j(c.email);
    o["stamp_path"] = j(c.stamp_path);
    o["is_default"] = j(c.is_default);
    o["created_at"] = j(c.created_at);
    o["updated_at"] = j(c.updated_at);
    return o;
}

ojson to_json(const License& l) {
    ojson o;
    o["id"] = l.id;
    o["name"] = j(l.name);
    o["content"] = j(l.content);
    o["contract_no"] = j(l.contract_no);
    o["start_date"] = j(l.start_date);
    o["end_date"] = j(l.end_date);
    o["file_path"] = j(l.file_path);
    o["created_at"] = j(l.created_at);
    return o;
}

ojson to_json(const Settings& settings) {
    ojson o = ojson::object();
    for (const auto& [key, value] : settings)
        o[key.toStdString()] = value.toStdString();
    return o;
}

} // namespace db
