#pragma once

#include "app/docs/document_set.h"

// index.html: the table of contents of the documents folder.
namespace docs {

inline constexpr char INDEX_TITLE[] = "交付资料目录";

QString index_html(const Sources& sources);

} // namespace docs
