/*
 * Defines the three constant operation tables through which callers reach the hash, AES and DES
 * functions by slot. The initialisers are positional, so their order must follow the struct
 * members.
 */
#include "secure/appbase/symmetric/crypto_tables.h"

#include "secure/appbase/runtime/fs_table.h"

const sekra_hash_ops_t sekra_hash_ops_table = {
    SEKRA_TABLE_VERSION, sekra_hash_init,      sekra_hash_reset,     sekra_hash_update,
    sekra_hash_final,    sekra_hash_free,      sekra_hmac_set_param, sekra_hmac_init,
    sekra_hmac_update,   sekra_hmac_final,     sekra_hmac_free,      sekra_hmac,
};

// The null fills slot 6 and keeps update_aad, update and final at slots 7 to 9.
const sekra_cipher_ops_t sekra_cipher_ops_table = {
    SEKRA_TABLE_VERSION,    sekra_cipher_init,       sekra_cipher_free,
    sekra_cipher_data,      sekra_cipher_set_param,  sekra_cipher_get_param,
    nullptr,                sekra_cipher_update_aad, sekra_cipher_update,
    sekra_cipher_final,
};

const sekra_des_ops_t sekra_des_ops_table = {
    SEKRA_TABLE_VERSION, sekra_des_init, sekra_des_free, sekra_des_data, sekra_des_set_param,
};
