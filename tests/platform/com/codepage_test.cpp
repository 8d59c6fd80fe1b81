// MultiByteToWideChar / WideCharToMultiByte with the Win32 size rules; the
// ANSI code page is UTF-8 here.

#include <windows.h>
#include <standin/com_standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts text between UTF-8 and UTF-16 through the Win32 calls and checks the results, counts,
// buffer limits and error codes. The two helpers call twice, first without a buffer to learn the
// size and then with a buffer of exactly that size, and return the text "<fail>" when the sizing
// call gives 0. Tests about sizes, flags and bad arguments call the API directly. The last test
// switches the ANSI code page and has to put it back, because the tests before it expect CP_ACP to
// mean UTF-8.
std::u16string ToWide(const std::string& in, UINT cp = CP_ACP, DWORD flags = 0) {
    const int n =
        MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    // An empty input ends up here too, since a source length of 0 is refused with the same 0 as a
    // failed conversion.
    if (n == 0) return OLESTR("<fail>");
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), n),
              n);
    return out;
}

std::string ToNarrow(const std::u16string& in, UINT cp = CP_ACP) {
    const int n = WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n == 0) return "<fail>";
    // The source length was passed explicitly, so n counts no terminator and an embedded NUL is
    // converted like any other unit.
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), out.data(), n,
                                  nullptr, nullptr),
              n);
    return out;
}

TEST(CodePage, WellFormedTextRoundTrips) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } const cases[] = {
        {"ascii", "C:\\media\\clip.avi", OLESTR("C:\\media\\clip.avi")},
        {"two-byte", "caf\xC3\xA9", OLESTR("caf\u00E9")},
        {"three-byte", "\xE2\x82\xAC 5", OLESTR("\u20AC 5")},
        {"surrogate pair", "\xF0\x9F\x8E\xAC!", OLESTR("\U0001F3AC!")},
        {"highest code point", "\xF4\x8F\xBF\xBF", OLESTR("\U0010FFFF")},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(OLESTR("a\0b"), 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (UINT cp : {UINT(CP_ACP), UINT(CP_UTF8)}) {
            // The strict flag turns any substitution into a failure, so a match shows that the
            // text was decoded and not patched. For the surrogate pair case, the bytes F0 9F 8E AC
            // become the units D83C DFAC.
            EXPECT_EQ(ToWide(c.utf8, cp, MB_ERR_INVALID_CHARS), c.utf16);
            EXPECT_EQ(ToNarrow(c.utf16, cp), c.utf8);
        }
    }
}

// Each maximal valid prefix of a broken sequence becomes one U+FFFD, and a byte that cannot
// continue it starts afresh. E2 82 before "A" is a good start cut short, so it gives one
// replacement; in ED A0 80 the A0 may not follow ED, so the three bytes give three.
TEST(CodePage, IllFormedUtf8BecomesReplacementOrFails) {
    struct Case {
        const char* what;
        std::string in;
        std::u16string out;
    } const cases[] = {
        {"truncated sequence at the end", "ab\xC3", OLESTR("ab\uFFFD")},
        {"truncated sequence before ascii",
         "\xE2\x82"
         "A",
         OLESTR("\uFFFD") "A"},
        {"stray continuation bytes", "\x80\xBF", OLESTR("\uFFFD\uFFFD")},
        {"overlong slash", "\xC0\xAF", OLESTR("\uFFFD\uFFFD")},
        {"overlong three-byte", "\xE0\x80\xAF", OLESTR("\uFFFD\uFFFD\uFFFD")},
        {"encoded surrogate", "\xED\xA0\x80", OLESTR("\uFFFD\uFFFD\uFFFD")},
        {"above U+10FFFF", "\xF4\x90\x80\x80", OLESTR("\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"invalid byte", "x\xFFy", OLESTR("x\uFFFDy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToWide(c.in), c.out);
        // Cleared so that the code checked below must come from this call and not from an earlier
        // case.
        SetLastError(0);
        // Sixteen units exceed the need of every case, so the strict call cannot fail for lack of
        // room.
        WCHAR buf[16];
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.in.data(),
                                      static_cast<int>(c.in.size()), buf, 16),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST(CodePage, SizesTerminatorsAndSmallBuffers) {
    const char* text = "\xC3\xA9t\xC3\xA9";  // 5 bytes, 3 UTF-16 units
    // -1: NUL-terminated, the terminator counted and written.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 5, nullptr, 0), 3);

    // One unit more than the conversion needs: three for the text, one for the terminator, and a
    // fifth that must stay '#'.
    WCHAR exact[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, exact, 4), 4);
    EXPECT_EQ(std::u16string(exact), OLESTR("\u00E9t\u00E9"));
    EXPECT_EQ(exact[4], u'#');

    // The size passed below is 3, which would hold the text but not its terminator, and that alone
    // makes the call fail.
    WCHAR small[4] = {u'#', u'#', u'#', u'#'};
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[3], u'#') << "nothing written past the given size";

    const WCHAR* wide = OLESTR("\u00E9t\U0001F3AC");  // 4 units -> 2 + 1 + 4 bytes
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 8);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 4, nullptr, 0, nullptr, nullptr), 7);
    // Eight bytes for the text and its terminator, plus a guard byte at index 8.
    char out[9];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 8, nullptr, nullptr), 8);
    EXPECT_STREQ(out, "\xC3\xA9t\xF0\x9F\x8E\xAC");
    EXPECT_EQ(out[8], '#');
    // Refilled because the successful call left its terminator in out[7], the very byte that must
    // now prove untouched when only 7 bytes are offered.
    std::memset(out, '#', sizeof out);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 7, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(out[7], '#');
}

