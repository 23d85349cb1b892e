#pragma once

#include "app/docs/document_set.h"

// 01-rights.html: the rights declaration and adaptation licence template (二次创作).
namespace docs {

inline constexpr char RIGHTS_TITLE[] = "权利声明及改编授权书（二次创作）";

// Address, contact person and phone of the company, the empty ones left out, joined by an
// ideographic space; the empty text without a company.
QString contact_line(const std::optional<db::Company>& company);

QString rights_html(const Sources& sources);

} // namespace docs
