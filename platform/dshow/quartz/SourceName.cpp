#include "SourceName.h"

#include <dshow.h>

#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "GstRef.h"

namespace quartz {
namespace {

// The scheme of an URL ("http" of "http://..."), or empty for a path. One
// letter before the colon is a drive letter, not a scheme.
std::string SchemeOf(const std::string& name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon < 2) return {};
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return {};
    // A character no scheme may hold makes the name a path: "my clip:2.avi" is a path because of
    // its space, while "take:2.avi" yields the scheme "take" and is refused later.
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    std::string scheme = name.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// What the system's file source answers for a file it cannot open: the
// Win32 error as an HRESULT (a missing file, a missing folder, access denied).
HRESULT MissingFileResult(const std::string& path, int error) {
    if (error == EACCES) return E_ACCESSDENIED;
    if (error == ENOTDIR) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const size_t slash = path.find_last_of('/');
    if (error == ENOENT && slash != std::string::npos && slash > 0) {
        struct stat parent;
        if (::stat(path.substr(0, slash).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

bool IsNotFound(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

HRESULT CheckLocalFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return MissingFileResult(path, errno);
    // Only plain files: a pipe or a device would be read as a stream that
    // never ends, a directory is no media.
    if (!S_ISREG(st.st_mode)) return VFW_E_UNKNOWN_FILE_TYPE;
    if (::access(path.c_str(), R_OK) != 0) return E_ACCESSDENIED;
    return S_OK;
}

HRESULT UriOfLocalFile(std::string path, std::string* uri) {
    HRESULT hr = CheckLocalFile(path);
    if (IsNotFound(hr) && path.find('\\') != std::string::npos) {
        std::replace(path.begin(), path.end(), '\\', '/');
        hr = CheckLocalFile(path);
    }
    if (FAILED(hr)) return hr;
    GstRef<GError> err;
    GstRef<gchar> text(gst_filename_to_uri(path.c_str(), err.out()));
    if (!text) return E_INVALIDARG;
    uri->assign(text.get());
    return S_OK;
}

}  // namespace

HRESULT ResolveSourceName(const std::string& name, std::string* uri) {
    if (name.empty()) return E_INVALIDARG;
    const std::string scheme = SchemeOf(name);
    if (scheme.empty()) return UriOfLocalFile(name, uri);
    if (scheme == "file") {
        GstRef<GError> err;
        GstRef<gchar> path(g_filename_from_uri(name.c_str(), nullptr, err.out()));
        if (!path) return E_INVALIDARG;
        return UriOfLocalFile(std::string(path.get()), uri);
    }
    if (scheme == "http" || scheme == "https" || scheme == "rtsp") {
        GstRef<GstUri> parsed(gst_uri_from_string(name.c_str()));
        const char* host = parsed ? gst_uri_get_host(parsed.get()) : nullptr;
        if (!host || !*host) return E_INVALIDARG;
        uri->assign(name);
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace quartz
