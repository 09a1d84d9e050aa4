// A 1 GiB download through MTPDevice from the in-process simulated phone, into a partial
// file that is then placed, against writing the same bytes with plain 8 MiB write()s to a
// file in the same folder, the two in turn. Neither syncs to disk; the disk settles
// between them, untimed.

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "bench/BenchSupport.h"
#include "testsupport/phone/GeneratedContent.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using mtpkit::test::TemporaryFolder;

namespace {

constexpr std::uint64_t size = 1ull << 30;

const std::vector<std::uint8_t> &fileBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> generated(size);
        mtpkit::sim::GeneratedContent(size, 1).read(0, generated);
        return generated;
    }();
    return bytes;
}

// The phone serves the very bytes the plain write writes, a copy away.
class SharedBytes final : public mtpkit::sim::ObjectContent {
public:
    std::uint64_t size() const override { return fileBytes().size(); }
    void read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        std::memcpy(into.data(), fileBytes().data() + offset, into.size());
    }
};

void writePlainly(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const std::vector<std::uint8_t> &bytes = fileBytes();
    for (std::uint64_t offset = 0; offset < size;) {
        const ssize_t wrote =
            ::write(fd, bytes.data() + offset, std::min<std::uint64_t>(8 * bench::MiB, size - offset));
        if (wrote <= 0)
            throw std::runtime_error("write failed");
        offset += static_cast<std::uint64_t>(wrote);
    }
    ::close(fd);
}

void downloadAgainstPlainWrite(benchmark::State &state) {
    // Made before any run, so no run pays for it.
    fileBytes();
    bench::PhoneWithDevice phone;
    const std::uint32_t handle =
        phone.phone.addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "film.mp4",
                            std::make_shared<SharedBytes>());
    TemporaryFolder folder;
    const bench::Step download{"download",
                               [&] {
                                   bench::downloadAndPlace(*phone.device, handle, size,
                                                           folder / ".film.mp4.part", folder / "film.mp4");
                               },
                               [&] {
                                   std::filesystem::remove(folder / "film.mp4");
                                   bench::settleDisk(folder.path());
                               }};
    const bench::Step write{"write", [&] { writePlainly(folder / "plain.mp4"); },
                            [&] {
                                std::filesystem::remove(folder / "plain.mp4");
                                bench::settleDisk(folder.path());
                            }};
    for (auto _ : state)
        bench::measureInTurn(state, download, write);
}

} // namespace

BENCH_RUNS(downloadAgainstPlainWrite, kMillisecond);

void bench::reportFigures() {
    const double ratio = bench::medianOfRuns("write", "download", std::divides<>());
    bench::report("download-ratio", ratio, "%.2f", "≥ 0.90", ratio >= 0.90);
}
