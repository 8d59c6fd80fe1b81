// The process and file-system calls: current directory, directory creation,
// deleting and renaming files, the thread's last error.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh temporary directory, the current directory while the test runs.
class Win32Dirs : public ::testing::Test {
protected:
    // SetUp makes the directory but does not enter it, so a test that needs it as the current
    // directory calls SetCurrentDirectoryA itself. ASSERT_NE stops the set-up when mkdtemp fails,
    // before dir_ is taken from an unfilled template.
    void SetUp() override {
        saved_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "wincom-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // The temporary path may run through a symbolic link, while the system reports the current
        // directory with links resolved. The canonical form lets tests compare the two as plain
        // text.
        dir_ = fs::canonical(tmpl);
    }
    // The old directory is restored first because a test may have moved into dir_ or below it, and
    // the process should not be left standing in a removed directory.
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    fs::path saved_, dir_;
};

TEST_F(Win32Dirs, CurrentDirectoryWithTheWin32SizeRules) {
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    const std::string expected = dir_.string();
    const DWORD len = static_cast<DWORD>(expected.size());

    // With no buffer the call answers the size to allocate, so the result is one more than the
    // text length. On success the result excludes the NUL, so a caller tells the two apart by
    // comparing the result with its buffer size.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), len + 1) << "size needed, NUL included";

    // One byte more than the call is told about: indexes 0 to len take the path and its NUL, and
    // the '#' at len + 1 must survive as proof that nothing was written past the stated size.
    std::string buf(len + 2, '#');
    EXPECT_EQ(GetCurrentDirectoryA(len + 1, buf.data()), len) << "length without the NUL";
    EXPECT_EQ(std::string(buf.c_str()), expected);
    EXPECT_EQ(buf[len + 1], '#');

    std::string small(len + 1, '#');
    // The buffer really has len + 1 bytes but the call is told len. The path alone would fit and
    // its NUL would not, which has to count as too small.
    EXPECT_EQ(GetCurrentDirectoryA(len, small.data()), len + 1) << "one short: no room for NUL";
    EXPECT_EQ(small, std::string(len + 1, '#')) << "buffer untouched";
}

TEST_F(Win32Dirs, SetCurrentDirectoryFailures) {
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectoryA((dir_ / "missing").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetCurrentDirectoryA(nullptr));
    // Neither refused call may move the process. The fixture has not entered dir_, so the
    // directory is still the one saved in SetUp.
    EXPECT_EQ(fs::current_path(), saved_);
}

TEST_F(Win32Dirs, CreateDirectoryOneLevel) {
    const std::string cache = (dir_ / "cache").string();
    ASSERT_TRUE(CreateDirectoryA(cache.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(cache));

    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA(cache.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    SetLastError(0);
    // Here "a" does not exist, so creating "a\b" would need two levels. The missing parent gives a
    // different error from the existing directory above, and "a" must not be left behind.
    EXPECT_FALSE(CreateDirectoryA((dir_ / "a" / "b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "parents are not made";
    EXPECT_FALSE(fs::exists(dir_ / "a"));

    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA("", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // A backslash separates, as on Windows.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    EXPECT_TRUE(CreateDirectoryA((cache + "\\movies").c_str(), &sa));
    EXPECT_TRUE(fs::is_directory(dir_ / "cache" / "movies"));
    // This leaves the process inside the directory that TearDown deletes, which is why TearDown
    // steps out before removing it.
    ASSERT_TRUE(SetCurrentDirectoryA((dir_.string() + "\\cache\\movies").c_str()));
    EXPECT_EQ(fs::current_path(), dir_ / "cache" / "movies");
}

// A file that cannot be opened yields an empty string rather than an error, so comparing with
// non-empty text also proves that the file exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& text) {
    // The stream is a temporary destroyed at the end of this statement, which flushes and closes
    // the file before the caller goes on.
    std::ofstream(p, std::ios::binary) << text;
}

// Links are deleted and replaced themselves, never followed to their target;
// directories are refused; an existing destination needs the replace flag.
TEST_F(Win32Dirs, DeleteAndMoveFilesTreatLinksAsNames) {
    const fs::path target = dir_ / "target", link = dir_ / "link", a = dir_ / "a";
    WriteAll(target, "target");
    fs::create_symlink(target, link);
    WriteAll(a, "new");

    SetLastError(0);
    // Without the replace flag the link's own name counts as an existing destination, and the
    // source stays in place for the next attempt.
    EXPECT_FALSE(MoveFileExA(a.c_str(), link.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFileExA(a.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(fs::is_symlink(link)) << "the link is replaced";
    EXPECT_EQ(ReadAll(link), "new");
    EXPECT_EQ(ReadAll(target), "target") << "its target is untouched";
    EXPECT_FALSE(fs::exists(a));

    fs::create_symlink(target, dir_ / "link2");
    ASSERT_TRUE(DeleteFileA((dir_.string() + "\\link2").c_str()));
    // symlink_status looks at the name itself. Plain exists() follows links, so it would also say
    // false for a link left dangling after its target had been deleted by mistake.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link2")));
    EXPECT_EQ(ReadAll(target), "target");

    SetLastError(0);
    EXPECT_FALSE(DeleteFileA((dir_ / "missing").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    fs::create_directory(dir_ / "d");
    EXPECT_FALSE(DeleteFileA((dir_ / "d").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The replace flag covers files only: a directory as the destination is refused even when it
    // is empty.
    EXPECT_FALSE(MoveFileExA(target.c_str(), (dir_ / "d").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileExA((dir_ / "missing").c_str(), a.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA(nullptr));
}

TEST(Win32, LastErrorIsPerThread) {
    SetLastError(ERROR_ALREADY_EXISTS);
    // Starting at 1 rather than ERROR_SUCCESS, which is 0, shows that the thread really stored its
    // own fresh value.
    DWORD seen = 1;
    std::thread([&] {
        seen = GetLastError();
        // The new thread sets its own error, and the join below makes sure this has happened
        // before the first thread checks that its value is unchanged.
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(seen, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST(Win32, SmallCalls) {
    EXPECT_TRUE(DisableThreadLibraryCalls(nullptr));
    // A null string has to be accepted quietly; the test passes if the call returns.
    OutputDebugStringA(nullptr);
    OutputDebugStringA("wincom test: debug output goes to stderr\n");
    const DWORD t0 = GetTickCount();
    usleep(20000);
    // Unsigned subtraction gives the right interval even if the millisecond counter wraps between
    // the two readings.
    const DWORD elapsed = GetTickCount() - t0;
    // The sleep lasts 20 ms; the lower bound of 15 leaves room for a coarse tick, and there is no
    // upper bound because a busy machine may sleep longer.
    EXPECT_GE(elapsed, 15u);
}

}  // namespace
