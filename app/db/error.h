#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// A store failure: the database could not be opened, read or written. what() is UTF-8 text a
// person can act on.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A refusal by a store rule (a blank company name, say), carrying the user-facing message.
class ValidationError : public Error {
public:
    using Error::Error;
};

} // namespace db
