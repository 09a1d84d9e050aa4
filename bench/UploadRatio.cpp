// A 1 GiB upload through MTPDevice from a file to the in-process simulated phone, against
// plain 8 MiB read()s of the same file, the two in turn. The phone only counts what arrives: storing it is
// the phone's work, not ours.

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "bench/BenchSupport.h"
#include "bench/CountedContent.h"

#include <fcntl.h>
#include <unistd.h>

using mtpkit::test::TemporaryFolder;

namespace {

constexpr std::uint64_t size = 1ull << 30;

struct SourceFile {
    SourceFile() { bench::writeGeneratedFile(path, size, 2); }

    TemporaryFolder folder;
    const std::filesystem::path path = folder / "film.mp4";
};

SourceFile &source() {
    static SourceFile file;
    return file;
}

// Reads the file into the range it is given, as the upload step of a transfer does.
mtpkit::MTPDevice::Outgoing::Fill readingFrom(int fd) {
    return
        [fd](std::span<std::uint8_t> into) -> std::int64_t { return ::read(fd, into.data(), into.size()); };
}

// The source file, opened afresh for a step (microseconds against the step's tens of
// milliseconds).
class OpenSource {
public:
    OpenSource() : fd(::open(source().path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenSource() { ::close(fd); }
    OpenSource(const OpenSource &) = delete;
    OpenSource &operator=(const OpenSource &) = delete;

    const int fd;
};

void uploadAgainstPlainRead(benchmark::State &state) {
    source();
    bench::PhoneWithDevice phone;
    phone.phone.makeUploadsWith(
        [](const std::string &) { return std::make_shared<bench::CountedContent>(); });
    std::vector<std::uint8_t> buffer(8 * bench::MiB);
    std::uint32_t handle = 0;
    const bench::Step upload{"upload",
                             [&] {
                                 OpenSource file;
                                 handle = phone.device->queue().runSync([&] {
                                     return phone.device->upload(mtpkit::sim::PhoneStorage::internalID,
                                                                 mtpkit::MTPRootHandle, "film.mp4", size,
                                                                 std::nullopt, readingFrom(file.fd));
                                 });
                             },
                             [&] {
                                 if (phone.phone.object(handle)->size != size)
                                     throw std::runtime_error("the phone did not get the whole file");
                                 phone.device->queue().runSync([&] { phone.device->deleteObject(handle); });
                             }};
    const bench::Step read{"read", [&] {
                               OpenSource file;
                               while (::read(file.fd, buffer.data(), buffer.size()) > 0)
                                   benchmark::ClobberMemory();
                           }};
    for (auto _ : state)
        bench::measureInTurn(state, upload, read);
}

} // namespace

BENCH_RUNS(uploadAgainstPlainRead, kMillisecond);

void bench::reportFigures() {
    const double ratio = bench::medianOfRuns("read", "upload", std::divides<>());
    bench::report("upload-ratio", ratio, "%.2f", "≥ 0.90", ratio >= 0.90);
}
