/*
 * Splits, classifies and joins path names as plain text, and goes to the os layer just for the
 * current directory, existence checks and making directories. Functions that take a raw C string
 * for conversion pass it through ToSlashes first, where null becomes an empty string. No state is
 * kept between calls.
 */
#include "path_util.h"

#include "host_os.h"

#include <cctype>
#include <cstring>

namespace vantor {

std::string ToSlashes(const char* path) {
    std::string out = path ? path : "";
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string StripTrailingSeparators(std::string path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
}

std::string LastComponent(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1])) --i;
    return path.substr(i);
}

std::string DirectoryPart(const std::string& path) {
    // i ends just past the last separator: "a/b" gives 2 and the result "a", "/x" gives 1 and
    // keeps the root, and a bare name gives 0.
    size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1])) --i;
    if (i == 0) return std::string();
    if (i == 1) return path.substr(0, 1);
    return path.substr(0, i - 1);
}

bool IsUrl(const char* path) {
    if (!path || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    size_t i = 1;
    while (std::isalnum(static_cast<unsigned char>(path[i])) || path[i] == '+' || path[i] == '-' ||
           path[i] == '.')
        ++i;
    return i >= 2 && std::strncmp(path + i, "://", 3) == 0;
}

bool HasDriveLetter(const char* path) {
    return path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\0' || IsSeparator(path[2]));
}

bool IsAbsolute(const char* path) { return path && (IsSeparator(path[0]) || HasDriveLetter(path)); }

bool PathExists(const std::string& path) { return os::KindOf(path) != os::FileKind::Missing; }

std::string MakeAbsolute(const char* path) {
    std::string p = ToSlashes(path);
    if (IsAbsolute(p.c_str())) return p;
    std::string out = os::CurrentDirectory();
    // With the current directory unknown, the name comes back still relative.
    if (out.empty()) return p;
    if (out.empty() || out.back() != '/') out += '/';
    return out + p;
}

bool CreateDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string p = StripTrailingSeparators(ToSlashes(path.c_str()));
    // A drive ("C:") and the server and share of a network name
    // ("//server/share") are not directories to make.
    size_t first = 1;
    if (HasDriveLetter(p.c_str())) {
        first = 2;
    } else if (p.size() > 2 && p[0] == '/' && p[1] == '/') {
        size_t server = p.find('/', 2);
        size_t share = server == std::string::npos ? server : p.find('/', server + 1);
        first = share == std::string::npos ? p.size() : share;
    }
    // Runs one past the last character so that the final component is made too: "/a/b" tries "/a"
    // at 2 and "/a/b" at 4. Parents must come first.
    for (size_t i = first; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (!part.empty() && part != "/" && !os::MakeDirectory(part)) return false;
        }
    }
    // MakeDirectory can also accept a name that a regular file already holds, so the kind is
    // checked at the end.
    return os::KindOf(p) == os::FileKind::Directory;
}

void CopyText(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = src ? std::strlen(src) : 0;
    // Leaves room for the NUL: "abcde" into 4 bytes becomes "abc".
    if (n >= size) n = size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace vantor
