#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Writes `bytes` to `path` through a temporary file in the same folder that replaces `path` only
// once every byte has been written and flushed: a reader finds the previous file or the new
// one, never a part of it. Empty on success, else the system's message; the previous file is
// then untouched. (QSaveFile alone is not enough: its buffered writes report success on a full
// disk, and its commit then renames a short file into place.)
QString save_whole_file(const QString& path, const QByteArray& bytes);

} // namespace platform
