// The delivery check over any file: the box walk, then what libavformat makes of the same bytes
// (its streams, where its samples lie). Whatever the bytes, the check answers with a problem or
// a whole file, and its facts are the stream list the probes read.

#include "app/media/delivery_file.h"
#include "app/media/probe.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::temp().filePath(QStringLiteral("vantorel-fuzz-delivery.mp4"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const media::DeliveredFile delivered =
        media::read_delivery(path, {.timeout = std::chrono::seconds(5), .stop = {}});
    if (delivered.ok() && !delivered.facts)
        std::abort();
    if (delivered.facts) {
        const media::EpisodeProbe probe = media::episode_probe_from_facts(*delivered.facts);
        if (probe.video_streams < 0 || !std::isfinite(probe.duration))
            std::abort();
    }
    return 0;
}
