#include "app/covers/candidate_set.h"

#include "app/covers/contact_sheet.h"
#include "app/covers/scratch.h"
#include "app/json_input.h"
#include "app/platform/native_path.h"
#include "app/platform/whole_file.h"
#include "app/qc/fingerprint.h"
#include "app/timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <nlohmann/json.hpp>

namespace covers {
namespace {

using ojson = nlohmann::ordered_json;

// No record of eight entries comes near this; a larger file is no record of ours.
constexpr qint64 MOST_RECORD_BYTES = 256 * 1024;
// Numbers an earlier set may have used.
constexpr int MOST_NUMBERS = 99;

QString number_name(int number) {
    return QStringLiteral("%1.jpg").arg(number, 2, 10, QLatin1Char('0'));
}

bool inside(const QString& file, const QString& folder) {
    return QFileInfo(file).absolutePath() == QFileInfo(folder).absoluteFilePath();
}

std::optional<CandidateEntry> entry_of(const nlohmann::json& item) {
    if (!item.is_object())
        return std::nullopt;
    const auto number = item.find("number");
    const auto episode = item.find("episode");
    const auto seconds = item.find("seconds");
    if (number == item.end() || !number->is_number_integer() || episode == item.end() ||
        !episode->is_number_integer() || seconds == item.end() || !seconds->is_number())
        return std::nullopt;
    CandidateEntry entry;
    entry.number = int(number->get<qint64>());
    entry.episode = episode->get<qint64>();
    entry.seconds = seconds->get<double>();
    if (entry.number < 1 || entry.number > MOST_NUMBERS || !std::isfinite(entry.seconds) || entry.seconds < 0)
        return std::nullopt;
    if (const auto merit = item.find("merit"); merit != item.end() && merit->is_number())
        entry.merit = merit->get<double>();
    if (const auto sha = item.find("sha256"); sha != item.end() && sha->is_string())
        entry.sha256 = QString::fromStdString(sha->get<std::string>());
    return entry;
}

// The set made in `staging`: each chosen image under its number, and the sheet.
QString stage(const QString& staging, const QString& folder, const std::vector<Candidate>& chosen,
              const QString& font) {
    QStringList staged;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const QString target = QDir(staging).filePath(number_name(int(i) + 1));
        const bool ok = inside(chosen[i].file, folder) ? QFile::copy(chosen[i].file, target)
                                                       : platform::replace_file(chosen[i].file, target);
        if (!ok)
            return QStringLiteral("无法整理封面候选：%1").arg(QDir::toNativeSeparators(chosen[i].file));
        staged << target;
    }
    if (!write_contact_sheet(staged, QDir(staging).filePath(SHEET_FILE), font))
        return QStringLiteral("无法生成候选总览图");
    return {};
}

QByteArray record_text(const QString& folder, const std::vector<Candidate>& chosen) {
    ojson items = ojson::array();
    for (size_t i = 0; i < chosen.size(); ++i) {
        const auto digest = qc::file_sha256(QDir(folder).filePath(number_name(int(i) + 1)));
        items.push_back({{"number", i + 1},
                         {"file", number_name(int(i) + 1).toStdString()},
                         {"episode", chosen[i].episode},
                         {"seconds", std::round(chosen[i].seconds * 1000.0) / 1000.0},
                         {"merit", std::round(chosen[i].merit * 1000.0) / 1000.0},
                         {"sha256", digest ? ojson(digest->toStdString()) : ojson()}});
    }
    const ojson record{{"candidates", items},
                       {"sheet", SHEET_FILE.toStdString()},
                       {"made_at", timestamp::now().toStdString()}};
    return QByteArray::fromStdString(record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

QString candidates_folder(const QString& out) {
    return QDir(out).filePath(CANDIDATES_FOLDER);
}

QString candidate_file(const QString& out, int number) {
    return QDir(candidates_folder(out)).filePath(number_name(number));
}

std::vector<CandidateEntry> candidates_from_json(QByteArrayView text) {
    std::vector<CandidateEntry> entries;
    const auto parsed = json_input::parse(std::string_view(text.data(), size_t(text.size())));
    const auto* record = std::get_if<nlohmann::json>(&parsed);
    if (!record || !record->is_object() || !record->contains("candidates") ||
        !(*record)["candidates"].is_array())
        return entries;
    for (const auto& item : (*record)["candidates"])
        if (auto entry = entry_of(item))
            if (std::none_of(entries.begin(), entries.end(),
                             [&](const CandidateEntry& e) { return e.number == entry->number; }))
                entries.push_back(*entry);
    std::sort(entries.begin(), entries.end(),
              [](const CandidateEntry& a, const CandidateEntry& b) { return a.number < b.number; });
    return entries;
}

std::vector<CandidateEntry> read_candidates(const QString& out) {
    QFile file(QDir(candidates_folder(out)).filePath(RECORD_FILE));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MOST_RECORD_BYTES)
        return {};
    std::vector<CandidateEntry> entries;
    for (const CandidateEntry& entry : candidates_from_json(file.readAll()))
        if (QFileInfo(candidate_file(out, entry.number)).isFile())
            entries.push_back(entry);
    return entries;
}

std::optional<CandidateEntry> find_candidate(const QString& out, int number) {
    for (const CandidateEntry& entry : read_candidates(out))
        if (entry.number == number)
            return entry;
    return std::nullopt;
}

QString write_candidates(const QString& out, const std::vector<Candidate>& chosen, const QString& font) {
    const QString folder = candidates_folder(out);
    if (chosen.empty())
        return {};
    if (!QDir().mkpath(folder))
        return QStringLiteral("无法创建封面候选目录：%1").arg(QDir::toNativeSeparators(folder));
    const QString staging = scratch_path(folder);
    if (!QDir().mkpath(staging))
        return QStringLiteral("无法创建封面候选目录：%1").arg(QDir::toNativeSeparators(staging));
    QString error = stage(staging, folder, chosen, font);
    const QStringList made = QDir(staging).entryList(QDir::Files);
    for (const QString& name : error.isEmpty() ? made : QStringList()) {
        QString why;
        if (!platform::replace_file(QDir(staging).filePath(name), QDir(folder).filePath(name), &why)) {
            error = QStringLiteral("无法保存封面候选 %1：%2").arg(name, why);
            break;
        }
    }
    QDir(staging).removeRecursively();
    if (!error.isEmpty())
        return error;
    for (int number = int(chosen.size()) + 1; number <= MOST_NUMBERS; ++number)
        platform::remove_file(QDir(folder).filePath(number_name(number)));
    return platform::save_whole_file(QDir(folder).filePath(RECORD_FILE), record_text(folder, chosen));
}

QString make_staging_folder(const QString& out) {
    const QString folder = candidates_folder(out);
    const QString staging = scratch_path(folder);
    return QDir().mkpath(staging) ? staging : QString();
}

void clear_staging(const QString& out) {
    const QDir folder(candidates_folder(out));
    for (const QString& name :
         folder.entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(QLatin1String(".vantorel-")) && name.contains(QLatin1String(".part"))) {
            QFileInfo info(folder.filePath(name));
            if (info.isDir())
                QDir(info.filePath()).removeRecursively();
            else
                platform::remove_file(info.filePath());
        }
}

} // namespace covers
