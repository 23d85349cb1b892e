/*
 * Builds the licensor drop-down's entries once from the stored companies and translates a chosen
 * text back to the value stored with a project.
 */
#include "native/pages/projects/licensor_choices.h"

#include "app/db/companies.h"
#include "app/db/error.h"

#include <algorithm>

namespace native {

const QString LicensorChoices::NONE = QStringLiteral("未关联公司");

LicensorChoices::LicensorChoices() {
    entries_.emplace_back(NONE, QString());
    try {
        for (const db::Company& company : db::list_companies()) {
            // The NONE entry is already in the list, so begin() + 1 is valid even before the first
            // company. Companies sharing a name collapse into one entry, the first.
            const bool seen = std::any_of(entries_.begin() + 1, entries_.end(),
                                          [&](const auto& entry) { return entry.first == company.name; });
            if (!seen)
                entries_.emplace_back(company.name, company.name);
        }
    } catch (const db::Error&) {
        // Without the list projects can still be created without a licensor.
    }
}

QStringList LicensorChoices::shown() const {
    QStringList out;
    for (const auto& entry : entries_)
        out << entry.first;
    return out;
}

QString LicensorChoices::licensor(const QString& shown) const {
    for (const auto& entry : entries_)
        if (entry.first == shown)
            return entry.second;
    return {};
}

} // namespace native
