// FilePathFind: stored names resolved against a project directory, and paths
// made relative to it. '/' and '\' both separate.
#include <Vantor.h>

#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using hosttest::TempDir;

namespace {

std::string Backslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Layout: <tmp>/proj (the source path) with media/clip.avi and clip2.avi,
// and <tmp>/other/abs.avi outside it.
class CorrectFilePath : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::WriteText(dir_ / "proj/media/clip.avi", "a");
        hosttest::WriteText(dir_ / "proj/clip2.avi", "b");
        hosttest::WriteText(dir_ / "other/abs.avi", "c");
        proj_ = dir_ / "proj";
        finder_.SetSourcePath(proj_.c_str());
    }
    TempDir dir_;
    std::string proj_;
    FilePathFind finder_;
};

// The table covers the ways a name resolves: an absolute path that exists, a relative path below
// the source, and the bare file name in the source itself. D:\old\place\clip2.avi does not exist,
// so its last part, clip2.avi, is looked for and gives proj/clip2.avi. When nothing is found the
// input comes back as it was, backslashes included.
TEST_F(CorrectFilePath, Table) {
    struct Case {
        const char* what;
        std::string in;
        std::string expected;
    };
    const std::string abs = dir_ / "other/abs.avi";
    const Case cases[] = {
        {"absolute, exists", abs, abs},
        {"absolute with backslashes, exists", Backslashed(abs), abs},
        {"relative, exists below the source", "media/clip.avi", proj_ + "/media/clip.avi"},
        {"relative with backslashes", "media\\clip.avi", proj_ + "/media/clip.avi"},
        {"file name found in the source path (drive path)", "D:\\old\\place\\clip2.avi",
         proj_ + "/clip2.avi"},
        {"file name found in the source path (absolute)", "/nowhere/at/all/clip2.avi",
         proj_ + "/clip2.avi"},
        {"file name found in the source path (relative)", "sub/dir/clip2.avi",
         proj_ + "/clip2.avi"},
        {"not found: unchanged", "D:\\old\\missing.avi", "D:\\old\\missing.avi"},
        {"not found, relative: unchanged", "missing.avi", "missing.avi"},
        {"URL unchanged even when its name is in the source", "http://127.0.0.1/v/clip2.avi",
         "http://127.0.0.1/v/clip2.avi"},
        {"capture marker unchanged", "__cap__", "__cap__"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finder_.GetCorrectFilePath(c.in.c_str()), c.expected) << c.what;
    // Null gives an empty string, not null. It is checked apart from the table because std::string
    // cannot hold a null pointer.
    EXPECT_STREQ(finder_.GetCorrectFilePath(nullptr), "");
}

TEST_F(CorrectFilePath, WithoutSourcePathOnlyExistingAbsolutePathsResolve) {
    // This finder has no source path. Both clip2.avi names would resolve in the fixture's project,
    // but nothing is searched there, so they come back unchanged.
    FilePathFind bare;
    const std::string abs = dir_ / "other/abs.avi";
    EXPECT_EQ(bare.GetCorrectFilePath(Backslashed(abs).c_str()), abs);
    EXPECT_STREQ(bare.GetCorrectFilePath("clip2.avi"), "clip2.avi");
    EXPECT_STREQ(bare.GetCorrectFilePath("D:\\x\\clip2.avi"), "D:\\x\\clip2.avi");
}

// Every result stays valid for the object's life, however many follow.
TEST_F(CorrectFilePath, ResultsLiveAsLongAsTheObject) {
    const char* first = finder_.GetCorrectFilePath("media/clip.avi");
    const char* rel = finder_.GetValidRelativeDir((proj_ + "/media/clip.avi").c_str());
    // The 200 different names make 200 more results. A buffer that is reused, or storage that
    // moves as it grows, would change or free the text behind first and rel.
    for (int i = 0; i < 200; ++i) finder_.GetCorrectFilePath(("n" + std::to_string(i)).c_str());
    EXPECT_EQ(std::string(first), proj_ + "/media/clip.avi");
    EXPECT_STREQ(rel, "media/clip.avi");
}

// The test creates none of these paths, so the answers have to come from the text alone. From
// /p/proj/deep to /q/b.avi nothing but the root is shared: three parts up give ../../.., then
// q/b.avi follows. Where no relative path exists, as between drives C: and D:, the input comes
// back unchanged.
TEST(ValidRelativeDir, Table) {
    struct Case {
        const char* source;
        const char* in;
        const char* expected;
    };
    const Case cases[] = {
        {"/p/proj", "/p/proj/media/a.avi", "media/a.avi"},
        {"/p/proj/", "\\p\\proj\\media\\a.avi", "media/a.avi"},  // separators of both kinds
        {"\\p\\proj", "/p/proj/a.avi", "a.avi"},
        {"/p/proj", "/p/other/b.avi", "../other/b.avi"},  // outside: climbs up
        {"/p/proj/deep", "/q/b.avi", "../../../q/b.avi"},
        {"/p/proj", "/p/proj", "."},
        {"/p/proj", "/p", ".."},
        {"/p/proj", "/p/proj/./media/../a.avi", "a.avi"},
        {"/p/proj", "/p/projector/a.avi", "../projector/a.avi"},  // not a prefix by letters
        {"C:\\Proj", "c:\\proj\\Media\\a.avi", "Media/a.avi"},    // drive paths ignore case
        {"/p/proj", "C:\\proj\\a.avi", "C:\\proj\\a.avi"},        // different roots
        {"C:\\proj", "D:\\proj\\a.avi", "D:\\proj\\a.avi"},
        {"/p/proj", "media/a.avi", "media/a.avi"},  // relative already
        {"/p/proj", "http://h/p/proj/a.avi", "http://h/p/proj/a.avi"},
        {"", "/p/proj/a.avi", "/p/proj/a.avi"},  // no source path
        {"/p/proj", "", ""},
    };
    for (const Case& c : cases) {
        // A fresh finder keeps the source path of one case out of the next.
        FilePathFind finder;
        finder.SetSourcePath(c.source);
        EXPECT_STREQ(finder.GetValidRelativeDir(c.in), c.expected)
            << "source '" << c.source << "', path '" << c.in << "'";
    }
}

// What GetValidRelativeDir makes, GetCorrectFilePath finds again.
TEST(ValidRelativeDir, RoundTripsThroughCorrectFilePath) {
    TempDir dir;
    hosttest::WriteText(dir / "elsewhere/clip.avi", "x");
    hosttest::WriteText(dir / "proj/sub/inner.avi", "y");
    FilePathFind finder;
    finder.SetSourcePath((dir / "proj").c_str());
    for (const std::string& file : {dir / "elsewhere/clip.avi", dir / "proj/sub/inner.avi"}) {
        const char* rel = finder.GetValidRelativeDir(file.c_str());
        // Without this check a finder that returned the absolute path would pass too, since the
        // absolute path exists and resolves to itself.
        ASSERT_NE(rel[0], '/') << rel;
        const std::string found = finder.GetCorrectFilePath(rel);
        // The first file becomes ../elsewhere/clip.avi, so the found path may still contain a ..
        // part; equivalent compares the files themselves and not the spelling.
        EXPECT_TRUE(std::filesystem::equivalent(found, file)) << found;
    }
}

}  // namespace
