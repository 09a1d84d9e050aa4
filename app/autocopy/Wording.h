#pragma once

#include <QString>

#include <cstddef>

namespace corvane {

// A number of files in words: "1 file", else the number and " files" (also for 0).
inline QString countWords(std::size_t files) {
    return files == 1 ? QStringLiteral("1 file") : QString::number(files) + QStringLiteral(" files");
}

// A drive's name as the copy runs' texts quote it: “name”.
inline QString quoted(const QString &name) { return QStringLiteral("“") + name + QStringLiteral("”"); }

} // namespace corvane
