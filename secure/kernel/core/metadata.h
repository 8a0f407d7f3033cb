// App metadata: the text grammar, the reference-counted metadata object
// with its privilege and service-id sets and module dictionary, UUID texts
// and the identities derived from the app name.
#pragma once

#include <cstdint>

#include "secure/kernel/core/object.h"

struct sekra_bitset_block {
  struct pair {
    int32_t key;
    uint32_t bits;
  } pairs[2];
  sekra_bitset_block *next;
};

struct sekra_module_dict {
  char name[32];
  uint8_t uuid[16];
  int32_t object_slots;
  uint8_t module_flag;
  uint8_t cid[8];
};

struct sekra_metadata {
  int32_t refs;
  sekra_metadata *next, *prev;
  sekra_bitset_block *privileges;
  sekra_bitset_block *services;
  sekra_object invoke;  // the object that serves this module's service ids
  int32_t (*notify)(void *ctx, uint32_t value);
  void *notify_ctx;
  char *text;
  uint32_t text_len;
  sekra_module_dict dict;
};

sekra_metadata *sekra_parse_metadata(const char *text, uint32_t length);
void sekra_metadata_retain(sekra_metadata *m);
void sekra_metadata_release(sekra_metadata *m);
int32_t sekra_metadata_has(const sekra_metadata *m, uint32_t number);
int32_t sekra_metadata_has_service(const sekra_metadata *m, uint32_t number);
int32_t sekra_metadata_drop(sekra_metadata *m, uint32_t number);
void sekra_metadata_set_invoke(sekra_metadata *m, sekra_object obj);
void sekra_metadata_clear_invoke(sekra_metadata *m);
sekra_object sekra_metadata_get_object(sekra_metadata *m);
int32_t sekra_metadata_uuid_matches(const sekra_metadata *m, const uint8_t *uuid, uint32_t size);
int32_t sekra_metadata_get_name(const char *text, uint32_t length, char *buf, uint32_t size);
int32_t sekra_app_name_to_id(const char *name, uint8_t *out, uint32_t size);
// 35-character UUID text to its 16-byte value; false when the dashes are
// misplaced or a digit is not hexadecimal.
bool sekra_uuid_parse(const char *text, uint32_t length, uint8_t out[16]);
// The certificate id left by the image authentication for the image being
// loaded; stored in every metadata object parsed afterwards.
void sekra_set_loading_cert_id(const uint8_t cid[8]);
// The module dictionary: "cid" (8 bytes) may be set; "cid" and "u" (16
// bytes) read. Keys are compared as packed up to four characters.
sekra_module_dict *sekra_metadata_dict(sekra_metadata *m);
int32_t sekra_dict_set(sekra_module_dict *d, const char *key, uint32_t key_len, const void *value, uint32_t value_len);
int32_t sekra_dict_get(const sekra_module_dict *d, const char *key, uint32_t key_len, void *buf, uint32_t size,
                       uint32_t *out_len);
int32_t sekra_metadata_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts);
int32_t sekra_metadata_query_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts);
