// vantor: the host application. Plays media onto a texture through the
// MediaTexture module, as a 3D host does, headless or in a window.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DeviceList.h"
#include "PlayLoop.h"
#include "ProjectCommands.h"

// Parses the arguments, runs the one command they name and returns that command's result as the
// process's exit status.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const vantor::ParsedCommandLine parsed = vantor::ParseCommandLine(args);
    // Checked before the command is looked at, so a line that failed to parse runs nothing. Both
    // messages go to stderr, leaving stdout for output that was asked for.
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vantor: %s\n", parsed.error.c_str());
        std::fprintf(stderr, "Try 'vantor --help'.\n");
        return vantor::kExitUsage;
    }
    switch (parsed.command) {
        case vantor::Command::kHelp:
            std::fputs(vantor::GeneralHelp().c_str(), stdout);
            return vantor::kExitOk;
        case vantor::Command::kPlay:
            // Help takes precedence over running: the options are then not used. It counts as
            // success and goes to stdout, so it can be piped.
            if (parsed.help) {
                std::fputs(vantor::PlayHelp().c_str(), stdout);
                return vantor::kExitOk;
            }
            return vantor::RunPlay(parsed.options);
        case vantor::Command::kInfo:
            if (parsed.help) {
                std::fputs(vantor::InfoHelp().c_str(), stdout);
                return vantor::kExitOk;
            }
            return vantor::RunInfo(parsed.options);
        case vantor::Command::kDevices:
            if (parsed.help) {
                std::fputs(vantor::DevicesHelp().c_str(), stdout);
                return vantor::kExitOk;
            }
            return vantor::RunDevices(parsed.options);
        case vantor::Command::kSave:
            if (parsed.help) {
                std::fputs(vantor::SaveHelp().c_str(), stdout);
                return vantor::kExitOk;
            }
            return vantor::RunSave(parsed.options);
        case vantor::Command::kOpen:
            if (parsed.help) {
                std::fputs(vantor::OpenHelp().c_str(), stdout);
                return vantor::kExitOk;
            }
            // Runs the same function as kPlay; only the help text differs here, so anything else
            // that sets the two apart must already be in parsed.options.
            return vantor::RunPlay(parsed.options);
    }
    // Reached only when the command matches no case. Without a default label, compilers can warn
    // when a new Command is not handled above.
    return vantor::kExitUsage;
}
