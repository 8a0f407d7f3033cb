/*
 * Attitude and frame math of the sensor-fusion engine, single precision.
 * Matrices are 9 floats, row-major; quaternions are scalar first (Hamilton);
 * Euler angles are (roll, pitch, yaw) of the yaw-pitch-roll sequence.  The
 * attitude DCM maps sensor (body) coordinates into north-east-down.  Every
 * routine may be given the same array as input and output.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_MATH_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_MATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void A6DOF_MxM(const float a[9], const float b[9], float out[9]);
void A6DOF_MxMt(const float a[9], const float b[9], float out[9]);
void A6DOF_MtxM(const float a[9], const float b[9], float out[9]);
void A6DOF_MtxMt(const float a[9], const float b[9], float out[9]);
void A6DOF_MxV(const float a[9], const float v[3], float out[3]);
void A6DOF_MtxV(const float a[9], const float v[3], float out[3]);
void A6DOF_Mt(float a[9]);
void A6DOF_MxS(const float a[9], float s, float out[9]);
void A6DOF_VxS(const float v[3], float s, float out[3]);
void A6DOF_MaM(const float a[9], const float b[9], float out[9]);
void A6DOF_VaV(const float a[3], const float b[3], float out[3]);
void A6DOF_MaMs(const float a[9], const float b[9], float s, float out[9]);
void A6DOF_VaVs(const float a[3], const float b[3], float s, float out[3]);
void A6DOF_Mz(float a[9]);
void A6DOF_Vz(float v[3]);
void A6DOF_Cross(const float a[3], const float b[3], float out[3]);
void Cross_F(const float a[3], const float b[3], float out[3]);
void A6DOF_Skew(const float v[3], float out[9]);

void A6DOF_QxQ(const float p[4], const float q[4], float out[4]);
void A6DOF_QxV(const float q[4], const float v[3], float out[3]);
void A6DOF_QuatNormalize(float q[4]);
void A6DOF_Euler2Quat(const float e[3], float out[4]);
void A6DOF_Euler2Dcm(const float e[3], float out[9]);
void A6DOF_Quat2Dcm(const float q[4], float out[9]);
void A6DOF_Dcm2Euler(const float c[9], float out[3]);
void A6DOF_Quat2Euler(const float q[4], float out[3]);
void A6DOF_Dcm2Quat(const float c[9], float out[4]);
void A6DOF_Rot2Quat(const float rot[3], float out[4]);
void A6DOF_Rot2Dcm(const float rot[3], float out[9]);
void A6DOF_Ll2Cen(const double pos[2], float out[9]);
void A6DOF_Ecef2Ned(const float c[9], const float v[3], float out[3]);
void A6DOF_Ned2Ecef(const float c[9], const float v[3], float out[3]);
void A6DOF_Euler2DcmB2S(const float e[3], float out[9]);
void A6DOF_Dcm2EulerB2S(const float c[9], float out[3]);
void A6DOF_SinCosApprox(float x, float *s, float *c);
/* One first-order orthonormalisation step: C <- 1.5 C - 0.5 (C C^T) C. */
void A6DOF_Orthonormalize(float c[9]);

#ifdef __cplusplus
}
#endif

#endif
