// BSTR layout and VARIANT ownership.

#include <windows.h>
#include <standin/com_standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_objects.h"

namespace {

// Checks how BSTRs are laid out and what VariantClear frees. The prefix is read from the four
// bytes just before the string pointer, through memcpy so that no aligned DWORD access is needed.
// The VARIANT test reuses one variant for a string, interface pointers and a reference, and
// watches reference counts and the strings to see what was given back.
DWORD BytePrefix(BSTR s) {
    DWORD n;
    std::memcpy(&n, reinterpret_cast<char*>(s) - sizeof(DWORD), sizeof n);
    return n;
}

TEST(Bstr, LayoutLengthAndTerminator) {
    struct Case {
        const char* what;
        // Allocated while the table is built and freed at the end of its loop pass.
        BSTR s;
        std::u16string expected;
    } cases[] = {
        {"string", SysAllocString(OLESTR("h\u00e9llo")), OLESTR("h\u00e9llo")},
        {"empty", SysAllocString(OLESTR("")), OLESTR("")},
        {"prefix of a longer string", SysAllocStringLen(OLESTR("abcdef"), 3), OLESTR("abc")},
        {"embedded NUL", SysAllocStringLen(OLESTR("a\0b"), 3), std::u16string(OLESTR("a\0b"), 3)},
        {"no source: zeroed", SysAllocStringLen(nullptr, 2), std::u16string(2, u'\0')},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.s, nullptr);
        EXPECT_EQ(SysStringLen(c.s), c.expected.size());
        // The prefix counts bytes without the terminator: "abc" has length 3 and prefix 6.
        EXPECT_EQ(BytePrefix(c.s), c.expected.size() * sizeof(OLECHAR));
        EXPECT_EQ(std::u16string(c.s, SysStringLen(c.s)), c.expected);
        EXPECT_EQ(c.s[c.expected.size()], u'\0');
        SysFreeString(c.s);
    }
}

TEST(Bstr, NullIsTheEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // Twice this length is 0xFFFFFFFE bytes, which leaves no room in 32 bits for the prefix and
    // the terminator.
    EXPECT_EQ(SysAllocStringLen(OLESTR("x"), 0x7FFFFFFFu), nullptr) << "length beyond the prefix";
}

TEST(Variant, ClearGivesBackWhatItOwns) {
    const LONG live = StandInLiveObjectCount();
    VARIANT v;
    // Filled with junk so that VT_EMPTY below can only come from VariantInit.
    std::memset(&v, 0xAB, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&v), S_OK);

    // A string: freed (the leak checker of the sanitizer build sees it).
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(OLESTR("FriendlyName"));
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(v.bstrVal, nullptr);

    // Interfaces: one reference released, whether held as IUnknown or IDispatch.
    TestObject* obj = new TestObject(0);
    for (VARTYPE vt : {VARTYPE(VT_UNKNOWN), VARTYPE(VT_DISPATCH)}) {
        // The extra reference is the one the variant owns: 2 before the clear, 1 after it. The
        // IDispatch cast further down works because only Release is called, which sits in the
        // IUnknown part shared by both interfaces.
        obj->AddRef();
        v.vt = vt;
        if (vt == VT_UNKNOWN)
            v.punkVal = static_cast<ITestA*>(obj);
        else
            v.pdispVal = reinterpret_cast<IDispatch*>(static_cast<ITestA*>(obj));
        EXPECT_EQ(VariantClear(&v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY);
        EXPECT_EQ(obj->refs(), 1u);
    }
    v.vt = VT_UNKNOWN;
    v.punkVal = nullptr;
    EXPECT_EQ(VariantClear(&v), S_OK);

    // By reference: the variant owns nothing.
    BSTR kept = SysAllocString(OLESTR("kept"));
    v.vt = VT_BSTR | VT_BYREF;
    v.byref = &kept;
    EXPECT_EQ(VariantClear(&v), S_OK);
    // The string is still intact, so freeing it remains this test's job.
    EXPECT_EQ(SysStringLen(kept), 4u);
    SysFreeString(kept);

    obj->Release();
    EXPECT_EQ(StandInLiveObjectCount(), live);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
