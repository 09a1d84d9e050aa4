// Listing a folder of 100,000 objects by property lists: the transactions it takes, and
// the time spent in our own code, which is the whole listing less the same queries
// answered by the simulated phone and carried by the link, the two measured in turn.

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "bench/BenchSupport.h"

#include <array>

namespace {

constexpr int objectCount = 100'000;
constexpr std::array<std::uint16_t, 5> listingProperties = {
    mtpkit::MTPObjectProperty::objectFileName, mtpkit::MTPObjectProperty::parentObject,
    mtpkit::MTPObjectProperty::objectFormat, mtpkit::MTPObjectProperty::objectSize,
    mtpkit::MTPObjectProperty::dateModified};

struct Folder {
    Folder() {
        folder = phone.phone.addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        // Photos of five years, as a phone's camera folder holds: each date is read anew.
        const mtpkit::Date first = std::chrono::sys_days(std::chrono::year(2020) / 1 / 1);
        for (int i = 0; i < objectCount; ++i)
            phone.phone.addFile(mtpkit::sim::PhoneStorage::internalID, folder,
                                "IMG_" + std::to_string(100000 + i) + ".jpg", "jpeg",
                                first + std::chrono::seconds(1579) * i);
    }

    bench::PhoneWithDevice phone;
    std::uint32_t folder = 0;
};

Folder &folder() {
    static Folder made;
    return made;
}

std::size_t transactions = 0;
std::size_t listed = 0;

void listingAgainstPhoneAnswers(benchmark::State &state) {
    Folder &f = folder();
    mtpkit::MTPDevice &device = *f.phone.device;
    std::size_t before = 0;
    const bench::Step listing{
        "listing",
        [&] {
            before = f.phone.phone.commands().size();
            listed = device.queue().runSync(
                [&] { return device.children(mtpkit::sim::PhoneStorage::internalID, f.folder).size(); });
        },
        [&] { transactions = f.phone.phone.commands().size() - before; }};
    // The phone's answers to the same queries, through the same transaction core.
    const bench::Step phone{
        "phone", [&] {
            device.queue().runSync([&] {
                for (std::uint16_t property : listingProperties)
                    benchmark::DoNotOptimize(mtpkit::MTPDeviceProbe::fetch(
                        device, mtpkit::MTPOp::getObjectPropList, {f.folder, 0, property, 0, 1}));
            });
        }};
    for (auto _ : state)
        bench::measureInTurn(state, listing, phone);
}

} // namespace

BENCH_RUNS(listingAgainstPhoneAnswers, kMillisecond);

void bench::reportFigures() {
    if (listed != objectCount)
        throw std::runtime_error("listed " + std::to_string(listed) + " objects");
    bench::report("listing-100k transactions", static_cast<double>(transactions), "%.0f", "5",
                  transactions == 5);
    const double ours = bench::medianOfRuns("listing", "phone", std::minus<>()) * 1000;
    bench::report("listing-100k own time", ours, "%.1f ms", "< 60 ms", ours < 60);
}
