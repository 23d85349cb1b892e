#include "app/rules/publish_gate.h"

#include "app/rules/license_dates.h"

#include <algorithm>

namespace rules {
namespace {

using Check = EpisodeFacts::Check;

// `whose`: empty for the master delivery, "交付配置「TikTok」" for a profile's.
void add_episodes(std::vector<Obstacle>& out, Weight weight, const QString& whose, const QString& what,
                  const std::vector<qint64>& numbers) {
    if (numbers.empty())
        return;
    out.push_back({weight, QStringLiteral("%1%2 %3 集：第 %4 集")
                               .arg(whose, what)
                               .arg(numbers.size())
                               .arg(episode_numbers(numbers))});
}

void episode_obstacles(std::vector<Obstacle>& out, const std::vector<EpisodeFacts>& episodes,
                       const QString& whose = {}) {
    std::vector<qint64> failed, unfinished, missing, failing, review;
    for (const EpisodeFacts& e : episodes) {
        if (e.status == status::Episode::failed)
            failed.push_back(e.idx);
        else if (!(e.status == status::Episode::done))
            unfinished.push_back(e.idx);
        else if (!e.output_present)
            missing.push_back(e.idx);
        if (e.check == Check::fail)
            failing.push_back(e.idx);
        else if (e.check == Check::review)
            review.push_back(e.idx);
    }
    add_episodes(out, Weight::serious, whose, QStringLiteral("转码失败"), failed);
    add_episodes(out, Weight::serious, whose, QStringLiteral("未处理完成"), unfinished);
    add_episodes(out, Weight::serious, whose, QStringLiteral("成品文件缺失"), missing);
    add_episodes(out, Weight::serious, whose, QStringLiteral("质检不通过"), failing);
    add_episodes(out, Weight::notice, whose, QStringLiteral("质检需复核"), review);
}

void profile_obstacles(std::vector<Obstacle>& out, const std::vector<ProfileFacts>& profiles) {
    for (const ProfileFacts& p : profiles) {
        const QString whose = QStringLiteral("交付配置「%1」").arg(p.name);
        if (!p.known)
            out.push_back({Weight::serious, whose + QStringLiteral("已不存在")});
        else
            episode_obstacles(out, p.episodes, whose);
    }
}

// Whose licences they are, as a line begins: the series' own, or its licensor's.
QString owner(const PublishFacts& f) {
    return f.cover.linked
               ? QStringLiteral("本剧")
               : QStringLiteral("授权方「%1」").arg(f.project.licensor.value_or(QString()).trimmed());
}

void license_obstacle(std::vector<Obstacle>& out, const PublishFacts& f) {
    const CoverCheck check = check_cover(f.cover.licenses, f.today);
    const QString names = QStringLiteral("（%1）").arg(check.names.join(QStringLiteral("、")));
    switch (check.state) {
    case Cover::covered:
        return;
    case Cover::expired:
        out.push_back(
            {Weight::serious,
             QStringLiteral("%1的授权已于 %2 到期%3").arg(owner(f), license_date_text(*check.date), names)});
        return;
    case Cover::not_yet:
        out.push_back({Weight::serious, QStringLiteral("%1的授权自 %2 起生效，今天不在授权期内%3")
                                            .arg(owner(f), license_date_text(*check.date), names)});
        return;
    case Cover::unreadable:
        out.push_back(
            {Weight::notice, QStringLiteral("%1的授权记录没有可识别的到期日期，无法确认今天在授权期内%2")
                                 .arg(owner(f), names)});
        return;
    case Cover::none:
        out.push_back({Weight::serious, QStringLiteral("%1没有适用于本剧的授权记录").arg(owner(f))});
        return;
    }
}

void rights_obstacles(std::vector<Obstacle>& out, const PublishFacts& f) {
    const QString licensor = f.project.licensor.value_or(QString()).trimmed();
    if (licensor.isEmpty() && !f.cover.linked) {
        out.push_back({Weight::serious, QStringLiteral("未关联授权方，也没有覆盖本剧的授权记录")});
        return;
    }
    if (licensor.isEmpty())
        out.push_back({Weight::serious, QStringLiteral("未关联授权方")});
    else if (!f.companies.contains(licensor))
        out.push_back({Weight::serious, QStringLiteral("授权方「%1」不在公司列表中").arg(licensor)});
    license_obstacle(out, f);
    if (!f.cover.linked || licensor.isEmpty())
        return;
    for (const db::License& l : f.cover.licenses) {
        const QString theirs = l.licensor.value_or(QString()).trimmed();
        if (!theirs.isEmpty() && theirs != licensor)
            out.push_back(
                {Weight::notice, QStringLiteral("授权「%1」的授权方是「%2」，与本剧的授权方「%3」不一致")
                                     .arg(l.name, theirs, licensor)});
    }
}

} // namespace

std::vector<Obstacle> publish_obstacles(const PublishFacts& facts) {
    std::vector<Obstacle> out;
    if (facts.episodes.empty())
        out.push_back({Weight::serious, QStringLiteral("还没有分集记录（项目尚未处理）")});
    episode_obstacles(out, facts.episodes);
    if (!facts.episodes.empty())
        profile_obstacles(out, facts.profiles);
    rights_obstacles(out, facts);
    if (facts.project.filing_no.value_or(QString()).trimmed().isEmpty())
        out.push_back({Weight::serious, QStringLiteral("未填写备案号")});
    return out;
}

bool any_serious(const std::vector<Obstacle>& obstacles) {
    return std::any_of(obstacles.begin(), obstacles.end(),
                       [](const Obstacle& o) { return o.weight == Weight::serious; });
}

QString episode_numbers(std::vector<qint64> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j - i >= 2) {
            parts << QStringLiteral("%1–%2").arg(numbers[i]).arg(numbers[j]);
        } else {
            for (size_t k = i; k <= j; ++k)
                parts << QString::number(numbers[k]);
        }
        i = j + 1;
    }
    return parts.join(QStringLiteral("、"));
}

QStringList obstacle_lines(const std::vector<Obstacle>& obstacles) {
    QStringList lines;
    for (const Obstacle& o : obstacles)
        lines << QStringLiteral("· ") + o.text;
    return lines;
}

} // namespace rules
