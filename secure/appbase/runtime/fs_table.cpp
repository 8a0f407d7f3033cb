/*
 * Fills the function table by position, so the entries must stay in the field order of
 * sekra_fs_ops_t. The library entry copies it into heap memory as 35 pointer-sized slots.
 */
#include "secure/appbase/runtime/fs_table.h"

#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/runtime/fs_client.h"
#include "secure/appbase/runtime/log.h"
#include "secure/appbase/runtime/time_client.h"

// Slots 12, 16 and 22 are null, so a caller that walks the table must not call them.
const sekra_fs_ops_t sekra_fs_ops_table = {
    SEKRA_TABLE_VERSION,
    sekra_object11_call,
    sekra_log,
    sekra::open,
    sekra::read,
    sekra::write,
    sekra::close,
    sekra::lstat,
    sekra::mkdir,
    sekra::frename,
    sekra::opendir,
    sekra::readdir,
    nullptr,
    sekra::rmdir,
    sekra::testdir,
    sekra::unlink,
    nullptr,
    sekra::file_get_partition_free_size,
    sekra::fstat,
    sekra::lseek,
    sekra_time_get_datetime,
    sekra_time_get_time64,
    nullptr,
    sekra_is_leap_year,
    sekra::remove,
    sekra::telldir,
    sekra::fsync,
    sekra::openat,
    sekra::unlinkat,
    sekra::fcntl,
    sekra::creat,
    sekra::file_dir_chown_chmod,
    sekra::get_error_number,
    sekra_log_set_mask,
    sekra_log_get_mask,
};
