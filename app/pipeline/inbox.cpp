#include "app/pipeline/inbox.h"

#include "app/db/inbox_folders.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/platform/native_path.h"
#include "app/rules/episode_files.h"
#include "app/rules/inbox_location.h"
#include "app/rules/series_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace pipeline {
namespace {

QString stamp(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

struct Inbox::Settled {
    QString inbox;
    qint64 settle_seconds = 0;
    QString default_licensor;
    bool hold_without_filing = true;
};

namespace {

using Settled = Inbox::Settled;

// The inbox and its settle time from the settings, or why it cannot be watched (`problem`).
Settled read_settings(QString& problem) {
    const db::Settings settings = db::get_settings();
    Settled out{settings.value(db::key::inbox_dir).trimmed(), 0,
                settings.value(db::key::inbox_default_licensor).trimmed(),
                settings.flag(db::key::inbox_hold_without_filing, true)};
    if (out.inbox.isEmpty())
        return out;
    const auto settle = settings.integer(db::key::inbox_settle_seconds);
    if (!settle || *settle < 1) {
        problem = QStringLiteral("收件箱稳定时间无效：%1（需要不小于 1 的整数秒）")
                      .arg(settings.value(db::key::inbox_settle_seconds));
        return out;
    }
    out.settle_seconds = *settle;
    if (const auto refusal = rules::check_inbox_location(out.inbox, settings.value(db::key::output_dir),
                                                         project_source_dirs())) {
        problem = refusal->message;
        return out;
    }
    if (!platform::is_directory(out.inbox))
        problem =
            QStringLiteral("收件箱不可用：目录不存在或无法访问：%1").arg(QDir::toNativeSeparators(out.inbox));
    return out;
}

QString display_name(const QString& folder) {
    return QFileInfo(folder).fileName();
}

} // namespace

QString contents_signature(const QString& folder, QString* error) {
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir() || !dir.isReadable()) {
        if (error)
            *error = QStringLiteral("无法读取目录：%1").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    // Links are listed as they are, never followed: a link to a folder above cannot loop.
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QChar tab(QLatin1Char('\t'));
        entries << dir.relativeFilePath(info.filePath()) + tab +
                       (info.isDir() ? QLatin1Char('d') : QLatin1Char('f')) + tab +
                       QString::number(info.isDir() ? 0 : info.size()) + tab +
                       QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QString::number(entries.size()).toUtf8());
    for (const QString& entry : entries) {
        hash.addData(QByteArrayView("\n"));
        hash.addData(entry.toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

QStringList project_source_dirs() {
    QStringList out;
    for (const db::Project& project : db::list_projects())
        out << project.source_dir;
    return out;
}

QString inbox_problem() {
    QString problem;
    try {
        read_settings(problem);
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    return problem;
}

InboxStep Inbox::scan() {
    InboxStep step;
    QString problem;
    try {
        const Settled settled = read_settings(problem);
        if (settled.inbox.isEmpty() && problem.isEmpty()) {
            step.off = true;
        } else if (problem.isEmpty()) {
            step = scan_folders(settled);
            problem = step.problem;
        }
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    step.problem = problem;
    step.problem_is_new = !problem.isEmpty() && problem != last_problem_;
    step.recovered = problem.isEmpty() && !last_problem_.isEmpty() && !step.off;
    last_problem_ = problem;
    return step;
}

InboxStep Inbox::scan_folders(const Settled& settled) {
    const QString& inbox = settled.inbox;
    const qint64 settle_seconds = settled.settle_seconds;
    InboxStep step;
    QStringList folders;
    try {
        folders = rules::list_subfolders(inbox);
    } catch (const std::exception& e) {
        step.problem = QStringLiteral("收件箱不可用：%1").arg(QString::fromUtf8(e.what()));
        return step;
    }
    QHash<QString, db::InboxFolder> memory;
    const std::vector<db::InboxFolder> remembered = db::list_inbox_folders();
    for (const db::InboxFolder& row : remembered)
        memory.insert(row.folder, row);
    step.released = release_held(remembered, queue_);
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();

    std::vector<NewSeries> ready;
    QHash<QString, QString> ready_signatures;
    for (const QString& folder : folders) {
        QString error;
        const QString signature = contents_signature(folder, &error);
        const QString seen = signature.isEmpty() ? QStringLiteral("unreadable:") + error : signature;
        const auto known = memory.find(folder);
        const QString name = display_name(folder);
        if (known != memory.end() && known->state == db::InboxState::taken) {
            if (seen != known->signature && !known->change_reported) {
                step.changed.push_back(
                    {name, folder,
                     QStringLiteral("接收后内容有变动，未再次接收（项目 #%1）").arg(known->project_id)});
                known->change_reported = true;
                db::save_inbox_folder(*known);
            }
            continue;
        }
        if (known != memory.end() && known->state == db::InboxState::skipped && seen == known->signature)
            continue; // noted when it was skipped; looked at again once it changes
        if (known == memory.end() || known->state != db::InboxState::settling || seen != known->signature) {
            db::save_inbox_folder({folder, db::InboxState::settling, seen, stamp(now), 0, {}, false});
            ++step.settling;
            continue;
        }
        const QDateTime since = QDateTime::fromString(known->since, Qt::ISODateWithMs);
        if (!since.isValid() || since.msecsTo(now) < settle_seconds * 1000) {
            if (!since.isValid()) // an unreadable time starts the wait anew
                db::save_inbox_folder({folder, db::InboxState::settling, seen, stamp(now), 0, {}, false});
            ++step.settling;
            continue;
        }
        QString reason;
        if (signature.isEmpty()) {
            reason = error;
        } else {
            try {
                if (rules::scan_folder(folder).files.isEmpty())
                    reason = QStringLiteral("没有视频文件");
            } catch (const std::exception& e) {
                reason = QString::fromUtf8(e.what());
            }
        }
        if (!reason.isEmpty()) {
            step.skipped.push_back({name, folder, reason});
            db::save_inbox_folder({folder, db::InboxState::skipped, seen, stamp(now), 0, reason, false});
            continue;
        }
        // The folder's own details (剧目信息.json) name the series; a file refused keeps it out.
        auto described = with_details({name, folder}, now);
        if (const auto* problem = std::get_if<QString>(&described)) {
            step.skipped.push_back({name, folder, *problem});
            db::save_inbox_folder({folder, db::InboxState::skipped, seen, stamp(now), 0, *problem, false});
            continue;
        }
        ready.push_back(std::get<NewSeries>(described));
        ready_signatures.insert(folder, seen);
    }
    if (!ready.empty())
        take(ready, ready_signatures, settled, now, step);
    return step;
}

void Inbox::take(const std::vector<NewSeries>& ready, const QHash<QString, QString>& signatures,
                 const Settled& settled, const QDateTime& now, InboxStep& step) {
    NewProjectOptions options;
    options.licensor = settled.default_licensor;
    options.queue = queue_;
    options.now = now;
    options.hold_without_filing = settled.hold_without_filing;
    for (CreatedSeries& row : create_projects(ready, options)) {
        const QString seen = signatures.value(row.folder);
        if (row.created()) {
            db::save_inbox_folder({row.folder, db::InboxState::taken, seen, stamp(now), row.id,
                                   row.held ? HELD_NOTE : row.error, false});
            step.created.push_back(std::move(row));
        } else {
            db::save_inbox_folder(
                {row.folder, db::InboxState::skipped, seen, stamp(now), 0, row.error, false});
            step.skipped.push_back({display_name(row.folder), row.folder, row.error});
        }
    }
}

QString InboxStep::summary() const {
    if (!problem.isEmpty())
        return problem;
    if (!eventful())
        return {};
    QString text = QStringLiteral("收件箱：新建 %1 个项目").arg(created.size());
    const auto held =
        std::count_if(created.begin(), created.end(), [](const CreatedSeries& r) { return r.held; });
    if (held > 0)
        text += QStringLiteral(" · 等待备案号 %1 个").arg(held);
    if (!released.empty())
        text += QStringLiteral(" · 已填写备案号开始处理 %1 个").arg(released.size());
    if (!skipped.empty())
        text += QStringLiteral(" · 跳过 %1 个").arg(skipped.size());
    if (!changed.empty())
        text += QStringLiteral(" · 接收后有变动 %1 个").arg(changed.size());
    return text;
}

QStringList InboxStep::lines() const {
    QStringList out;
    if (problem_is_new)
        out << problem;
    if (recovered)
        out << QStringLiteral("收件箱已恢复，继续接收。");
    for (const CreatedSeries& row : created) {
        QString line = QStringLiteral("新建项目 #%1「%2」：%3 集")
                           .arg(QString::number(row.id), row.name, QString::number(row.episodes));
        line += row.queued ? QStringLiteral("，已排队") : QString();
        line += row.held ? QStringLiteral("，等待填写备案号（填写后开始处理）") : QString();
        if (!row.error.isEmpty())
            line += QStringLiteral("（%1）").arg(row.error);
        out << line;
    }
    for (const CreatedSeries& row : released)
        out << QStringLiteral("项目 #%1「%2」已填写备案号%3")
                   .arg(QString::number(row.id), row.name,
                        row.queued ? QStringLiteral("，已排队") : QString());
    for (const InboxNote& note : skipped)
        out << QStringLiteral("跳过「%1」：%2").arg(note.name, note.reason);
    for (const InboxNote& note : changed)
        out << QStringLiteral("「%1」%2").arg(note.name, note.reason);
    if (eventful())
        out << summary();
    return out;
}

} // namespace pipeline
