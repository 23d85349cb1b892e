#pragma once

#include <QString>
#include <QStringList>

namespace covers {

// One JPEG showing `images` side by side, four to a row, each fitted into a 9:16 cell and
// numbered from 01 in the corner (in `font`; no numbers when it is empty), so that the operator
// sees every candidate at a glance. True when FFmpeg wrote it.
bool write_contact_sheet(const QStringList& images, const QString& destination, const QString& font);

// The graph that makes it from the images as inputs 0, 1, …
QString contact_sheet_graph(int images, const QString& font);

} // namespace covers
