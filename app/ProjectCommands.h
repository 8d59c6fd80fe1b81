// The project commands of `vantor`: `save` (a media texture channel written to
// a project file, its media file inside unless asked otherwise) and `info` on
// a project file (its channels and their saved settings, read from the file
// alone). `open` is play's loop on a loaded project (PlayLoop).
#pragma once

#include <cstdio>
#include <string>

#include "CommandLine.h"

namespace vantor {

// Whether the file begins as a project file does (docs/project-file.md).
bool IsProjectFile(const std::string& path);

// Prints the project's channels and each media texture channel's saved
// settings to `out`; false with *error when the file is not a readable
// project. Reads the file only: nothing is opened or extracted.
bool PrintProject(const std::string& path, std::FILE* out, std::string* error);

// Each returns the process's exit status (ExitStatus).
int RunProjectInfo(const PlayOptions& options);  // options.media names the project
int RunSave(const PlayOptions& options);

}  // namespace vantor