TEST(CodePage, InvalidArgumentsAreRefused) {
    WCHAR w[4];
    char a[4];
    struct Case {
        const char* what;
        int result;
    };
    // The calls run while this table is being built and only their results are kept, so the loop
    // can compare values but not the last error. Both buffers hold 4 elements for 3 characters of
    // input, which rules out lack of space as the cause of a 0.
    const std::vector<Case> cases = {
        {"null source", MultiByteToWideChar(CP_ACP, 0, nullptr, 3, w, 4)},
        {"empty source length", MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 4)},
        {"negative output size", MultiByteToWideChar(CP_ACP, 0, "abc", 3, w, -2)},
        {"no output buffer for a size", MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 4)},
        {"unknown code page", MultiByteToWideChar(932, 0, "abc", 3, w, 4)},
        {"wide null source", WideCharToMultiByte(CP_ACP, 0, nullptr, 3, a, 4, nullptr, nullptr)},
        {"wide empty length",
         WideCharToMultiByte(CP_ACP, 0, OLESTR("abc"), 0, a, 4, nullptr, nullptr)},
        {"UTF-8 with a default char",
         WideCharToMultiByte(CP_UTF8, 0, OLESTR("abc"), 3, a, 4, "?", nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, 0);
    }
    SetLastError(0);
    BOOL used = FALSE;
    // CP_UTF8 refuses the used-default flag just as it refuses a default character. The same
    // pointer is accepted with CP_ACP in the next test although that page is UTF-8 too, so the
    // rule follows the identifier passed in.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("abc"), 3, a, 4, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, UnpairedSurrogates) {
    // D800 is followed by 'b' instead of a low surrogate, and DC00 has no high surrogate before
    // it, so neither forms a pair.
    const WCHAR lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    // UTF-8: U+FFFD, or failure when asked to.
    EXPECT_EQ(ToNarrow(lone, CP_UTF8),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    char out[16];
    SetLastError(0);
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    // The ANSI code page: the default character, reported through the flag.
    BOOL used = FALSE;
    // Five bytes: 'a', '#', 'b', '#' and the terminator, since each lone surrogate is replaced by
    // one default character.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, out, 16, "#", &used), 5);
    EXPECT_STREQ(out, "a#b#");
    EXPECT_TRUE(used);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, out, 16, nullptr, &used), 5);
    EXPECT_STREQ(out, "a?b?");
    // The flag is still TRUE from the calls above, so a FALSE afterwards shows that it is written
    // even by a sizing call and even when nothing was replaced.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("ok"), -1, nullptr, 0, "#", &used), 3);
    EXPECT_FALSE(used);
}

// A Western Windows' ANSI page: one byte per character, 0x80..0x9F taken by
// punctuation, characters it lacks become the default character.
TEST(CodePage, AnsiPageCanBeWindows1252) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
    // The setter returns the page that was active before, which is kept for the restoring call at
    // the end.
    const UINT previous = StandInSetAnsiCodePage(1252);
    ASSERT_EQ(previous, static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(ToWide("\x80\xE9\xB0z"), std::u16string(OLESTR("\u20AC\u00E9\u00B0z")));
    EXPECT_EQ(ToNarrow(OLESTR("\u20AC\u00E9\u00B0z")), "\x80\xE9\xB0z");
    EXPECT_EQ(ToNarrow(OLESTR("a\u4E2D\U0001F600b")), "a??b");   // a pair is one character
    EXPECT_EQ(ToNarrow(OLESTR("\u00E9"), CP_UTF8), "\xC3\xA9");  // CP_UTF8 stays UTF-8
    EXPECT_EQ(StandInSetAnsiCodePage(932), 0u);                  // not a page this platform has
    // The return value of 1252 also shows that the refused switch to 932 left the active page
    // alone.
    EXPECT_EQ(StandInSetAnsiCodePage(previous), 1252u);
}

}  // namespace
