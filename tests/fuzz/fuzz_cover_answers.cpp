// What the covers read from outside: FFmpeg's metadata print of the candidate frames, a vision
// model's review answer, a candidates record found in an output folder and a stored cover
// choice. Whatever the bytes, every value read is one the covers can use.

#include "app/covers/candidate_set.h"
#include "app/covers/frame_scores.h"
#include "app/covers/generation.h"
#include "app/rules/cover_choice.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const covers::FrameScore& frame : covers::read_frame_scores(bytes)) {
        if (frame.frame < 0 || !std::isfinite(frame.seconds) || !std::isfinite(frame.brightness))
            std::abort();
        const double merit = covers::merit(frame);
        if (!(merit >= 0.0 && merit <= 1.0))
            std::abort();
        if (covers::usable(frame) && !frame.blur)
            std::abort();
    }
    int last = 0;
    for (const covers::CandidateEntry& entry : covers::candidates_from_json(bytes)) {
        if (entry.number <= last || entry.number > 99 || !(entry.seconds >= 0) ||
            !std::isfinite(entry.seconds))
            std::abort();
        last = entry.number;
    }
    const QString text = QString::fromUtf8(bytes);
    if (const auto review = covers::read_review(text); review && review->reason.size() > 100)
        std::abort();
    if (const auto choice = rules::cover_choice_of(text); choice && !(choice->seconds >= 0))
        std::abort();
    return 0;
}
