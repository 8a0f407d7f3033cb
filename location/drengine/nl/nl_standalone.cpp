/* Standalone least-squares positioning over caller-supplied measurement and
 * satellite records, independent of the library's state. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Reads a symmetric matrix stored as a packed upper triangle. The indices are swapped where
// needed, so both halves can be addressed; for four unknowns the diagonal lies at 0, 2, 5 and 9.
inline float At(const float *p, int i, int j) { return p[NL_PACK(i < j ? i : j, i < j ? j : i)]; }

/* An outlier search that has named two satellites and finds a third is no
 * longer naming the faulty ones: with several biased satellites the first
 * exclusions may take good ones and leave a consistent-looking wrong set
 * (three 500 m biases among eleven once gave a fix 844 m off).  Like the
 * main solution, whose searches exclude at most two, the fix is refused. */
constexpr int kMaxExclusions = 2;

/* A fix is consistent when no satellite's residual, divided by its
 * redundancy and the measurement sigma, reaches this many sigmas. */
constexpr double kStrictSigmas = 5.0;

/* Two consistent fixes over different satellite sets that lie further apart
 * than this leave the faulty satellites unknown. */
constexpr double kAgreeM = 30.0;

} // namespace

extern "C" {

// Carries each listed satellite from t0 to t along a straight line at constant velocity. Results
// go to the satellite's own slot in out, not to its position in the slots list.
void NL_RE_Get_SatPVT(double t, double t0, int32_t count, const uint8_t slots[], NL_RE_SatSol_t *out,
                      const NL_RE_Sat_t *sats) {
    double dt = t - t0;
    // Takes the shorter way round the week. A t of 10 s and a t0 of 604790 s differ by -604780 s,
    // which becomes 20 s.
    if (dt >= NL_HALF_WEEK_S) dt -= NL_WEEK_S;
    else if (dt <= -NL_HALF_WEEK_S) dt += NL_WEEK_S;
    for (int32_t k = 0; k < count && k < 32; ++k) {
        const int i = slots[k];
        // One second of slack on either side of the week lets the solver's corrected time step
        // slightly past the boundary. Beyond that the error is recorded and the slot in out keeps
        // what it held.
        if (t < -1.0 || t > 604801.0) {
            NL_SetNavError(2, "NL-ERROR:Cannot compute SV data");
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            out[i].pos[a] = sats[i].pos[a] + sats[i].vel[a] * dt;
            out[i].vel[a] = sats[i].vel[a];
        }
        // The satellite clock stays in seconds here; PositionPass multiplies it by NL_C when it
        // forms the residuals.
        out[i].clock = sats[i].clockBias + sats[i].clockDrift * dt;
        out[i].corr = sats[i].rangeCorr;
    }
}

void NL_RE_Get_PR0_Los_Elev_Tropo(NL_RE_Work_t *w, const NL_RE_SatSol_t *s, const double pos[3], int32_t /*unused*/,
                                  double alt, double *range, const double down[3]) {
    NL_SatGeometry(s->pos, s->vel, pos, alt, down, w->los, range, &w->sinElev, &w->tropo);
}

// Needs usedPos, the lines of sight, res->rot and res->flags already set, so PositionPass calls it
// only after accepting a position. With fewer than three satellites or a singular matrix each DOP
// becomes 50, which PositionPass then refuses through its hdop test.
int32_t NL_RE_ComputeDops(NL_RE_Result_t *res, const NL_RE_Work_t *w) {
    float n[10] = {};
    int cnt = 0;
    for (int i = 0; i < 32; ++i)
        if (w[i].usedPos) {
            NL_atam(1, w[i].los, 1.0f, n);
            ++cnt;
        }
    const double *down = &res->rot[6];
    // If the altitude row helped the position solution, it counts here too as one more observation
    // along the vertical. Without it, three satellites could not determine four unknowns.
    if (res->flags & 0x20) {
        const double md[3] = {-down[0], -down[1], -down[2]};
        NL_atam(0, md, 1.0f, n);
    }
    if (cnt < 3 || NL_Invert_Matrix(n, 4) != 0) {
        res->gdop = res->pdop = res->hdop = res->vdop = res->tdop = 50.0f;
        return 0;
    }
    /* positions in NL_atam are -LOS, so Q's position block is in ECEF */
    res->gdop = sqrtf(fmaxf(n[0] + n[2] + n[5] + n[9], 0.0f));
    // The clock is the first unknown in this matrix, so the position diagonal is at 2, 5 and 9.
    // NL_RE_Calc_Covariance receives a matrix with the clock last; the two layouts must not be
    // mixed.
    res->pdop = sqrtf(fmaxf(n[2] + n[5] + n[9], 0.0f));
    res->tdop = sqrtf(fmaxf(n[0], 0.0f));
    // Projects the position block onto the vertical, with the +1 stepping over the clock. The
    // horizontal part is what remains: a pdop of 2.5 and a vdop of 2 give an hdop of 1.5. The fmax
    // calls absorb rounding that would put a negative number under a root.
    double v = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v += down[i] * At(n, i + 1, j + 1) * down[j];
    res->vdop = static_cast<float>(sqrt(fmax(v, 0.0)));
    res->hdop = sqrtf(fmaxf(res->pdop * res->pdop - res->vdop * res->vdop, 0.0f));
    return 1;
}

// Turns the unit-weight inverse into error estimates by projecting it onto local north, east and
// up; k is the measurement sigma that scales the result to metres. It reads res->lat and res->lon
// in radians, so these must be set first.
void NL_RE_Calc_Covariance(double k, NL_RE_Result_t *res, const float p[10]) {
    /* p is packed (X, Y, Z, clock) */
    const double lat = res->lat, lon = res->lon;
    const double up[3] = {cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat)};
    const double east[3] = {-sin(lon), cos(lon), 0.0};
    const double north[3] = {-sin(lat) * cos(lon), -sin(lat) * sin(lon), cos(lat)};
    // Gives the variance along the unit vector a, held at zero against float rounding.
    auto quad = [&](const double *a) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s += a[i] * At(p, i, j) * a[j];
        return fmax(s, 0.0);
    };
    const double nn = quad(north), ee = quad(east), uu = quad(up);
    res->errH = static_cast<float>(k * sqrt(nn + ee));
    res->err3d = static_cast<float>(k * sqrt(nn + ee + uu));
}

