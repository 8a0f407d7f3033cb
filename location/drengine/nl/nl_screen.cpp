/* Measurement screening and outlier removal before a fix. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Eliminate tests each pair once, with the lower channel index first, so a test of this type must
// give the same answer for both orders of its arguments.
typedef int (*Disagree)(const NL_NavChan_t &a, const NL_NavChan_t &b);

// Takes the channel out of both range and Doppler use, even when only one of them failed, and
// keeps the reason as a bit in editFlags. It leaves selectedForNav and the frame sync count as
// they are.
void Remove(NL_NavChan_t &c, uint16_t flag) {
    c.prInUse = 0;
    c.dopplerValid = 0;
    c.editFlags = static_cast<uint16_t>(c.editFlags | flag);
    if (flag == 0x800) SetPrnEditedForMSerror(c.svId);
}

/* Pairwise elimination: drop the channel with the most disagreements until
 * none remain; two disagreeing channels both go. */
int Eliminate(NL_NavChan_t *ch, int (*cand)(const NL_NavChan_t &), Disagree dis, uint16_t flag, int maxRounds) {
    int removed = 0;
    // The candidates are collected again each round because Remove clears the validity flags that
    // the candidate tests read. Each round that goes on has removed one channel, so the list
    // shrinks until it agrees or falls below two. The local arrays hold 32 entries, so NL_MAX_CHAN
    // must not exceed that.
    for (int round = 0; round < maxRounds; ++round) {
        int idx[32], n = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (cand(ch[i])) idx[n++] = i;
        if (n < 2) break;
        // With three channels of which only the third is far off, the counts are 1, 1 and 2; the
        // third goes and the next round finds no disagreement.
        int cnt[32] = {};
        int any = 0;
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                if (dis(ch[idx[a]], ch[idx[b]])) {
                    ++cnt[a];
                    ++cnt[b];
                    any = 1;
                }
        if (!any) break;
        // With two left there is no majority to tell which one is wrong, so neither is kept.
        if (n == 2) {
            Remove(ch[idx[0]], flag);
            Remove(ch[idx[1]], flag);
            removed += 2;
            break;
        }
        int worst = 0;
        // The >= gives a tie to the higher channel index.
        for (int a = 1; a < n; ++a)
            if (cnt[a] >= cnt[worst]) worst = a;
        Remove(ch[idx[worst]], flag);
        ++removed;
    }
    return removed;
}

int PrCand(const NL_NavChan_t &c) {
    const int id = c.svId;
    return c.prInUse && NL_FrameSync(&c) &&
           (NL_IsGps(id) || NL_IsGlo(id) || NL_IsBds(id) || NL_IsGal(id) || NL_IsQzss(id) || NL_IsSbas(id));
}
int IsFar(int id) { return NL_IsSbas(id) || (id >= 150 && id <= 159) || NL_IsQzss(id); }
int IsNear(int id) { return NL_IsGps(id) || NL_IsGlo(id) || (id >= 38 && id <= 64) || NL_IsGal(id); }
// A pair with one satellite from each group may differ by up to 25000 km, any other pair by less
// than 10000 km. Ranges of 2.1e7 and 3.9e7 m differ by 1.8e7 m, which passes for a mixed pair and
// fails for two of the same group. An id in neither group gets the smaller limit.
int PrDis(const NL_NavChan_t &a, const NL_NavChan_t &b) {
    const int mixed = (IsFar(a.svId) && IsNear(b.svId)) || (IsFar(b.svId) && IsNear(a.svId));
    return fabs(a.pseudorange - b.pseudorange) >= (mixed ? 2.5e7 : 1e7);
}
// The ids that IsFar names are left out here, so they neither cast a vote in the Doppler
// comparison nor get removed by it.
int DrCand(const NL_NavChan_t &c) {
    const int id = c.svId;
    return c.dopplerValid && NL_FrameSync(&c) && (NL_IsGps(id) || NL_IsGlo(id) || (id >= 38 && id <= 64) || NL_IsGal(id));
}
int DrDis(const NL_NavChan_t &a, const NL_NavChan_t &b) { return fabs(a.doppler - b.doppler) >= 2500.0; }
int ResCand(const NL_NavChan_t &c) { return c.prInUse && NL_FrameSync(&c); }
int ResDis(const NL_NavChan_t &a, const NL_NavChan_t &b) { return fabs(a.prResidual - b.prResidual) >= 1000.0; }
// The limit is half the distance light travels in one millisecond, so a pair disagrees once its
// offset rounds to at least one whole millisecond.
int MsDis(const NL_NavChan_t &a, const NL_NavChan_t &b) { return fabs(a.prResidual - b.prResidual) >= 149896.229; }

} // namespace

