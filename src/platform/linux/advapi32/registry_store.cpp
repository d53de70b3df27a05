#include "platform/linux/advapi32/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "orvane/linux/winreg.h"
#include "platform/linux/advapi32/registry_format.h"

namespace orv::platform::registry {
namespace {

// Serialises the store's users within the process. The file lock would do that
// too (each call opens the lock file anew), but the mutex keeps threads from
// queueing inside the kernel and makes the in-process order plain.
std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool DirectoryExists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, private to the user for directories it creates.
bool MakeDirectories(const std::string& dir) {
  if (DirectoryExists(dir)) return true;
  const std::string parent = DirectoryOf(dir);
  if (parent != dir && !MakeDirectories(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Opens `path` without ever blocking and keeps it only if it is a regular
// file. A FIFO (or a device) where a store or lock file should be would
// otherwise block the open, or the reads, for ever - with the store's mutex
// and, for a write, the file lock held, so other processes would stall too.
// O_NONBLOCK makes the open return at once whatever the file is; the type
// check then refuses everything but a regular file (errno EINVAL), and the
// descriptor is switched back to blocking I/O, which regular files never need.
FileDescriptor OpenRegularFile(const std::string& path, int flags, mode_t mode = 0) {
  FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) return fd;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd.release());
    errno = EINVAL;  // set after the close, which may change it
    return FileDescriptor();
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

bool FlockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The shared lock for a read. Without a directory there is no store and
// nothing to lock. When the lock file cannot be opened (a read-only location),
// the read goes ahead unlocked: writers replace the file by rename, so a
// reader always sees one whole version of it.
// A lock file that is not a regular file is treated as one that cannot be
// opened.
FileDescriptor LockForReading(const std::string& store) {
  const std::string lock_path = store + ".lock";
  FileDescriptor lock = OpenRegularFile(lock_path, O_RDWR | O_CREAT, 0600);
  if (!lock.valid() && errno != EINVAL) lock = OpenRegularFile(lock_path, O_RDONLY);
  if (lock.valid() && !FlockRetrying(lock.get(), LOCK_SH)) return FileDescriptor();
  return lock;
}

LSTATUS LockForWriting(const std::string& store, FileDescriptor* lock) {
  if (!MakeDirectories(DirectoryOf(store))) return ERROR_CANTWRITE;
  const std::string lock_path = store + ".lock";
  FileDescriptor fd = OpenRegularFile(lock_path, O_RDWR | O_CREAT, 0600);
  if (!fd.valid()) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
  if (!FlockRetrying(fd.get(), LOCK_EX)) return ERROR_CANTWRITE;
  *lock = std::move(fd);
  return ERROR_SUCCESS;
}

LSTATUS ResultOf(ParseStatus status) {
  switch (status) {
    case ParseStatus::ok:
      return ERROR_SUCCESS;
    case ParseStatus::not_a_store:
    case ParseStatus::unsupported_version:
      return ERROR_BADDB;
    case ParseStatus::malformed:
      break;
  }
  return ERROR_REGISTRY_CORRUPT;
}

// Reads and parses the store; a missing file is an empty registry. *mode
// receives the file's permissions so that a rewrite keeps them.
LSTATUS LoadStore(const std::string& store, RegTree* tree, mode_t* mode) {
  *tree = RegTree();
  FileDescriptor fd = OpenRegularFile(store, O_RDONLY);
  if (!fd.valid()) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ERROR_CANTREAD;
  *mode = st.st_mode & 07777;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ERROR_CANTREAD;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return ResultOf(ParseStore(text, tree));
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Temporary file, flush, rename, then flush the directory entry. A crash at
// any point leaves the old store or the new one; a failed write removes the
// temporary file and leaves the old store in place.
LSTATUS ReplaceStore(const std::string& store, const RegTree& tree, mode_t mode) {
  const std::string text = SerialiseStore(tree);
  std::string temp_path = store + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temp_path.data(), O_CLOEXEC));
  if (!fd.valid()) return ERROR_CANTWRITE;
  const bool written = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  const bool closed = ::close(fd.release()) == 0;
  if (!written || !closed || ::rename(temp_path.c_str(), store.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return ERROR_CANTWRITE;
  }
  // The new file is in place; flushing the directory only makes the rename
  // durable, so its failure does not undo the write.
  FileDescriptor dir(::open(DirectoryOf(store).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS StorePath(std::string* path) {
  const char* explicit_path = std::getenv("ORVANE_REGISTRY");
  if (explicit_path != nullptr && *explicit_path != '\0') {
    *path = explicit_path;
    return ERROR_SUCCESS;
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that is not absolute is to be ignored.
  if (config != nullptr && config[0] == '/') {
    *path = std::string(config) + "/orvane/registry";
    return ERROR_SUCCESS;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    *path = std::string(home) + "/.config/orvane/registry";
    return ERROR_SUCCESS;
  }
  return ERROR_CANTOPEN;
}

LSTATUS ReadStore(RegTree* tree) {
  std::lock_guard<std::mutex> guard(StoreMutex());
  std::string store;
  if (LSTATUS rc = StorePath(&store); rc != ERROR_SUCCESS) return rc;
  if (!DirectoryExists(DirectoryOf(store))) {
    *tree = RegTree();
    return ERROR_SUCCESS;
  }
  FileDescriptor lock = LockForReading(store);
  mode_t mode = 0600;
  return LoadStore(store, tree, &mode);
}

LSTATUS UpdateStore(const StoreChange& change) {
  std::lock_guard<std::mutex> guard(StoreMutex());
  std::string store;
  if (LSTATUS rc = StorePath(&store); rc != ERROR_SUCCESS) return rc;
  FileDescriptor lock;
  if (LSTATUS rc = LockForWriting(store, &lock); rc != ERROR_SUCCESS) return rc;
  RegTree tree;
  mode_t mode = 0600;
  if (LSTATUS rc = LoadStore(store, &tree, &mode); rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  const LSTATUS result = change(tree, &changed);
  if (result != ERROR_SUCCESS || !changed) return result;
  if (LSTATUS rc = ReplaceStore(store, tree, mode); rc != ERROR_SUCCESS) return rc;
  return result;
}

}  // namespace orv::platform::registry
