#pragma once

#include "app/models/failure.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

// A chain of models tried in order. The caller says which failures move on to the next model;
// any other failure ends the chain with its reason.
namespace models {

using MovesOn = std::function<bool(const Failure&)>;

// Tries each model of `chain` (empty and repeated names skipped) with `attempt` until one
// answers (nothing from `attempt`): that model's name. When every model failed in a way that
// moves on, the last failure, its reason naming the models tried.
std::variant<QString, Failure>
first_that_answers(const QStringList& chain, const MovesOn& moves_on,
                   const std::function<std::optional<Failure>(const QString&)>& attempt);

// The models of a chain as they will be tried: trimmed, without empty and repeated names.
QStringList chain_of(const QStringList& names);

} // namespace models
