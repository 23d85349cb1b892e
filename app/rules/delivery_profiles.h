#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

// Delivery profiles: a named set of output settings for one platform (frame size, frame-rate and
// bit-rate ceilings or a constant quality, file names, subtitle files, burn-in, overlays). The
// settings stay the master delivery; each profile a project chooses is delivered beside it, from
// the same decode, into {output folder}/{profile name}/.
//
// The built-in profiles are data of this program, not rows: the operator cannot lose them, cannot
// change them (a profile of their own can start as a copy), and a new release may bring its
// figures up to date. Their names are reserved.
namespace rules {

// The built-in profiles, in the order they are offered (id 0: no row).
const std::vector<db::Profile>& builtin_profiles();
bool is_builtin_profile(const QString& name);

// Every profile there is: the built-ins, then the operator's own (`stored`) in their order.
std::vector<db::Profile> every_profile(const std::vector<db::Profile>& stored);
// The profile called `name` among them; none when there is none.
std::optional<db::Profile> find_profile(const std::vector<db::Profile>& profiles, const QString& name);

// A profile as typed (on the settings page or by `profile add`), checked: a name that can be a
// folder name and is not taken (`taken`: the other profiles' names, the built-ins' included; the
// letter case is ignored, as Windows ignores it in folder names), a frame size "WxH" of even
// numbers from 16 to 4096 or "original", the ceilings as the settings take them, a constant
// quality from 0 to 51, a known naming, subtitle formats among srt and vtt, languages as the
// translation takes them. The profile with its values in their stored form, or why not.
std::variant<db::Profile, Refusal> check_profile(db::Profile typed, const QStringList& taken);

// The settings its files are made with: the master's, with the profile's size, ceilings, naming
// and overlays in place.
db::Settings profile_settings(const db::Settings& master, const db::Profile& profile);
// Its constant quality; none: the encoder's for the master.
std::optional<int> profile_crf(const db::Profile& profile);
// The subtitle formats ("srt", "vtt"), in the order given; empty: no subtitle files.
QStringList subtitle_formats(const db::Profile& profile);
// The languages its delivery must carry a subtitle file of, besides the source's.
QStringList subtitle_languages(const db::Profile& profile);
bool burns_subtitles(const db::Profile& profile);

// What its files are made from, as a short text: a file made under another signature is made
// anew (the profile was edited since). The name is not part of it.
QString profile_signature(const db::Profile& profile);

// One line about it for lists: "720×1280 · 30 fps · ≤2 Mbit/s · CRF 27 · 字幕 srt（含 en）".
QString profile_summary(const db::Profile& profile);

// The choice of profiles for a project: every name must be a profile there is; each is taken
// once, in the order given. The names, or why not.
std::variant<QStringList, Refusal> check_profile_choice(const QStringList& names,
                                                        const std::vector<db::Profile>& profiles);

} // namespace rules