// predRR holds the satellite's own motion with its sign reversed, so rr + predRR leaves the
// receiver's motion and its clock drift. The differences between satellites cancel the drift. out
// may be null when only the sum is wanted.
float NL_RE_Get_Dplr_Double_Diff_Sum_3SV(const NL_RE_Work_t *w, const int32_t idx[3], float out[2]) {
    const double o0 = w[idx[0]].rr + w[idx[0]].predRR, o1 = w[idx[1]].rr + w[idx[1]].predRR,
                 o2 = w[idx[2]].rr + w[idx[2]].predRR;
    const float d12 = static_cast<float>(fabs(o0 - o1)), d23 = static_cast<float>(fabs(o1 - o2));
    if (out) {
        out[0] = d12;
        out[1] = d23;
    }
    return d12 + d23;
}

} // extern "C"

namespace {

/* One pass of the position algorithm; -1 asks for a restart after an
 * outlier has been excluded. */
int32_t PositionPass(double t, double t0, const NL_RE_Meas_t *meas, NL_RE_Work_t *w, const NL_RE_Sat_t *sats,
                     int32_t threshold, NL_RE_Result_t *res, int strict = 0) {
    // The four counters group the constellation codes as 1, 2 with 4, 5 with 6, and 7.
    int counts[4] = {};
    int n = 0;
    for (int i = 0; i < 32; ++i) {
        w[i].pr = meas[i].pseudorange;
        w[i].rr = meas[i].rangeRate;
        w[i].weight = 1.0;
        /* the range rate carries the receiver's oscillator offset: it must
         * lie within 10 km/s of the default offset's range rate */
        const double cOff = NL_C * (96250.0 / 1575.42e6);
        const int ok = meas[i].svNum >= 1 && meas[i].svNum <= 32 && (meas[i].flags & 0x2D) == 0x2D && meas[i].quality > 7 &&
                       sats[i].svNum >= 1 && sats[i].svNum <= 32 && fabs(meas[i].pseudorange) < 1.0e8 &&
                       fabs(meas[i].rangeRate - cOff) <= 10000.0;
        // The 0x08 bit outlives a pass, which is how a restart leaves out the satellite that the
        // previous pass excluded.
        if (!ok || (w[i].reject & 0x08)) {
            w[i].used = 0;
            continue;
        }
        const uint8_t code = sats[i].constellation;
        if (code == 1) ++counts[0];
        else if (code == 2 || code == 4) ++counts[1];
        else if (code == 5 || code == 6) ++counts[2];
        else if (code == 7) ++counts[3];
        else {
            w[i].reject |= 0x01;
            continue;
        }
        w[i].used = 1;
        ++n;
    }
    // Codes 2 and 4 are given up once more than two others are available, so this step never takes
    // n below three.
    if (counts[1] > 0 && counts[0] + counts[2] + counts[3] > 2)
        for (int i = 0; i < 32; ++i)
            if (w[i].used && (sats[i].constellation == 2 || sats[i].constellation == 4)) {
                w[i].used = 0;
                w[i].reject |= 0x02;
                --n;
            }
    const int kinds = (counts[0] > 0) + (counts[1] > 0) + (counts[2] > 0) + (counts[3] > 0);
    // This assignment also clears an altitude flag left by an earlier pass, so each restart
    // decides afresh whether it needs the altitude row.
    res->flags = static_cast<uint8_t>(kinds > 1 ? 12 : counts[2] ? 4 : counts[3] ? 8 : counts[1] ? 16 : 0);
    if (n < 3) return 4;
    double pos[3];
    // A numPos of 3 on entry, with a position in res, is the request from NL_RE_3SV_Algorithm for
    // its second start. Other runs begin on the surface beneath the average direction of the
    // satellites.
    if (n == 3 && res->numPos == 3) {
        double s[3][3];
        int k = 0;
        for (int i = 0; i < 32 && k < 3; ++i)
            if (w[i].used) memcpy(s[k++], sats[i].pos, sizeof(s[0]));
        double a[3], b[3], nrm[3];
        v3Sub_D(s[1], s[0], a);
        v3Sub_D(s[2], s[0], b);
        Cross(a, b, nrm);
        Unit(nrm, 3);
        const double dn = vDot_D(nrm, res->pos, 3);
        for (int i = 0; i < 3; ++i) pos[i] = res->pos[i] - 2.0 * dn * nrm[i];
    } else {
        double sum[3] = {};
        for (int i = 0; i < 32; ++i)
            if (w[i].used)
                for (int a = 0; a < 3; ++a) sum[a] += sats[i].pos[a];
        // The added 0.1 prevents a division by zero and keeps the argument of asin inside its
        // range.
        const double lat = asin(sum[2] / (vMag_D(sum, 3) + 0.1));
        LU_Geo_ConvertLTPToECEF(lat, ATAN2(sum[1], sum[0]), 0.0, pos);
    }
    NL_RE_SatSol_t sol[32];
    memset(sol, 0, sizeof(sol));
    uint8_t slots[32];
    int32_t nSlots = 0;
    for (int i = 0; i < 32; ++i)
        if (w[i].used) slots[nSlots++] = static_cast<uint8_t>(i);
    // clock is in metres and tt in seconds. They describe the same receiver offset and have to be
    // moved together.
    double tt = t, clock = 0.0, lla[3], rot[3][3];
    double msum = 0.0;
    for (int i = 0; i < 32; ++i)
        if (w[i].used) msum += sats[i].var1 + 25.0 + sats[i].var2;
    // This is the root mean square of the assumed range errors. With var1 and var2 both at 12,
    // each satellite adds 49 and m is 7 m; with both at zero it is 5 m.
    const double m = sqrt(msum / n);
    int converged = 0;
    int altRow = 0;
    float inv[10];
    // Satellite positions, ranges, lines of sight, height and rotation all depend on pos and tt,
    // so this must run after every change to either, before the next residuals are formed.
    auto refresh = [&]() {
        NL_RE_Get_SatPVT(tt, t0, nSlots, slots, sol, sats);
        LU_Geo_ConvertECEFToLTP(pos, &lla[0], &lla[1], &lla[2]);
        LU_Geo_E2NDCM(lla[0], lla[1], rot);
        for (int32_t k = 0; k < nSlots; ++k) {
            NL_RE_Work_t &e = w[slots[k]];
            NL_RE_Get_PR0_Los_Elev_Tropo(&e, &sol[slots[k]], pos, 0, lla[2], &e.range, rot[2]);
        }
    };
    // Sums the normal equations with unit weights in the order X, Y, Z, clock and leaves the
    // inverse in inv. Passing null for b gives the inverse alone. A nonzero return means the
    // matrix could not be inverted.
    auto build = [&](int withAlt, double b[4]) -> int {
        float nm[10] = {};
        if (b) memset(b, 0, sizeof(double) * 4);
        for (int i = 0; i < 32; ++i) {
            if (!w[i].used) continue;
            const double h[4] = {-w[i].los[0], -w[i].los[1], -w[i].los[2], 1.0};
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r <= c; ++r) nm[NL_PACK(r, c)] += static_cast<float>(h[r] * h[c]);
                if (b) b[c] += h[c] * w[i].resid;
            }
        }
        // Adds a pseudo-measurement that the height is zero. Its weight of 0.01 is that of a 10 m
        // error against 1 m for the ranges, and a height of 200 m enters as a residual of -200
        // along the upward direction. It has no clock term.
        if (withAlt) {
            const double h[3] = {-rot[2][0], -rot[2][1], -rot[2][2]};
            for (int c = 0; c < 3; ++c) {
                for (int r = 0; r <= c; ++r) nm[NL_PACK(r, c)] += static_cast<float>(0.01 * h[r] * h[c]);
                if (b) b[c] += 0.01 * h[c] * (0.0 - lla[2]);
            }
        }
        memcpy(inv, nm, sizeof(inv));
        return NL_Invert_Matrix(inv, 4);
    };
    refresh();
    for (int it = 0; it < 20; ++it) {
        // The residual is the measured range less everything modelled: geometry, receiver clock,
        // satellite clock, troposphere and the satellite's range correction.
        for (int i = 0; i < 32; ++i)
            if (w[i].used) w[i].resid = w[i].pr - w[i].range - clock + NL_C * sol[i].clock - w[i].tropo - sol[i].corr;
        double b[4];
        altRow = 0;
        if (n > 3) {
            if (build(0, b)) return 8;
            // The satellites are tried alone first. If the geometry is poor, or the sum is NaN,
            // the equations are built again with the altitude row. Exactly three satellites go
            // straight to that row, since they cannot fix four unknowns.
            if (!(sqrt(inv[0] + inv[2] + inv[5] + inv[9]) < 50.0)) altRow = 1;
        } else {
            altRow = 1;
        }
        if (altRow) {
            res->flags |= 0x20;
            if (build(1, b)) return 8;
        }
        double dx[4];
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int c = 0; c < 4; ++c) s += At(inv, r, c) * b[c];
            dx[r] = s;
        }
        for (int a = 0; a < 3; ++a) pos[a] += dx[a];
        clock += dx[3];
        // A positive clock correction means the receiver is ahead, so the true time moves back:
        // 299792.458 m takes 1 ms off tt.
        tt -= dx[3] / NL_C;
        refresh();
        // The iteration ends once the combined step in position and clock is shorter than 0.1 m.
        if (dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2] + dx[3] * dx[3] < 0.01) {
            converged = 1;
            break;
        }
    }
    if (!converged) return 16;
    // The last step moved the position after the residuals were formed, so both they and the
    // inverse are renewed for the tests below.
    for (int i = 0; i < 32; ++i)
        if (w[i].used) w[i].resid = w[i].pr - w[i].range - clock + NL_C * sol[i].clock - w[i].tropo - sol[i].corr;
    if (build(altRow, nullptr)) return 8;
    // With four satellites the fit is exact and the residuals say nothing, so the outlier search
    // starts at five.
    if (n >= 5) {
        int worst = -1;
        double wz = 0.0;
        for (int i = 0; i < 32; ++i) {
            if (!w[i].used) continue;
            const double h[4] = {-w[i].los[0], -w[i].los[1], -w[i].los[2], 1.0};
            double q = 0.0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) q += h[r] * At(inv, r, c) * h[c];
            // v is the share of a satellite's error that shows up in its own residual. With q at
            // 0.75, a 30 m residual and m at 5 m, z is 30 / 0.5 / 5 = 12, enough for exclusion. A
            // v close to zero means the satellite cannot be checked, and the fix is refused.
            const double v = 1.0 - q;
            if (!(v > 1.0e-24 && v < 1.0e12)) return 8;
            const double z = fabs(w[i].resid / sqrt(v) / fmax(m, 5.0));
            // In strict mode nothing is excluded: the first satellite at five sigmas rejects the
            // whole set, so a strict pass never asks for a restart.
            if (strict && z >= kStrictSigmas) return -2;
            if (z >= 10.0 && z > wz) {
                wz = z;
                worst = i;
            }
        }
        if (worst >= 0) {
            // Dropping one of five would leave four satellites, whose fit could no longer be
            // checked.
            if (n == 5) return 128;
            int excluded = 0;
            for (int i = 0; i < 32; ++i)
                if (w[i].reject & 0x08) ++excluded;
            if (excluded >= kMaxExclusions) return 128;
            w[worst].reject |= 0x08;
            w[worst].used = 0;
            return -1; /* restart */
        }
    }
    /* integrity: the main solution's check without an exclusion search --
     * the residual mean square must stay below the threshold squared (15 m
     * at five satellites, 5 m more per satellite) and below 625 m^2; several
     * biased satellites that the single outlier search cannot name are
     * refused here instead of moving the fix */
    if (n > 4) {
        /* two or more exclusions that leave five satellites leave nothing
         * to check the survivors with: a wrong pair may have gone */
        int excluded = 0;
        for (int i = 0; i < 32; ++i)
            if (w[i].reject & 0x08) ++excluded;
        if (excluded >= 2 && n < 6) return 128;
        double ss = 0.0;
        for (int i = 0; i < 32; ++i)
            if (w[i].used) ss += w[i].resid * w[i].resid;
        const double T = fmax(15.0, 15.0 + 5.0 * (n - 5));
        const double ms = ss / n;
        if (!(ms < T * T && ms < 625.0)) return strict ? -2 : 128;
        /* the consistency check of a candidate set wants the residuals at
         * the measurement noise: twice the sigma in mean square */
        const double k = 2.0 * fmax(m, 5.0);
        // Four unknowns are taken off the count to get the mean square per redundant measurement.
        // For six satellites and m at 5 m, k is 10, so the sum of squares must stay below 200.
        if (strict && !(ss / (n - 4) < k * k)) return -2;
    }
    if (lla[2] <= -500.0 || lla[2] >= 60816.0) return 32;
    res->numPos = static_cast<uint8_t>(n);
    res->usedMask = 0;
    for (int i = 0; i < 32; ++i)
        if (w[i].used) {
            // usedPos is set only once the position has passed its checks, and it selects the
            // satellites for the DOPs, the velocity solution and the three-satellite test. The
            // mask shift is within range because svNum was limited to 1 to 32 above.
            w[i].usedPos = 1;
            res->usedMask |= 1u << (meas[i].svNum - 1);
            w[i].predRR = -vDot_D(w[i].los, sol[i].vel, 3);
        }
    res->tow = tt;
    memcpy(res->pos, pos, sizeof(pos));
    res->lat = lla[0];
    res->lon = lla[1];
    res->alt = lla[2];
    memcpy(res->rot, rot, sizeof(res->rot));
    res->clockOffset = t - tt;
    // The DOP routine reads the rotation, the flags and usedPos, so it has to follow the lines
    // that set them.
    NL_RE_ComputeDops(res, w);
    if (res->hdop >= 50.0f) return 256;
    NL_RE_Calc_Covariance(fmax(m, 5.0), res, inv);
    // A threshold of zero or less turns this accuracy limit off.
    if (threshold > 0 && threshold <= res->errH) return 0x100000;
    return 0;
}

} // namespace

