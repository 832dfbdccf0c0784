// The party games' class registrations against party_classes_golden.py:
// names, class ids, bases, the abstract records, the order within each
// base's child list, and nothing creatable after the exit routines.
#include "engine/core/KxDTI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

namespace ptclasses {

struct PartyClassRow {
    const char* name;
    const char* base;
    bool abstract;
    uint32_t classId;
};
#include "tests/game/party/party_classes_golden.inc"

KxDTI* find(const char* name) { return KxDTI::findByName(name, KxDTI::root()); }

// Registration order within each parent's child list; exits 0 when kept.
[[noreturn]] void childListsInOrder() {
    bool ok = true;
    for (size_t i = 0; i < std::size(kPartyClasses); ++i) {
        KxDTI* a = find(kPartyClasses[i].name);
        for (size_t j = i + 1; j < std::size(kPartyClasses); ++j) {
            KxDTI* b = find(kPartyClasses[j].name);
            if (!a || !b || a->getParent() != b->getParent()) continue;
            bool seenA = false, inOrder = false;
            for (KxDTI* c = a->getParent()->getChild(); c; c = c->getNext()) {
                if (c == a) seenA = true;
                if (c == b) {
                    inOrder = seenA;
                    break;
                }
            }
            if (!inOrder) {
                std::fprintf(stderr, "%s before %s\n", kPartyClasses[j].name, kPartyClasses[i].name);
                ok = false;
            }
        }
    }
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

void collect(KxDTI* d, std::set<std::string>& out) {
    for (KxDTI* c = d->getChild(); c; c = c->getNext()) {
        const std::string n = c->getName();
        if (n.find("PtJmp") != std::string::npos || n.find("PtStg") != std::string::npos) out.insert(n);
        collect(c, out);
    }
}

TEST(PartyClasses, EveryListedClassIsRegisteredWithItsBaseIdAndKind) {
    for (const PartyClassRow& r : kPartyClasses) {
        SCOPED_TRACE(r.name);
        KxDTI* d = find(r.name);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->getName(), r.name);
        EXPECT_EQ(d->getClassId(), r.classId);
        EXPECT_EQ(KxDTI::findById(r.classId), d);
        ASSERT_NE(d->getParent(), nullptr);
        EXPECT_STREQ(d->getParent()->getName(), r.base);
        EXPECT_EQ(d->isAbstract(), r.abstract);
        EXPECT_EQ((d->getPacked() >> 29) & 1u, r.abstract ? 1u : 0u);
        KxObject* o = d->newInstance();
        KxObject* byId = KxDTI::findById(r.classId)->newInstance();
        if (r.abstract) {
            EXPECT_EQ(o, nullptr);
            EXPECT_EQ(byId, nullptr);
        } else {
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->getDTI(), d);
            ASSERT_NE(byId, nullptr);
            EXPECT_EQ(byId->getDTI(), d);
        }
        delete o;
        delete byId;
    }
    // No other class of the two games has a record of its own.
    std::set<std::string> listed, found;
    for (const PartyClassRow& r : kPartyClasses) listed.insert(r.name);
    collect(KxDTI::root(), found);
    for (const std::string& n : found) EXPECT_TRUE(listed.count(n)) << n << " is registered but not listed";
}

// In a fresh process (child lists are sorted by name once the main system
// starts): each base's children among the table keep its order.
TEST(PartyClasses, EachBasesChildrenKeepTheTablesOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(childListsInOrder(), testing::ExitedWithCode(0), "");
}

// After the exit routines nothing of the table can be created. A child
// runs them through exit(); a watcher set up before them checks after.
struct ExitWatch {
    ~ExitWatch() {
        if (!std::getenv("QD7_PARTY_EXIT_WATCH")) return;
        int32_t creatable = 0;
        for (const PartyClassRow& r : kPartyClasses) {
            KxDTI* d = find(r.name);
            if (!d || !d->isRetired()) ++creatable;
            else if (KxObject* o = d->newInstance()) {
                ++creatable;
                delete o;
            }
        }
        std::fprintf(stderr, "creatable after exit: %d\n", creatable);
        std::fflush(stderr);
        _exit(creatable == 0 ? 7 : 8);
    }
    // Set up before the game's registrars: then torn down after them.
    bool first = find("cQdAreaPtShooting") == nullptr;
};
ExitWatch gExitWatch;

TEST(PartyClasses, NothingIsCreatableAfterTheExitRoutines) {
    if (!gExitWatch.first) GTEST_SKIP() << "the game's registrars ran before this file's";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QD7_PARTY_EXIT_WATCH", "1", 1);
            std::exit(0);
        },
        testing::ExitedWithCode(7), "creatable after exit: 0");
}

} // namespace ptclasses
