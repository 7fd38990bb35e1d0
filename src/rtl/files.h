#pragma once
// Files and folders. Paths are UTF-8 and joined with "/".
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// Throw EFileError naming the file and the reason.
std::string ReadTextFile(const std::string& path);
// UTF-8 without BOM. Written to a temporary file beside the target and renamed over it,
// so a failed write leaves the old content in place.
void WriteTextFile(const std::string& path, std::string_view text);
std::vector<uint8_t> ReadBinaryFile(const std::string& path);
void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace rtl
