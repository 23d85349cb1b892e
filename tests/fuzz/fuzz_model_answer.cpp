// A model provider's answers as the client reads them: a chat answer, an image generation answer
// (a base64 image decoded into a part file that is never moved into place) and the body of an
// error status. Nothing read may crash, and every failure has a reason.

#include "app/models/answers.h"
#include "app/models/failure.h"
#include "app/models/part_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <sstream>

namespace {

void expect_reason(const models::Failure& failure) {
    if (failure.reason.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto chat = models::read_chat_answer(text);
    if (const auto* failure = std::get_if<models::Failure>(&chat))
        expect_reason(*failure);

    std::istringstream stream(text);
    const auto image = models::read_image_answer(stream);
    if (const auto* failure = std::get_if<models::Failure>(&image)) {
        expect_reason(*failure);
    } else if (const auto& found = std::get<models::ImageAnswer>(image); !found.base64.empty()) {
        models::PartFile part(QDir(folder.path()).filePath("image.png"));
        if (part.restart())
            (void)models::write_base64(found.base64, part);
    }

    remote::http::Response response;
    response.completed = true;
    response.status = 400 + long(size % 200);
    response.body = text;
    const models::Failure failure = models::status_failure(response);
    expect_reason(failure);
    if (failure.status != response.status)
        std::abort();
    return 0;
}
