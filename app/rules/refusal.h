#pragma once

#include <QString>

namespace rules {

// A rule said no: the alert's title and message, as both faces of the client show them.
struct Refusal {
    QString title;
    QString message;
    bool operator==(const Refusal&) const = default;
};

} // namespace rules
