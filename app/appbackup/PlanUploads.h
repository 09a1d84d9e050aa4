#pragma once

#include <QString>

#include "app/autocopy/CopyPlan.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace corvane {

class ConnectedDevice;

// Plans copying what the folder `from` holds (not the folder itself) into the phone folder
// `parent` of `storage`, whose phone path is `phonePath`: every folder missing on the phone
// is made at once, every file the phone lacks becomes a planned upload, a file of the same
// name (ignoring case) and size counts as up to date, and a name taken by something else
// as a conflict, whose phone path goes into `conflicting` where given; nothing on the
// phone is replaced. Names of one folder alike to each other are matched and sent under
// the names NamesOnPhone gives them, which the phone takes side by side. Subfolders are
// planned depth first, names in code-point order. Only regular files and folders are planned: links, pipes,
// sockets, devices, a folder that is one of its own ancestors (a bind mount) and a left-over
// chat database are passed over, neither counted nor passed to `checked`, which is called
// for every other file. Throws the first error of this computer or the phone, or the
// cancellation error once `stop` is stopped, checked before each entry; what was planned
// until then stays in the plan, and folders made on the phone stay.
QCoro::Task<> planUploads(ConnectedDevice &device, std::filesystem::path from, std::uint32_t storage,
                          std::uint32_t parent, QString phonePath, CopyPlan &into,
                          std::function<void()> checked, std::stop_token stop,
                          std::vector<QString> *conflicting = nullptr);

} // namespace corvane
