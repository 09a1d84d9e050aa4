#pragma once

#include "app/phones/DeviceDiscovery.h"

#include <memory>
#include <vector>

namespace corvane {

// Several discoveries reported as one: the phones of each reach the same handlers. Their
// registry IDs never clash (the virtual phones' have the top bit set).
class JoinedDiscovery final : public DeviceDiscovery {
public:
    explicit JoinedDiscovery(std::vector<std::unique_ptr<DeviceDiscovery>> parts);

    void start() override;
    void forEachCurrentInterface(const AttachHandler &body) override;

private:
    std::vector<std::unique_ptr<DeviceDiscovery>> parts;
};

} // namespace corvane
