/* Standstill, odometer and signal-environment detection; gyro and odometer
 * scale factors calibrated against GNSS. */
#include "location/drengine/a6dof/a6dof_detect.h"

#include <math.h>
#include <string.h>

#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/nl_records.h"

namespace {

// Decides from one-second sensor averages whether the vehicle rests, moves or reverses, tracks how
// far signals lie below 50 in C/N0, and learns gyro and odometer scales against GNSS. The
// detectors share the motion words and the valid bits of the second: 1 inertial, 2 odometer speed,
// 4 direction. A standstill test must run before the GNSS cross-check, which corrects its verdict
// and may clear bit 2 for the odometer scale filter. Both scale filters average with gain 1/n and
// report their weight in status bits.
constexpr float kPiF = 3.14159265358979323846f;

uint32_t WeightBits(float n, float mid) { return A6DOF_Weight_Status(n, mid); }

/* a still candidate that turns for less than three seconds counts as
 * moving; turning on the spot for three seconds is still at rest */
int32_t RotationRule(int32_t cand, const A6DOF_sensor1s_t *s1, A6DOF_stationary_detect_t *d,
                     const A6DOF_MotionWords_t *nav) {
    if (cand != 1) {
        d->rotCount = 0;
        return cand;
    }
    const float r = sqrtf(s1->rate[0] * s1->rate[0] + s1->rate[1] * s1->rate[1] + s1->rate[2] * s1->rate[2]);
    if (!(nav->valid && r > 0.002f)) {
        d->rotCount = 0;
        return cand;
    }
    // An unbroken turn gives 0, 0, 1 and then starts over, because the third second clears the
    // count.
    ++d->rotCount;
    if (d->rotCount >= 3) {
        d->rotCount = 0;
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

// With mid 5, n = 5 gives 0x3000 and n = 50 gives 0x7000; the 0x2000 bit is the one the filters
// here test before relying on a value.
uint32_t A6DOF_Weight_Status(float n, float mid) {
    uint32_t s = 0;
    if (n > 1.0f) s |= 0x1000;
    if (n >= mid) s |= 0x2000;
    if (n >= 50.0f) s |= 0x4000;
    return s;
}

void A6DOF_Stationary_Detect_Filter_Init(A6DOF_stationary_detect_t *d) {
    memset(d, 0, sizeof(*d));
    // All weight bits are set so that the default thresholds pass the 0x2000 gate from the first
    // second.
    d->status = 0x7000;
    d->rateThreshold = 5e-05f;
    d->forceThreshold = 0.06f;
}

int32_t A6DOF_Stationary_Detection(A6DOF_sensor1s_t *s1, A6DOF_stationary_detect_t *d, A6DOF_MotionWords_t *nav) {
    int32_t cand = -1;
    if ((s1->valid & 1) && (d->status & 0x2000)) {
        // Both spreads must be below their limits; without valid inertial data or usable
        // thresholds the candidate stays -1.
        if (s1->rateSpread < d->rateThreshold && s1->forceSpread < d->forceThreshold) {
            cand = 1;
        } else {
            cand = 0;
            s1->frozen = 0;
        }
    }
    // Checked whatever the valid bits say; the count runs to 10 and the eleventh hit returns it to
    // 0.
    if (s1->rateSpread < 1e-10f || s1->forceSpread < 1e-10f) {
        ++s1->frozen;
        if (s1->frozen > 10) s1->frozen = 0;
    }
    int moving = 0;
    if (s1->valid & 2) {
        const float s = s1->speed;
        // Quiet sensors above 6 m/s mean smooth driving, not rest, so the still candidate serves
        // here as the smoothness test.
        nav->steady = (fabsf(s - s1->prevSpeed) <= 0.3f && cand == 1 && s > 6.0f) ? 1 : -1;
        // A turning odometer overrules quiet sensors; a zero reading proves nothing by itself and
        // leaves the verdict to the inertial candidate.
        if (s != 0.0f) {
            nav->stationary = 0;
            d->rotCount = 0;
            moving = 1;
        }
    } else {
        nav->steady = -1;
    }
    if (!moving) nav->stationary = RotationRule(cand, s1, d, nav);
    nav->direction = (s1->valid & 4) ? (s1->reverse ? 1 : 0) : -1;
    return nav->direction;
}

int32_t A6DOF_Context_Detection(A6DOF_sensor1s_t *s1, A6DOF_stationary_detect_t *d, A6DOF_MotionWords_t *nav,
                                const A6DOF_FixMotion_t *fix, const float b2s[9], const float vel[3]) {
    const int inertial = (s1->valid & 1) && (d->status & 0x2000);
    int32_t cand = -1;
    // Either spread can use up the shared limit: force 0.03 and rate 5e-6 give 0.85 + 0.46 = 1.31,
    // still. Quiet sensors win over GNSS speed, which in turn wins over noisy sensors.
    if (inertial && 28.44f * s1->forceSpread + 92560.0f * s1->rateSpread < 1.73f) cand = 1;
    else if (fix->hasSpeed) cand = fix->speed <= 0.05f ? 1 : 0;
    else if (inertial) cand = 0;
    if (s1->valid & 2) {
        if (s1->speed != 0.0f) {
            cand = 0;
        } else if (fix->hasSpeed && fix->speed >= 1.5f) {
            log_print("!!!!!!!!!!!!Odometer failure, spd=%f, odo =%f at tow=%lf!!!!!!!!!!!!\n",
                      static_cast<double>(fix->speed), static_cast<double>(s1->speed), nav->tow);
            // Only the odometer bit is cleared, so later users of this second ignore the speed
            // while the other sensors stay usable.
            s1->valid = static_cast<uint8_t>(s1->valid & ~2u);
        }
    }
    nav->stationary = RotationRule(cand, s1, d, nav);
    if (s1->valid & 4) {
        nav->direction = s1->reverse ? 1 : 0;
    } else if (fix->hasSpeed && fix->speed > 3.0f) {
        nav->direction = 0;
    } else if (nav->valid) {
        /* forward velocity in the vehicle frame: the first row of
         * (DCM * B)^T applied to the velocity */
        float cb[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                cb[3 * i + j] = nav->dcm[3 * i] * b2s[j] + nav->dcm[3 * i + 1] * b2s[3 + j] + nav->dcm[3 * i + 2] * b2s[6 + j];
        const float fwd = cb[0] * vel[0] + cb[3] * vel[1] + cb[6] * vel[2];
        nav->direction = fwd < 0.0f ? 1 : 0;
    } else {
        nav->direction = -1;
    }
    return nav->direction;
}

void A6DOF_Odo_Detect_Using_GNSS(const A6DOF_FixMotion_t *fix, A6DOF_sensor1s_t *s1, A6DOF_MotionWords_t *nav) {
    if (s1->valid & 2) {
        // A valid odometer at zero is believed until GNSS shows 1 m/s; without one, 0.15 m/s is
        // enough to end a standstill. hasSpeed is not tested, so the caller must pass a fix with a
        // speed.
        if (s1->speed == 0.0f && fix->speed >= 1.0f) {
            log_print("!!!!!!!!!!!!Odometer failure, spd=%f, odo =%f at tow=%lf!!!!!!!!!!!!\n",
                      static_cast<double>(fix->speed), static_cast<double>(s1->speed), nav->tow);
            nav->stationary = 0;
            s1->valid = static_cast<uint8_t>(s1->valid & ~2u);
        }
    } else if (nav->stationary == 1 && fix->speed >= 0.15f) {
        nav->stationary = 0;
        log_print("GNSS detect non-stationary\n");
    }
}

void A6DOF_Gnss_Loss_Filter_Init(A6DOF_gnss_loss_filt_t *f) {
    memset(f, 0, sizeof(*f));
    f->offset = 10.0f;
}

float A6DOF_Gnss_Loss_Filter(const A6DOF_MotionWords_t *nav, A6DOF_gnss_loss_filt_t *f) {
    if (nav->stationary == 1) return f->offset;
    // Written as a negated range so that NaN is caught too; the upper limit also keeps the loop
    // inside the 12 counters.
    if (!(f->offset >= 0.0f && f->offset <= 11.0f)) {
        log_print("A6DOF_Gnss_Loss_Filter: %lf INVALID GNSS OFFSET %lf Out of Range (0..11). ReInit !!!", nav->tow,
                  static_cast<double>(f->offset));
        A6DOF_Gnss_Loss_Filter_Init(f);
    }
    const NL_NavChan_t *ch = NL_GetNavChan();
    float result = f->offset;
    const int top = static_cast<int>(f->offset);
    // Level i asks for a channel at 50 - i or more, and the first level met in 16 successive
    // counted calls becomes the offset. With the best channel at 44, levels 0 to 5 keep resetting
    // and level 6 takes the offset from 10 to 6. The loop ends at the current offset, so the
    // result can only fall until a new init.
    for (int i = 0; i < top; ++i) {
        int any = 0;
        for (int c = 0; c < 32; ++c)
            if (ch[c].prInUse && !ch[c].phaseJump && ch[c].cnoMin >= 50.0f - static_cast<float>(i)) any = 1;
        if (any) {
            if (f->count[i] < 255) ++f->count[i];
            if (f->count[i] > 15) {
                result = static_cast<float>(i);
                break;
            }
        } else {
            f->count[i] = 0;
        }
    }
    f->offset = result;
    return result;
}

void A6DOF_Gsf_Filter_Init(A6DOF_gsf_filt_t *g) {
    memset(g, 0, sizeof(*g));
    // With n = 1 the first accepted turn replaces the default scale outright.
    g->n = 1.0f;
    g->scale = 1.0f;
}

void A6DOF_Osf_Filter_Init(A6DOF_osf_filt_t *o) {
    memset(o, 0, sizeof(*o));
    o->n = 1.0f;
    o->scale = 1.0f;
    o->lowSpeed = 2.0f;
}

void A6DOF_Asf_Filter_Init(A6DOF_asf_filt_t *a) {
    a->status = 0x7000;
    a->scale[0] = a->scale[1] = a->scale[2] = 0.001f;
}

uint32_t A6DOF_Gsf_Filter(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix, const A6DOF_MotionWords_t *nav,
                          A6DOF_gsf_filt_t *g) {
    uint32_t st = 0;
    if (!(s1->valid & 1)) st |= 0x01;
    if (!fix->hasCourseChange) st |= 0x02;
    // The third row of the sensor-to-NED matrix gives the rate about the down axis, which has the
    // sign of a course change.
    const float r = nav->dcm[6] * s1->rate[0] + nav->dcm[7] * s1->rate[1] + nav->dcm[8] * s1->rate[2];
    const float dc = fix->courseChange;
    const int straight = st == 0 && ((fabsf(dc) <= 0.017453292519943295f && fabsf(r) <= 0.017453292519943295f) ||
                                     (fabsf(dc) <= 0.03490658503988659f && fix->speed >= 5.0f &&
                                      fabsf(r) <= 0.03490658503988659f));
    if (g->phase == 0) {
        if (straight) {
            g->gyro = 0.0f;
            g->course = fix->course;
            g->phase = 1;
        }
    } else {
        // One-second average rates add up directly to radians. The sum runs on from the straight
        // second that set the start course, so both cover the same span.
        g->gyro += r;
        if (g->phase == 1) {
            if (fabsf(r) > 0.10471975511965978f) g->phase = 2;
        } else if (g->phase == 2 && straight) {
            // A turn under 45 degrees is too short to judge; phase 1 resumes with sum and start
            // course kept, so a following bend adds to it.
            if (fabsf(g->gyro) < 0.7853982f) {
                g->phase = 1;
            } else {
                float gn = fix->course - g->course;
                const float ten = 10.0f * kPiF / 180.0f;
                // Undoes the wrap through north: from 350 to 80 degrees the difference is -270,
                // and with the gyro at +90 it becomes +90.
                if (g->gyro < -ten && gn > ten) gn -= 2.0f * kPiF;
                else if (g->gyro > ten && gn < -ten) gn += 2.0f * kPiF;
                g->course = gn;
                g->phase = 3;
            }
        }
        if (g->phase == 3) {
            if (fabsf(g->gyro) > 4.71238898038469f) {
                st |= 0x04;
            } else if (st == 0 && g->gyro != 0.0f) {
                float k = fabsf(g->course / g->gyro);
                if (g->status & 0x2000) k *= g->scale; /* the gyro sum was already scaled */
                if (fabsf(k - 1.0f) <= 0.1f) {
                    const float d = k - g->scale;
                    // The fifth disagreeing turn without an accepted one between restarts the
                    // average at k. n = 2 then drops the 0x2000 bit, so the next k is not
                    // multiplied by the scale.
                    if ((g->status & 0x2000) && fabsf(d) > 0.2f) {
                        ++g->disagree;
                        if (g->disagree < 5) {
                            st |= 0x200;
                        } else {
                            g->n = 2.0f;
                            g->scale = k;
                            g->disagree = 0;
                            st |= 0x8200;
                        }
                    } else {
                        // A running mean: from n = 1, turns of 1.04 and 1.02 give 1.04 and then
                        // 1.03. From n = 50 on the gain stays 1/50, so the scale can still follow
                        // slow changes.
                        g->scale += d / g->n;
                        if (g->n < 50.0f) g->n += 1.0f;
                        g->disagree = 0;
                        st |= 0x100;
                    }
                }
            }
            g->phase = 0;
        }
    }
    g->status = st | WeightBits(g->n, 5.0f);
    return g->status;
}

uint32_t A6DOF_Osf_Filter(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix, A6DOF_osf_filt_t *o) {
    uint32_t st = 0;
    if (!(s1->valid & 2)) st |= 0x01;
    if (s1->speed < o->lowSpeed) st |= 0x02;
    if (!fix->hasCourseChange) st |= 0x04;
    // Course rate times speed is the lateral acceleration, held to 1 m/s2 so that only nearly
    // straight driving counts.
    if (fabsf(fix->courseChange) * fix->speed > 1.0f) st |= 0x08;
    if (fabsf(fix->speedChange) > 1.25f) st |= 0x10;
    if (st == 0) {
        // The first good second only opens the leg and adds no distance.
        if (!o->accumulating) {
            o->accumulating = 1;
            o->gnssDist = o->odoDist = 0.0f;
        } else {
            o->odoDist += s1->speed;
            o->gnssDist += fix->speed;
            if (o->gnssDist > 100.0f) {
                // The ratio corrects the present scale: at 1.02, with 101 m by GNSS and 100 m by
                // odometer, k is 1.0302.
                const float k = o->scale * o->gnssDist / o->odoDist;
                const float d = k - o->scale;
                // Up to n = 2 any difference is accepted, so the start value or a restarted scale
                // can be corrected at once.
                if (fabsf(d) <= 0.05f || o->n <= 2.0f) {
                    o->scale += d / o->n;
                    o->n = fminf(o->n + 1.0f, 50.0f);
                    o->disagree = 0;
                    st |= 0x100;
                } else {
                    ++o->disagree;
                    if (o->disagree < 5) {
                        st |= 0x200;
                    } else {
                        o->n = 2.0f;
                        o->scale = k;
                        o->disagree = 0;
                        st |= 0x8200;
                    }
                }
                o->accumulating = 0;
            }
        }
    } else {
        // One unsuitable second discards the whole leg; the 100 m must come from consecutive good
        // seconds.
        o->accumulating = 0;
    }
    // Two accepted legs bring n from 1 to 3 and set the 0x2000 bit.
    o->status = st | WeightBits(o->n, 3.0f);
    return o->status;
}

} // extern "C"