extern "C" {

// Solves for velocity and clock drift from the satellites of the accepted position, using the
// lines of sight, predRR and rotation that PositionPass left behind. Each round either finishes or
// sets the 0x10 bit on one satellite and solves again; that bit leaves the position solution
// unaffected.
void NL_RE_LSQ_Est_Vel_Drift(const NL_RE_Meas_t *meas, NL_RE_Work_t *w, NL_RE_Result_t *res) {
    for (int round = 0; round < 32; ++round) {
        int n = 0;
        double sumObs = 0.0;
        float nm[10] = {};
        double b[4] = {};
        for (int i = 0; i < 32; ++i) {
            if (!w[i].usedPos || (w[i].reject & 0x10)) continue;
            const double o = w[i].rr + w[i].predRR;
            const double h[4] = {-w[i].los[0], -w[i].los[1], -w[i].los[2], 1.0};
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r <= c; ++r) nm[NL_PACK(r, c)] += static_cast<float>(h[r] * h[c]);
                b[c] += h[c] * o;
            }
            sumObs += o;
            ++n;
        }
        if (n < 3) {
            res->flags |= 0x40;
            break;
        }
        // The plain mean serves as the drift until the full solution replaces it, which happens
        // only if the clock's own term in the inverse is small enough.
        res->clockDrift = sumObs / n / NL_C;
        float inv[10];
        memcpy(inv, nm, sizeof(inv));
        // With three satellites, or with up to five in poor geometry, the vertical velocity is
        // tied to zero. That observation has the value zero, so only the matrix gains a row and b
        // stays unchanged.
        int zv = n == 3;
        if (!zv && n <= 5 && (NL_Invert_Matrix(inv, 4) != 0 || sqrt(inv[0] + inv[2] + inv[5] + inv[9]) >= 50.0)) zv = 1;
        if (zv) {
            const double h[3] = {-res->rot[6], -res->rot[7], -res->rot[8]};
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r <= c; ++r) nm[NL_PACK(r, c)] += static_cast<float>(h[r] * h[c]);
        }
        // nm is copied again because the trial inversion overwrote inv and nm may have gained the
        // vertical row since.
        memcpy(inv, nm, sizeof(inv));
        if (NL_Invert_Matrix(inv, 4) != 0) {
            res->flags |= 0x40;
            break;
        }
        double x[4];
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int c = 0; c < 4; ++c) s += At(inv, r, c) * b[c];
            x[r] = s;
        }
        memcpy(res->velEcef, x, sizeof(double) * 3);
        for (int a = 0; a < 3; ++a)
            res->velNed[a] = res->rot[3 * a] * x[0] + res->rot[3 * a + 1] * x[1] + res->rot[3 * a + 2] * x[2];
        if (sqrt(inv[9]) < 50.0) res->clockDrift = x[3] / NL_C;
        // The factor 0.09 under the root amounts to an assumed range rate error of 0.3 m/s.
        res->velErr = static_cast<float>(sqrt(0.09 * (inv[0] + inv[2] + inv[5])));
        int worst = -1;
        double wz = 0.0;
        if (n >= 5) {
            for (int i = 0; i < 32; ++i) {
                if (!w[i].usedPos || (w[i].reject & 0x10)) continue;
                const double h[4] = {-w[i].los[0], -w[i].los[1], -w[i].los[2], 1.0};
                const double o = w[i].rr + w[i].predRR;
                const double r = o - (h[0] * x[0] + h[1] * x[1] + h[2] * x[2] + h[3] * x[3]);
                double q = 0.0;
                for (int a = 0; a < 4; ++a)
                    for (int c = 0; c < 4; ++c) q += h[a] * At(inv, a, c) * h[c];
                const double v = 1.0 - q;
                // A satellite without redundancy gets z = 0 and so can never be named as the
                // worst.
                const double z = v > 1e-24 ? fabs(r / sqrt(v)) : 0.0;
                w[i].vresid = r;
                // The second limit of 1 m/s keeps a satellite whose large z comes only from a tiny
                // v.
                if (z >= 10.0 && fabs(r) >= 1.0 && z > wz) {
                    wz = z;
                    worst = i;
                }
            }
        }
        if (worst >= 0) {
            // As with the position, five satellites can reveal an outlier but leave nothing to
            // check the remaining four with, so the velocity is given up.
            if (n == 5) {
                res->flags |= 0x40;
                break;
            }
            w[worst].reject |= 0x10;
            continue;
        }
        const double speed = vMag_D(res->velEcef, 3);
        // A high speed may come from a poor measurement, so the weakest satellite with a quality
        // below 28 is dropped and the solution repeated. A speed that persists without any such
        // satellite is accepted up to the limit below.
        if (speed >= 100.0) {
            int weak = -1;
            for (int i = 0; i < 32; ++i)
                if (w[i].usedPos && !(w[i].reject & 0x10) && meas[i].quality < 28 &&
                    (weak < 0 || meas[i].quality < meas[weak].quality))
                    weak = i;
            if (weak >= 0) {
                w[weak].reject |= 0x10;
                continue;
            }
        }
        // 0x40 discards the velocity alone. 0xC0 also sets 0x80, which NL_RE_LSQ_Positioning turns
        // into status 512, so an impossible speed or climb rate refuses the position as well.
        if (sqrt(inv[0] + inv[2] + inv[5]) >= 50.0) res->flags |= 0x40;
        if (speed >= 1500.0 || fabs(res->velNed[2]) >= 50.0) res->flags |= 0xC0;
        res->numVel = static_cast<uint8_t>(n);
        break;
    }
    if (res->flags & 0x40) {
        memset(res->velEcef, 0, sizeof(res->velEcef));
        memset(res->velNed, 0, sizeof(res->velNed));
        res->numVel = 0;
    } else {
        float h = static_cast<float>(ATAN2(res->velNed[1], res->velNed[0]) * 180.0 / 3.14159265358979323846);
        // ATAN2 gives negative angles for westward motion; -90 becomes 270.
        if (h < 0.0f) h += 360.0f;
        res->heading = h;
    }
}

