// The GPS utilities' configuration reader of the outside location stack.
// Substitute: records the call ("loc_read_conf" with the path as text).
#ifndef HOST_LOCSTACK_LOC_CFG_H
#define HOST_LOCSTACK_LOC_CFG_H
#include <cstdint>

extern "C" void loc_read_conf(const char* conf_file_name, void* config_table, uint32_t table_length);

#endif  // HOST_LOCSTACK_LOC_CFG_H
