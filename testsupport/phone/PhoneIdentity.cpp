/*
 * Manages the operation codes a simulated phone supports. allOperations() builds the full list,
 * while supports() and remove() work on the identity's own list, so a test can take an operation
 * away from one phone without touching another.
 */
#include "testsupport/phone/PhoneIdentity.h"

#include "MTPKit/codec/MTPOp.h"
#include "testsupport/phone/PhoneOp.h"

#include <algorithm>

namespace mtpkit::sim {

// Returns a new vector on each call, so changing one result leaves the others alone.
std::vector<std::uint16_t> PhoneIdentity::allOperations() {
    return {MTPOp::getDeviceInfo,
            MTPOp::openSession,
            MTPOp::closeSession,
            MTPOp::getStorageIDs,
            MTPOp::getStorageInfo,
            PhoneOp::getNumObjects,
            MTPOp::getObjectHandles,
            MTPOp::getObjectInfo,
            MTPOp::getObject,
            MTPOp::getThumb,
            MTPOp::deleteObject,
            MTPOp::sendObjectInfo,
            MTPOp::sendObject,
            PhoneOp::getDevicePropDesc,
            MTPOp::getDevicePropValue,
            MTPOp::getPartialObject,
            PhoneOp::getObjectPropsSupported,
            PhoneOp::getObjectPropDesc,
            MTPOp::getObjectPropValue,
            MTPOp::setObjectPropValue,
            MTPOp::getObjectPropList,
            MTPOp::getPartialObject64};
}

bool PhoneIdentity::supports(std::uint16_t operation) const {
    return std::ranges::find(operations, operation) != operations.end();
}

// Drops every equal entry, so supports() is false afterwards; a code not in the list changes
// nothing.
void PhoneIdentity::remove(std::uint16_t operation) { std::erase(operations, operation); }

} // namespace mtpkit::sim
