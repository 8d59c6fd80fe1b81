// The COM runtime: apartments, the class registry (registrations over the
// built-in table, revoking, the server libraries), object creation and the
// live-object count.

// This program's identifiers are defined here.
#include <initguid.h>

#include <windows.h>
#include <standin/com_standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "com_rules.h"
#include "test_objects.h"
#include "test_server_classes.h"

namespace {

// CLSID_FilterGraph, served by the graph library in the built-in table.
constexpr GUID kClsidFilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Known to nobody.
constexpr GUID kClsidUnknown = {
    0x1D2C3B4A, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Exercises the COM runtime from apartment set-up to object destruction. Tests of the class
// registry and of objects run in a fixture that initialises COM on the main thread and compares
// the live-object count before and after, while the apartment tests manage initialisation
// themselves and must leave the thread uninitialised. Objects come either from a TestFactory
// registered by the test or from a server library named in the built-in table, and the tag an
// object reports tells which of the two made it. Out-pointers start as the non-null value below,
// so finding null afterwards proves that the failing call wrote it.
void* const kGarbage = reinterpret_cast<void*>(0x1);

// Runs `f` on a new thread and waits for it.
template <class F>
void OnOtherThread(F f) {
    // Joining before the return keeps the locals that `f` captured by reference alive, and it
    // means the thread has ended by the time the caller looks at the thread count.
    std::thread t(f);
    t.join();
}

// Creates an object of `clsid` and returns its factory's tag, or -1 on failure.
int CreatedTag(REFCLSID clsid) {
    // Any failure folds into -1, which no factory or server in these tests uses as a tag. The
    // object is released before returning, so a call leaves the live count as it was.
    ITestA* a = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestA,
                                reinterpret_cast<void**>(&a))))
        return -1;
    const int tag = a->Tag();
    a->Release();
    return tag;
}

// SetUp insists on S_OK, not S_FALSE, so a test that left COM initialised on this thread makes the
// next one fail at once.
class ComRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        liveBefore_ = StandInLiveObjectCount();
    }
    void TearDown() override {
        // Checked while COM is still initialised, so objects have to be gone before the apartment
        // is.
        EXPECT_EQ(StandInLiveObjectCount(), liveBefore_) << "an object was not released";
        CoUninitialize();
    }
    LONG liveBefore_ = 0;
};

// --- Apartments -------------------------------------------------------------

TEST(ComApartment, InitialisationIsCountedAndModeIsKept) {
    // Counts are taken relative to this value. The thread count rises by one per thread and not
    // per call: two successful initialisations below still add only 1.
    const LONG threadsBefore = StandInInitialisedThreadCount();
    EXPECT_FALSE(StandInIsComInitialised());

    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // Another model on the same thread is refused and not counted.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore + 1);

    // Two calls succeeded (S_OK and S_FALSE) and the refused one does not count, so the first
    // CoUninitialize brings the count from 2 to 1 and the second ends the apartment.
    CoUninitialize();
    EXPECT_TRUE(StandInIsComInitialised()) << "one CoUninitialize per successful CoInitialize";
    CoUninitialize();
    EXPECT_FALSE(StandInIsComInitialised());
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore);
    CoUninitialize();  // unbalanced: harmless
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore);

    // A new model once the apartment is gone.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The refusal works in this direction too. It adds nothing to the count, so the single
    // CoUninitialize below is enough.
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();
}

TEST_F(ComRuntime, ApartmentsArePerThread) {
    // The fixture's own initialisation is already included, so the new thread accounts for exactly
    // one more.
    const LONG threadsBefore = StandInInitialisedThreadCount();
    OnOtherThread([&] {
        EXPECT_FALSE(StandInIsComInitialised());
        void* p = kGarbage;
        EXPECT_EQ(CoCreateInstance(CLSID_WinComTestServed, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IUnknown, &p),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(p, nullptr);
        TestFactory factory(1);
        DWORD cookie = 7;
        EXPECT_EQ(CoRegisterClassObject(kClsidUnknown, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  CO_E_NOTINITIALIZED);
        // Still only the owner's reference: a refused registration must not keep one, as this
        // factory lives on the thread's stack.
        EXPECT_EQ(factory.refs(), 1u);

        // The main thread's single-threaded apartment does not decide this one.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore + 1);
        EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), kTestServerTag);
        // Ends without CoUninitialize.
    });
    EXPECT_EQ(StandInInitialisedThreadCount(), threadsBefore)
        << "a thread that ended no longer counts";
    EXPECT_TRUE(StandInIsComInitialised());
}