namespace {

/* The greedy outlier search names the satellite with the largest residual,
 * but two biased satellites smear their errors over the others: it may take
 * good satellites and leave a wrong set that looks consistent.  So the fix
 * is checked against every way of leaving out none, one or two of the
 * usable satellites (fewest first): the consistent sets of the smallest
 * size must agree on the position, or the fix is refused.  At most 1 + n +
 * n(n-1)/2 solutions of at most 20 iterations each. */
int32_t VerifyBySubsets(double t, double t0, const NL_RE_Meas_t *meas, NL_RE_Work_t *w, const NL_RE_Sat_t *sats,
                        int32_t threshold, NL_RE_Result_t *res) {
    int slots[32];
    int n = 0;
    // Satellites excluded by the greedy search are listed again, so that every subset is judged
    // without regard to its choice.
    for (int i = 0; i < 32; ++i)
        if (w[i].used || (w[i].reject & 0x08)) slots[n++] = i;
    // With fewer than six, leaving one out would not leave the five needed for a check, so the
    // position stands as it is.
    if (n < 6) return 0;
    NL_RE_Work_t tw[32], bw[32];
    NL_RE_Result_t tr, br;
    double bestMs = 0.0;
    int found = 0;
    // Sizes are tried in order, and the first that yields a consistent set ends the search, so the
    // fewest satellites are left out.
    for (int drop = 0; drop <= 2 && !found; ++drop) {
        if (n - drop < 5) break;
        int agree = 1;
        // An index of -1 means that nothing is dropped in that place. For eight satellites the two
        // loops give 1, 8 and 28 combinations. PositionPass refuses two exclusions that leave only
        // five satellites, so pairs can succeed only from eight upwards.
        for (int a = drop >= 1 ? 0 : -1; a < (drop >= 1 ? n : 0); ++a)
            for (int b = drop == 2 ? a + 1 : -1; b < (drop == 2 ? n : 0); ++b) {
                // Each trial works on its own copy with the 0x08 bits cleared and set anew, so no
                // trial influences the next.
                memcpy(tw, w, sizeof(tw));
                for (int k = 0; k < n; ++k) tw[slots[k]].reject &= static_cast<uint8_t>(~0x08);
                if (a >= 0) tw[slots[a]].reject |= 0x08;
                if (b >= 0) tw[slots[b]].reject |= 0x08;
                memset(&tr, 0, sizeof(tr));
                if (PositionPass(t, t0, meas, tw, sats, threshold, &tr, 1) != 0) continue;
                double ms = 0.0;
                for (int i = 0; i < 32; ++i)
                    if (tw[i].used) ms += tw[i].resid * tw[i].resid;
                ms /= tr.numPos ? tr.numPos : 1;
                if (found) {
                    double d2 = 0.0;
                    for (int x = 0; x < 3; ++x) d2 += (tr.pos[x] - br.pos[x]) * (tr.pos[x] - br.pos[x]);
                    // Each further consistent set is compared with the best one so far. One that
                    // lies more than 30 m away makes the result ambiguous, even if its own
                    // residuals are larger.
                    if (d2 > kAgreeM * kAgreeM) agree = 0;
                    if (ms >= bestMs) continue;
                }
                found = 1;
                bestMs = ms;
                memcpy(bw, tw, sizeof(bw));
                br = tr;
            }
        if (found && !agree) return 128;
    }
    if (!found) return 128;
    // The work records must come from the same set as the result, because the velocity step reads
    // usedPos, the lines of sight and predRR from them.
    memcpy(w, bw, sizeof(bw));
    *res = br;
    return 0;
}

} // namespace

