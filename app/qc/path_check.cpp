#include "app/qc/path_check.h"

#include "app/qc/fingerprint.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <set>

namespace qc {
namespace {

std::optional<Sums> sums_in(const QString& folder, int* malformed) {
    QFile file(QDir(folder).filePath(QLatin1String(SUMS_FILE_NAME)));
    // No list gives none, and the comparison is skipped. An empty list is still a list, so each
    // file checked against it is reported as not listed.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read_sums(file.readAll(), malformed);
}

QStringList mp4_files(const QString& folder) {
    QStringList names =
        QDir(folder).entryList({"*.mp4", "*.MP4", "*.Mp4", "*.mP4"}, QDir::Files, QDir::NoSort);
    QCollator order;
    // Numbers inside names compare by value, so "ep2.mp4" comes before "ep10.mp4".
    order.setNumericMode(true);
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    names.removeDuplicates();
    QStringList paths;
    for (const QString& name : names)
        paths << QDir(folder).filePath(name);
    return paths;
}

// What the folder's SHA256SUMS says about one checked file, added to its judgement.
void compare_with_sums(const Sums& sums, const QString& name, Check& check) {
    const auto entry = sums.find(name);
    auto add = [&](Verdict level, const QString& reason) {
        // Verdicts are compared by their enum values, and only a larger one replaces the current
        // one, so the comparison cannot soften an earlier judgement. The reason is added either
        // way.
        if (int(level) > int(check.judgement.verdict))
            check.judgement.verdict = level;
        check.judgement.reasons << reason;
    };
    // A file that is not listed only asks for review. One whose digest could not be taken has an
    // empty digest and fails like a changed file.
    if (entry == sums.end())
        add(Verdict::review, QStringLiteral("SHA256SUMS 中没有这个文件的指纹"));
    else if (check.sha256.isEmpty() || entry->second != check.sha256)
        add(Verdict::fail, QStringLiteral("指纹与 SHA256SUMS 不符，文件在交付后已改变或损坏"));
}

} // namespace

bool PathsCheck::failed() const {
    // A verdict of review does not count as a failure here, but a single entry in the problem list
    // does.
    return !problems.isEmpty() || std::any_of(files.begin(), files.end(), [](const FileCheck& f) {
        return f.check.judgement.verdict == Verdict::fail;
    });
}

PathsCheck check_paths(const QStringList& paths, const Expectation& expected,
                       const std::function<bool()>& stop, int threads) {
    PathsCheck result;
    std::set<QString> folders_named; // whose SHA256SUMS is checked whole
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QStringList found = mp4_files(path);
            if (found.isEmpty())
                result.problems
                    << QStringLiteral("%1：文件夹中没有 MP4 文件").arg(QDir::toNativeSeparators(path));
            files << found;
            folders_named.insert(info.absoluteFilePath());
        } else if (info.isFile()) {
            files << path;
        } else if (info.exists() || info.isSymLink()) {
            // A FIFO, a device, a socket or a link to nothing: there, but nothing to measure.
            result.problems << QStringLiteral("%1：不是普通文件").arg(QDir::toNativeSeparators(path));
        } else {
            result.problems << QStringLiteral("%1：文件不存在").arg(QDir::toNativeSeparators(path));
        }
    }
    std::map<QString, std::optional<Sums>> sums_by_folder;
    for (const QString& file : files) {
        if (stop && stop())
            break;
        FileCheck f{file, check_file(file, expected, stop, std::nullopt, threads)};
        const QString folder = QFileInfo(file).absolutePath();
        if (!sums_by_folder.count(folder)) {
            int malformed = 0;
            sums_by_folder[folder] = sums_in(folder, &malformed);
            if (malformed > 0)
                result.problems << QStringLiteral("%1：有 %2 行无法识别")
                                       .arg(QDir::toNativeSeparators(QDir(folder).filePath(SUMS_FILE_NAME)))
                                       .arg(malformed);
        }
        if (const auto& sums = sums_by_folder[folder])
            compare_with_sums(*sums, QFileInfo(file).fileName(), f.check);
        result.files.push_back(std::move(f));
    }
    // In a folder given whole, the other files SHA256SUMS lists (subtitles, the cover) are
    // compared too, and a listed file that is gone is reported.
    for (const QString& folder : folders_named) {
        int malformed = 0;
        const auto sums = sums_in(folder, &malformed);
        if (!sums)
            continue;
        for (const auto& [name, digest] : *sums) {
            const QString path = QDir(folder).filePath(name);
            if (name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) && QFileInfo(path).isFile())
                continue; // measured above
            if (!QFileInfo(path).isFile())
                result.problems
                    << QStringLiteral("%1：SHA256SUMS 列出的文件不存在").arg(QDir::toNativeSeparators(path));
            else if (file_sha256(path).value_or(QString()) != digest)
                result.problems << QStringLiteral("%1：指纹与 SHA256SUMS 不符，文件在交付后已改变或损坏")
                                       .arg(QDir::toNativeSeparators(path));
        }
    }
    return result;
}

} // namespace qc
