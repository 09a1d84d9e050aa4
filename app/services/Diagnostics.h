#pragma once

#include <QString>

#include <filesystem>

namespace corvane {

class AppModel;

// The diagnostics package the user can send to support: a folder holding a plain-text
// report of this build, the attached phones and the event log. Nothing in it names more
// than the event log does: phones appear by maker and model, never by nickname or serial
// number. Main thread only.
namespace Diagnostics {

// "Corvane Diagnostics " and the day of `now`, "yyyy-MM-dd" in the local time zone.
QString packageName();
// The report: the version and build code, the attached phones with their state, then the
// event log, oldest line first.
QString report(const AppModel &model);
// Writes the package into `folder` and returns where it went. A package of the same name
// there gets a fresh report; a link or anything else that is not a folder in its place is
// refused, never written through. Throws std::system_error or std::filesystem_error.
std::filesystem::path writePackage(const std::filesystem::path &folder, const AppModel &model);
// Asks for the folder to save the package in and writes it there; a failure is shown in a
// notice. Returns once the package is written or the user cancelled.
void exportPackage(const AppModel &model);

} // namespace Diagnostics

} // namespace corvane