extern "C" {

void NL_PseudorangeDifferenceCheck(NL_NavChan_t *ch) { Eliminate(ch, PrCand, PrDis, 0x8, 64); }
void NL_DopplerDifferenceCheck(NL_NavChan_t *ch) { Eliminate(ch, DrCand, DrDis, 0x4, 64); }

// A last solution with more than four satellites leads straight to the elimination. With four or
// fewer, the pair count first decides whether the vote can be relied on to single out a channel.
void NL_PR_Check_By_Resi(NL_NavChan_t *ch, const NL_NavState_t *st, const NL_NavState_t *last) {
    if (last->numSvUsed <= 4) {
        int idx = 0, dis = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ResCand(ch[i])) ++idx;
        for (int a = 0; a < NL_MAX_CHAN; ++a)
            for (int b = a + 1; b < NL_MAX_CHAN; ++b)
                if (ResCand(ch[a]) && ResCand(ch[b]) && ResDis(ch[a], ch[b])) ++dis;
        // One bad channel among idx candidates disagrees with all the others, which gives idx - 1
        // pairs: four pairs for five candidates. In mode 5 with fewer than four satellites last
        // time, a different count ends the check without edits. Mode 4 ends it regardless of the
        // count.
        if (st->navMode == 4 || (last->numSvUsed < 4 && st->navMode == 5 && dis != idx - 1)) return;
    }
    Eliminate(ch, ResCand, ResDis, 0x20, 1024);
}

// The flag 0x800 makes Remove record the satellite id through SetPrnEditedForMSerror as well.
void NL_PR_msErr_Check(NL_NavChan_t *ch) { Eliminate(ch, ResCand, MsDis, 0x800, 64); }

// Moves channels without frame sync by whole milliseconds until their residuals lie next to that
// of one synced reference channel. The first loop counts, the second picks the reference and the
// third applies the shifts.
void NL_msAdjust(NL_NavChan_t *ch) {
    const double ms = 299792.458;
    int ref = -1, within = 0, beyond = 0, sync = 0;
    float best = -1.0f;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.prInUse || c.lockTime <= 1) continue;
        if (NL_FrameSync(&c)) ++sync;
        if (fabs(c.prResidual) <= ms) ++within;
        else ++beyond;
    }
    // On a tie, residuals within one millisecond are preferred, and the reference is then sought
    // only among those.
    const int preferWithin = !(beyond > within);
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.prInUse || c.lockTime <= 1) continue;
        if (preferWithin && fabs(c.prResidual) > ms) continue;
        // The masked status bits add up to 1300 and GPS adds 100, so for ordinary signal strengths
        // the tracking status decides first and cno only separates near equals.
        const float score = c.cno + 100.0f * (c.status & 0x0D) + (NL_IsGps(c.svId) ? 100.0f : 0.0f);
        if (score > best) {
            best = score;
            ref = i;
        }
    }
    // The reference itself must have frame sync, as its millisecond count is handed on to the
    // others. With more than nine synced channels nothing is adjusted.
    if (ref < 0 || sync > 9 || !NL_FrameSync(&ch[ref])) return;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (i == ref || !c.prInUse || NL_FrameSync(&c)) continue;
        const double d = c.prResidual - ch[ref].prResidual;
        // Rounds the offset to whole milliseconds by size and then restores the sign. For d =
        // -610000 m the quotient is about 2.03, so n is 2 and the shift is -599584.916 m, which
        // leaves an offset of about -10415 m.
        const double n = floor(fabs(d) / NL_C * 1000.0 + 0.5);
        const double shift = (d < 0.0 ? -1.0 : 1.0) * n * NL_C / 1000.0;
        // Range and residual take the same shift, so the residual still belongs to its range.
        c.prResidual -= shift;
        c.pseudorange -= shift;
        c.status = static_cast<uint8_t>(c.status | 0x0D);
    }
}

