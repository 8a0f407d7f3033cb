// File-system client: POSIX-like calls carried out by the rich OS's
// file-system listener (listener 10). The names are the POSIX ones, kept in
// the sekra namespace so that they never stand in for the C library's.
#ifndef SECURE_APPBASE_RUNTIME_FS_CLIENT_H
#define SECURE_APPBASE_RUNTIME_FS_CLIENT_H

#include <cstdint>

constexpr uint32_t SEKRA_FS_CMD_OPEN = 0x202;
constexpr uint32_t SEKRA_FS_CMD_OPENAT = 0x203;
constexpr uint32_t SEKRA_FS_CMD_UNLINKAT = 0x204;
constexpr uint32_t SEKRA_FS_CMD_FCNTL = 0x205;
constexpr uint32_t SEKRA_FS_CMD_CREAT = 0x206;
constexpr uint32_t SEKRA_FS_CMD_READ = 0x207;
constexpr uint32_t SEKRA_FS_CMD_WRITE = 0x208;
constexpr uint32_t SEKRA_FS_CMD_CLOSE = 0x209;
constexpr uint32_t SEKRA_FS_CMD_LSEEK = 0x20a;
constexpr uint32_t SEKRA_FS_CMD_UNLINK = 0x20c;
constexpr uint32_t SEKRA_FS_CMD_RMDIR = 0x20d;
constexpr uint32_t SEKRA_FS_CMD_FSTAT = 0x20e;
constexpr uint32_t SEKRA_FS_CMD_LSTAT = 0x20f;
constexpr uint32_t SEKRA_FS_CMD_MKDIR = 0x210;
constexpr uint32_t SEKRA_FS_CMD_TESTDIR = 0x211;
constexpr uint32_t SEKRA_FS_CMD_TELLDIR = 0x212;
constexpr uint32_t SEKRA_FS_CMD_REMOVE = 0x213;
constexpr uint32_t SEKRA_FS_CMD_FILE_DIR_CHOWN_CHMOD = 0x214;
constexpr uint32_t SEKRA_FS_CMD_FSYNC = 0x216;
constexpr uint32_t SEKRA_FS_CMD_FRENAME = 0x217;
constexpr uint32_t SEKRA_FS_CMD_FILE_GET_PARTITION_FREE_SIZE = 0x218;
constexpr uint32_t SEKRA_FS_CMD_OPENDIR = 0x219;
constexpr uint32_t SEKRA_FS_CMD_READDIR = 0x21a;
constexpr uint32_t SEKRA_FS_CMD_GET_ERRNO_FROM_HLOS = 0x21c;

constexpr uint32_t SEKRA_FS_STAT_BYTES = 96;    // the rich OS's status record
constexpr uint32_t SEKRA_FS_DIRENT_BYTES = 275;  // the rich OS's directory entry

namespace sekra {

// Results are the rich OS's: 0 or more for success, negative for failure
// (the rich OS's error number is then in the context's errno). -1 also
// stands for out of memory, a refused argument and a failed exchange.
int32_t open(const char* path, int32_t flags, ...);
int32_t openat(int32_t dir_fd, const char* path, int32_t flags, ...);
int32_t unlinkat(int32_t dir_fd, const char* path, int32_t flags);
int32_t creat(const char* path, int32_t mode);
int32_t mkdir(const char* path, int32_t mode);
int32_t unlink(const char* path);
int32_t rmdir(const char* path);
int32_t testdir(const char* path);
int32_t telldir(const char* path);
int32_t remove(const char* path);
int32_t fcntl(int32_t fd, int32_t command, ...);
int32_t close(int32_t fd);
int32_t fsync(int32_t fd);
int32_t lseek(int32_t fd, int32_t offset, int32_t whence);
// Bytes transferred; -1 on failure before any byte moved.
int32_t read(int32_t fd, void* buffer, int32_t count);
int32_t write(int32_t fd, const void* buffer, int32_t count);
// status_out receives the 96-byte status record.
int32_t fstat(int32_t fd, void* status_out);
int32_t lstat(const char* path, void* status_out);
int32_t frename(const char* old_name, const char* new_name);
int32_t file_dir_chown_chmod(const char* text1, uint32_t length1, const char* text2,
                             uint32_t length2, const char* text3, uint32_t length3,
                             const char* text4, uint32_t length4, uint32_t value);
int32_t file_get_partition_free_size(const char* path, uint64_t* out);
// Directory handle (the listener's u32 handle), 0 on failure.
uintptr_t opendir(const char* path);
// entry_out (275 bytes) or null at the end or on failure.
void* readdir(uintptr_t dir, void* entry_out);
// The context's errno, logged.
int32_t get_error_number();
// The rich OS's error number of its last failure (command 0x21c).
int32_t get_errno_from_hlos();

}  // namespace sekra

#endif  // SECURE_APPBASE_RUNTIME_FS_CLIENT_H
