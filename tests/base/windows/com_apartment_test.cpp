/*
 * Tests windows::ComApartment, a guard over a thread's COM apartment. enter_single_threaded puts a
 * thread in a single-threaded apartment and nests when the thread is already in one. The thread
 * leaves only when the last guard is destroyed, and a moved-from guard releases nothing. On a
 * thread already in the multithreaded apartment, the call fails with RPC_E_CHANGED_MODE and leaves
 * that apartment in place. keep_multithreaded holds the multithreaded apartment, so threads that
 * never initialised COM report it as theirs until the guard goes.
 */
#include "base/windows/com_apartment.hpp"

#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace sorvantel {
namespace {

using windows::ComApartment;

// The calling thread's apartment, nothing when it is in none. The process's
// first single-threaded apartment, its main one, counts as any other.
std::optional<APTTYPE> apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // CoGetApartmentType fails on a thread in no apartment, which is reported as nullopt.
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return std::nullopt;
    return type == APTTYPE_MAINSTA ? APTTYPE_STA : type;
}

// Each case starts on a thread of its own, in no apartment yet.
template <typename Body>
void on_new_thread(Body body) {
    // Joining before returning keeps each case's checks in order; a failed ASSERT inside body
    // returns only from body.
    std::thread thread(body);
    thread.join();
}

TEST(ComApartment, SingleThreadedIsLeftWhenTheLastGuardGoes) {
    on_new_thread([] {
        ASSERT_EQ(apartment(), std::nullopt);
        {
            auto outer = ComApartment::enter_single_threaded();
            ASSERT_TRUE(outer.has_value());
            {
                // Different flags with the same threading model nest in the existing apartment
                // instead of failing.
                auto inner = ComApartment::enter_single_threaded(COINIT_DISABLE_OLE1DDE);
                ASSERT_TRUE(inner.has_value()) << "entering the thread's own apartment again";
            }
            EXPECT_EQ(apartment(), APTTYPE_STA) << "the outer guard still holds it";
            // The guard moves twice, and resetting moved_from destroys a guard that has been moved
            // from.
            std::optional<ComApartment> moved_from(std::move(*outer));
            const ComApartment holder(std::move(*moved_from));
            moved_from.reset();
            EXPECT_EQ(apartment(), APTTYPE_STA) << "a guard that was moved from leaves nothing";
        }
        // With both outer and holder gone, the thread is in no apartment again.
        EXPECT_EQ(apartment(), std::nullopt);
    });
}

TEST(ComApartment, AThreadOfTheMultithreadedApartmentKeepsIt) {
    on_new_thread([] {
        // COM is entered directly, without a guard, so the guard's refusal can be observed.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        {
            auto refused = ComApartment::enter_single_threaded();
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error(), RPC_E_CHANGED_MODE);
        }
        EXPECT_EQ(apartment(), APTTYPE_MTA);
        // One CoUninitialize undoes the CoInitializeEx; the refused guard added nothing that needs
        // undoing.
        CoUninitialize();
        EXPECT_EQ(apartment(), std::nullopt);
    });
}

TEST(ComApartment, KeptMultithreadedServesThreadsThatChoseNone) {
    std::optional<ComApartment> kept;
    {
        auto made = ComApartment::keep_multithreaded();
        ASSERT_TRUE(made.has_value());
        // The guard is moved out of the result so it outlives this scope.
        kept.emplace(std::move(*made));
    }
    on_new_thread([] { EXPECT_EQ(apartment(), APTTYPE_MTA); });
    kept.reset();
    on_new_thread([] { EXPECT_EQ(apartment(), std::nullopt); });
}

}  // namespace
}  // namespace sorvantel