TEST(ComApartment, UninitialisedThreadIsRefusedAgain) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The class is served first, so the refusal below can only stem from the missing apartment and
    // not from an unknown class or a library that does not load.
    EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), kTestServerTag);
    CoUninitialize();
    void* p = kGarbage;
    EXPECT_EQ(CoGetClassObject(CLSID_WinComTestServed, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
}

// --- Class registry -----------------------------------------------------------

TEST_F(ComRuntime, ClassesThatCannotBeServedAreNotRegistered) {
    // Three different causes that a caller sees as one error, from both CoCreateInstance and
    // CoGetClassObject.
    struct Case {
        const char* what;
        GUID clsid;
    } const cases[] = {
        {"class in no table", kClsidUnknown},
        {"server library missing", CLSID_WinComTestAbsent},
        {"server does not serve the class", CLSID_WinComTestUnserved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* p = kGarbage;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(p, nullptr);
        // Set again because the call above has already nulled it, and the check would otherwise
        // pass without the second call writing anything.
        p = kGarbage;
        EXPECT_EQ(CoGetClassObject(c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(ComRuntime, BuiltInServerIsLoadedAndServes) {
    // The server's constructors call back into the runtime while it loads them.
    EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), kTestServerTag);

    // Each successful call hands out its own reference, so both are released even though the
    // pointers are equal.
    IClassFactory* f1 = nullptr;
    IClassFactory* f2 = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_WinComTestServed, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&f1)),
              S_OK);
    ASSERT_EQ(CoGetClassObject(CLSID_WinComTestServed, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&f2)),
              S_OK);
    EXPECT_EQ(f1, f2) << "the library is loaded once";
    f1->Release();
    f2->Release();

    // An interface the object lacks: the factory's answer passes through.
    void* p = kGarbage;
    EXPECT_EQ(CoCreateInstance(CLSID_WinComTestServed, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ITestNobody, &p),
              E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

TEST_F(ComRuntime, RegistrationsStackOverTheTableAndRevokingRestores) {
    // The factories live on the stack and start with one reference for this test. A registration
    // raises that to 2 and its revocation must bring it back to 1 before they go out of scope.
    TestFactory first(1), second(2);
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_WinComTestServed, &first, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &c1),
              S_OK);
    EXPECT_EQ(first.refs(), 2u) << "the registry holds a reference";
    EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), 1);

    // The newest registration wins: with both in place, creation reaches the factory with tag 2.
    ASSERT_EQ(CoRegisterClassObject(CLSID_WinComTestServed, &second, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &c2),
              S_OK);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), 2);

    // Revoking the older one leaves the newer in place.
    EXPECT_EQ(CoRevokeClassObject(c1), S_OK);
    EXPECT_EQ(first.refs(), 1u);
    EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), 2);
    EXPECT_EQ(CoRevokeClassObject(c1), CO_E_OBJNOTREG) << "a cookie is revoked once";

    EXPECT_EQ(CoRevokeClassObject(c2), S_OK);
    EXPECT_EQ(second.refs(), 1u);
    EXPECT_EQ(CreatedTag(CLSID_WinComTestServed), kTestServerTag) << "the table shows again";

    // One creation happened while only the first factory was registered, and two while the second
    // was on top, before and after the first was revoked. The last one, after both were gone, went
    // to the server and raised neither number.
    EXPECT_EQ(first.created(), 1);
    EXPECT_EQ(second.created(), 2);
    EXPECT_EQ(CoRevokeClassObject(0xDEADBEEF), CO_E_OBJNOTREG);
}

TEST_F(ComRuntime, TestClassReplacesTheFilterGraph) {
    TestFactory factory(7);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClsidFilterGraph, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EXPECT_EQ(CreatedTag(kClsidFilterGraph), 7);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs(), 1u);

    // Back to the built-in server (which may or may not be built yet): either
    // way not the test's factory.
    IClassFactory* cf = nullptr;
    // Both outcomes are accepted, but each has its rule: success must yield another factory, whose
    // reference is given back, and failure must be "not registered" with a null pointer.
    const HRESULT hr = CoGetClassObject(kClsidFilterGraph, CLSCTX_INPROC_SERVER, nullptr,
                                        IID_IClassFactory, reinterpret_cast<void**>(&cf));
    if (SUCCEEDED(hr)) {
        EXPECT_NE(cf, static_cast<IClassFactory*>(&factory));
        cf->Release();
    } else {
        EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
        EXPECT_EQ(cf, nullptr);
    }
}

