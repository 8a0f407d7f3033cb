/* Calibration record codec: explicit little-endian field offsets. */
#include "location/drengine/a6dof/a6dof_calrec.h"

#include <string.h>

#include "location/drengine/api/zdr_api.h"

namespace {

// Moves the sensor-fusion calibration record between its struct and its stored byte image, and
// hands that image to the NVM calls. To change a stored record, read the image, unpack it, edit
// the struct, pack it over the same image and store it, so that the bytes no field covers survive.
// Fields go through memcpy because the byte buffer need not be aligned, and they keep the CPU's
// own byte order. Storing also keeps a copy of the resume flag in memory.
template <typename T> void Put(uint8_t *rec, int off, T v) { memcpy(rec + off, &v, sizeof(T)); }
template <typename T> T Get(const uint8_t *rec, int off) {
    T v;
    memcpy(&v, rec + off, sizeof(T));
    return v;
}
// Stays 0 until the first store; reading the record does not set it.
uint16_t g_lastResume = 0;

void PutF3(uint8_t *rec, int off, const float v[3]) { memcpy(rec + off, v, 3 * sizeof(float)); }
void GetF3(const uint8_t *rec, int off, float v[3]) { memcpy(v, rec + off, 3 * sizeof(float)); }

} // namespace

extern "C" {

// Leaves bytes 0-1, 4-5, 15 and 152-167 alone, so rec must already hold a read or cleared image.
void A6DOF_CalRecord_Pack(const A6DOF_CalRecord_t *in, uint8_t *rec) {
    Put<uint16_t>(rec, 2, in->resume);
    rec[6] = in->valid;
    Put<int8_t>(rec, 7, in->preRotate);
    rec[8] = in->rpWeight;
    rec[9] = in->yawWeight;
    rec[10] = in->alignEnabled;
    rec[11] = in->gyroScaleWeight;
    rec[12] = in->odoScaleWeight;
    rec[13] = in->standstillByte;
    rec[14] = in->lossOffset;
    for (int i = 0; i < 3; ++i) Put<double>(rec, 16 + 8 * i, in->pos[i]);
    PutF3(rec, 40, in->attitude);
    PutF3(rec, 52, in->accelBias);
    PutF3(rec, 64, in->gyroBias);
    PutF3(rec, 76, in->posVar);
    PutF3(rec, 88, in->attVar);
    PutF3(rec, 100, in->accelBiasVar);
    PutF3(rec, 112, in->gyroBiasVar);
    PutF3(rec, 124, in->align);
    Put<float>(rec, 136, in->gyroScale);
    Put<float>(rec, 140, in->odoScale);
    Put<float>(rec, 144, in->rateThreshold);
    Put<float>(rec, 148, in->forceThreshold);
}

// Uses the offsets of A6DOF_CalRecord_Pack, so the two must change together; values are passed on
// unchecked, valid included.
void A6DOF_CalRecord_Unpack(const uint8_t *rec, A6DOF_CalRecord_t *out) {
    out->resume = Get<uint16_t>(rec, 2);
    out->valid = rec[6];
    out->preRotate = Get<int8_t>(rec, 7);
    out->rpWeight = rec[8];
    out->yawWeight = rec[9];
    out->alignEnabled = rec[10];
    out->gyroScaleWeight = rec[11];
    out->odoScaleWeight = rec[12];
    out->standstillByte = rec[13];
    out->lossOffset = rec[14];
    for (int i = 0; i < 3; ++i) out->pos[i] = Get<double>(rec, 16 + 8 * i);
    GetF3(rec, 40, out->attitude);
    GetF3(rec, 52, out->accelBias);
    GetF3(rec, 64, out->gyroBias);
    GetF3(rec, 76, out->posVar);
    GetF3(rec, 88, out->attVar);
    GetF3(rec, 100, out->accelBiasVar);
    GetF3(rec, 112, out->gyroBiasVar);
    GetF3(rec, 124, out->align);
    out->gyroScale = Get<float>(rec, 136);
    out->odoScale = Get<float>(rec, 140);
    out->rateThreshold = Get<float>(rec, 144);
    out->forceThreshold = Get<float>(rec, 148);
}

void A6DOF_GetNvmData(uint8_t *out) { NVM_RequestData(32, 0, A6DOF_CALREC_BYTES, out); }

void A6DOF_SetNvmData(const uint8_t *rec) {
    g_lastResume = Get<uint16_t>(rec, 2);
    NVM_SetData(0, 32, 0, A6DOF_CALREC_BYTES, rec);
}

// Goes through A6DOF_SetNvmData so that the remembered resume flag drops to 0 with the record.
void A6DOF_ClearNvmData(void) {
    static const uint8_t zeros[A6DOF_CALREC_BYTES] = {};
    A6DOF_SetNvmData(zeros);
}

uint16_t A6DOF_LastStoredResumeFlag(void) { return g_lastResume; }

} // extern "C"
