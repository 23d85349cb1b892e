#include "app/pipeline/inbox.h"

#include "app/db/inbox_folders.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/status.h"
#include "app/life/transitions.h"
#include "app/platform/native_path.h"
#include "app/rules/episode_files.h"
#include "app/rules/inbox_location.h"
#include "app/rules/output_folder.h"
#include "app/rules/series_folders.h"
#include "app/runtime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <mutex>

namespace pipeline {
namespace {

// Written in UTC with milliseconds, the format scan_folders parses back, so a change of time zone
// between scans does not shift the wait.
QString stamp(const QDateTime& when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

struct Inbox::Settled {
    QString inbox;
    qint64 settle_seconds = 0;
    QString output_dir;
    QString default_licensor;
    bool hold_without_filing = true;
};

namespace {

using Settled = Inbox::Settled;

// The inbox and its settle time from the settings, or why it cannot be watched (`problem`).
Settled read_settings(QString& problem) {
    const db::Settings settings = db::get_settings();
    Settled out{settings.value(db::key::inbox_dir).trimmed(), 0, settings.value(db::key::output_dir),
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

struct InboxFault {
    std::mutex lock;
    std::function<void()> fault;
};

void inbox_fault() {
    auto& part = core::runtime().part<InboxFault>();
    std::function<void()> fault;
    {
        std::lock_guard guard(part.lock);
        fault = part.fault;
    }
    if (fault)
        fault();
}

QString display_name(const QString& folder) {
    return QFileInfo(folder).fileName();
}

} // namespace

// Hashes one line per entry: relative path, d or f, size and modification time in milliseconds,
// separated by tabs. A file 01.mp4 of 1000 bytes starts its line with 01.mp4, f, 1000. Folders
// count as size 0, since their own size depends on the file system. An empty folder still gets a
// hash, so an empty result always means unreadable.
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
    // The iterator promises no order; without sorting, unchanged contents could hash differently
    // and never settle.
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

// Only the problem text matters here, so the settings read along with it are dropped.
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

namespace {

// The path a project keeps as its source, as the inbox lists folders.
QString folder_key(const QString& path) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()));
#ifdef Q_OS_WIN
    return clean.toCaseFolded();
#else
    return clean;
#endif
}

// One look at the inbox's folders: what the store remembers of them, the projects made from
// them, and what the look finds, folder by folder.
class FolderLook {
public:
    FolderLook(const Settled& settled, const QDateTime& now)
        : settled_(settled), inbox_(settled.inbox), output_dir_(settled.output_dir), now_(now),
          settle_ms_(settled.settle_seconds * 1000), remembered_(db::list_inbox_folders()) {
        for (const db::InboxFolder& row : remembered_)
            memory_.insert(row.folder, row);
        // Deleted ones too: a folder whose project was deleted was taken all the same, and the
        // deleted project's delivery is still on disk.
        for (const db::Project& project : db::list_projects(true)) {
            made_from_.insert(folder_key(project.source_dir), project.id);
            project_outputs_ << rules::project_output_dir(output_dir_, project.name);
            if (!(project.status == status::Project::deleted))
                source_dirs_ << project.source_dir;
        }
    }

    void look_at(const QString& folder) {
        QString error;
        const QString signature = contents_signature(folder, &error);
        const QString seen = signature.isEmpty() ? QStringLiteral("unreadable:") + error : signature;
        const auto known = memory_.find(folder);
        if (known != memory_.end() && known->state == db::InboxState::taken)
            return note_change_after_taking(*known, seen);
        if (recognise_taken(folder, seen))
            return;
        if (known != memory_.end() && known->state == db::InboxState::skipped && seen == known->signature)
            return; // noted when it was skipped; looked at again once it changes
        if (!held_still(folder, known == memory_.end() ? nullptr : &*known, seen))
            return;
        if (const QString reason = signature.isEmpty() ? error : unusable(folder); !reason.isEmpty())
            return skip(folder, seen, reason);
        // The folder's own details (剧目信息.json) name the series; a file refused keeps it out.
        auto described = with_details({display_name(folder), folder}, now_);
        if (const auto* problem = std::get_if<QString>(&described))
            return skip(folder, seen, *problem);
        ready_.push_back(std::get<NewSeries>(described));
        ready_signatures_.insert(folder, seen);
    }

    // The series made earlier and held for their filing number that have it now.
    void release_held(bool queue) { step_.released = pipeline::release_held(remembered_, queue); }

    // Creates the projects of the folders that are ready, each with the record of its taking.
    void take_ready(bool queue) {
        if (ready_.empty())
            return;
        NewProjectOptions options;
        options.queue = queue;
        options.now = now_;
        options.licensor = settled_.default_licensor;
        options.hold_without_filing = settled_.hold_without_filing;
        options.write = [this](const NewSeries& series, const db::NewProjectRow& project) {
            const bool held = settled_.hold_without_filing && project.filing_no.isEmpty();
            const db::InboxFolder taken{series.folder,
                                        db::InboxState::taken,
                                        ready_signatures_.value(series.folder),
                                        stamp(now_),
                                        0,
                                        held ? HELD_NOTE : QString(),
                                        false};
            return db::create_taken_project(project, taken, inbox_fault);
        };
        for (CreatedSeries& row : create_projects(ready_, options)) {
            if (row.created())
                step_.created.push_back(std::move(row));
            else
                skip(row.folder, ready_signatures_.value(row.folder), row.error);
        }
    }

    InboxStep take_step() { return std::move(step_); }

private:
    void note_change_after_taking(db::InboxFolder& known, const QString& seen) {
        if (seen == known.signature || known.change_reported)
            return;
        step_.changed.push_back(
            {display_name(known.folder), known.folder,
             QStringLiteral("接收后内容有变动，未再次接收（项目 #%1）").arg(known.project_id)});
        known.change_reported = true;
        db::save_inbox_folder(known);
    }

    // A folder a project was made from without the record of its taking (a process killed
    // between the two by an older version) is taken: recorded so, never made a second time.
    bool recognise_taken(const QString& folder, const QString& seen) {
        const auto project = made_from_.find(folder_key(folder));
        if (project == made_from_.end())
            return false;
        db::save_inbox_folder({folder, db::InboxState::taken, seen, stamp(now_), *project, {}, false});
        return true;
    }

    // Whether the folder's contents have held still for the settle time; remembers what changed.
    bool held_still(const QString& folder, const db::InboxFolder* known, const QString& seen) {
        const bool same = known && known->state == db::InboxState::settling && seen == known->signature;
        const QDateTime since = same ? QDateTime::fromString(known->since, Qt::ISODateWithMs) : QDateTime();
        // New, changed, or an unreadable time: the wait starts now.
        if (!since.isValid())
            db::save_inbox_folder({folder, db::InboxState::settling, seen, stamp(now_), 0, {}, false});
        if (since.isValid() && since.msecsTo(now_) >= settle_ms_)
            return true;
        ++step_.settling;
        return false;
    }

    // Why a settled folder cannot become a project, or empty.
    QString unusable(const QString& folder) const {
        if (const auto refusal =
                rules::series_folder_refusal(folder, inbox_, output_dir_, project_outputs_, source_dirs_))
            return *refusal;
        try {
            if (rules::scan_folder(folder).files.isEmpty())
                return QStringLiteral("没有视频文件");
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    void skip(const QString& folder, const QString& seen, const QString& reason) {
        step_.skipped.push_back({display_name(folder), folder, reason});
        db::save_inbox_folder({folder, db::InboxState::skipped, seen, stamp(now_), 0, reason, false});
    }

    const Settled& settled_;
    const QString inbox_;
    const QString output_dir_;
    const QDateTime now_;
    const qint64 settle_ms_;
    const std::vector<db::InboxFolder> remembered_;
    QStringList project_outputs_;
    QStringList source_dirs_;
    QHash<QString, db::InboxFolder> memory_;
    QHash<QString, qint64> made_from_; // folder_key of a project's source → the project
    std::vector<NewSeries> ready_;
    QHash<QString, QString> ready_signatures_;
    InboxStep step_;
};

} // namespace

InboxStep Inbox::scan_folders(const Settled& settled) {
    QStringList folders;
    try {
        folders = rules::list_subfolders(settled.inbox);
    } catch (const std::exception& e) {
        InboxStep step;
        step.problem = QStringLiteral("收件箱不可用：%1").arg(QString::fromUtf8(e.what()));
        return step;
    }
    FolderLook look(settled, clock_ ? clock_() : QDateTime::currentDateTime());
    look.release_held(queue_);
    for (const QString& folder : folders)
        look.look_at(folder);
    look.take_ready(queue_);
    return look.take_step();
}

std::vector<qint64> inbox_projects_waiting() {
    std::vector<db::Project> waiting;
    for (const db::InboxFolder& row : db::list_inbox_folders()) {
        if (row.state != db::InboxState::taken || row.project_id <= 0)
            continue;
        auto project = db::get_project(row.project_id);
        // One held for its filing number waits for the number, not for a run.
        if (project && project->status == status::Project::queue && !life::waiting_for_filing(*project) &&
            db::failed_episode_indexes(project->id).empty())
            waiting.push_back(std::move(*project));
    }
    std::sort(waiting.begin(), waiting.end(), [](const db::Project& a, const db::Project& b) {
        return a.updated_at.value_or(QString()) < b.updated_at.value_or(QString());
    });
    std::vector<qint64> ids;
    for (const db::Project& project : waiting)
        ids.push_back(project.id);
    return ids;
}

void internal::set_inbox_fault(std::function<void()> fault) {
    auto& part = core::runtime().part<InboxFault>();
    std::lock_guard guard(part.lock);
    part.fault = std::move(fault);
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
    for (const InboxNote& note : skipped)
        out << QStringLiteral("跳过「%1」：%2").arg(note.name, note.reason);
    for (const InboxNote& note : changed)
        out << QStringLiteral("「%1」%2").arg(note.name, note.reason);
    for (const CreatedSeries& row : released)
        out << QStringLiteral("项目 #%1「%2」已填写备案号%3")
                   .arg(QString::number(row.id), row.name,
                        row.queued ? QStringLiteral("，已排队") : QString());
    if (eventful())
        out << summary();
    return out;
}

} // namespace pipeline