TEST_F(ComRuntime, CreationErrorsPassThrough) {
    TestFactory factory(3);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClsidUnknown, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // Serves only as a non-null outer object, which TestFactory answers with
    // CLASS_E_NOAGGREGATION. The cast to ITestA at the call is needed because TestObject has two
    // IUnknown bases and a direct conversion would be ambiguous.
    TestObject* outer = new TestObject(0);
    void* p = kGarbage;
    EXPECT_EQ(CoCreateInstance(kClsidUnknown, static_cast<ITestA*>(outer), CLSCTX_INPROC_SERVER,
                               IID_IUnknown, &p),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    outer->Release();
    EXPECT_EQ(CoCreateInstance(kClsidUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);

    // A registered object that is no class factory.
    TestObject* notAFactory = new TestObject(0);
    // Registration accepts any IUnknown and does not ask for IClassFactory, so the mistake only
    // shows as E_NOINTERFACE when something is created.
    ASSERT_EQ(CoRegisterClassObject(kClsidUnknown, static_cast<ITestA*>(notAFactory),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    p = kGarbage;
    EXPECT_EQ(CoCreateInstance(kClsidUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Back to the creator's reference: the registry dropped its own, and the failed creation left
    // none behind.
    EXPECT_EQ(notAFactory->refs(), 1u);
    notAFactory->Release();

    EXPECT_EQ(CoRegisterClassObject(kClsidUnknown, nullptr, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(CoRegisterClassObject(kClsidUnknown, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, nullptr),
              E_INVALIDARG);
    // Without a place for the cookie the registration could never be revoked, so it is refused and
    // the factory gains no reference.
    EXPECT_EQ(factory.refs(), 1u);
}

// --- Objects ------------------------------------------------------------------

TEST_F(ComRuntime, ObjectsKeepTheQueryInterfaceRules) {
    TestFactory factory(5);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClsidUnknown, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // The same rules are applied to an object from the test's factory and to one from the server
    // library.
    for (const GUID& clsid : {kClsidUnknown, CLSID_WinComTestServed}) {
        // Starting from ITestB matters: in a TestObject that sub-object has a different address
        // from the ITestA one returned as IUnknown, so the identity check compares more than a
        // pointer with itself.
        ITestB* b = nullptr;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestB,
                                   reinterpret_cast<void**>(&b)),
                  S_OK);
        ExpectQueryInterfaceRules(b, {IID_IUnknown, IID_ITestA, IID_ITestB}, IID_ITestNobody);
        EXPECT_EQ(b->Release(), 0u) << "the creator holds the only reference";
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ComRuntime, LiveCountFollowsObjects) {
    ITestA* objects[4] = {};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(CoCreateInstance(CLSID_WinComTestServed, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITestA, reinterpret_cast<void**>(&objects[i])),
                  S_OK);
    EXPECT_EQ(StandInLiveObjectCount(), liveBefore_ + 4);

    // A second reference keeps an object alive after the first is released.
    ITestB* b = nullptr;
    // Object 0 now has two references. The loop below releases one on each of the four, so three
    // are destroyed and only this one stays, which gives the count of +1.
    ASSERT_EQ(objects[0]->QueryInterface(IID_ITestB, reinterpret_cast<void**>(&b)), S_OK);
    for (ITestA* a : objects) a->Release();
    EXPECT_EQ(StandInLiveObjectCount(), liveBefore_ + 1);
    // Called after the ITestA pointer was released, to show that the object itself is still usable
    // and not merely counted.
    EXPECT_EQ(b->Twice(21), 42);
    b->Release();
    EXPECT_EQ(StandInLiveObjectCount(), liveBefore_);
}

// --- Task memory and GUID text ------------------------------------------------

TEST(ComMemory, TaskMemoryAllocatesGrowsAndFrees) {
    char* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    // The block may move, so the result replaces p; the four bytes copied above, terminator
    // included, must come along.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
    // A zero-size request still gives a real pointer that has to be freed, unlike a resize to
    // zero, which frees and returns null.
    void* zero = CoTaskMemAlloc(0);
    EXPECT_NE(zero, nullptr);
    CoTaskMemFree(zero);
    CoTaskMemFree(nullptr);
    void* fresh = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
}

TEST(ComMemory, StringFromGuid2) {
    OLECHAR text[40];
    // The text has 38 characters: 32 hex digits, 4 hyphens and 2 braces. With the terminator that
    // makes 39, so the size of 38 tried below falls one short.
    ASSERT_EQ(StringFromGUID2(kClsidFilterGraph, text, 40), 39);
    EXPECT_EQ(std::u16string(text), OLESTR("{E436EBB3-524F-11CE-9F53-0020AF0BA770}"));
    text[0] = u'x';
    EXPECT_EQ(StringFromGUID2(kClsidFilterGraph, text, 38), 0);
    EXPECT_EQ(text[0], u'x') << "nothing written when it does not fit";
}

}  // namespace
