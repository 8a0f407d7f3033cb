// The file-system, log and time table: slot 0 holds the version word, the
// other slots the operations in their fixed order (null where a slot is
// empty). The library entry hands it out as slot 4 of its top table.
#ifndef SECURE_APPBASE_RUNTIME_FS_TABLE_H
#define SECURE_APPBASE_RUNTIME_FS_TABLE_H

#include <cstddef>
#include <cstdint>

constexpr uint32_t SEKRA_TABLE_VERSION = 0x00010000;

// Callers reach these functions by slot position, so a field added, moved or dropped shifts those
// behind it. Each field is one pointer wide, which lets the library entry copy the table as plain
// words.
struct sekra_fs_ops_t {
  // Pointer-sized rather than uint32_t, so the version fills a whole slot whatever the pointer
  // width.
  uintptr_t version;
  int32_t (*object11_call)(const void*, uint32_t, const void*, uint32_t, const void*, uint32_t,
                           void*, uint32_t);
  void (*log)(uint8_t, const char*, ...);
  int32_t (*open)(const char*, int32_t, ...);
  int32_t (*read)(int32_t, void*, int32_t);
  int32_t (*write)(int32_t, const void*, int32_t);
  int32_t (*close)(int32_t);
  int32_t (*lstat)(const char*, void*);
  int32_t (*mkdir)(const char*, int32_t);
  int32_t (*frename)(const char*, const char*);
  uintptr_t (*opendir)(const char*);
  void* (*readdir)(uintptr_t, void*);
  // Holds its place as a null pointer: without it rmdir would move from slot 13 to 12, and so on
  // to the end.
  void* slot12;
  int32_t (*rmdir)(const char*);
  int32_t (*testdir)(const char*);
  int32_t (*unlink)(const char*);
  void* slot16;
  int32_t (*file_get_partition_free_size)(const char*, uint64_t*);
  int32_t (*fstat)(int32_t, void*);
  int32_t (*lseek)(int32_t, int32_t, int32_t);
  int32_t (*time_get_datetime)(void*);
  int32_t (*time_get_time64)(void*);
  void* slot22;
  int32_t (*is_leap_year)(uint32_t);
  int32_t (*remove)(const char*);
  int32_t (*telldir)(const char*);
  int32_t (*fsync)(int32_t);
  int32_t (*openat)(int32_t, const char*, int32_t, ...);
  int32_t (*unlinkat)(int32_t, const char*, int32_t);
  int32_t (*fcntl)(int32_t, int32_t, ...);
  int32_t (*creat)(const char*, int32_t);
  int32_t (*file_dir_chown_chmod)(const char*, uint32_t, const char*, uint32_t, const char*,
                                  uint32_t, const char*, uint32_t, uint32_t);
  int32_t (*get_error_number)();
  void (*log_set_mask)(uint32_t);
  uint32_t (*log_get_mask)();
};
static_assert(offsetof(sekra_fs_ops_t, open) == 3 * sizeof(void*), "slot 3");
// The last slot pins the length: 35 slots are 140 bytes with 4-byte pointers and 280 with 8-byte
// ones, and the slot count given in the library entry must agree.
static_assert(offsetof(sekra_fs_ops_t, log_get_mask) == 34 * sizeof(void*), "slot 34");

extern const sekra_fs_ops_t sekra_fs_ops_table;

#endif  // SECURE_APPBASE_RUNTIME_FS_TABLE_H
