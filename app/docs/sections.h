#pragma once

#include "app/docs/document_set.h"

#include <QString>

// Pieces of markup that several delivery pages share.
namespace docs {

// A section heading on its own line, with an empty line before it.
QString heading(const QString& text);

// The first rows of the project tables of the engineering sheet and the creation dossier: name
// (bold, with the 130px header cell), licensor or "未关联", the filing number with how it is
// shown (only when the project has one), the contract number of the licence that names the series
// (only when there is one), source folder, episode count.
QString project_rows(const Sources& s);

} // namespace docs
