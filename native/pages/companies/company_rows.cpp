/*
 * Turns stored companies into table cells and the summary line, with one shared test for the
 * default company.
 */
#include "native/pages/companies/company_rows.h"

#include "app/display_text.h"
#include "app/timestamp.h"

namespace native::companies {

using display::or_dash;

// A missing flag counts as 0; only exactly 1 marks the default.
bool is_default(const db::Company& company) {
    return company.is_default.value_or(0) == 1;
}

QStringList company_row(const db::Company& c) {
    return {c.name,
            or_dash(c.short_name),
            or_dash(c.credit_code),
            or_dash(c.legal_person),
            or_dash(c.contact),
            or_dash(c.phone),
            is_default(c) ? QStringLiteral("默认") : QString(),
            timestamp::short_form(c.updated_at)};
}

// For A and B with B marked, the line counts 2 and names B.
QString stats_text(const std::vector<db::Company>& companies) {
    QString name = QStringLiteral("未设置");
    for (const db::Company& c : companies)
        if (is_default(c)) {
            name = c.name;
            break;
        }
    return QStringLiteral("共 %1 家公司 · 默认：%2").arg(companies.size()).arg(name);
}

} // namespace native::companies
