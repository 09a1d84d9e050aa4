#pragma once

#include <filesystem>
#include <vector>

class QMimeData;

namespace corvane {

// The files of this computer that dragged or copied data names, in its order. Web
// addresses and other programs' links are left out: only local file URLs count.
namespace LocalFiles {

std::vector<std::filesystem::path> of(const QMimeData &data);

} // namespace LocalFiles

} // namespace corvane