// Applies an interquartile test to the range residuals and then, separately, to the Doppler
// residuals. Each needs at least five values. The distribution alone never removes a channel: the
// residual must also be large in itself and the state's uncertainty small.
void NL_Util_Remove_Outlier_By_IQR(NL_NavChan_t *ch, NL_NavState_t *st) {
    double v[32], q[3];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) v[n++] = ch[i].prResidual;
    if (n >= 5) {
        NL_Math_Sort(n, v, 0);
        NL_Math_IQR_Rule(n, v, q);
        // As used here, q holds the lower quartile, the upper quartile and their spread. Quartiles
        // of -10 and 20 with a spread of 30 give limits of -55 and 65, yet a residual of 100 stays
        // because it is not above 200.
        const double lo = q[0] - 1.5 * q[2], hi = q[1] + 1.5 * q[2];
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            NL_NavChan_t &c = ch[i];
            if (c.prInUse && (c.prResidual < lo || c.prResidual > hi) && fabs(c.prResidual) > 200.0 && st->totalUnc < 50.0f) {
                c.selectedForNav = 0;
                c.prInUse = 0;
                // The test for a nonzero count keeps numFrameSync from being taken below zero.
                if (NL_FrameSync(&c) && st->numFrameSync) st->numFrameSync--;
            }
        }
    }
    // v is filled afresh with Doppler residuals. A range outlier keeps its dopplerValid flag
    // above, so its Doppler is still judged here on its own values.
    n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].dopplerValid) v[n++] = ch[i].drResidual;
    if (n >= 5) {
        NL_Math_Sort(n, v, 0);
        NL_Math_IQR_Rule(n, v, q);
        const double lo = q[0] - 1.5 * q[2], hi = q[1] + 1.5 * q[2];
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            NL_NavChan_t &c = ch[i];
            if (c.dopplerValid && (c.drResidual < lo || c.drResidual > hi) && fabs(c.drResidual) > 5.0 && st->velUnc < 1.0f)
                c.dopplerValid = 0;
        }
    }
}

// The mask rises with the number of channels in use, so twenty channels require more than 25, but
// it never falls below the configured mask for the satellite.
float NL_Util_Determine_PowerMask(const NL_Control_t *ctl, int32_t inUse, int32_t svId) {
    return fmaxf(static_cast<float>(inUse + 5), static_cast<float>(NL_PowerMaskFor(ctl, svId)));
}

void NL_Util_Remove_Meas_By_Flexiable_PowerMask(NL_NavChan_t *ch, NL_NavState_t *st, const NL_Control_t *ctl) {
    int n = 0, above20 = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) {
            ++n;
            if (ch[i].cno > 20.0f) ++above20;
        }
    // Weak signals are dropped only when there are plenty: at least 13 in use, at least four of
    // them above 20, and a speed plus its uncertainty of no more than 10.
    if (n < 13 || st->hSpeed + st->velUnc > 10.0f || above20 < 4) return;
    int removed = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (!c.prInUse) continue;
        // n remains the count from before any removal, so the mask does not sink while channels
        // are being taken out.
        const float mask = NL_Util_Determine_PowerMask(ctl, n, c.svId);
        if (c.cno <= mask) {
            c.prInUse = 0;
            c.selectedForNav = 0;
            c.dopplerValid = 0;
            if (NL_FrameSync(&c) && st->numFrameSync) st->numFrameSync--;
            ++removed;
            // The count tested is the one before the latest removal. Starting from 13, the first
            // removal tests 13 and goes on, the second tests 12 and stops, so at least 11 channels
            // remain.
            if (n - (removed - 1) < 13) break;
        }
    }
}

