/*
 * Checks when an inode number counts as lasting and when a record tells its observer about a new
 * identity. The record tests attach an observer, set an identity and compare what the observer
 * received with what the record now holds.
 */
#include "MTPKit/files/PartialIdentity.h"
#include "MTPKit/files/PartialRecord.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace mtpkit;

TEST(PartialIdentity, InodeLastsUnlessItsTopBitIsSet) {
    // The two middle values are the boundary: the largest number with bit 63 clear, and the
    // smallest with it set.
    const std::pair<std::uint64_t, bool> cases[] = {
        {5, true},
        {0x7FFFFFFFFFFFFFFF, true},
        {0x8000000000000000, false},
        {0x8000000000000005, false},
    };
    for (const auto &[inode, lasting] : cases)
        EXPECT_EQ((PartialIdentity{1, inode, 0}.hasLastingInode()), lasting) << std::hex << inode;
}

TEST(PartialRecord, TellsItsObserverOnlyWhenTheInodeChanges) {
    struct Case {
        const char *name;
        std::optional<PartialIdentity> from;
        std::optional<PartialIdentity> to;
        bool told;
    };
    // The observer is told when there is a new identity whose inode differs from the old one, and
    // having had none counts as different. Size and device alone do not matter, and clearing tells
    // nobody.
    const Case cases[] = {
        {"grown", PartialIdentity{1, 10, 100}, PartialIdentity{1, 10, 200}, false},
        {"another device only", PartialIdentity{1, 10, 100}, PartialIdentity{2, 10, 100}, false},
        {"another inode", PartialIdentity{1, 10, 100}, PartialIdentity{1, 11, 200}, true},
        {"first identity", std::nullopt, PartialIdentity{1, 10, 100}, true},
        {"cleared", PartialIdentity{1, 10, 100}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        PartialRecord record(c.from);
        std::vector<PartialIdentity> told;
        record.observe([&](const PartialIdentity &identity) { told.push_back(identity); });
        record.setIdentity(c.to);
        EXPECT_EQ(record.identity(), c.to) << c.name;
        // The whole list is compared, so being told twice would fail too. A case marked as told
        // must have a new identity, because it is dereferenced here.
        EXPECT_EQ(told, c.told ? std::vector{*c.to} : std::vector<PartialIdentity>{}) << c.name;
    }
}

TEST(PartialRecord, AClearedObserverIsNotCalled) {
    PartialRecord record;
    int calls = 0;
    record.observe([&](const PartialIdentity &) { ++calls; });
    record.observe(nullptr);
    record.setIdentity(PartialIdentity{1, 10, 100});
    EXPECT_EQ(calls, 0);
}

TEST(PartialRecord, TheObserverMaySetTheIdentityAgain) {
    // The observer runs outside the lock, so it may act on the record itself.
    PartialRecord record;
    std::vector<std::uint64_t> inodes;
    // Setting inode 10 calls this, which sets 11 and so calls it again before the first call
    // returns. The second call sets nothing, which gives 10, 11.
    record.observe([&](const PartialIdentity &identity) {
        inodes.push_back(identity.inode);
        if (identity.inode == 10)
            record.setIdentity(PartialIdentity{1, 11, 0});
    });
    record.setIdentity(PartialIdentity{1, 10, 0});
    EXPECT_EQ(inodes, (std::vector<std::uint64_t>{10, 11}));
    // The inner change stands: the outer call does not write its own identity back afterwards.
    EXPECT_EQ(record.identity(), (PartialIdentity{1, 11, 0}));
}
