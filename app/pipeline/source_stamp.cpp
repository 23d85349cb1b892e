#include "app/pipeline/source_stamp.h"

#include <QDateTime>
#include <QFileInfo>

namespace pipeline {

SourceStamp stamp_source(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {path, -1, 0};
    return {path, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

bool unchanged_since(const SourceStamp& stamp) {
    return stamp.size >= 0 && stamp_source(stamp.path) == stamp;
}

} // namespace pipeline
