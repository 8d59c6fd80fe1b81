// FilePathFind: names stored in a project, resolved against its directory.
// Both '/' and '\' separate components (names written on Windows carry '\').
#include <Vantor.h>

#include "path_util.h"

#include <cctype>
#include <deque>
#include <string>
#include <vector>

using namespace vantor;

// Results are kept until the object is destroyed, so a pointer handed out stays valid across later
// calls, at the price of memory that grows with each call.
struct FilePathFind::Impl {
    std::string source;               // '/' separators, no trailing separator; "" none
    std::deque<std::string> results;  // every result handed out; deque keeps them in place

    const char* Keep(std::string s) {
        results.push_back(std::move(s));
        return results.back().c_str();
    }
};

namespace {

// Root of an absolute path: "/" or the upper-case drive "C:".
std::string RootOf(const std::string& p) {
    // Expects an absolute path. Starts as "//" or "/" and overwrites both characters for a drive,
    // so "c:\snd" gives "C:" and compares equal to "C:/snd".
    std::string root(HasDriveLetter(p.c_str()) ? 2 : 1, '/');
    if (root.size() == 2) {
        root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        root[1] = ':';
    }
    return root;
}

// Components after the root, "." dropped, ".." taken back lexically.
std::vector<std::string> ComponentsOf(const std::string& p) {
    size_t start = HasDriveLetter(p.c_str()) ? 2 : 0;
    std::vector<std::string> out;
    std::string part;
    // Runs one step past the last character so that the final component is stored too.
    // "/a/./b/../c" gives a, c; a ".." at the root has nothing to take back and is dropped.
    for (size_t i = start; i <= p.size(); ++i) {
        if (i == p.size() || IsSeparator(p[i])) {
            if (part == "..") {
                if (!out.empty()) out.pop_back();
            } else if (!part.empty() && part != ".") {
                out.push_back(part);
            }
            part.clear();
        } else {
            part += p[i];
        }
    }
    return out;
}

bool SameComponent(const std::string& a, const std::string& b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (ignoreCase) {
            // tolower needs a value in unsigned char range; a negative char from a non-ASCII name
            // would be undefined behaviour.
            x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
            y = static_cast<char>(std::tolower(static_cast<unsigned char>(y)));
        }
        if (x != y) return false;
    }
    return true;
}

// A dir that already ends in '/', such as the root, gets no second separator.
std::string Join(const std::string& dir, const std::string& rel) {
    if (dir.empty()) return rel;
    return dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

}  // namespace

FilePathFind::FilePathFind() : pImpl_(new Impl) {}
FilePathFind::~FilePathFind() { delete pImpl_; }

void FilePathFind::SetSourcePath(const char* path) {
    pImpl_->source = (path && *path) ? StripTrailingSeparators(ToSlashes(path)) : std::string();
}

const char* FilePathFind::GetSourcePath() const { return pImpl_->source.c_str(); }

const char* FilePathFind::GetValidRelativeDir(const char* path) {
    if (!path) return pImpl_->Keep(std::string());
    const std::string& source = pImpl_->source;
    // Without two absolute paths there is nothing to compare, so the name comes back unchanged.
    if (!*path || IsUrl(path) || !IsAbsolute(path) || source.empty() || !IsAbsolute(source.c_str()))
        return pImpl_->Keep(path);

    std::string p = path;
    // No chain of ".." leads from one drive to another, so such a path stays absolute.
    if (RootOf(p) != RootOf(source)) return pImpl_->Keep(path);
    // Drive paths come from Windows, where names ignore case.
    bool ignoreCase = HasDriveLetter(p.c_str());
    std::vector<std::string> target = ComponentsOf(p), base = ComponentsOf(source);
    size_t common = 0;
    while (common < target.size() && common < base.size() &&
           SameComponent(target[common], base[common], ignoreCase))
        ++common;

    std::string rel;
    // One step up for each source directory not shared, then down into the target. From "/proj/a"
    // to "/proj/b/x.wav" only "proj" is shared, which gives "../b/x.wav".
    for (size_t i = common; i < base.size(); ++i) rel += "../";
    for (size_t i = common; i < target.size(); ++i) {
        rel += target[i];
        if (i + 1 < target.size()) rel += '/';
    }
    // Empty means that the path is the source directory itself.
    if (rel.empty()) return pImpl_->Keep(std::string(1, '.'));
    // Happens when the target lies above the source: from "/p/a/b" to "/p" the steps "../../"
    // become "../..".
    if (rel.back() == '/') rel.pop_back();
    return pImpl_->Keep(std::move(rel));
}

// Tries the name as stored, then its last component directly in the source directory, which finds
// files that moved along with the project. With source "/proj", "D:\snd\kick.wav" becomes
// "/proj/kick.wav" if that exists.
const char* FilePathFind::GetCorrectFilePath(const char* path) {
    if (!path) return pImpl_->Keep(std::string());
    if (!*path || IsUrl(path)) return pImpl_->Keep(path);

    const std::string& source = pImpl_->source;
    std::string p = ToSlashes(path);
    if (IsAbsolute(path)) {
        // A drive path never names a file here; it can only be found by name.
        if (!HasDriveLetter(path) && PathExists(p)) return pImpl_->Keep(p);
    } else if (!source.empty()) {
        std::string joined = Join(source, p);
        if (PathExists(joined)) return pImpl_->Keep(joined);
    }
    if (!source.empty()) {
        std::string name = LastComponent(p);
        if (!name.empty() && name != "." && name != "..") {
            std::string candidate = Join(source, name);
            if (PathExists(candidate)) return pImpl_->Keep(candidate);
        }
    }
    // Nothing was found: the caller gets the name as it came, with its own separators, so a
    // returned path is no proof that the file exists.
    return pImpl_->Keep(path);
}
