// The platform layer for the Windows console.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/disk.h"
#include "platform/own_name.h"

// The run time splits the command line as every Windows program does (a
// name in double quotes keeps its blanks); a "*" or "?" in it stays as
// typed, since the program takes one file name and no pattern.
extern "C" {
int _dowildcard = 0;
}

namespace ondrel {
namespace {

constexpr DWORD kChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit counts

HANDLE as_handle(Disk::Handle h) { return reinterpret_cast<HANDLE>(h); }
Disk::Handle as_disk(HANDLE h) { return reinterpret_cast<Disk::Handle>(h); }

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Opens any file or directory just to ask what it is.
HANDLE open_info(const std::string& path) {
  return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class WinDisk final : public Disk {
 public:
  // The lock is a named mutex for the directory's identity (volume and file
  // index, so that two spellings of one directory meet): it leaves nothing
  // on disk, and the system hands it on when a run dies holding it.
  bool lock_dir(const std::string& dir, Handle& lock) override {
    std::string id;
    HANDLE d = open_info(dir.empty() ? "." : dir);
    if (d == INVALID_HANDLE_VALUE) return fail();
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(d, &info);
    CloseHandle(d);
    if (known) {
      id = hex(info.dwVolumeSerialNumber) + "-" +
           hex((std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    } else {
      id = full_path_id(dir);
      if (id.empty()) return fail();
    }
    HANDLE m = CreateMutexA(nullptr, FALSE, ("Global\\ondrel-dir-" + id).c_str());
    if (!m && GetLastError() == ERROR_ACCESS_DENIED)  // another user's runs; ours meet locally
      m = CreateMutexA(nullptr, FALSE, ("Local\\ondrel-dir-" + id).c_str());
    if (!m) return fail();
    DWORD got = WaitForSingleObject(m, INFINITE);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
      fail();
      CloseHandle(m);
      return false;
    }
    lock = as_disk(m);
    return true;
  }
  void unlock_dir(Handle lock) override {
    if (lock == kBad) return;
    ReleaseMutex(as_handle(lock));
    CloseHandle(as_handle(lock));
  }

  // Raw bytes: the reader drops carriage returns and applies the Ctrl-Z rule
  // itself, which the run time's text mode would do differently.
  bool open_read(const std::string& path, Handle& h) override {
    HANDLE f =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail();
    h = as_disk(f);
    return true;
  }
  long read(Handle h, char* buf, std::size_t n) override {
    DWORD got = 0;
    DWORD want = n > kChunk ? kChunk : static_cast<DWORD>(n);
    if (!ReadFile(as_handle(h), buf, want, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
      fail();
      return -1;
    }
    return static_cast<long>(got);
  }
  bool create(const std::string& path, Handle& h) override {
    if (read_only(path)) return refuse(ERROR_ACCESS_DENIED);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail();
    h = as_disk(f);
    return true;
  }
  bool write(Handle h, const char* data, std::size_t n) override {
    while (n > 0) {
      DWORD want = n > kChunk ? kChunk : static_cast<DWORD>(n);
      DWORD put = 0;
      if (!WriteFile(as_handle(h), data, want, &put, nullptr)) return fail();
      if (put == 0) {
        SetLastError(ERROR_DISK_FULL);
        return fail();
      }
      data += put;
      n -= put;
    }
    return true;
  }
  bool sync(Handle h) override { return FlushFileBuffers(as_handle(h)) || fail(); }
  bool close(Handle h) override { return CloseHandle(as_handle(h)) || fail(); }

  bool exists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Windows keeps a read-only file from being deleted or overwritten; the
  // test here makes that hold on every file system and under emulators
  // that map the attribute to permission bits a superuser can ignore.
  bool remove(const std::string& path) override {
    if (read_only(path)) return refuse(ERROR_ACCESS_DENIED);
    return DeleteFileA(path.c_str()) || fail();
  }
  // Replaces the target in one step, so that the source's name holds the
  // original or the formatted text at every moment, never nothing; written
  // through, so that the new name is on disk when the run ends.
  bool rename(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           fail();
  }
  bool rename_replaces() const override { return true; }
  bool link(const std::string& from, const std::string& to) override {
    return CreateHardLinkA(to.c_str(), from.c_str(), nullptr) || fail();
  }
  // Windows keeps no permission bits; what a user sets on a file is its
  // attributes. A read-only source cannot be replaced, so it is refused here,
  // before the backup is made; hidden and system carry over to the new text.
  bool copy_mode(Handle from, Handle to) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(as_handle(from), &info)) return fail();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      error_.set("the file is read-only");
      return false;
    }
    DWORD keep = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (keep == 0) return true;
    FILE_BASIC_INFO basic{};  // zero times stay as they are
    basic.FileAttributes = keep | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(as_handle(to), FileBasicInfo, &basic, sizeof basic) || fail();
  }
  bool same_file(const std::string& a, const std::string& b) override {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!file_info(a, ia) || !file_info(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  }
  bool identify(Handle h, FileId& id) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(as_handle(h), &info)) return fail();
    id = file_id(info);
    return true;
  }
  bool identify(const std::string& path, FileId& id) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!file_info(path, info)) return fail();
    id = file_id(info);
    return true;
  }
  // Windows gives no file without a name: the run's own file has its name
  // from the start, one that later runs recognise once its run has ended.
  bool create_own(const std::string& dir, Handle& h, std::string& name) override {
    name = in_dir(dir, own::own_name(static_cast<long>(GetCurrentProcessId()), tags_.take()));
    HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail();
    h = as_disk(f);
    return true;
  }
  bool name_own(Handle, const std::string&) override { return true; }
  void remove_dead(const std::string& dir) override {
    WIN32_FIND_DATAA found;
    HANDLE list = FindFirstFileA(in_dir(dir, "QZ*.$$$").c_str(), &found);
    if (list == INVALID_HANDLE_VALUE) return;
    do {
      long pid = own::own_pid(found.cFileName);
      if (pid >= 0 && ended(static_cast<DWORD>(pid)))
        DeleteFileA(in_dir(dir, found.cFileName).c_str());
    } while (FindNextFileA(list, &found));
    FindClose(list);
  }
  bool read_link(const std::string&, std::string&) override { return false; }

  bool crlf() const override { return true; }
  const char* separators() const override { return "\\/:"; }
  std::string last_error() const override { return error_.get(); }

 private:
  static bool read_only(const std::string& path) {
    DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
           !(attrs & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool refuse(DWORD code) {
    SetLastError(code);
    return fail();
  }
  static FileId file_id(const BY_HANDLE_FILE_INFORMATION& info) {
    FileId id;
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    id.mtime_ns =
        static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime) *
        100;
    return id;
  }
  static std::string in_dir(const std::string& dir, const std::string& file) {
    if (dir.empty()) return file;
    char last = dir.back();
    return (last == '\\' || last == '/' || last == ':') ? dir + file : dir + "\\" + file;
  }
  // A process that no longer runs: the run that used its number ended.
  static bool ended(DWORD pid) {
    if (pid == GetCurrentProcessId()) return false;
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool done = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
    CloseHandle(p);
    return done;
  }
  static bool file_info(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE f = open_info(path);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(f, &info);
    CloseHandle(f);
    return ok;
  }
  // Where a file system gives no file index: the full name, upper-cased, as
  // a hash (mutex names may not hold a backslash).
  static std::string full_path_id(const std::string& dir) {
    char buf[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(dir.c_str(), sizeof buf, buf, nullptr);
    if (n == 0 || n >= sizeof buf) return {};
    std::uint64_t h = 14695981039346656037ull;
    for (DWORD i = 0; i < n; ++i) {
      unsigned char ch = static_cast<unsigned char>(buf[i]);
      if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 'a' + 'A');
      if (ch == '/') ch = '\\';
      h = (h ^ ch) * 1099511628211ull;
    }
    std::string id = "p";
    id += hex(h);
    return id;
  }
  bool fail() {
    DWORD code = GetLastError();
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ')) --n;
    if (n > 0 && buf[n - 1] == '.') --n;  // the driver's message goes on after it
    error_.set(n > 0 ? std::string(buf, n) : "system error " + std::to_string(code));
    return false;
  }
  ErrorText error_;
  own::Tags tags_;
};

}  // namespace

std::unique_ptr<Disk> make_disk() { return std::make_unique<WinDisk>(); }
std::unique_ptr<Disk> make_disk(bool) { return make_disk(); }

}  // namespace ondrel
