// CComPtr: every way of filling or emptying the holder gives each reference
// back exactly once.

#include <windows.h>
#include <atlbase.h>
#include <standin/com_standin.h>

#include <gtest/gtest.h>

#include <utility>

#include "test_objects.h"

namespace {

// The test keeps its own reference to each object, so the counts stay
// readable; an extra Release by the holder shows as a count one too low.
class CComPtrTest : public ::testing::Test {
protected:
    void TearDown() override {
        a_->Release();
        b_->Release();
        EXPECT_EQ(StandInLiveObjectCount(), live_);
    }
    const LONG live_ = StandInLiveObjectCount();  // before the objects below
    TestObject* a_ = new TestObject(1);
    TestObject* b_ = new TestObject(2);
    ITestA* A() { return a_; }
    ITestA* B() { return b_; }
};

TEST_F(CComPtrTest, ConstructCopyMoveAndDestroy) {
    {
        CComPtr<ITestA> p(A());
        EXPECT_EQ(a_->refs(), 2u);
        CComPtr<ITestA> copy(p);
        EXPECT_EQ(a_->refs(), 3u);
        CComPtr<ITestA> moved(std::move(copy));
        EXPECT_EQ(a_->refs(), 3u);
        EXPECT_TRUE(!copy);
        EXPECT_EQ(moved->Tag(), 1);
        CComPtr<ITestA> empty(nullptr);
        EXPECT_TRUE(!empty);
    }
    EXPECT_EQ(a_->refs(), 1u);
}

TEST_F(CComPtrTest, AssignReleasesTheOldAndHoldsTheNew) {
    CComPtr<ITestA> p(A());
    p = B();
    EXPECT_EQ(a_->refs(), 1u);
    EXPECT_EQ(b_->refs(), 2u);
    p = B();  // the same pointer again
    EXPECT_EQ(b_->refs(), 2u);
    CComPtr<ITestA>& self = p;
    p = self;  // self-assignment
    EXPECT_EQ(b_->refs(), 2u);

    CComPtr<ITestA> q(A());
    p = q;
    EXPECT_EQ(a_->refs(), 3u);
    EXPECT_EQ(b_->refs(), 1u);
    p = std::move(q);
    EXPECT_EQ(a_->refs(), 2u);
    EXPECT_TRUE(!q);
    p = nullptr;
    EXPECT_EQ(a_->refs(), 1u);
    EXPECT_TRUE(p == nullptr);
}

TEST_F(CComPtrTest, ReleaseEmptiesOnce) {
    CComPtr<ITestA> p(A());
    p.Release();
    EXPECT_EQ(a_->refs(), 1u);
    EXPECT_TRUE(!p);
    p.Release();  // empty: nothing more to give back
    EXPECT_EQ(a_->refs(), 1u);
}

TEST_F(CComPtrTest, AttachAndDetachMoveOwnershipWithoutCounting) {
    CComPtr<ITestA> p;
    a_->AddRef();  // the reference that Attach takes over
    p.Attach(A());
    EXPECT_EQ(a_->refs(), 2u);
    b_->AddRef();
    p.Attach(B());  // gives back the reference to a_
    EXPECT_EQ(a_->refs(), 1u);
    EXPECT_EQ(b_->refs(), 2u);

    ITestA* raw = p.Detach();
    EXPECT_EQ(raw, B());
    EXPECT_TRUE(!p);
    EXPECT_EQ(b_->refs(), 2u);
    raw->Release();
}

TEST_F(CComPtrTest, CopyToAndOutParameter) {
    CComPtr<ITestA> p(A());
    ITestA* out = nullptr;
    EXPECT_EQ(p.CopyTo(&out), S_OK);
    EXPECT_EQ(out, A());
    EXPECT_EQ(a_->refs(), 3u);
    out->Release();
    EXPECT_EQ(p.CopyTo(nullptr), E_POINTER);

    // QueryInterface stores straight into an empty holder.
    CComPtr<ITestB> b;
    ASSERT_EQ(p->QueryInterface(IID_ITestB, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(b->Twice(2), 4);
    EXPECT_EQ(a_->refs(), 3u);
    b.Release();
    EXPECT_EQ(a_->refs(), 2u);
}

TEST_F(CComPtrTest, CoCreateInstanceFillsOnlyAnEmptyHolder) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const GUID clsid = {0x5A5A5A5A, 0x1111, 0x4222, {0x83, 0x33, 0, 0, 0, 0, 0, 0x44}};
    TestFactory factory(9);
    DWORD cookie = 0;
    ASSERT_EQ(
        CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
        S_OK);
    {
        CComPtr<ITestA> p;
        ASSERT_EQ(p.CoCreateInstance(clsid, IID_ITestA), S_OK);
        EXPECT_EQ(p->Tag(), 9);
        EXPECT_EQ(p.CoCreateInstance(clsid, IID_ITestA), E_UNEXPECTED);
        EXPECT_EQ(factory.created(), 1);
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    CoUninitialize();
}

}  // namespace
