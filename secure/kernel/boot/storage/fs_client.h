// The kernel's own file client over the rich OS's file-system listener
// (listener 10). Command words follow the rich OS's file-system service:
// open 0x202, read 0x207, write 0x208, close 0x209, unlink 0x20c, fstat
// 0x20e, mkdir 0x210, rename 0x217. Results: as the rich OS answers them
// (negative on failure); -1 for a refused path or a too small buffer.
#pragma once

#include <cstdint>

constexpr uint32_t ZAZEZ_FS_OPEN_WRITE = 0x1242;  // read-write, create, truncate, data-sync
constexpr uint32_t ZAZEZ_FS_OPEN_READ = 0x1042;   // read-write, create, data-sync

int32_t zazez_fs_open(const char *path, uint32_t flags);
// Bytes read or written (chunks of at most 20000), -1 on a failed chunk.
int32_t zazez_fs_read(int32_t fd, void *buf, uint32_t count);
int32_t zazez_fs_write(int32_t fd, const void *buf, uint32_t count);
int32_t zazez_fs_close(int32_t fd);
int32_t zazez_fs_unlink(const char *path);
// The file's size from its status record.
int32_t zazez_fs_fstat(int32_t fd, uint64_t *size);
int32_t zazez_fs_mkdir(const char *path, uint32_t mode);
int32_t zazez_fs_rename(const char *from, const char *to);
// Offered beside them: rmdir 0x20d, lstat 0x20f, testdir 0x211, remove
// 0x213, fsync 0x216; and the listener's reservation for one request.
int32_t zazez_fs_rmdir(const char *path);
int32_t zazez_fs_lstat(const char *path, uint8_t status[96]);
int32_t zazez_fs_testdir(const char *path);
int32_t zazez_fs_remove(const char *path);
int32_t zazez_fs_fsync(int32_t fd);
struct sekra_listener;
int32_t zazez_fs_acquire(sekra_listener **out, uint8_t **buffer, uint32_t request_len,
                         uint32_t answer_len);
