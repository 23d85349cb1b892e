#pragma once

#include "app/db/records.h"

#include <QLabel>
#include <vector>

namespace native::projects {

// The line under the episode table that names the episodes whose subtitle was read from the
// picture with cues even the second reader left uncertain ("识别字幕置信度较低：第 2 集 3 条"),
// so the operator knows which subtitles to look over. Hidden while there are none.
class UncertainCues : public QLabel {
public:
    explicit UncertainCues(QWidget* parent);
    void show_for(const std::vector<db::Episode>& episodes);
    void clear_line();
};

} // namespace native::projects
