// The registry under concurrent use: first use of a server library,
// creation, and registering/revoking, from several threads at once. Runs in
// the ThreadSanitizer build.

// This program's identifiers are defined here.
#include <initguid.h>

#include <windows.h>
#include <standin/com_standin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "test_objects.h"
#include "test_server_classes.h"

namespace {

// Stresses the class registry from six threads that create objects of one class while two of them
// keep registering and revoking a factory over it. Each thread initialises COM, waits at the
// latch, runs its rounds and uninitialises. Failures inside the threads go into an atomic counter
// that is checked after the joins, together with the reference, object and thread counts, which
// must be back where they started.
TEST(ComThreads, CreateRegisterAndRevokeConcurrently) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 200;
    const LONG live = StandInLiveObjectCount();
    const LONG threadsBefore = StandInInitialisedThreadCount();
    TestFactory factories[kThreads] = {TestFactory(1), TestFactory(2), TestFactory(3),
                                       TestFactory(4), TestFactory(5), TestFactory(6)};
    std::atomic<int> failures{0};
    std::latch start(kThreads);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads join the multithreaded model and even ones get their own apartment. A
            // failure is only counted and the thread goes on, because the latch waits for all six
            // arrivals and an early return would block the others.
            if (FAILED(CoInitializeEx(nullptr,
                                      t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED)))
                ++failures;
            start.arrive_and_wait();  // all threads reach the first use together
            for (int i = 0; i < kRounds; ++i) {
                DWORD cookie = 0;
                // True for threads 0 and 3, so their factories, tags 1 and 4, come and go while
                // the other threads create.
                const bool registers = t % 3 == 0;
                if (registers && FAILED(CoRegisterClassObject(CLSID_WinComTestServed, &factories[t],
                                                              CLSCTX_INPROC_SERVER,
                                                              REGCLS_MULTIPLEUSE, &cookie)))
                    ++failures;
                ITestA* a = nullptr;
                if (FAILED(CoCreateInstance(CLSID_WinComTestServed, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_ITestA, reinterpret_cast<void**>(&a)))) {
                    ++failures;
                } else {
                    const int tag = a->Tag();
                    // The server's, or a factory registered at the time.
                    if (tag != kTestServerTag && (tag < 1 || tag > kThreads)) ++failures;
                    a->Release();
                }
                if (registers && CoRevokeClassObject(cookie) != S_OK) ++failures;
            }
            CoUninitialize();
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    // One reference means that neither a registration nor a creation that overlapped a revocation
    // kept hold of a factory.
    for (const TestFactory& f : factories) EXPECT_EQ(f.refs(), 1u);
    EXPECT_EQ(StandInLiveObjectCount(), live);
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore);
}

}  // namespace