// Repeats the pass while it asks for a restart, then verifies the survivor by subsets. The work
// array must be zeroed before the first call, since its reject bits carry the exclusions from pass
// to pass. On entry, res selects the start point through numPos and pos.
int32_t NL_RE_LSQ_Algorithm(double t, double t0, const NL_RE_Meas_t meas[32], NL_RE_Work_t w[32],
                            const NL_RE_Sat_t sats[32], int32_t threshold, NL_RE_Result_t *res) {
    int32_t status = -1;
    for (int restart = 0; restart < 32 && status == -1; ++restart)
        status = PositionPass(t, t0, meas, w, sats, threshold, res);
    if (status == -1) status = 128;
    if (status == 0) status = VerifyBySubsets(t, t0, meas, w, sats, threshold, res);
    if (status != 0) {
        res->flags |= 0xC0;
        res->numPos = 0;
        // After a failure no satellite may remain marked, or later steps would use lines of sight
        // from a refused position.
        for (int i = 0; i < 32; ++i) w[i].used = w[i].usedPos = 0;
    }
    return status;
}

namespace {

/* The three-satellite test: the Doppler double differences of the first
 * three satellites against 25 m/s of horizontal motion along each pair's
 * line-of-sight difference.  Returns 1 when they pass; *sum is the sum of
 * both double differences. */
int Pass3SV(const NL_RE_Work_t *w, const NL_RE_Result_t *res, float *sum) {
    int32_t idx[3];
    int k = 0;
    for (int i = 0; i < 32 && k < 3; ++i)
        if (w[i].usedPos) idx[k++] = i;
    // *sum is left untouched on this return, so the caller has to initialise it.
    if (k < 3) return 0;
    float d[2];
    *sum = NL_RE_Get_Dplr_Double_Diff_Sum_3SV(w, idx, d);
    const double *down = &res->rot[6];
    // The cross product with the unit down vector gives the length of the horizontal part of the
    // difference. A length of 0.8 allows 0.8 * 25 = 20 m/s.
    auto limit = [&](int a, int b) {
        double diff[3], c[3];
        for (int x = 0; x < 3; ++x) diff[x] = w[idx[a]].los[x] - w[idx[b]].los[x];
        c[0] = diff[1] * down[2] - diff[2] * down[1];
        c[1] = diff[2] * down[0] - diff[0] * down[2];
        c[2] = diff[0] * down[1] - diff[1] * down[0];
        return 25.0 * sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    };
    return !(*sum > limit(0, 2) || d[0] > limit(0, 1) || d[1] > limit(1, 2));
}

} // namespace

