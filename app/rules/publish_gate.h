#pragma once

#include "app/db/records.h"
#include "app/rules/license_cover.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// What stands against delivering a series, as the publish confirmation and `project publish`
// list it: one line each, serious or to be noted. Only the licence check of the settings refuses
// (publish_rule.h); these inform the operator, who decides.
namespace rules {

enum class Weight {
    serious, // the delivery lacks a right, a check or a number
    notice,  // worth a look before it leaves
};

struct Obstacle {
    Weight weight = Weight::serious;
    QString text;
    bool operator==(const Obstacle&) const = default;
};

// An episode as the gate sees it.
struct EpisodeFacts {
    enum class Check { unchecked, pass, review, fail };
    qint64 idx = 0;
    status::Stored<status::Episode> status;
    bool output_present = false; // its delivered file is where the run put it
    Check check = Check::unchecked;
};

// A profile the series is also delivered under: its delivery of each episode the master
// delivered (and of each that failed under it), as the master's are seen. A delivery made under
// an earlier version of the profile counts as not made.
struct ProfileFacts {
    QString name;
    bool known = true; // the profile still exists
    std::vector<EpisodeFacts> episodes;
};

struct PublishFacts {
    db::Project project;
    std::vector<EpisodeFacts> episodes;
    CoverSource cover;     // the licences the series' rights rest on
    QStringList companies; // the register's names
    QDate today;
    std::vector<ProfileFacts> profiles = {}; // in the project's order
};

// Every obstacle, in this order: episodes failed, unfinished, without their file, failing the
// delivery check, to be reviewed; the same for each profile's deliveries, named after it, or a
// profile that is gone; no licensor, a licensor the register does not hold; no licence
// covering today (expired, not yet begun, none on record) or none that can be shown to; no filing
// number. An empty list when nothing stands against it.
std::vector<Obstacle> publish_obstacles(const PublishFacts& facts);

bool any_serious(const std::vector<Obstacle>& obstacles);

// "1–3、5、9": episode numbers in ascending order, runs of three or more shortened.
QString episode_numbers(std::vector<qint64> numbers);

// The lines of the obstacles, each prefixed "· ".
QStringList obstacle_lines(const std::vector<Obstacle>& obstacles);

} // namespace rules
