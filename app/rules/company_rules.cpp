/*
 * Turns a company record into a map of its editable fields, and validates and saves such a map.
 * save_company refuses an empty name before it touches the store, then either updates the given
 * company or creates one. Creating is followed by a look at the whole list, which decides whether
 * the new company becomes the default.
 */
#include "app/rules/company_rules.h"

#include "app/db/companies.h"

namespace rules {

QVariantMap company_fields(const db::Company& c) {
    return {{"name", c.name},
            {"short_name", c.short_name.value_or(QString())},
            {"credit_code", c.credit_code.value_or(QString())},
            {"legal_person", c.legal_person.value_or(QString())},
            {"address", c.address.value_or(QString())},
            {"contact", c.contact.value_or(QString())},
            {"phone", c.phone.value_or(QString())},
            {"email", c.email.value_or(QString())},
            {"stamp_path", c.stamp_path.value_or(QString())}};
}

std::variant<qint64, Refusal> save_company(std::optional<qint64> id, const QVariantMap& fields) {
    // Built from the store's field list, not from the input, so unknown keys are dropped. A field
    // the caller leaves out is passed on as empty text, in an update too.
    QVariantMap trimmed;
    for (const QString& key : db::COMPANY_FIELDS)
        trimmed.insert(key, fields.value(key).toString().trimmed());
    if (trimmed.value(QStringLiteral("name")).toString().isEmpty())
        return Refusal{QStringLiteral("请填写公司名称"), QStringLiteral("公司名称不能为空。")};
    if (id) {
        db::update_company(*id, trimmed);
        return *id;
    }
    const qint64 created = db::create_company(trimmed);
    const auto companies = db::list_companies();
    // A company whose default mark is null counts as not being the default.
    const bool any_default = std::any_of(companies.begin(), companies.end(),
                                         [](const db::Company& c) { return c.is_default.value_or(0) == 1; });
    if (!any_default)
        db::set_default_company(created);
    return created;
}

} // namespace rules
