#pragma once

#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <filesystem>

namespace corvane {

// Where phone files opened from the browser are copied before the desktop opens them:
// "Open" in the program's private temporary folder, one folder per phone and object
// handle, named after the phone's history key and the handle, so that another phone's
// file with the same handle is never taken for this one. Every folder on the way is
// this user's own and closed to everyone else, so nobody else can plant a file or a link
// for us to open. Nothing is kept between runs.
class OpenCopies {
public:
    OpenCopies() = delete;

    // The copy of `object` of the phone with this history key. Makes the folders it lies
    // in; throws std::system_error when one cannot be made or is not our own.
    static std::filesystem::path fileFor(const QString &historyKey, const mtpkit::MTPObject &object);
    // Removes every copy, without following links; at start and at quit.
    static void removeAll();

private:
    static std::filesystem::path folder();
};

} // namespace corvane
