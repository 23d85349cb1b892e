// Version texts as the update check compares them: at least three numbers, none negative, and
// the comparison is a strict order.

#include "app/process/update.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\n');
    const QString a = QString::fromUtf8(bytes.substr(0, cut));
    const QString b = cut == std::string_view::npos ? QString() : QString::fromUtf8(bytes.substr(cut + 1));
    const auto ta = update::version_tuple(a);
    const auto tb = update::version_tuple(b);
    if (ta.size() < 3 || tb.size() < 3)
        std::abort();
    for (const qint64 n : ta)
        if (n < 0)
            std::abort();
    if ((ta < tb) + (tb < ta) + (ta == tb) != 1)
        std::abort();
    return 0;
}
