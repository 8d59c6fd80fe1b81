// The command line of vantor: what each option sets, and what is refused
// before any module is loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace vantor {
namespace {

// Feeds argument lists, which start at the command word and hold no program name, to
// ParseCommandLine and checks the error text, command, help flag and options that come back. An
// empty error means the line was accepted, so a test that reads options from a stored result
// asserts that first and stops there if it fails. Two tables drive parameterized suites, one for
// how the media text is classified and one for lines that must be refused. ChannelOutputName is
// tested beside them and does not go through the parser.
ParsedCommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

// Sets many options in one line, giving the numeric ones different values so that a value landing
// in the wrong field shows up. Both spellings are covered, the value as the next argument (--end
// 900.5) and after an equals sign (--start=100).
TEST(CommandLine, PlayOptionsReachTheirFields) {
    // 4294967295 is the largest 32-bit value; the refused table holds the next number up. --frames
    // is left out on purpose, because together with --seconds the line would be refused.
    // --snapshot-at and --pixel are given twice to show that they collect instead of overwriting.
    const ParsedCommandLine p = Parse({"play",          "clip.mp4",
                                       "--loop",        "--rate",
                                       "2.5",           "--start=100",
                                       "--end",         "900.5",
                                       "--no-sound",    "--paused",
                                       "--seek",        "4294967295",
                                       "--fps",         "30",
                                       "--seconds",     "1.5",
                                       "--snapshot",    "end.png",
                                       "--snapshot-at", "250:a.png",
                                       "--snapshot-at", "1000:C:/dir:x.png",
                                       "--window",      "--base-dir",
                                       "/tmp/base",     "--quiet",
                                       "--pixel",       "3,4",
                                       "--pixel=0,239", "--reset-at",
                                       "1200",          "--upload-log",
                                       "uploads.txt"});
    // ASSERT rather than EXPECT: the checks below dereference optionals, which is undefined when a
    // refused line has left them empty.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.command, Command::kPlay);
    EXPECT_FALSE(p.help);
    const PlayOptions& o = p.options;
    EXPECT_EQ(o.media, "clip.mp4");
    EXPECT_EQ(o.mediaKind, MediaKind::kFile);
    EXPECT_TRUE(o.looping);
    EXPECT_FLOAT_EQ(o.rate, 2.5f);
    EXPECT_FLOAT_EQ(*o.startMs, 100.0f);
    EXPECT_FLOAT_EQ(*o.endMs, 900.5f);
    EXPECT_TRUE(o.noSound);
    EXPECT_TRUE(o.paused);
    EXPECT_EQ(*o.seekMs, 4294967295u);
    EXPECT_DOUBLE_EQ(o.fps, 30.0);
    EXPECT_DOUBLE_EQ(*o.seconds, 1.5);
    // --seconds must not fill in a frame count: the two limits stay separate, and an absent one
    // stays empty.
    EXPECT_FALSE(o.frames.has_value());
    EXPECT_EQ(*o.snapshot, "end.png");
    // Asserted before indexing, since reading past the end of a short vector is undefined. The
    // entries keep the order of the command line.
    ASSERT_EQ(o.snapshotsAt.size(), 2u);
    EXPECT_DOUBLE_EQ(o.snapshotsAt[0].positionMs, 250.0);
    EXPECT_EQ(o.snapshotsAt[0].path, "a.png");
    // Only the first colon separates: file names may hold colons.
    EXPECT_DOUBLE_EQ(o.snapshotsAt[1].positionMs, 1000.0);
    EXPECT_EQ(o.snapshotsAt[1].path, "C:/dir:x.png");
    EXPECT_TRUE(o.window);
    EXPECT_EQ(*o.baseDir, "/tmp/base");
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(*o.uploadLog, "uploads.txt");
    // The two pixels came in through different spellings, "3,4" as its own argument and "=0,239",
    // and must end up in one list. Column 0 is valid, while the refused table has -1.
    ASSERT_EQ(o.pixels.size(), 2u);
    EXPECT_EQ(o.pixels[0].x, 3);
    EXPECT_EQ(o.pixels[0].y, 4);
    EXPECT_EQ(o.pixels[1].x, 0);
    EXPECT_EQ(o.pixels[1].y, 239);
    EXPECT_DOUBLE_EQ(*o.resetAtMs, 1200.0);
}

// play needs no media, unlike info and save. The empty media string is therefore an accepted
// result that users of the options have to handle.
TEST(CommandLine, DefaultsWithoutMedia) {
    const ParsedCommandLine p = Parse({"play"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.media, "");  // the bundled clip
    EXPECT_FALSE(p.options.looping);
    EXPECT_FLOAT_EQ(p.options.rate, 1.0f);
    EXPECT_DOUBLE_EQ(p.options.fps, 60.0);
    EXPECT_FALSE(p.options.window);
    // Tests whether the optionals hold a value, not what the value is: a start position of 0 would
    // count as given and fail here.
    EXPECT_FALSE(p.options.startMs || p.options.endMs || p.options.seekMs || p.options.frames ||
                 p.options.seconds || p.options.snapshot);
}

// One row of the classification table: the media argument and what the parser must make of it. The
// comment is printed on failure to identify the row.
struct MediaCase {
    const char* comment;
    const char* media;
    MediaKind kind;
    // The number after "device:" for a capture device, and -1 for files and URLs, so that device 0
    // differs from no device.
    int captureIndex;
};

// An empty fixture: it only ties the row type to the TEST_P below.
class MediaKinds : public ::testing::TestWithParam<MediaCase> {};

// The paths and addresses are only examples. Kind and index are checked together, so a file or URL
// that wrongly sets a device index fails too.
TEST_P(MediaKinds, AreToldByTheirText) {
    const MediaCase& c = GetParam();
    const ParsedCommandLine p = Parse({"play", c.media});
    ASSERT_EQ(p.error, "") << c.comment;
    EXPECT_EQ(p.options.mediaKind, c.kind) << c.comment;
    EXPECT_EQ(p.options.captureIndex, c.captureIndex) << c.comment;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, MediaKinds,
    ::testing::Values(MediaCase{"relative path", "media/clip.mp4", MediaKind::kFile, -1},
                      MediaCase{"a colon is not a scheme", "C:\\media\\clip.avi", MediaKind::kFile,
                                -1},
                      MediaCase{"'://' inside a path", "dir/x://y.mp4", MediaKind::kFile, -1},
                      MediaCase{"http", "http://127.0.0.1:8080/a.mp4", MediaKind::kUrl, -1},
                      MediaCase{"scheme with + - .", "rtsp+x-y.z://host/s", MediaKind::kUrl, -1},
                      MediaCase{"file URL", "file:///tmp/a.mp4", MediaKind::kUrl, -1},
                      MediaCase{"first device", "device:0", MediaKind::kCapture, 0},
                      MediaCase{"third device", "device:2", MediaKind::kCapture, 2}));

// The parameter is a whole argument list, so a row can vary the command as well as the options.
class Refused : public ::testing::TestWithParam<std::vector<std::string>> {};

// Checks only that some message is given, not which one. A new row should therefore be wrong in a
// single way, or it may pass for another reason than the one noted beside it.
TEST_P(Refused, WithAMessage) {
    const ParsedCommandLine p = Parse(GetParam());
    EXPECT_NE(p.error, "") << ::testing::PrintToString(GetParam());
}

// Many rows sit just outside a limit or differ little from a line accepted elsewhere in these
// tests. --frames 3 and --seconds 1.5 each pass alone, for example, but both limits together are
// refused. Options are also checked against the command: --loop is fine for play and save but not
// for info.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refused,
    ::testing::Values(
        std::vector<std::string>{"jump"},                                     // unknown command
        std::vector<std::string>{"play", "--bogus"},                          // unknown option
        std::vector<std::string>{"info", "a.mp4", "b.mp4"},                   // info takes one
        std::vector<std::string>{"play", "a.mp4", "device:x"},                // bad further media
        std::vector<std::string>{"play", "a.mp4", ""},                        // empty further media
        std::vector<std::string>{"play", "--rate"},                           // value missing
        std::vector<std::string>{"play", "--rate", "fast"},                   // not a number
        std::vector<std::string>{"play", "--rate", "0"},                      // no rate 0
        std::vector<std::string>{"play", "--rate", "-1"},                     // no reverse
        std::vector<std::string>{"play", "--rate", "nan"},                    // not finite
        std::vector<std::string>{"play", "--rate", "2x"},                     // trailing text
        std::vector<std::string>{"play", "--start", "-5"},                    // negative position
        std::vector<std::string>{"play", "--seek", "1.5"},                    // whole ms only
        std::vector<std::string>{"play", "--seek", "4294967296"},             // beyond 32 bits
        std::vector<std::string>{"play", "--fps", "0"},                       // no host frames
        std::vector<std::string>{"play", "--frames", "0"},                    // nothing to play
        std::vector<std::string>{"play", "--frames", "-3"},                   // negative count
        std::vector<std::string>{"play", "--seconds", "0"},                   // nothing to play
        std::vector<std::string>{"play", "--frames", "9", "--seconds", "1"},  // two stops
        std::vector<std::string>{"play", "--snapshot-at", "500"},             // no file
        std::vector<std::string>{"play", "--snapshot-at", "x:a.png"},         // no position
        std::vector<std::string>{"play", "--snapshot-at", "500:"},            // empty file
        std::vector<std::string>{"play", "--upload-log="},                    // empty file
        std::vector<std::string>{"play", "--pixel", "3"},                     // no row
        std::vector<std::string>{"play", "--pixel", "-1,2"},                  // negative column
        std::vector<std::string>{"play", "--pixel", "1,2,3"},                 // three numbers
        std::vector<std::string>{"play", "--reset-at", "-1"},                 // negative position
        std::vector<std::string>{"play", "--loop=yes"},                       // flag with value
        std::vector<std::string>{"play", "device:"},                          // no device number
        std::vector<std::string>{"play", "device:-1"},                        // negative device
        std::vector<std::string>{"play", ""},                                 // empty media
        std::vector<std::string>{"info"},                                     // info needs media
        std::vector<std::string>{"info", "a.mp4", "--loop"},                  // play-only option
        std::vector<std::string>{"devices", "device:0"},                 // devices takes no media
        std::vector<std::string>{"devices", "--frames", "3"},            // play-only option
        std::vector<std::string>{"devices", "--virtual-cameras"},        // value missing
        std::vector<std::string>{"devices", "--virtual-cameras", "-1"},  // negative count
        std::vector<std::string>{"play", "--virtual-cameras", "17"},     // beyond the platform's 16
        std::vector<std::string>{"save"},                                // no project
        std::vector<std::string>{"save", "p.vntp"},                      // no media
        std::vector<std::string>{"save", "p.vntp", "a.mp4", "--tick-stats"},   // host option
        std::vector<std::string>{"save", "p.vntp", "a.mp4", "--frames", "3"},  // host option
        std::vector<std::string>{"save", "", "a.mp4"},                         // empty project
        std::vector<std::string>{"play", "a.mp4", "--embed"},                  // save-only option
        std::vector<std::string>{"open"},                                      // no project
        std::vector<std::string>{"open", "p.vntp", "q.vntp"},                  // two projects
        std::vector<std::string>{"open", "p.vntp", "--rate", "2"},             // the project's own
        std::vector<std::string>{"open", "p.vntp", "--no-embed"}));            // save-only option

// play and save take several MEDIA, one channel each, in the order named.
TEST(CommandLine, SeveralMediaEachOnAChannel) {
    // Options may stand between the media; the order of the media alone decides their places.
    const ParsedCommandLine play =
        Parse({"play", "a.mp4", "--loop", "http://h/b.mp4", "device:2", "--tick-stats"});
    ASSERT_EQ(play.error, "");
    EXPECT_EQ(play.options.media, "a.mp4");
    EXPECT_EQ(play.options.mediaKind, MediaKind::kFile);
    // The further media are kept as plain text, and only the first gets a parsed kind. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(play.options.moreMedia, (std::vector<std::string>{"http://h/b.mp4", "device:2"}));
    EXPECT_TRUE(play.options.looping);
    EXPECT_TRUE(play.options.tickStats);
    // With save the first plain argument is the project, so the media start one place later than
    // with play.
    const ParsedCommandLine save = Parse({"save", "p.vntp", "a.mp4", "b.mp4"});
    ASSERT_EQ(save.error, "");
    EXPECT_EQ(save.options.project, "p.vntp");
    EXPECT_EQ(save.options.media, "a.mp4");
    EXPECT_EQ(save.options.moreMedia, std::vector<std::string>{"b.mp4"});
}

// The index goes in as "-N" before the extension of the last path component, or at the end where
// there is none. With index 4, "a.b.png" splits at its last dot into "a.b" and ".png" and gives
// "a.b-4.png".
TEST(CommandLine, ChannelOutputNames) {
    const struct {
        const char* path;
        size_t index;
        const char* expected;
    } cases[] = {
        {"shot.png", 0, "shot-0.png"},
        {"out/shot.png", 12, "out/shot-12.png"},
        {"shot", 1, "shot-1"},                            // no extension
        {"a.d/shot", 1, "a.d/shot-1"},                    // a dot in a directory only
        {"C:\\a.d\\shot.png", 2, "C:\\a.d\\shot-2.png"},  // Windows separators
        {"dir/.png", 3, "dir/.png-3"},                    // a dot file has no extension
        {"a.b.png", 4, "a.b-4.png"},                      // the last dot begins it
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelOutputName(c.path, c.index), c.expected) << c.path;
}

// save names the project, then the media; open the project alone.
TEST(CommandLine, ProjectCommandsTakeTheProjectFirst) {
    // save accepts settings such as --loop, --rate and --paused, whereas --frames and --tick-stats
    // are refused for it.
    const ParsedCommandLine save = Parse({"save", "p.vntp", "clip.mp4", "--no-embed", "--loop",
                                          "--rate", "2", "--paused", "--base-dir", "/b"});
    ASSERT_EQ(save.error, "");
    EXPECT_EQ(save.command, Command::kSave);
    EXPECT_EQ(save.options.project, "p.vntp");
    EXPECT_EQ(save.options.media, "clip.mp4");
    EXPECT_FALSE(save.options.embed);
    EXPECT_TRUE(save.options.looping);
    EXPECT_TRUE(save.options.paused);
    // A URL leaves the embed flag at its default too: the parser does not change it to suit the
    // kind of media.
    EXPECT_TRUE(Parse({"save", "p.vntp", "http://h/a.mp4"}).options.embed)
        << "embedding by default";
    EXPECT_EQ(Parse({"save", "p.vntp", "http://h/a.mp4"}).options.mediaKind, MediaKind::kUrl);

    // open is the other way round from save: it takes options for this run, such as --frames,
    // --seek and --snapshot, and refuses --rate.
    const ParsedCommandLine open =
        Parse({"open", "p.vntp", "--frames", "5", "--seek", "100", "--snapshot", "s.png"});
    ASSERT_EQ(open.error, "");
    EXPECT_EQ(open.command, Command::kOpen);
    EXPECT_EQ(open.options.project, "p.vntp");
    // Empty here as with a bare play, so the media string alone does not tell the two apart; the
    // command does.
    EXPECT_EQ(open.options.media, "");
    EXPECT_EQ(*open.options.frames, 5u);
    // Asking for help lifts the need for a project: "save" and "open" on their own are refused,
    // but after "help" they are accepted.
    for (const char* command : {"save", "open"}) {
        const ParsedCommandLine help = Parse({"help", command});
        EXPECT_EQ(help.error, "");
        EXPECT_TRUE(help.help);
    }
}

// Two outcomes are told apart: general help is a command of its own, kHelp, while help about a
// command keeps that command and sets the help flag.
TEST(CommandLine, HelpForEachCommand) {
    EXPECT_EQ(Parse({}).command, Command::kHelp);
    EXPECT_EQ(Parse({"--help"}).command, Command::kHelp);
    // Three spellings must give the same result. Without -h the third would be refused for its
    // rate.
    for (const auto& args :
         {std::vector<std::string>{"play", "--help"}, std::vector<std::string>{"help", "play"},
          // --help wins over a wrong rest: the person asked for help
          std::vector<std::string>{"play", "-h", "--rate", "fast"}}) {
        const ParsedCommandLine p = Parse(args);
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.command, Command::kPlay);
        EXPECT_TRUE(p.help);
    }
    // info without media is normally an error, yet the help request still gets through with the
    // command recognized.
    const ParsedCommandLine info = Parse({"info", "--help"});
    EXPECT_EQ(info.command, Command::kInfo);
    EXPECT_TRUE(info.help);
    // The name after help is checked like a command, so an unknown one is refused.
    EXPECT_NE(Parse({"help", "jump"}).error, "");
}