// Compares the change in each pseudorange since the last epoch with the Doppler and returns how
// many channels disagree. A 0 also comes back when the check could not run, and in that case the
// suspect flags keep their former values.
int32_t NL_PR_DR_ConsistencyCheck(int32_t flag, NL_NavChan_t *ch, const NL_NavState_t *st) {
    if (flag || NL_LastTPmode() != 0) return 0;
    const double dt = st->dt;
    if (!(dt > 0.0 && dt < 3.0)) return 0;
    /* the receiver's acquisition clock must have advanced as the
     * measurement time did since the last epoch */
    const NL_NavChan_t *ref = &ch[0];
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].timeTag != 0) {
            ref = &ch[i];
            break;
        }
    // Subtracting as unsigned and then reading the result as signed survives a wrap of the
    // counter: a tag of 5 after 0xFFFFFFFB gives 10 counts.
    const double counts = NL_CheckDiffAcqClockRollOver(
        static_cast<double>(static_cast<int32_t>(ref->timeTag - static_cast<uint32_t>(NL_LastAcqClkLsw()))));
    double acqDt = counts / NL_GetAcqClkPerSec();
    const double measDt = NL_WrapWeek(ref->measTow - static_cast<double>(NL_LastMeasTime()) * 1e-6);
    double tol = 1e-4;
    // When the last state was in mode 4, its successor's clock drift is taken out of the elapsed
    // time first, and the tolerance tightens from 1e-4 to 1e-6 s.
    if (NL_GetLastNavState()->navMode == 4) {
        acqDt -= st->clockDrift * dt;
        tol = 1e-6;
    }
    // The negated comparison also stops on NaN. If the two elapsed times disagree, dt cannot be
    // used to turn range changes into rates.
    if (!(fabs(acqDt - measDt) <= tol)) return 0;
    const NL_LastNavChan_t *last = NL_GetLastNavChan();
    int32_t flagged = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        c.suspect = 0;
        if (!c.prInUse || !c.dopplerValid || c.svId == 0) continue;
        const NL_LastNavChan_t *l = nullptr;
        for (int j = 0; j < NL_MAX_CHAN; ++j)
            if (last[j].svId == c.svId) {
                l = &last[j];
                break;
            }
        // The earlier measurement must itself have been well tracked, with a long lock and all
        // bits of 0x2D set, or its range is no basis for a rate.
        if (!l || !(static_cast<uint16_t>(l->lockTime) > 2000) || (l->status & 0x2D) != 0x2D) continue;
        double d = c.pseudorange - l->pseudorange;
        // Takes out whole millisecond jumps between the epochs. A change of 300100 m rounds to one
        // millisecond and leaves about 307.5 m; changes of 100 milliseconds or more are left
        // alone.
        if (fabs(d) > 149896.229 && fabs(d) < 29979245.8) d -= floor(d / 299792.458 + 0.5) * 299792.458;
        // Weaker signals are allowed a larger mismatch between range rate and Doppler.
        const double limit = c.cno >= 30.0f ? 25.0 : c.cno >= 28.0f ? 30.0 : 50.0;
        // The lock time must exceed the step, so a channel that lost and regained lock between the
        // two epochs is not judged.
        if (fabs(d / dt - c.doppler) > limit && c.lockTime > 1000.0 * dt) {
            ++flagged;
            // In mode 4 the channel is taken out entirely; in other modes it is only marked and
            // stays in use.
            if (st->navMode == 4) {
                c.selectedForNav = 0;
                c.prInUse = 0;
                c.dopplerValid = 0;
                c.editFlags = static_cast<uint16_t>(c.editFlags | 0x100);
            } else {
                c.suspect = 1;
            }
        }
    }
    return flagged;
}

// Writes a pair of bytes per channel, the satellite id and a code, at the channel's own place.
// Code 2 means bit 0x1 was set and 1 any other listed reason. Reasons outside the mask, such as
// 0x100, leave the pair at zero.
void NL_PutSVEditList(const NL_NavChan_t *ch) {
    uint8_t *list = NL_PickSVEditList();
    memset(list, 0, 64);
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].editFlags & (0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x800)) {
            list[2 * i] = ch[i].svId;
            list[2 * i + 1] = (ch[i].editFlags & 0x1) ? 2 : 1;
        }
}

} // extern "C"

