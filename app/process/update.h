#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The update decision shared by the desktop client and the CLI: how versions compare, when the
// service's answer is an offer, and which download address may be opened.
namespace update {

// "3.0.1-beta2" → (3, 0, 12): every "."-piece gives the number of its digits read together (0
// without digits); padded to at least three numbers, never cut. Compare with std::vector's
// operators (number by number; a prefix is smaller).
std::vector<qint64> version_tuple(const QString& version);

struct Offer {
    QString version;
    QString notes;
    // Safe to open in a browser (http/https), or empty when neither the service's address nor
    // the fallback is: then open nothing.
    QString download_url;
};

// The offer in a successful latest_version answer: none unless `update_available` is truthy
// AND the latest version is strictly higher than `current`. Answers of another shape read as
// "no offer". Notes default to "修复已知问题，提升稳定性"; download_url has passed through
// safe_download_url with server_url() as the fallback.
std::optional<Offer> offer_from(const nlohmann::json& value, const QString& current);

// `url` when it is an http or https address, else `fallback` when that is one, else empty.
// A remote service must never get the desktop to open a local file or run a program.
QString safe_download_url(const QString& url, const QString& fallback);

} // namespace update
