/*
 * Turns the words of the command line into a ParsedCommandLine, or into the text of the first
 * error met, and holds the help texts. ParseCommandLine settles the command first, because options
 * and operands are judged by it, then hands the words on to TakeOption or TakeOperand. Options
 * pass through ApplyOption to the Apply functions, which check a value and write it to
 * PlayOptions. Rules that need the whole line, such as a missing operand, wait for CheckWholeLine,
 * which runs only when no word failed. Errors travel as returned strings, an empty one meaning
 * success.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "FailureText.h"

namespace vantor {
namespace {

// Whole text must be a finite number; no trailing characters, no empty text.
bool ParseDouble(const std::string& text, double* out) {
    // strtod stops where it began on an empty text, which is also the text's end, so the end test
    // below would let it through as 0. "--snapshot-at :a.png" gets here with such a text.
    if (text.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // errno refuses "1e999", the end test refuses "12ms" or a NUL inside the text, and isfinite
    // refuses "inf" and "nan", which strtod reads. Callers rely on the last: NaN compares false
    // with both bounds of a range check like number < 0.0 || number > 4.0e9 and would slip
    // through. Leading white space is skipped by strtod, so " 5" gives 5.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Takes decimal digits alone, so a sign, a blank or a point is refused, as is a number above
// `max`. `max` must be at least 9, because max - digit below is unsigned and would wrap. On
// failure *out keeps its old value.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
    // The largest uint64_t, 18446744073709551615, has 20 digits. A longer text is refused even if
    // its extra digits are leading zeros.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value never overflows or passes max. With max 16, "16" has
        // value 1 and digit 6: (16 - 6) / 10 is 1, and 1 is not above it. "17" gives (16 - 7) / 10
        // = 0, and 1 is above that, so it is refused.
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

bool IsUrl(const std::string& media) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), followed by "://"
    const size_t sep = media.find("://");
    // With sep 0 there is no scheme at all, as in "://x". Past this line media[0] is known to
    // belong to the scheme.
    if (sep == std::string::npos || sep == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(media[0])) return false;
    for (size_t i = 1; i < sep; ++i) {
        const char c = media[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Options that take a value, either as "--name VALUE" or "--name=VALUE".
const char* const kValueOptions[] = {"--rate",
                                     "--start",
                                     "--end",
                                     "--seek",
                                     "--fps",
                                     "--frames",
                                     "--seconds",
                                     "--snapshot",
                                     "--snapshot-at",
                                     "--base-dir",
                                     "--virtual-cameras",
                                     "--pixel",
                                     "--reset-at",
                                     "--upload-log"};

// The platform makes at most this many virtual cameras.
constexpr uint64_t kMaxVirtualCameras = 16;

// Tells TakeOption whether to fetch a value, before the option is applied. A new option with a
// value must be in kValueOptions as well as in its Apply function: left out of the table, it would
// be handled as a flag, reach the Apply function with an empty value, and leave its value behind
// to be read as an operand.
bool TakesValue(const std::string& name) {
    for (const char* option : kValueOptions) {
        if (name == option) return true;
    }
    return false;
}

// The options every command takes. Sets *handled when `name` is one of them;
// returns an error text, empty on success.
std::string ApplyCommonOption(const std::string& name, const std::string& value,
                              PlayOptions* options, bool* handled) {
    *handled = true;
    if (name == "--base-dir") {
        // "--base-dir=" gets here with an empty value; refusing it keeps a set baseDir from ever
        // being an empty path.
        if (value.empty()) return "--base-dir needs a directory";
        options->baseDir = value;
        return {};
    }
    if (name == "--quiet") {
        options->quiet = true;
        return {};
    }
    if (name == "--virtual-cameras") {
        uint64_t cameras = 0;
        // 0 is accepted and still sets the optional, so "--virtual-cameras 0" remains distinct
        // from leaving the option out.
        if (!ParseUnsigned(value, kMaxVirtualCameras, &cameras))
            return "--virtual-cameras needs a number of cameras from 0 to " +
                   std::to_string(kMaxVirtualCameras) + ", not '" + value + "'";
        options->virtualCameras = static_cast<int>(cameras);
        return {};
    }
    *handled = false;
    // The text is empty here as it is on success, so the caller has to look at *handled and not at
    // the text to know whether the option was taken.
    return {};
}

// Why `command` refuses the play option `name`; empty when it takes it.
std::string RefusedOption(Command command, const std::string& name) {
    // info and devices refuse whatever name arrives, so this must not be asked before
    // ApplyCommonOption has taken the options they share with the other commands.
    if (command == Command::kInfo) return "unknown option for info: " + name;
    if (command == Command::kDevices) return "unknown option for devices: " + name;
    // A project is saved with the channel's settings and opened with the
    // project's own: save takes no host options, open no playback settings.
    if (command == Command::kSave &&
        (name == "--seek" || name == "--fps" || name == "--frames" || name == "--seconds" ||
         name == "--snapshot" || name == "--snapshot-at" || name == "--window" ||
         name == "--tick-stats")) {
        return name + " does not apply to save: a project keeps the channel's settings only";
    }
    if (command == Command::kOpen &&
        (name == "--loop" || name == "--no-loop" || name == "--rate" || name == "--start" ||
         name == "--end" || name == "--no-sound")) {
        return name +
               " does not apply to open: the project's own settings are played (set them "
               "with vantor save)";
    }
    // For play this is reached with any name, known or not. An empty result therefore means "not
    // refused", not "exists"; unknown names are caught at the end of ApplyOption.
    return {};
}

// The play options without a value. False when `name` is none of them.
bool ApplyFlag(const std::string& name, PlayOptions* options) {
    // Flags are applied in the order given, so of "--loop --no-loop" the later one holds.
    if (name == "--loop") {
        options->looping = true;
    } else if (name == "--no-loop") {
        options->looping = false;
    } else if (name == "--no-sound") {
        options->noSound = true;
    } else if (name == "--paused") {
        options->paused = true;
    } else if (name == "--window") {
        options->window = true;
    } else if (name == "--tick-stats") {
        options->tickStats = true;
    } else {
        // Nothing has been written to *options at this point, so the caller can go on and try the
        // name elsewhere.
        return false;
    }
    return true;
}

// The play options that take a number. Sets *handled when `name` is one of
// them; returns an error text, empty on success.
std::string ApplyNumberOption(const std::string& name, const std::string& value,
                              PlayOptions* options, bool* handled) {
    *handled = true;
    double number = 0.0;
    uint64_t count = 0;
    if (name == "--rate") {
        // The range is tested on the double, before it is narrowed to float. 16 itself is allowed,
        // 0 is not.
        if (!ParseDouble(value, &number) || number <= 0.0 || number > 16.0)
            return "--rate needs a factor above 0 and at most 16, not '" + value + "'";
        options->rate = static_cast<float>(number);
    } else if (name == "--start" || name == "--end") {
        // One check serves both ends of the range, which is why the message takes its option from
        // `name`. Both bounds are inclusive, so a start of 0 is valid.
        if (!ParseDouble(value, &number) || number < 0.0 || number > 4.0e9)
            return name + " needs a position in milliseconds (0 or more), not '" + value + "'";
        (name == "--start" ? options->startMs : options->endMs) = static_cast<float>(number);
    } else if (name == "--seek") {
        // The bound makes the cast to uint32_t exact. 4294967295 passes; for 4294967296 the last
        // step compares 429496729 with (4294967295 - 6) / 10 = 429496728 and refuses it. "1.5"
        // fails too, as the point is not a digit.
        if (!ParseUnsigned(value, std::numeric_limits<uint32_t>::max(), &count))
            return "--seek needs whole milliseconds (0 to 4294967295), not '" + value + "'";
        options->seekMs = static_cast<uint32_t>(count);
    } else if (name == "--fps") {
        if (!ParseDouble(value, &number) || number < 1.0 || number > 1000.0)
            return "--fps needs a frame rate from 1 to 1000, not '" + value + "'";
        options->fps = number;
    } else if (name == "--frames") {
        // The full uint64_t range is open, so the bound here only stops overflow; 0 has to be
        // refused separately, since ParseUnsigned accepts it.
        if (!ParseUnsigned(value, std::numeric_limits<uint64_t>::max(), &count) || count == 0)
            return "--frames needs a whole number of host frames (1 or more), not '" + value + "'";
        options->frames = count;
    } else if (name == "--seconds") {
        if (!ParseDouble(value, &number) || number <= 0.0 || number > 1.0e7)
            return "--seconds needs a time above 0, not '" + value + "'";
        options->seconds = number;
    } else if (name == "--reset-at") {
        if (!ParseDouble(value, &number) || number < 0.0 || number > 4.0e9)
            return "--reset-at needs a position in milliseconds (0 or more), not '" + value + "'";
        options->resetAtMs = number;
    } else {
        *handled = false;
    }
    // Shared by an option that was stored and a name that is not a number option; *handled tells
    // them apart. A refused value returned earlier with *handled still true, which stops
    // ApplyOption from trying the name further.
    return {};
}

// The play options that name an output. Sets *handled when `name` is one of
// them; returns an error text, empty on success.
std::string ApplyOutputOption(const std::string& name, const std::string& value,
                              PlayOptions* options, bool* handled) {
    *handled = true;
    if (name == "--upload-log") {
        // An empty name can come from "--upload-log=" or from an empty word after the option.
        // Refusing it means that a set uploadLog holds some text.
        if (value.empty()) return "--upload-log needs a file name";
        options->uploadLog = value;
    } else if (name == "--snapshot") {
        if (value.empty()) return "--snapshot needs a file name";
        options->snapshot = value;
    } else if (name == "--snapshot-at") {
        // MS:FILE; the file name may itself hold colons, the position cannot.
        const size_t colon = value.find(':');
        // Refuses a value with no colon and one with nothing after it, such as "500:". Splitting
        // at the first colon reads "1500:a:b.png" as position 1500 and file "a:b.png".
        if (colon == std::string::npos || colon + 1 == value.size())
            return "--snapshot-at needs MS:FILE.png, not '" + value + "'";
        SnapshotAt at;
        // ParseDouble writes straight into `at`, which is local, so a refused entry never reaches
        // the list. An empty position, as in ":a.png", fails in ParseDouble.
        if (!ParseDouble(value.substr(0, colon), &at.positionMs) || at.positionMs < 0.0)
            return "--snapshot-at needs a position in milliseconds before the colon, not '" +
                   value + "'";
        at.path = value.substr(colon + 1);
        // Repeats add up instead of replacing, and the list keeps the order of the command line.
        options->snapshotsAt.push_back(at);
    } else if (name == "--pixel") {
        const size_t comma = value.find(',');
        uint64_t x = 0, y = 0;
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int>::max());
        // The comma test must come first: npos + 1 wraps to 0, so without it "12" would be read as
        // both X and Y. "3,4,5" splits at its first comma and fails on "4,5". The limit is the
        // largest int, so the casts below keep the value.
        if (comma == std::string::npos || !ParseUnsigned(value.substr(0, comma), limit, &x) ||
            !ParseUnsigned(value.substr(comma + 1), limit, &y))
            return "--pixel needs X,Y (whole numbers, 0 or more), not '" + value + "'";
        options->pixels.push_back({static_cast<int>(x), static_cast<int>(y)});
    } else {
        *handled = false;
    }
    return {};
}

// Applies one option with its value (empty for flags) to *options.
// Returns an error text, empty on success.
std::string ApplyOption(Command command, const std::string& name, const std::string& value,
                        PlayOptions* options) {
    // The functions are tried in turn until one sets `handled`, and its error text, empty or not,
    // is then the answer. The order matters: the shared options come first, and RefusedOption must
    // speak before anything else is written for save or open.
    bool handled = false;
    std::string error = ApplyCommonOption(name, value, options, &handled);
    if (handled) return error;
    // info and devices stop here, ahead of the test for --embed, so they report that name as an
    // unknown option of theirs.
    if (command == Command::kInfo || command == Command::kDevices) {
        return RefusedOption(command, name);
    }
    if (name == "--embed" || name == "--no-embed") {
        if (command != Command::kSave) return name + " is an option of save";
        // The name itself is the value: "--embed" stores true and "--no-embed" stores false, the
        // later of the two winning.
        options->embed = name == "--embed";
        return {};
    }
    error = RefusedOption(command, name);
    if (!error.empty()) return error;
    // Flags carry no value to check, so there is no error text to pass on. TakeOption has already
    // refused "--loop=1".
    if (ApplyFlag(name, options)) return {};
    error = ApplyNumberOption(name, value, options, &handled);
    if (handled) return error;
    error = ApplyOutputOption(name, value, options, &handled);
    if (handled) return error;
    // No function knew the name. For a command with refusals of its own, RefusedOption had nothing
    // against it either.
    return "unknown option: " + name;
}

// The commands by the name the command line gives them.
struct NamedCommand {
    const char* name;
    Command command;
};
// "help" is left out because ParseCommandLine answers it before looking here. A new command also
// has to be named in the "unknown command" text there, and considered in TakeOperand, which
// otherwise gives it the rule of a single MEDIA.
const NamedCommand kCommands[] = {{"play", Command::kPlay},
                                  {"info", Command::kInfo},
                                  {"save", Command::kSave},
                                  {"open", Command::kOpen},
                                  {"devices", Command::kDevices}};

// An exact, case-sensitive match. *command is untouched when there is none, so ParseCommandLine
// and ParseHelpRequest keep the kHelp they started with.
bool CommandNamed(const std::string& name, Command* command) {
    for (const NamedCommand& entry : kCommands) {
        if (name == entry.name) {
            *command = entry.command;
            return true;
        }
    }
    return false;
}

// `vantor --help`, `vantor help` and `vantor help COMMAND`, which shows the
// help of that command.
ParsedCommandLine ParseHelpRequest(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    parsed.command = Command::kHelp;
    // Needs a non-empty `args`. Only the word "help" looks at what follows it: "help play" gives
    // kPlay with help set, while "--help play" shows the general help. Words after the second are
    // ignored.
    if (args[0] == "help" && args.size() > 1) {
        if (CommandNamed(args[1], &parsed.command)) {
            // With `help` set, `command` says whose help to show and not what to run, so a caller
            // has to look at `help` before acting on the command.
            parsed.help = true;
        } else {
            parsed.error = "no help for unknown command '" + args[1] + "'";
        }
    }
    return parsed;
}

// A person who asks for help gets it, whatever else the line holds.
bool AsksForHelp(const std::vector<std::string>& args) {
    // Starts after the command and stops at "--", behind which "-h" is an operand. Options are not
    // parsed yet, so a word in the place of a value counts too: "play --rate --help" asks for
    // help.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--help" || args[i] == "-h") return true;
    }
    return false;
}

// The option at args[*i], as "--name", "--name VALUE" (*i then moves past
// the value) or "--name=VALUE", applied to *parsed. Returns an error text,
// empty on success.
std::string TakeOption(const std::vector<std::string>& args, size_t* i, ParsedCommandLine* parsed) {
    const std::string& arg = args[*i];
    std::string name = arg;
    std::string value;
    const size_t eq = arg.find('=');
    // Only words with two dashes are split at "=". "-x=1" stays whole and is looked up under that
    // full name. An operand such as "a=b.mp4" does not come here.
    const bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
        name = arg.substr(0, eq);
        // Splits at the first "=", so "--snapshot=a=b.png" names the file "a=b.png". "--rate="
        // yields an empty value that still counts as given: the next word is not fetched, and the
        // option's own check refuses the empty text.
        value = arg.substr(eq + 1);
    }
    if (TakesValue(name)) {
        if (!inlineValue) {
            if (*i + 1 >= args.size()) return name + " needs a value";
            // Moves the caller's index onto the value, so the loop in ParseCommandLine goes on
            // with the word after it. The word is taken even if it begins with a dash: "--seek -5"
            // passes "-5" on, and ParseUnsigned refuses it.
            value = args[++*i];
        }
    } else if (inlineValue) {
        // Without this test the text after "=" would be dropped silently, and "--loop=0" would
        // turn looping on.
        return name + " takes no value";
    }
    return ApplyOption(parsed->command, name, value, &parsed->options);
}

// What the operands (the words that are not options) have named so far.
struct Operands {
    // Kept apart from the text, because an empty first MEDIA is a word that was given: play
    // refuses it in CheckWholeLine, but falls back on the bundled clip when no MEDIA was named.
    bool mediaSeen = false;
    // Set for save and open alone, the commands whose first operand is the project.
    bool projectSeen = false;
};

// One operand: save and open name the project first, then play, info and
// save name one MEDIA. Returns an error text, empty on success.
std::string TakeOperand(const std::string& arg, ParsedCommandLine* parsed, Operands* seen) {
    if (parsed->command == Command::kDevices) {
        return "devices takes no MEDIA, but '" + arg + "' was given";
    }
    const bool takesProject =
        parsed->command == Command::kSave || parsed->command == Command::kOpen;
    // The first operand of save and open ends here, so in "save p.v a.mp4 b.mp4" the first word is
    // the project, the second becomes `media` and the third goes to moreMedia.
    if (takesProject && !seen->projectSeen) {
        if (arg.empty()) return "PROJECT is empty";
        seen->projectSeen = true;
        parsed->options.project = arg;
        return {};
    }
    // Applies from the second MEDIA on. The first one falls through to the end of the function,
    // which keeps `media` and moreMedia in the order named.
    if (seen->mediaSeen &&
        (parsed->command == Command::kPlay || parsed->command == Command::kSave)) {
        // Each further MEDIA gets a channel of its own.
        if (arg.empty()) return "MEDIA is empty";
        parsed->options.moreMedia.push_back(arg);
        return {};
    }
    // What is left is a surplus word: a second MEDIA for info, or any word after the project for
    // open. open never gets to set mediaSeen.
    if (seen->mediaSeen || parsed->command == Command::kOpen) {
        return parsed->command == Command::kOpen
                   ? "open takes one PROJECT, but '" + arg + "' follows '" +
                         parsed->options.project + "'"
                   : "only one MEDIA can be opened, but '" + arg + "' follows '" +
                         WithoutCredentials(parsed->options.media) + "'";
    }
    // The text is stored unchecked; CheckWholeLine refuses an empty one and classifies the rest.
    seen->mediaSeen = true;
    parsed->options.media = arg;
    return {};
}

// The checks of the whole line once every word is taken; classifies the
// media. Sets parsed->error when the line is wrong.
void CheckWholeLine(const Operands& seen, ParsedCommandLine* parsed) {
    const Command command = parsed->command;
    // Tested before the missing MEDIA, so a bare "save" is told about both operands, and "save
    // p.v" gets the shorter message below.
    if ((command == Command::kSave || command == Command::kOpen) && !seen.projectSeen) {
        parsed->error =
            command == Command::kSave ? "save needs PROJECT and MEDIA" : "open needs PROJECT";
        return;
    }
    if (command == Command::kSave && !seen.mediaSeen) {
        parsed->error = "save needs MEDIA after PROJECT";
        return;
    }
    // These are optionals, so the test asks whether they were given and not what they hold. It has
    // to wait for the whole line because the two may come in either order.
    if (parsed->options.frames && parsed->options.seconds) {
        parsed->error = "--frames and --seconds both say when to stop; give one of them";
        return;
    }
    if (command == Command::kInfo && !seen.mediaSeen) {
        parsed->error = "info needs MEDIA";
        return;
    }
    // play without MEDIA, open and devices are complete here. mediaKind and captureIndex then keep
    // their defaults, so for them mediaKind says nothing about what will be played.
    if (!seen.mediaSeen) return;
    if (parsed->options.media.empty()) {
        parsed->error = "MEDIA is empty";
        return;
    }
    // ClassifyMedia writes parsed->error itself when it fails, so returning is enough.
    if (!ClassifyMedia(parsed->options.media, &parsed->options.mediaKind,
                       &parsed->options.captureIndex, &parsed->error))
        return;
    // The further MEDIA are classified when their channels open; a malformed
    // device:N is refused here all the same.
    for (const std::string& more : parsed->options.moreMedia) {
        // Both results are thrown away; the call is made for its verdict and its error text.
        MediaKind kind = MediaKind::kFile;
        int index = -1;
        if (!ClassifyMedia(more, &kind, &index, &parsed->error)) return;
    }
}

}  // namespace

// Judges by the text alone and never touches the disk. *captureIndex is -1 unless a device was
// named. On failure *kind keeps its old value and *error is set; on success *error is left alone.
bool ClassifyMedia(const std::string& media, MediaKind* kind, int* captureIndex,
                   std::string* error) {
    *captureIndex = -1;
    if (media.rfind("device:", 0) == 0) {
        uint64_t index = 0;
        // 7 is the length of "device:". The bound is the largest int, which keeps the cast below
        // exact, and a bare "device:" fails because ParseUnsigned refuses empty text.
        if (!ParseUnsigned(media.substr(7), static_cast<uint64_t>(std::numeric_limits<int>::max()),
                           &index)) {
            *error = "device:N needs a device number (0, 1, ...), not '" + media + "'";
            return false;
        }
        *kind = MediaKind::kCapture;
        *captureIndex = static_cast<int>(index);
        return true;
    }
    *kind = IsUrl(media) ? MediaKind::kUrl : MediaKind::kFile;
    return true;
}

// Works on the text alone and does not check whether the file exists. Different indexes give
// different names for the same path, which keeps the channels' files apart.
std::string ChannelOutputName(const std::string& path, size_t index) {
    const std::string suffix = "-" + std::to_string(index);
    // Both separators count on every platform, so a backslash also begins a new file name here.
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The last dot of the whole path may lie in a directory name, which the comparison with
    // nameStart sorts out. In "a.d/shot" the dot is at 1 and the name starts at 4, so the suffix
    // goes at the end. "a.tar.gz" with index 1 becomes "a.tar-1.gz".
    const size_t dot = path.find_last_of('.');
    // A name that only begins with a dot (".png") has no extension.
    if (dot == std::string::npos || dot <= nameStart) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    // The defaults already say it: command kHelp, help false and no error.
    if (args.empty()) return parsed;  // no command: general help

    const std::string& first = args[0];
    // Has to precede CommandNamed, whose table does not hold these words and would report them as
    // unknown commands.
    if (first == "--help" || first == "-h" || first == "help") return ParseHelpRequest(args);
    if (!CommandNamed(first, &parsed.command)) {
        parsed.error =
            "unknown command '" + first + "' (commands: play, info, save, open, devices)";
        return parsed;
    }
    // Done before any option is read, so a mistake elsewhere on the line cannot hide the help.
    // `options` keeps its defaults.
    if (AsksForHelp(args)) {
        parsed.help = true;
        return parsed;
    }

    Operands seen;
    bool optionsEnded = false;
    // Ends at the first error, so the leftmost wrong word is reported. `options` may be partly
    // filled by then and means nothing while `error` is set. TakeOption may advance i by one more
    // to skip a value.
    for (size_t i = 1; i < args.size() && parsed.error.empty(); ++i) {
        const std::string& arg = args[i];
        // The first "--" is dropped and makes operands of all later words, so "play -- -clip.mp4"
        // opens a file whose name starts with a dash. A second "--" is itself an operand.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            parsed.error = TakeOption(args, &i, &parsed);
        } else {
            parsed.error = TakeOperand(arg, &parsed, &seen);
        }
    }
    // Skipped after an error, so the message about a wrong word is not replaced by one about an
    // operand that was simply not reached.
    if (parsed.error.empty()) CheckWholeLine(seen, &parsed);
    return parsed;
}

// The exit statuses at the end restate enum ExitStatus in CommandLine.h, and the command list
// restates kCommands; a change to either belongs here too.
std::string GeneralHelp() {
    return "usage: vantor COMMAND [MEDIA...] [options]\n"
           "\n"
           "Plays media onto a Direct3D texture through the MediaTexture module, the way a\n"
           "3D host application does: it loads the module, makes a project with a media\n"
           "texture channel per MEDIA and binds each channel's texture once per host frame.\n"
           "\n"
           "commands:\n"
           "  play [MEDIA...]  play a file, an URL or device:N (the bundled clip when MEDIA\n"
           "                 is left out), several at once on channels of their own;\n"
           "                 headless unless --window is given\n"
           "  info MEDIA     open MEDIA and print its size, texture size, duration and rate\n"
           "  info PROJECT   list a project's channels and their saved settings\n"
           "  save PROJECT MEDIA...\n"
           "                 open each MEDIA on a media texture channel and save them as a "
           "project\n"
           "                 (the media file travels inside unless --no-embed)\n"
           "  open PROJECT   load a project and play its media texture channels\n"
           "  devices        list the video-capture devices (N for device:N)\n"
           "  help COMMAND   the options of one command (also: vantor COMMAND --help)\n"
           "\n"
           "exit status: 0 played (or opened, for info; saved, for save); 1 the media did not\n"
           "open or showed no frame, or the project was not saved or did not load; 2 wrong\n"
           "command line; 3 played, but a snapshot was not written\n";
}

// Repeats facts kept elsewhere, to be changed together: the 60 frames per second and playing once
// are defaults of PlayOptions, and the shot-0.png naming is what ChannelOutputName builds.
std::string PlayHelp() {
    return "usage: vantor play [MEDIA...] [options]\n"
           "\n"
           "MEDIA is a file path, an URL (scheme://...) or device:N, the N-th video-capture\n"
           "device. Without MEDIA the bundled default clip plays; headless, its last\n"
           "picture is then saved as default-clip-snapshot.png beside the program unless\n"
           "--snapshot names another file.\n"
           "\n"
           "Several MEDIA play at once, each on a channel of its own in the one project,\n"
           "every channel with the options given and bound once per host frame. The\n"
           "window shows them in a grid; each snapshot file is written once per channel,\n"
           "with -N before its extension (shot.png: shot-0.png, shot-1.png, ...), N\n"
           "counting the channels from 0 in the order named; the progress line shows each\n"
           "channel's figures after its [N], and the module's messages from a channel\n"
           "begin with its [N]. A MEDIA that does not open is reported and the others\n"
           "play on (the exit status is then 1).\n"
           "\n"
           "playback (applied to the channel before the media opens):\n"
           "  --loop, --no-loop   restart at the start position at the end (default: play once)\n"
           "  --rate R            playback rate factor, 1.0 is normal speed\n"
           "  --start MS          start of the played range, in milliseconds\n"
           "  --end MS            end of the played range, in milliseconds\n"
           "  --no-sound          build the graph without the sound stream\n"
           "  --paused            open paused on the first frame (space plays in --window)\n"
           "  --seek MS           seek to MS once the media is open\n"
           "\n"
           "the host:\n"
           "  --fps F             host frames per second, each binding the texture once (60)\n"
           "  --frames N          stop after N host frames\n"
           "  --seconds S         stop after S seconds\n"
           "                      Without either, a headless run ends at the end of the media\n"
           "                      (with --paused: once the paused picture stands); with --loop\n"
           "                      it runs until interrupted (Ctrl-C); with --window until Esc\n"
           "                      or the window is closed.\n"
           "  --base-dir DIR      the host's base directory (the module keeps its movie cache\n"
           "                      under it); default: the host's own, $XDG_DATA_HOME/vantor\n"
           "                      or ~/.local/share/vantor\n"
           "\n"
           "output:\n"
           "  --snapshot FILE.png        write the channel's texture when play ends\n"
           "  --snapshot-at MS:FILE.png  write the first frame uploaded once the media\n"
           "                             position has reached MS (may be repeated)\n"
           "  --window                   show the texture in a window; keys: space pause/play,\n"
           "                             left/right seek -/+5 s, L looping, M sound (reopens the\n"
           "                             media), + and - rate, Esc quit\n"
           "  --quiet                    no progress output (the module's messages still show)\n"
           "  --upload-log FILE          one line per frame uploaded: the monotonic clock in ms,\n"
           "                             the media position in ms and the frame number that the\n"
           "                             picture carries in its top strip (16 cells across the\n"
           "                             top sixteenth, white for a set bit, lowest bit left; -1\n"
           "                             when there is none), read from the texture\n"
           "  --tick-stats               at the end, how long the host's thread worked on a\n"
           "                             frame (binding the channels, snapshots, window,\n"
           "                             progress; not the wait): mean and longest, in ms\n"
           "  --pixel X,Y                print the module's value of that pixel of the newest\n"
           "                             frame (GetPixelValue, 0-255) when play ends; X from\n"
           "                             the left, Y from the top (may be repeated)\n"
           "\n"
           "testing the host's duties:\n"
           "  --reset-at MS              once the position reaches MS, do what a host does when\n"
           "                             its device was lost: the channel gives up its device\n"
           "                             objects, the device is reset, playing goes on\n"
           "\n"
           "devices:\n"
           "  --virtual-cameras N        add N virtual cameras (live colour bars, 640x480 at\n"
           "                             30 fps, named \"Virtual Camera 0\" ...) after the\n"
           "                             machine's own devices\n"
           "\n"
           "progress: position / duration, status, frames uploaded, frames dropped, rate.\n"
           "  uploaded  host frames in which the channel copied a new video frame into its\n"
           "            texture (counted by the Direct3D device's surface copies)\n"
           "  dropped   an estimate: the module does not say which frames its renderer let\n"
           "            go, so vantor counts the video frames that the media position passed\n"
           "            through while playing, at the video's frame rate, less the frames\n"
           "            uploaded; '-' when the frame rate is not known\n";
}

// The three options shown are those that ApplyCommonOption takes; RefusedOption turns down all
// others for info.
std::string InfoHelp() {
    return "usage: vantor info MEDIA [--base-dir DIR] [--quiet] [--virtual-cameras N]\n"
           "       vantor info PROJECT\n"
           "\n"
           "Opens MEDIA on a media texture channel without playing it and prints whether it\n"
           "opened, the video size and the duration. Exit status 0 when it opened, 1 when it\n"
           "did not (with the module's message). --virtual-cameras N as for play.\n"
           "\n"
           "Given a project file (one that vantor save wrote), lists its channels and the\n"
           "saved settings of each media texture channel, reading the file only: nothing is\n"
           "opened or extracted. Exit status 1 when the file is not a readable project.\n";
}

// Embedding by default matches PlayOptions::embed, which starts as true. The playback options
// listed are ones that RefusedOption lets through for save.
std::string SaveHelp() {
    return "usage: vantor save PROJECT MEDIA... [--embed | --no-embed] [playback options]\n"
           "\n"
           "Opens each MEDIA (a file, an URL or device:N) on a media texture channel of its\n"
           "own, in the order named, with the playback options of play (--loop, --no-loop,\n"
           "--rate, --start, --end, --no-sound, --paused: play-on-load off), without\n"
           "playing it, and saves the project to\n"
           "PROJECT, whose directory becomes the project directory. Then prints what the\n"
           "file holds, as vantor info PROJECT does.\n"
           "\n"
           "  --embed      the media file travels inside the project (the default for a file)\n"
           "  --no-embed   the project keeps the media file's path, relative to PROJECT's\n"
           "               directory when it can\n"
           "  --base-dir DIR, --quiet   as for play\n"
           "\n"
           "An URL or a device is never embedded. Exit status 0 when saved, 1 when a MEDIA\n"
           "did not open (nothing is saved then) or the project was not saved whole (e.g. a\n"
           "file too large to embed).\n";
}

// The playback settings named in RefusedOption for open must stay out of this list, since giving
// one of them is a usage error.
std::string OpenHelp() {
    return "usage: vantor open PROJECT [options]\n"
           "\n"
           "Loads PROJECT and plays every media texture channel it holds as play does with\n"
           "several MEDIA, each with the settings the project keeps for it (a channel whose\n"
           "media does not open is reported; the others play). A media file carried inside\n"
           "the project is written to the movie cache under the base directory\n"
           "(DIR/cache/movies) and played from there. Takes the host and output options of play "
           "(--fps, --frames, --seconds,\n"
           "--paused, --seek, --snapshot, --snapshot-at, --window, --base-dir, --quiet,\n"
           "--tick-stats);\n"
           "the playback settings are the project's.\n"
           "\n"
           "Exit status 1, with the loader's message, when the project does not load;\n"
           "otherwise as for play.\n";
}

// The N printed here is what ClassifyMedia reads after "device:", so both count from 0.
std::string DevicesHelp() {
    return "usage: vantor devices [--virtual-cameras N]\n"
           "\n"
           "Lists the video-capture devices that the module sees, one a line as '  N  name',\n"
           "N being the number that device:N takes. A device whose name cannot be read is\n"
           "listed as '(no name)': it still holds its number. --virtual-cameras N adds N\n"
           "virtual cameras (live colour bars, 640x480 at 30 fps, named \"Virtual Camera 0\"\n"
           "...) after the machine's own devices, as VANTOR_VIRTUAL_CAMERAS=N does.\n";
}

}  // namespace vantor