extern "C" {

void NL_Meas_ZR_by_Msg64_Sub2(NL_NavChan_t *ch) {
    if (!NL_AuxMeasInfoPresent()) return;
    const NL_AuxMeasInfo_t *aux = NL_GetAuxMeasInfo();
    // The auxiliary records are matched to channels by index, so both arrays must be in the same
    // order.
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (aux[i].flags & 0x40) Remove(ch[i], 0x100);
}

// Fills list with channel indices, best first and padded with -1, and then uses the leading
// entries as the yardstick for the weaker ones. Range tests come first, Doppler next, and the gap
// tests last.
void NL_PreScreen_Meas(NL_NavChan_t *ch, int16_t list[32], float stepDt) {
    int16_t c[32];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && ch[i].selectedForNav) c[n++] = static_cast<int16_t>(i);
    for (int a = 0; a < n - 1; ++a)
        for (int b = 0; b < n - 1 - a; ++b)
            if (ch[c[b + 1]].cno > ch[c[b]].cno) {
                int16_t t = c[b];
                c[b] = c[b + 1];
                c[b + 1] = t;
            }
    int m = 0;
    // Channels tracked for nearly the whole step come first; a stepDt of 1 needs a trackTime of
    // 990. The two passes keep the order by signal strength within each group.
    const float need = 990.0f * stepDt;
    for (int k = 0; k < n; ++k)
        if (ch[c[k]].trackTime >= need) list[m++] = c[k];
    for (int k = 0; k < n; ++k)
        if (!(ch[c[k]].trackTime >= need)) list[m++] = c[k];
    for (int k = m; k < 32; ++k) list[k] = -1;
    auto weak = [&](const NL_NavChan_t &x) { return x.cno < 23.0f || x.lockTime <= 9999; };
    // Chooses two of the first three entries that agree within tol, trying the best placed pair
    // first. If no pair agrees it stays with 0 and 1, so the caller must still test how well they
    // match. It needs n of at least 2, and returns before reading the third entry when n is 2.
    auto pickPair = [&](double (*val)(const NL_NavChan_t &), double tol, int &p, int &q) {
        p = 0;
        q = 1;
        if (n == 2) return;
        const double v0 = val(ch[list[0]]), v1 = val(ch[list[1]]), v2 = val(ch[list[2]]);
        if (fabs(v0 - v1) < tol) { p = 0; q = 1; }
        else if (fabs(v0 - v2) < tol) { p = 0; q = 2; }
        else if (fabs(v1 - v2) < tol) { p = 1; q = 2; }
    };
    if (n > 2) {
        int p = 0, q = 1;
        pickPair([](const NL_NavChan_t &x) { return x.prResidual; }, 2.0, p, q);
        const double agree = fabs(ch[list[p]].prResidual - ch[list[q]].prResidual);
        const double ref = ch[list[p]].prResidual;
        for (int k = 0; k < n; ++k) {
            if (k == p || k == q) continue;
            NL_NavChan_t &x = ch[list[k]];
            // Only a channel with a weak signal or a short lock can be dropped here, however far
            // off a strong one may be.
            if (!(x.cno < 28.0f || x.lockTime <= 4999)) continue;
            const double L = (x.cno >= 28.0f && x.lockTime > 1000) ? 600.0 : 300.0;
            const double dv = fabs(x.prResidual - ref);
            // The better the pair agrees, the less deviation is tolerated. With L at 300, a pair
            // agreeing within 10 m drops a channel that is 300 m off, while one agreeing within
            // 100 m needs 3000 m.
            if ((agree < 10.0 && dv >= L) || (agree < 100.0 && dv >= 10.0 * L)) {
                x.prInUse = 0;
                x.selectedForNav = 0;
                x.editFlags |= 0x2000;
            }
        }
    }
    // Channels dropped above remain in list and in n, so their residuals still take part in the
    // steps below.
    if (n > 1) {
        int p = 0, q = 1;
        pickPair([](const NL_NavChan_t &x) { return x.drResidual; }, 20.0, p, q);
        if (fabs(ch[list[p]].drResidual - ch[list[q]].drResidual) < 1.0) {
            const double ref = ch[list[p]].drResidual;
            for (int k = 0; k < n; ++k) {
                if (k == p || k == q) continue;
                NL_NavChan_t &x = ch[list[k]];
                if (weak(x) && fabs(x.drResidual - ref) >= 30.0) x.dopplerValid = 0;
            }
        }
    }
    // Looks for a gap: more than minCount values below inner and none between inner and outer.
    // Only then are weak channels beyond outer taken as outliers; a value inside the gap means
    // there is no clear separation and nothing is touched.
    auto cluster = [&](int minCount, double inner, double outer, int pr) {
        int below = 0, between = 0;
        for (int k = 0; k < n; ++k) {
            const double v = fabs(pr ? ch[list[k]].prResidual : ch[list[k]].drResidual);
            if (v < inner) ++below;
            else if (v <= outer) ++between;
        }
        if (below <= minCount || between) return;
        for (int k = 0; k < n; ++k) {
            NL_NavChan_t &x = ch[list[k]];
            const double v = fabs(pr ? x.prResidual : x.drResidual);
            if (!weak(x) || v <= outer) continue;
            if (pr) x.suspect = 1;
            else x.dopplerValid = 0;
        }
    };
    // The second, wider setting catches what the first cannot. Residuals of 1, 2, 3, 15 and 400 m
    // fail the first because 15 lies in its gap, but pass the second with four values below 20, so
    // a weak channel at 400 is marked.
    cluster(2, 10.0, 50.0, 1);
    cluster(2, 20.0, 100.0, 1);
    cluster(3, 0.1, 1.0, 0);
    cluster(3, 0.3, 3.0, 0);
}

} // extern "C"
