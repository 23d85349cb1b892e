#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/docs/page_frame.h"

#include <optional>

// The documents settings of the settings page. Each one at its default changes nothing.
namespace docs {

// The licensee: the company given by the caller; else the company default_company_id names,
// when it exists; else the store's default company (none on an empty table).
std::optional<db::Company> licensee(const std::optional<db::Company>& given, const db::Settings& settings);

// data:image/png or data:image/jpeg of a readable PNG or JPEG of at most 2 MiB (judged by its
// content, not its name); the empty text for anything else.
QString logo_data_uri(const QString& path);

// "<p class="muted">签署人 … · 联系电话 … · …</p>" with the non-empty ones of doc_signer,
// doc_contact and doc_footer, escaped; the empty text when all three are empty.
QString footer_line(const db::Settings& settings);

PageDecor page_decor(const db::Settings& settings);

// Whether the engineering sheet embeds the cover (doc_include_cover, on unless "0").
bool include_cover_in_sheet(const db::Settings& settings);

} // namespace docs
