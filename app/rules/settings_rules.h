#pragma once

#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <optional>
#include <vector>

// What the settings page and `vantorel-cli settings set` accept.
namespace rules {

struct Choice {
    QString label;
    QString value;
};
using Choices = std::vector<Choice>;

extern const Choices PERF;
extern const Choices HW;
extern const Choices SPEC;
extern const Choices SUB;
extern const Choices POS;
extern const Choices START;
extern const Choices TRANSLATE;
extern const Choices LOGLEVEL;
extern const Choices NAMING;
extern const Choices PROVIDER;

// The recommended base address of a model provider (the address its own documentation gives);
// empty for "custom", for unknown values and for a provider whose address we cannot vouch for.
QString provider_base(const QString& provider);

// The loudness targets the delivery check accepts, in LUFS: from the quietest broadcast rule to
// the loudest streaming one, with room either side.
inline constexpr int LOUDNESS_TARGET_MIN = -36;
inline constexpr int LOUDNESS_TARGET_MAX = -5;

// The drop-down a key is edited with on the settings page, or none.
const Choices* choices_for(const QString& key);
// Keys edited with an on/off switch ("1" / "0").
bool is_switch_key(const QString& key);

// The one key whose value may span several lines (the rights declaration's extra text).
bool is_multi_line_key(const QString& key);

// A one-line value without control characters (line breaks, tabs, …) and without line or
// paragraph separators: a pasted line break must never reach a file path, an address or a
// command argument. Everything else is kept as it stands, blanks included.
QString single_line(const QString& text);

// The save checks of the settings page, in its order, on the values in place: concurrency and
// license_remind_days must be whole numbers (an optional sign and digits, full-width digits
// included, blanks around allowed) and become their plain decimal text, concurrency 1–8;
// trim_head, trim_tail and filing_overlay_seconds must be empty or a decimal number and keep their
// text as typed, filing_overlay_seconds not negative; output_dir must not be blank;
// qc_loudness_target, when present, must be a number of LUFS within the bounds below (kept as
// typed, without the blanks around); inbox_settle_seconds, when present, a whole number of at
// least 1; inbox_dir where check_inbox_location allows it, given the projects' `source_dirs`.
// Every one-line value loses its control characters first (a
// number with one inside is refused by its own check instead). The first failure is returned; on
// a failure `values` may be partly normalised, so callers check a copy.
std::optional<Refusal> validate_settings(db::Settings& values, const QStringList& source_dirs = {});

// The value a single key may take as typed on the command line, where no drop-down or switch
// limits it: one of the key's choices, "1"/"0" for a switch, digits for default_company_id, a
// company of the register (or nothing) for inbox_default_licensor.
std::optional<Refusal> check_typed_value(const QString& key, const QString& value);

} // namespace rules
