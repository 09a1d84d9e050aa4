#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mtpkit::test {

// A fresh folder for one test, removed with everything in it when the test ends.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return root; }
    std::filesystem::path operator/(const std::string &name) const { return root / name; }

    static void write(const std::filesystem::path &file, const std::string &contents) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    }
    static std::string read(const std::filesystem::path &file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Everything in the folder, by relative path: its kind and its contents (a link's
    // target), so a test can show that nothing on disk changed.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> entries;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string name = entry.path().lexically_relative(root).string();
            if (entry.is_symlink())
                entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                entries[name] = "folder";
            else if (entry.is_regular_file())
                entries[name] = "file " + read(entry.path());
            else
                entries[name] = "special";
        }
        return entries;
    }

private:
    std::filesystem::path root;
};

} // namespace mtpkit::test
