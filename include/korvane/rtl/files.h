#pragma once
// Files and folders. Paths are UTF-8 and joined with "/".
//
// Ownership: none; every call opens and closes what it touches. Threading: safe on any thread;
// files shared with other writers are not locked. Failure: a file that cannot be read or
// written throws EFileError with the path and the system's reason.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {

class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string ExePath();    // the running executable, from /proc/self/exe
std::string ExeFolder();  // its folder, without a trailing "/"

bool FileExists(const std::string& path);       // a regular file (symbolic links followed)
bool DirectoryExists(const std::string& path);
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path);

std::string ExtractFilePath(std::string_view path);  // "/a/b/c.txt" -> "/a/b/"
std::string ExtractFileName(std::string_view path);  // "/a/b/c.txt" -> "c.txt"
std::string ExtractFileExt(std::string_view path);   // "/a/b/c.txt" -> ".txt"
// Replaces (or adds) the extension of the file name part: ("a/b.c", ".json") -> "a/b.json".
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The path ending in exactly one more "/" when it had none.
std::string IncludeTrailingPathDelimiter(std::string_view path);

// File bytes to UTF-8 text: a UTF-8 BOM is removed; a UTF-16 LE or BE BOM makes the rest
// UTF-16, converted to UTF-8 (a lone surrogate or a dangling odd byte becomes U+FFFD);
// without a BOM the bytes are taken as they are.
std::string DecodeText(std::string_view bytes);

// Throw EFileError naming the file and the reason. Every write goes to a fresh temporary
// file beside the target (never through anything planted under a name), is flushed to
// disk and renamed over the target, so a failed write leaves the old content in place and
// a symbolic link at the target's name is replaced, not followed.
std::string ReadTextFile(const std::string& path);
// UTF-8 without BOM. A file written again keeps its mode; a new one gets 0644.
void WriteTextFile(const std::string& path, std::string_view text);
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& data);
// The bytes as they are, and the permission bits of the very file read.
std::string ReadFileWithMode(const std::string& path, uint32_t& mode);
// The bytes as they are, the new file with exactly these permission bits from the start.
void ReplaceFile(const std::string& path, std::string_view data, uint32_t mode);

}  // namespace rtl

#pragma GCC visibility pop
