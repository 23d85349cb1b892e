#include "app/process/update.h"

#include "app/process/service_endpoint.h"
#include "app/service/http_client.h"

#include <QStringList>
#include <limits>

namespace update {
namespace {

// A number made of the digits of one piece; absurdly long runs saturate instead of wrapping.
qint64 piece_number(const QString& piece) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 number = 0;
    for (const QChar c : piece) {
        if (!c.isDigit())
            continue;
        const int digit = c.digitValue();
        number = number > (max - digit) / 10 ? max : number * 10 + digit;
    }
    return number;
}

// The service's truthiness: missing, false, null, 0, "" and empty containers mean "no".
bool truthy(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        return !value.empty();
    default:
        return false;
    }
}

QString text_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

std::vector<qint64> version_tuple(const QString& version) {
    std::vector<qint64> tuple;
    for (const QString& piece : version.split(QLatin1Char('.')))
        tuple.push_back(piece_number(piece));
    while (tuple.size() < 3)
        tuple.push_back(0);
    return tuple;
}

std::optional<Offer> offer_from(const nlohmann::json& value, const QString& current) {
    if (!value.is_object())
        return std::nullopt;
    const auto flag = value.find("update_available");
    if (flag == value.end() || !truthy(*flag))
        return std::nullopt;
    const auto latest_it = value.find("latest");
    const nlohmann::json latest =
        latest_it != value.end() && latest_it->is_object() ? *latest_it : nlohmann::json::object();

    Offer offer;
    offer.version = text_member(latest, "version");
    if (version_tuple(offer.version) <= version_tuple(current))
        return std::nullopt;
    offer.notes = text_member(latest, "notes").trimmed();
    if (offer.notes.isEmpty())
        offer.notes = QStringLiteral("修复已知问题，提升稳定性");
    offer.download_url = safe_download_url(text_member(latest, "download_url"), remote::server_url());
    return offer;
}

QString safe_download_url(const QString& url, const QString& fallback) {
    const QString candidate = url.trimmed();
    if (remote::http::is_web_url(candidate))
        return candidate;
    const QString backup = fallback.trimmed();
    if (remote::http::is_web_url(backup))
        return backup;
    return {};
}

} // namespace update
