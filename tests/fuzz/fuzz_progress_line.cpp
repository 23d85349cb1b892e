// One line of FFmpeg's progress report: a value is never negative, and a line that is not
// "out_time_ms=<digits>" gives none.

#include "app/pipeline/transcode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView line(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto value = pipeline::progress_microseconds(line);
    if (value && *value < 0)
        std::abort();
    if (value && !line.startsWith("out_time_ms="))
        std::abort();
    return 0;
}