// Three satellites leave two possible positions. Both are solved, and the Doppler test decides
// which one to return.
int32_t NL_RE_3SV_Algorithm(int32_t status, int32_t threshold, double t, double t0, const NL_RE_Meas_t meas[32],
                            NL_RE_Work_t w[32], const NL_RE_Sat_t sats[32], NL_RE_Result_t *res) {
    if (status != 0) return status;
    float sum1 = 0.0f, sum2 = 0.0f;
    const int pass1 = Pass3SV(w, res, &sum1);
    /* the second start: the first position mirrored through the plane of
     * the three satellites (the other intersection of the three spheres) */
    NL_RE_Result_t first = *res;
    NL_RE_Work_t firstWork[32];
    memcpy(firstWork, w, sizeof(firstWork));
    // The old exclusions and marks must go before the second solution. A numPos of 3 together with
    // the first position then makes PositionPass use the other start.
    memset(w, 0, sizeof(NL_RE_Work_t) * 32);
    memset(res, 0, sizeof(*res));
    memcpy(res->pos, first.pos, sizeof(res->pos));
    res->numPos = 3;
    const int32_t status2 = NL_RE_LSQ_Algorithm(t, t0, meas, w, sats, threshold, res);
    const int pass2 = status2 == 0 && res->numPos == 3 && Pass3SV(w, res, &sum2);
    // The second solution wins only if it passes and the first either failed or has the larger
    // Doppler sum; a tie goes to the first. If neither passes, the first is restored along with
    // its work records and 0x2000 is returned.
    if (pass2 && !(pass1 && sum1 <= sum2)) return 0;
    *res = first;
    memcpy(w, firstWork, sizeof(firstWork));
    return pass1 ? 0 : 0x2000;
}

// Runs position, the three-satellite choice and velocity in that order, each only if the previous
// one succeeded, because the velocity step relies on the work records of the final position.
void NL_RE_LSQ_Positioning(double t, double t0, const NL_RE_Meas_t meas[32], const NL_RE_Sat_t sats[32],
                           NL_RE_Result_t *result, int32_t threshold) {
    memset(result, 0, sizeof(*result));
    NL_RE_Work_t w[32];
    memset(w, 0, sizeof(w));
    int32_t status = NL_RE_LSQ_Algorithm(t, t0, meas, w, sats, threshold, result);
    if (status == 0 && result->numPos == 3) status = NL_RE_3SV_Algorithm(status, threshold, t, t0, meas, w, sats, result);
    if (status == 0) NL_RE_LSQ_Est_Vel_Drift(meas, w, result);
    // The position step leaves 0x80 clear on success, so here the bit can only come from the
    // velocity limits.
    if (status == 0 && (result->flags & 0x80)) status = 512;
    // The position fields may still hold values after a failure, so a reader has to go by status
    // or numPos.
    if (status != 0) {
        result->numPos = 0;
        result->usedMask = 0;
        result->flags |= 0xC0;
    }
    result->status = status;
}

} // extern "C"
