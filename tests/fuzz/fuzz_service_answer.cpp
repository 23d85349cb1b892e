// A service's answer as the client reads it: parsed with the depth limit, then through the update
// decision. Whatever is accepted is no deeper than the limit, and the quick depth count agrees
// with the parsed value.

#include "app/json_input.h"
#include "app/process/update.h"

#include <QtGlobal>
#include <cstdlib>

namespace {

int depth_of(const nlohmann::json& value) {
    if (!value.is_structured())
        return 0;
    int deepest = 0;
    for (const auto& item : value)
        deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The fallback download address comes from here instead of a store.
    qputenv("QHYF_SERVER", "https://service.example");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto answer = json_input::parse(text);
    const auto* value = std::get_if<nlohmann::json>(&answer);
    if (!value)
        return 0;
    const int depth = depth_of(*value);
    if (depth > json_input::MAX_DEPTH || depth != json_input::depth(text, json_input::MAX_DEPTH + 1))
        std::abort();
    const nlohmann::json copy = *value;
    if (const auto offer = update::offer_from(copy, QStringLiteral("3.0.1"))) {
        if (update::version_tuple(offer->version) <= update::version_tuple(QStringLiteral("3.0.1")))
            std::abort();
        if (offer->download_url.isEmpty())
            std::abort();
    }
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
