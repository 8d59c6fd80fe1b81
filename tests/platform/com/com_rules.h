// Checks that an object keeps the QueryInterface rules of COM for the
// interfaces it claims. Usable from any test that has a COM object at hand.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

// `obj` must implement every IID in `supported` and not `unsupported`.
// Checks: IUnknown identity from every interface; reflexive, symmetric and
// transitive queries; E_NOINTERFACE with *ppv set to null; E_POINTER for a
// null out-pointer; every reference the checks took is given back.
inline void ExpectQueryInterfaceRules(IUnknown* obj, const std::vector<GUID>& supported,
                                      REFIID unsupported) {
    ASSERT_NE(obj, nullptr);
    const ULONG refsBefore = obj->AddRef() - 1;
    obj->Release();

    IUnknown* identity = nullptr;
    ASSERT_EQ(obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    ASSERT_NE(identity, nullptr);

    EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    for (const GUID& iid : supported) {
        IUnknown* p = nullptr;
        ASSERT_EQ(obj->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
        ASSERT_NE(p, nullptr);

        // Identity: every interface leads to the same IUnknown.
        IUnknown* unk = nullptr;
        ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
        EXPECT_EQ(unk, identity);
        unk->Release();

        // Reflexive.
        IUnknown* self = nullptr;
        EXPECT_EQ(p->QueryInterface(iid, reinterpret_cast<void**>(&self)), S_OK);
        if (self) self->Release();

        for (const GUID& other : supported) {
            // Symmetric: iid -> other -> iid; transitive: other -> IUnknown
            // is the identity reached from iid.
            IUnknown* q = nullptr;
            ASSERT_EQ(p->QueryInterface(other, reinterpret_cast<void**>(&q)), S_OK);
            IUnknown* back = nullptr;
            EXPECT_EQ(q->QueryInterface(iid, reinterpret_cast<void**>(&back)), S_OK);
            if (back) back->Release();
            IUnknown* viaOther = nullptr;
            ASSERT_EQ(q->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaOther)), S_OK);
            EXPECT_EQ(viaOther, identity);
            viaOther->Release();
            q->Release();
        }

        // A refused query leaves no stale pointer behind.
        void* none = &none;
        EXPECT_EQ(p->QueryInterface(unsupported, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);

        p->Release();
    }
    identity->Release();

    const ULONG refsAfter = obj->AddRef() - 1;
    obj->Release();
    EXPECT_EQ(refsAfter, refsBefore) << "the checks leaked or over-released a reference";
}
