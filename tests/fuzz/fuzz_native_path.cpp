// Every byte string a POSIX file name can be survives the way into a QString and back, and the
// text form is valid Unicode (it goes into the store and into JSON as UTF-8).

#include "app/platform/native_path.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = platform::path_from_native(bytes);
    if (platform::path_to_native(text) != bytes)
        std::abort();
    if (QString::fromUtf8(text.toUtf8()) != text)
        std::abort();
    if (platform::has_escaped_bytes(text) != (QString::fromUtf8(bytes).toUtf8() != bytes ||
                                              bytes.contains("\xf4\x8f\xba") || bytes.contains("\xf4\x8f\xbb")))
        std::abort();
    return 0;
}
