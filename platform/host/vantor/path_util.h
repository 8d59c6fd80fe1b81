// Path helpers shared inside libVantor. Names from projects and modules may
// use '\' (as written on Windows) or '/' as separators; both count everywhere
// a name is split or joined, and '\' becomes '/' before the file system sees it.
#pragma once

#include <string>
#include <vector>

namespace vantor {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// '\' -> '/'.
std::string ToSlashes(const char* path);
// Drops trailing separators, keeping a lone root ("/").
std::string StripTrailingSeparators(std::string path);
// The last component (after the last separator); "" when the path ends in one.
std::string LastComponent(const std::string& path);
// Everything before the last separator ("" when there is none; "/" for "/x").
std::string DirectoryPart(const std::string& path);
// "scheme://..." with a scheme of at least two characters.
bool IsUrl(const char* path);
// Starts with a separator, or is a drive path ("C:\..." / "C:/..." / "C:").
bool IsAbsolute(const char* path);
bool HasDriveLetter(const char* path);
// The file or directory exists.
bool PathExists(const std::string& path);
// Absolute form of a file path (the current directory put in front of a
// relative one), '/' separators.
std::string MakeAbsolute(const char* path);
// Creates the directory and its parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
// Copies at most size-1 bytes and terminates.
void CopyText(char* dst, size_t size, const char* src);

}  // namespace vantor
