#pragma once

#include <QString>
#include <QtGlobal>

namespace pipeline {

// A source file as it was when its length was read: its size and modification time. A transcode
// that writes less than the source promised tells a source changed meanwhile from one whose
// header claims more than it holds by this.
struct SourceStamp {
    QString path;
    qint64 size = -1; // -1: the file could not be examined
    qint64 modified_ms = 0;
    bool operator==(const SourceStamp&) const = default;
};

SourceStamp stamp_source(const QString& path);

// Whether the file is still as `stamp` found it (false when either look failed).
bool unchanged_since(const SourceStamp& stamp);

} // namespace pipeline
