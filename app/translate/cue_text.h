#pragma once

#include "app/translate/provider.h"
#include "app/translate/srt.h"

#include <QString>
#include <memory>

// What a translation may be: one cue's text. Numbers and timings always come from the source
// file; a translated text that would read as more (a blank line, a cue number or timing line of
// its own) or that carries control characters is not one cue's text.
namespace translate {

// Why `text` cannot be written as one cue's text, or empty when it can. Line breaks ("\n",
// "\r\n") are its only allowed control characters; blank lines before and after it are trimmed
// away when it is written, blank lines inside it are not allowed.
QString cue_text_problem(const QString& text);

// Whether `written` reads back as the cues of `source`: as many, with the same numbers and
// timings (the last guard before a translated file is written).
bool same_cues(const srt::Document& source, const QString& written);

// `provider` with its answers checked: an answer holding a text that is not one cue's text is a
// problem, retried as a failed request is, and never reaches the cache or a file.
std::unique_ptr<Provider> checking_cues(std::unique_ptr<Provider> provider);

} // namespace translate
