// A 1 GiB upload through MTPDevice from a file to the in-process simulated phone, against
// plain 8 MiB read()s of the same file, the two in turn. The phone only counts what arrives: storing it is
// the phone's work, not ours.

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "bench/BenchSupport.h"
#include "testsupport/phone/GeneratedContent.h"

#include <fcntl.h>
#include <unistd.h>

using mtpkit::test::TemporaryFolder;

namespace {

constexpr std::uint64_t size = 1ull << 30;

struct SourceFile {
    SourceFile() {
        std::vector<std::uint8_t> bytes(size);
        mtpkit::sim::GeneratedContent(size, 2).read(0, bytes);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write the source file");
        ::close(fd);
    }

    TemporaryFolder folder;
    const std::filesystem::path path = folder / "film.mp4";
};

SourceFile &source() {
    static SourceFile file;
    return file;
}

class CountedContent final : public mtpkit::sim::WritableContent {
public:
    std::uint64_t size() const override { return received; }
    void read(std::uint64_t, std::span<std::uint8_t>) const override { throw std::logic_error("not kept"); }
    void append(std::span<const std::uint8_t> bytes) override { received += bytes.size(); }

private:
    std::uint64_t received = 0;
};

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
    bench::PhoneWithDevice phone;
    phone.phone.makeUploadsWith([](const std::string &) { return std::make_shared<CountedContent>(); });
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

BENCHMARK(uploadAgainstPlainRead)
    ->Iterations(1)
    ->Repetitions(bench::runs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    source();
    bench::runBenchmarks(argc, argv);
    const double ratio = bench::medianOfRuns("read", "upload", std::divides<>());
    bench::report("upload-ratio", ratio, "%.2f", "≥ 0.90", ratio >= 0.90);
}
