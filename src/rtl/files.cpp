/*
 * Reads and writes whole files, decodes text by its byte order mark and takes paths apart. Reads
 * go through ReadAll. Writes go through WriteAll, which fills a temporary file beside the target,
 * syncs it, renames it into place and then syncs the folder. Failed reads and writes throw
 * EFileError with the path and the system's message, while the existence checks and
 * ForceDirectories answer false. The Extract and Change helpers work on the string alone and never
 * touch the disk.
 */
#include "korvane/rtl/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "korvane/rtl/utf.h"

namespace rtl {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int err) {
  throw EFileError(std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

// Closes the descriptor on every path out.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  // Gives up the descriptor so that the destructor does not close it a second time.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string ReadAll(const std::string& path, uint32_t* mode = nullptr) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("Cannot open file", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("Cannot read file", path, errno);
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) Fail("Cannot read file", path, EISDIR);
  if (mode) *mode = static_cast<uint32_t>(st.st_mode & 07777);
  std::string data;
  // The size is just a hint for the allocation. The loop reads until end of file, so files that
  // report size 0, as many under /proc do, still come back whole.
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read file", path, errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// A fresh file beside `path`, made by this call alone: O_EXCL and O_NOFOLLOW refuse
// anything planted under the temporary name (the rename then cannot cross file systems).
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& tmp) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
    tmp = path + suffix;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Just a name already taken is worth another try; other errors go straight back, with errno
    // left for the caller to report.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A write may accept fewer bytes than asked, so the loop moves on by what was taken and repeats
// after a signal interrupts it.
bool WriteFully(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the folder makes the rename itself durable. Failure is ignored, since the new file is
  // already in place.
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Writes a new file with exactly `mode` and renames it over `path`: whatever stood there (a
// symbolic link included) is replaced, never written through, and a failed write leaves
// it as it was.
void WriteAll(const std::string& path, const void* data, std::size_t size, mode_t mode) {
  // An empty path would otherwise put a stray temporary file in the current directory.
  if (path.empty()) Fail("Cannot create file", path, ENOENT);
  std::string tmp;
  TFd fd(CreateTemporaryBeside(path, mode, tmp));
  if (fd.get() < 0) Fail("Cannot create file", path, errno);
  // The umask may have narrowed the mode given at creation.
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteFully(fd.get(), static_cast<const char*>(data), size) &&
            ::fsync(fd.get()) == 0;
  // Closed by hand because close can report a late write error, which must be known before the
  // rename.
  if (::close(fd.release()) != 0) ok = false;
  // The data is synced by now, so the path never names a half-written file.
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // Saved first, as unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    Fail("Cannot write file", path, err);
  }
  SyncFolderOf(path);
}

// A file written again keeps its mode; a new one is 0644.
mode_t ModeToKeep(const std::string& path) {
  struct stat old {};
  return ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char32_t {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (char32_t(b0) << 8 | b1) : (char32_t(b1) << 8 | b0);
  };
  // Clears the lowest bit to work on whole units: of 5 bytes, 4 are decoded and the odd one
  // becomes a replacement character after the loop.
  const std::size_t n = bytes.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t u = unit(i);
    // The bound makes sure that a complete second unit follows. A pair uses four bytes, two
    // skipped here and two by the loop.
    if (IsHighSurrogate(u) && i + 3 < n) {
      char32_t low = unit(i + 2);
      if (IsLowSurrogate(low)) {
        AppendUtf8(out, CombineSurrogates(u, low));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  if (bytes.size() != n) AppendUtf8(out, kReplacementChar);
  return out;
}

}  // namespace

std::string ExePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ExeFolder() {
  std::string folder = ExtractFilePath(ExePath());
  // The root folder "/" keeps its slash.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Checks the outcome instead of the call's result, because create_directories returns false when
  // the folder already exists.
  return DirectoryExists(path);
}

// Keeps the final slash, so this result followed by ExtractFileName rebuilds the path: "a/b.txt"
// splits into "a/" and "b.txt".
std::string ExtractFilePath(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.d/file" has no extension. A name such
  // as ".profile" counts as all extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

// The extension must bring its own dot. Where the path has none it is appended: "a.d/file" with
// ".txt" becomes "a.d/file.txt".
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    dot = path.size();
  std::string r(path.substr(0, dot));
  r.append(ext);
  return r;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

// The mark picks the decoding and is not part of the result. Bytes without one are returned
// unchanged, with no check that they are valid UTF-8.
std::string DecodeText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
  return std::string(bytes);
}

std::string ReadTextFile(const std::string& path) { return DecodeText(ReadAll(path)); }

void WriteTextFile(const std::string& path, std::string_view text) {
  // The old mode is read before WriteAll replaces the file that carries it.
  WriteAll(path, text.data(), text.size(), ModeToKeep(path));
}

std::vector<uint8_t> ReadBinaryFile(const std::string& path) {
  std::string data = ReadAll(path);
  return std::vector<uint8_t>(data.begin(), data.end());
}

void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& data) {
  WriteAll(path, data.data(), data.size(), ModeToKeep(path));
}

std::string ReadFileWithMode(const std::string& path, uint32_t& mode) { return ReadAll(path, &mode); }

// Applies the caller's mode, such as one from ReadFileWithMode, instead of that of the existing
// file; bits outside 07777 are dropped.
void ReplaceFile(const std::string& path, std::string_view data, uint32_t mode) {
  WriteAll(path, data.data(), data.size(), static_cast<mode_t>(mode & 07777));
}

}  // namespace rtl