// A count of 0 is a real setting and must stay distinct from an option that was not given, which
// leaves the optional empty.
TEST(CommandLine, DevicesAndVirtualCameras) {
    const ParsedCommandLine devices = Parse({"devices", "--virtual-cameras", "3"});
    ASSERT_EQ(devices.error, "");
    EXPECT_EQ(devices.command, Command::kDevices);
    EXPECT_EQ(*devices.options.virtualCameras, 3);
    EXPECT_FALSE(Parse({"devices"}).options.virtualCameras.has_value());
    // Device 1 is accepted beside a count of 0 virtual cameras: the parser does not check the one
    // number against the other.
    const ParsedCommandLine play = Parse({"play", "device:1", "--virtual-cameras=0"});
    ASSERT_EQ(play.error, "");
    EXPECT_EQ(*play.options.virtualCameras, 0);
    EXPECT_EQ(play.options.captureIndex, 1);
    EXPECT_TRUE(Parse({"help", "devices"}).help);
    EXPECT_EQ(Parse({"help", "devices"}).command, Command::kDevices);
}

// After a bare "--", an argument that begins with dashes is taken as media instead of being looked
// up as an option. Options before the marker keep their effect, so --frames is still 3.
TEST(CommandLine, DoubleDashEndsOptions) {
    const ParsedCommandLine p = Parse({"play", "--frames", "3", "--", "--odd-name.mp4"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.media, "--odd-name.mp4");
    EXPECT_EQ(*p.options.frames, 3u);
}

}  // namespace
}  // namespace vantor
