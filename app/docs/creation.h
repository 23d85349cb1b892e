#pragma once

#include "app/docs/document_set.h"

// 03-creation.html: the record of the secondary creation, episode by episode.
namespace docs {

inline constexpr char CREATION_TITLE[] = "创作资料汇编";

// The document name of an episode status; an unknown status as it is.
QString status_name(const status::Stored<status::Episode>& status);

QString creation_html(const Sources& sources);

} // namespace docs
