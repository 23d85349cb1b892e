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
extern const Choices PROVIDER;

// The recommended base address of a model provider; empty for "custom" and unknown ones.
QString provider_base(const QString& provider);

// The drop-down a key is edited with on the settings page, or none.
const Choices* choices_for(const QString& key);
// Keys edited with an on/off switch ("1" / "0").
bool is_switch_key(const QString& key);

// The save checks of the settings page, in its order: concurrency, license_remind_days (whole
// numbers, normalised in place; concurrency 1–8), trim_head, trim_tail (empty or a number,
// kept as typed), output_dir (not blank). The first failure is returned.
std::optional<Refusal> validate_settings(db::Settings& values);

// The value a single key may take as typed on the command line, where no drop-down or switch
// limits it: one of the key's choices, "1"/"0" for a switch, digits for default_company_id.
std::optional<Refusal> check_typed_value(const QString& key, const QString& value);

} // namespace rules
