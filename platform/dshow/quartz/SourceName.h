// The names AddSourceFilter takes: a local path (absolute or relative to the
// current directory; '\' counts as a separator too when the name as given
// does not exist), or an URL with one of the schemes file, http, https and
// rtsp. Every other scheme is refused: a name from a project file must not
// make the process listen on a port, read a descriptor or reach a device.
#pragma once

#include <windows.h>

#include <string>

namespace quartz {

// S_OK and the URI that the pipeline opens; E_INVALIDARG for an empty or
// malformed name or a scheme that is not served; VFW_E_NOT_FOUND for a local
// file that does not exist; VFW_E_UNKNOWN_FILE_TYPE for a local name that is
// not a regular file (a directory, a device, a pipe); E_ACCESSDENIED for one
// that cannot be read.
HRESULT ResolveSourceName(const std::string& name, std::string* uri);

}  // namespace quartz
