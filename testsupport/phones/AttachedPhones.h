#pragma once

#include "app/phones/ConnectedDevice.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace corvane::test {

// Simulated phones attached under registry IDs of the test's choosing, each seen through
// a ConnectedDevice that is never opened: for code that needs a phone's names and history
// key but no answers from it.
class AttachedPhones {
public:
    // Attaches a phone whose history key is "Google <name>" under `id`, in place of the
    // one attached there before.
    ConnectedDevice &attach(std::uint64_t id, const std::string &name);
    // Unplugs the phone attached under `id`: its ConnectedDevice is gone.
    void detach(std::uint64_t id) { phones.erase(id); }
    // The phone attached under `id`, or nullptr.
    ConnectedDevice *find(std::uint64_t id) const;

private:
    struct Phone {
        std::unique_ptr<mtpkit::sim::SimulatedPhone> simulated;
        std::unique_ptr<ConnectedDevice> device;
    };

    std::map<std::uint64_t, Phone> phones;
};

} // namespace corvane::test
