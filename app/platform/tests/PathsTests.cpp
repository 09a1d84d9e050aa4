#include "app/platform/Paths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

// Links followed part by part, as the kernel would, also where they lead to nothing yet.
TEST(Paths, AResolvedPathIsWhereItsLinksLeadWhetherOrNotThatIsThere) {
    QTemporaryDir folder;
    const fs::path root = fs::canonical(folder.path().toStdString());
    fs::create_directories(root / "disk/Pictures");
    fs::create_directories(root / "home/ann");
    const std::pair<const char *, fs::path> links[] = {
        {"home/ann/Pictures", "../../disk/Pictures"},
        {"home/ann/Absolute", root / "disk"},
        {"home/ann/Chain", "Pictures"},
        {"home/ann/Away", "../../gone/Photos"},
        {"home/ann/Loop", "Loop2"},
        {"home/ann/Loop2", "Loop"},
    };
    for (const auto &[link, target] : links)
        fs::create_directory_symlink(target, root / link);

    const std::pair<fs::path, fs::path> cases[] = {
        {root / "home/ann/Pictures/2026", root / "disk/Pictures/2026"},
        {root / "home/ann/Absolute/Pictures", root / "disk/Pictures"},
        {root / "home/ann/Chain", root / "disk/Pictures"},
        // ".." after a link is taken where the link leads.
        {root / "home/ann/Pictures/../Other", root / "disk/Other"},
        {root / "home/ann/./Away/2026", root / "gone/Photos/2026"},
        {root / "home/ann/Missing/../x", root / "home/ann/x"},
        // A loop ends the resolving after as many links as the kernel follows (40).
        {root / "home/ann/Loop/x", root / "home/ann/Loop/x"},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(Paths::resolved(path), expected) << path;
}
