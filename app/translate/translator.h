#pragma once

#include "app/models/call_budget.h"
#include "app/translate/provider.h"

#include <QString>
#include <functional>
#include <variant>
#include <vector>

// Translation as the pipeline and the settings page use it: texts batched (about 50 texts or
// 5,000 characters a request) and every translation cached; through the shared model client, at
// most two requests in flight in the whole process, three retries with growing waits on
// time-outs, 429 and 5xx (the service's Retry-After honoured), no retry on a refused key, and a
// stop that ends a running request at once. Blocking; never throws. No key ever appears in a
// reason. A run passes its breaker (models::CallBudget) so that a dead or refusing service costs
// it one reason and a few requests, not a few per episode.
namespace translate {

// A wait the service asks for beyond this is not waited out: the translation fails instead.
inline constexpr std::chrono::seconds LONGEST_WAIT{60};

// Whether a run asked to stop meanwhile; checked while a request runs, between requests and
// during waits.
using StopCheck = models::StopCheck;
inline const QString STOPPED = models::STOPPED;

// The translations of `texts`, in their order (an empty text stays empty), or why not.
std::variant<std::vector<QString>, QString> translate_texts(const Config& config,
                                                            const std::vector<QString>& texts,
                                                            const StopCheck& stop = {},
                                                            models::CallBudget* budget = nullptr);

// The file a translation of `srt_path` into `target` goes to: {stem}.{code}.srt beside it.
QString translated_path(const QString& srt_path, const QString& target);

// Translates the subtitle file into {stem}.{code}.srt beside it: the same cues, numbers and
// timings, each cue's text translated as one unit with its formatting tags kept, empty cues
// kept. Written whole or not at all; a failure removes what an earlier run left there (it would
// no longer match). The file name on success, else why not.
struct FileOutcome {
    QString file_name;
    QString reason;
};
FileOutcome translate_subtitle_file(const QString& srt_path, const Config& config, const StopCheck& stop = {},
                                    models::CallBudget* budget = nullptr);

// The settings page's check: one short sentence through the given configuration; the
// translation, or the reason. The cache is neither read nor written: the service is what is checked.
struct CheckResult {
    bool ok = false;
    QString text; // the translation, or the reason
};
CheckResult check_translation(Config config);

} // namespace translate
