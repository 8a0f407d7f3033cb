/* Receiver autonomous integrity monitoring for the least-squares fix: the
 * single-exclusion search over the weakest satellites and the double
 * chi-square search over single and pair exclusions. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/nl_internal.h"

namespace {

// Looks for satellites that spoil the least-squares fix and takes them out of use, keeping all
// progress in one shared state between calls. NL_SelectRAIMedit proposes single exclusions,
// weakest signal first. The double search is set up by NL_DblChRAIM_Update in phase 0; then
// NL_DblChRAIM_Main names the next trial, the fix is recomputed, and Update scores it, through
// phases 1 (singles), 2 (pairs) and 3 (last single) until a decision ends it in phase 4. The
// reported satellites outlive the search, so NL_DblChRAIM_ApplyMeasWeights can still find them.
struct RaimState {
    uint8_t singlePos;          /* 255 = not started */
    int16_t sorted[32];
    int32_t sortedCount;
    uint8_t reportFlag;
    float exclTime;
    // Channel indices of the candidates. The positions i, j, chosen, bestPair and secondPair index
    // this array, not the channel table, and 255 means none.
    uint8_t cand[8];
    // 255 until the candidate's single trial, then 1 for a large residual and 0 otherwise.
    uint8_t largeFlag[8];
    // Sum of the residual statistics from trials that excluded this candidate. A low value makes
    // it suspect, because the fix is good without it.
    float stat[8];
    float pdop[8];
    uint8_t n;
    // Satellite ids, not channel indices; -1 marks an empty slot.
    int16_t reportId[2];
    int16_t reportConf[2];
    // Current trial: equal values mean a single exclusion, different values a pair.
    uint8_t i, j;
    uint8_t chosen[2];
    int16_t chosenConf[2];
    float best, second;
    uint8_t bestPair[2], secondPair[2];
    uint8_t bestSmall;
    int32_t lastSingle;
};

// Zero is a valid position, so the empty markers have to be set explicitly after the zero fill.
RaimState MakeRaimState() {
    RaimState r{};
    r.singlePos = 255;
    r.reportId[0] = r.reportId[1] = -1;
    r.reportConf[0] = r.reportConf[1] = 1;
    r.i = r.j = 255;
    r.chosen[0] = r.chosen[1] = 255;
    r.lastSingle = -1;
    return r;
}

RaimState nl_raimState = MakeRaimState();

// Puts a channel back into use and clears its whole rejection word, not just the RAIM bit. Callers
// pass a null counter when they do not want the rejection count lowered.
void Restore(NL_NavChan_t *ch, int idx, int32_t *rejected) {
    NL_NavChan_t &c = ch[idx];
    c.prInUse = 1;
    c.dopplerValid = 1;
    c.selectedForNav = 1;
    c.rejection = 0;
    c.editFlags = static_cast<uint16_t>(c.editFlags & ~0x400);
    if (rejected) --*rejected;
}

} // namespace

extern "C" {

// Restarts both searches but leaves the reported satellites alone, so their weighting carries on.
void NL_InitRAIM(void) {
    nl_raimState.singlePos = 255;
    nl_raimState.reportFlag = 1;
    nl_raimState.i = nl_raimState.j = 255;
    nl_raimState.lastSingle = -1;
}

int32_t NL_RAIM_LastSingleCandidate(void) { return nl_raimState.lastSingle; }

// Returns a channel index, or -1 when there is nothing to try. Four satellites or fewer leave no
// redundancy to spend on an exclusion. The list is copied and sorted on the first call after
// NL_InitRAIM; later calls step through that copy and ignore list.
int32_t NL_SelectRAIMedit(int32_t count, const int16_t *list, const NL_NavChan_t *ch) {
    RaimState &r = nl_raimState;
    if (count <= 4) return -1;
    if (r.singlePos == 255) {
        memcpy(r.sorted, list, sizeof(int16_t) * static_cast<size_t>(count));
        r.sortedCount = count;
        for (int pass = 0; pass < count - 1; ++pass) {
            int swapped = 0;
            // Sorts ascending by C/N0, so 30, 22, 41 becomes 22, 30, 41; equal values keep their
            // order.
            for (int k = 0; k < count - 1 - pass; ++k)
                if (ch[r.sorted[k]].cno > ch[r.sorted[k + 1]].cno) {
                    int16_t t = r.sorted[k];
                    r.sorted[k] = r.sorted[k + 1];
                    r.sorted[k + 1] = t;
                    swapped = 1;
                }
            if (!swapped) break;
        }
        r.singlePos = 0;
        r.lastSingle = r.sorted[0];
        return r.lastSingle;
    }
    r.singlePos++;
    // Limits the search to the five weakest satellites, positions 0 to 4.
    if (r.singlePos <= 4 && r.singlePos < r.sortedCount) {
        r.lastSingle = r.sorted[r.singlePos];
        return r.lastSingle;
    }
    r.lastSingle = -1;
    return -1;
}

// Puts every candidate back into use and ends the search; the caller's rejection count is not
// adjusted.
void NL_RAIM_ABORT(NL_NavChan_t *ch, int32_t *phase) {
    RaimState &r = nl_raimState;
    for (int k = 0; k < r.n; ++k) Restore(ch, r.cand[k], nullptr);
    r.i = r.j = 255;
    *phase = 4;
}

int32_t NL_CheckIfAnyRAIM2Exclusions(void) {
    return nl_raimState.reportId[0] != -1 || nl_raimState.reportId[1] != -1;
}

// Moves to the next trial and returns its channel in next, or -1 if there is none. Seven
// candidates give 0, 0+1 to 0+6, then 1, 1+2 and so on to 6: 7 singles and 21 pairs. It restores
// channels of the previous trial but does not itself exclude the one it names.
int32_t NL_DblChRAIM_Main(int32_t *phase, NL_NavChan_t *ch, int32_t *rejected, int32_t *next) {
    RaimState &r = nl_raimState;
    *next = -1;
    if (*phase == 1) {
        if (r.i != 255) Restore(ch, r.cand[r.i], rejected);
        // Phase 2 restores a partner just before advancing to the next one, so the last partner of
        // a row is still out and has to be restored here.
        if (r.j != 255 && r.j == r.n - 1 && r.j != r.i) Restore(ch, r.cand[r.j], rejected);
        r.i = static_cast<uint8_t>(r.i == 255 ? 0 : r.i + 1);
        r.j = r.i;
        if (r.i >= r.n) return 0;
        *next = r.cand[r.i];
        // Pairs are tried with more than six candidates; otherwise the search walks through
        // singles alone.
        if (r.n > 6 && r.i < r.n - 1) *phase = 2;
        if (r.i == r.n - 1) *phase = 3;
    } else if (*phase == 2) {
        if (r.j > r.i) Restore(ch, r.cand[r.j], rejected);
        r.j++;
        *next = r.cand[r.j];
        if (r.j == r.n - 1) *phase = 1;
    }
    return 0;
}

// Adds the excluded channels to the list without duplicates: the final choice in phase 4,
// otherwise the current trial.
void NL_Augment_ChlIdx(const NL_NavChan_t *ch, int16_t *list, int32_t *count, int32_t phase) {
    (void)ch;
    RaimState &r = nl_raimState;
    auto add = [&](int idx) {
        if (*count >= 32) return;
        for (int k = 0; k < *count; ++k)
            if (list[k] == idx) return;
        list[(*count)++] = static_cast<int16_t>(idx);
    };
    if (phase == 4) {
        if (r.chosen[0] != 255 && r.chosen[0] < r.n) add(r.cand[r.chosen[0]]);
        if (r.chosen[1] != 255 && r.chosen[1] < r.n) add(r.cand[r.chosen[1]]);
    } else if (r.i != 255 && r.j != 255 && r.i < r.n && r.j < r.n) {
        add(r.cand[r.i]);
        if (r.j != r.i) add(r.cand[r.j]);
    }
}

// Must follow the fix computed for the current trial, since it reads that fix's residual
// statistic. Returns 0 while the search goes on, and 1 when it has been decided or aborted.
int32_t NL_DblChRAIM_Update(int32_t *phase, int32_t count, const int16_t *list, NL_NavChan_t *ch, int32_t *recompute,
                            int32_t *rejected, int32_t rejectedAtStart, NL_NavState_t *st) {
    RaimState &r = nl_raimState;
    const NL_NavInternals_t *in = NL_GetNavInternals();
    const float S = in->prResidNorm;
    if (*phase == 0) {
        // At most eight candidates are kept; further list entries are not searched.
        r.n = static_cast<uint8_t>(count < 0 ? 0 : count > 8 ? 8 : count);
        for (int k = 0; k < r.n; ++k) {
            r.cand[k] = static_cast<uint8_t>(list[k]);
            r.largeFlag[k] = 255;
            r.stat[k] = 0.0f;
            r.pdop[k] = 0.0f;
        }
        r.reportId[0] = r.reportId[1] = -1;
        r.reportConf[0] = r.reportConf[1] = 1;
        r.i = r.j = 255;
        r.chosen[0] = r.chosen[1] = 255;
        r.chosenConf[0] = r.chosenConf[1] = 1;
        r.best = r.second = 100000.0f;
        r.bestPair[0] = r.bestPair[1] = r.secondPair[0] = r.secondPair[1] = 255;
        r.bestSmall = 0;
        *phase = 1;
        return 0;
    }
    if (r.i == 255 || r.j == 255 || r.n <= r.i || r.n <= r.j) {
        NL_RAIM_ABORT(ch, phase);
        return 1;
    }
    /* DOPs with every still-valid candidate counted as used */
    uint8_t saveUsed[32];
    // The used flags, satellite count and navigation mode are swapped for the DOP computation and
    // put back afterwards, so the trial geometry does not leak into the fix.
    for (int k = 0; k < NL_MAX_CHAN; ++k) saveUsed[k] = ch[k].usedInPR;
    const float saveDops[5] = {st->dops[0], st->dops[1], st->dops[2], st->dops[3], st->dops[4]};
    const uint8_t saveN = st->numSvUsed, saveAlt = st->altAidingUsed;
    uint8_t nUsed = 0;
    for (int k = 0; k < NL_MAX_CHAN; ++k) {
        ch[k].usedInPR = ch[k].prInUse;
        if (ch[k].prInUse) ++nUsed;
    }
    st->numSvUsed = nUsed;
    const int32_t saveMode = st->navMode;
    st->navMode = 4;
    NL_ComputeDops(st, ch);
    st->navMode = saveMode;
    const float pdop = st->dops[1], hdop = st->dops[2];
    for (int k = 0; k < NL_MAX_CHAN; ++k) ch[k].usedInPR = saveUsed[k];
    memcpy(st->dops, saveDops, sizeof(saveDops));
    st->numSvUsed = saveN;
    st->altAidingUsed = saveAlt;

    if (r.i == r.j) {
        r.pdop[r.i] = pdop;
        const float res = static_cast<float>(fabs(ch[r.cand[r.i]].prResidual));
        // The floor of 10 keeps a very small S from flagging ordinary residuals: with S = 4 a
        // residual of 25 m gives 2.5 and is large, while 15 m gives 1.5 and is not.
        r.largeFlag[r.i] = (res / fmaxf(S, 10.0f) > 2.0f) ? 1 : 0;
        // A single trial counts double, because it implicates one satellite rather than two.
        r.stat[r.i] += 2.0f * S;
    } else {
        r.stat[r.i] += S;
        r.stat[r.j] += S;
    }
    // Redundancy beyond the four unknowns, at least 1 so the division below is valid. With hdop =
    // 2, S = 10 and count = 6, d is 2 and T is 4 * 10 / 4 = 10.
    const float d = static_cast<float>((count > 5 ? count : 5) - 4);
    const float T = hdop * hdop * fmaxf(S, 5.0f) / (d * d);
    if (S < 900.0f && hdop < 5.0f && count > 4) {
        // Keeps the two lowest scores; the old best moves down to second before it is overwritten.
        if (T < r.best) {
            r.second = r.best;
            r.secondPair[0] = r.bestPair[0];
            r.secondPair[1] = r.bestPair[1];
            r.best = T;
            r.bestPair[0] = r.i;
            r.bestPair[1] = r.j;
            r.bestSmall = S < 100.0f;
        } else if (T < r.second) {
            r.second = T;
            r.secondPair[0] = r.i;
            r.secondPair[1] = r.j;
        }
    }
    if (*phase != 3) return 0;

    /* decision: restore the last candidate first */
    Restore(ch, r.cand[r.i], nullptr);
    if (r.j != r.i) Restore(ch, r.cand[r.j], nullptr);
    int A = -1, B = -1;
    // Finds the two lowest sums: 40, 12, 25 gives A = 1 and B = 2. With one candidate B stays -1,
    // which later tests must allow for.
    for (int k = 0; k < r.n; ++k) {
        if (A < 0) {
            A = k;
        } else if (B < 0) {
            if (r.stat[k] < r.stat[A]) {
                B = A;
                A = k;
            } else {
                B = k;
            }
        } else if (r.stat[k] < r.stat[A]) {
            B = A;
            A = k;
        } else if (r.stat[k] < r.stat[B]) {
            B = k;
        }
    }
    int c0 = -1, c1 = -1;
    int16_t k0 = 1, k1 = 1;
    const int fa = A >= 0 && r.largeFlag[A] == 1, fb = B >= 0 && r.largeFlag[B] == 1;
    if (fa && fb) {
        // When both are large, B is preferred if excluding it leaves clearly better geometry, such
        // as PDOP 2.5 against 4, and its sum is at most five times that of A.
        if (r.pdop[B] * 1.4f <= r.pdop[A] && r.stat[B] <= 5.0f * r.stat[A]) {
            c0 = B; k0 = 100; c1 = A; k1 = 2;
        } else {
            c0 = A; k0 = 100; c1 = B; k1 = 2;
        }
    } else if (fa) {
        c0 = A; k0 = 100;
    } else if (fb) {
        c0 = B; k0 = 100;
    } else {
        int done = 0;
        const uint8_t *pairs[2] = {r.bestPair, r.secondPair};
        for (int p = 0; p < 2 && !done; ++p) {
            // Equal positions mean the low score came from a single trial. It is conclusive if it
            // agrees with A or B; otherwise it stays as a fallback while the pairs are checked.
            if (pairs[p][0] != 255 && pairs[p][0] == pairs[p][1]) {
                c0 = pairs[p][0];
                k0 = 100;
                if (c0 == A || c0 == B) done = 1;
            }
        }
        if (!done) {
            int found = 0;
            for (int p = 0; p < 2 && !found; ++p) {
                if (pairs[p][0] == 255 || pairs[p][0] == pairs[p][1]) continue;
                if ((pairs[p][0] == A && pairs[p][1] == B) || (pairs[p][0] == B && pairs[p][1] == A)) {
                    c0 = pairs[p][0]; k0 = 100; c1 = pairs[p][1]; k1 = 100;
                    found = 1;
                }
            }
            if (!found && c0 < 0) {
                // Last resort: the best pair is taken at the lower confidence of 10, and only if
                // its S was below 100.
                if (r.bestPair[0] != 255 && r.bestPair[0] != r.bestPair[1] && r.bestSmall) {
                    c0 = r.bestPair[0]; k0 = 10; c1 = r.bestPair[1]; k1 = 10;
                }
            }
        }
    }
    // Removing two of six would leave four satellites and no redundancy, so the second choice is
    // dropped.
    if (r.n == 6) {
        c1 = -1;
        k1 = 1;
    }
    *rejected = rejectedAtStart;
    r.chosen[0] = static_cast<uint8_t>(c0 < 0 ? 255 : c0);
    r.chosen[1] = static_cast<uint8_t>(c1 < 0 || c1 == c0 ? 255 : c1);
    r.chosenConf[0] = k0;
    r.chosenConf[1] = k1;
    const int picks[2] = {c0, (c1 == c0) ? -1 : c1};
    const int16_t confs[2] = {k0, k1};
    for (int p = 0; p < 2; ++p) {
        if (picks[p] < 0) continue;
        NL_NavChan_t &c = ch[r.cand[picks[p]]];
        // A confidence of 10 or more excludes the satellite. A confidence of 2 reports it for
        // weighting but keeps it in use, unless its residual exceeds 2000 m.
        if (confs[p] >= 10) {
            c.prInUse = 0;
            c.dopplerValid = 0;
            c.selectedForNav = 0;
            c.rejection |= NL_REJ_RAIM;
            ++*rejected;
            r.reportId[p] = c.svId;
            r.reportConf[p] = confs[p];
        } else {
            r.reportId[p] = c.svId;
            r.reportConf[p] = confs[p];
            if (fabs(c.prResidual) > 2000.0) {
                r.reportConf[p] = 32767;
                c.prInUse = 0;
                c.dopplerValid = 0;
                c.rejection |= NL_REJ_RANGE;
                ++*rejected;
            }
        }
        r.exclTime = static_cast<float>(st->tow);
    }
    r.i = r.j = 255;
    *phase = 4;
    *recompute = 1;
    return 1;
}

// Sets factor to the confidence of a reported satellite, or 1 if it is not reported. Within 1.1 s
// of the decision a confidence of 100 gives 100; later it gives its square root, 10. Mode 2 clears
// the report, so it applies once more and then ends.
int32_t NL_DblChRAIM_ApplyMeasWeights(int32_t svId, double tow, float *factor, int32_t mode) {
    RaimState &r = nl_raimState;
    *factor = 1.0f;
    for (int p = 0; p < 2; ++p) {
        if (r.reportId[p] == -1 || r.reportId[p] != svId || r.reportConf[p] < 1) continue;
        double d = tow - r.exclTime;
        // Corrects the elapsed time when the week rolled over after the decision.
        if (d < 0.0) d += NL_WEEK_S;
        *factor = (d < 1.1) ? static_cast<float>(r.reportConf[p]) : sqrtf(static_cast<float>(r.reportConf[p]));
        if (mode == 2) r.reportId[p] = -1;
    }
    return *factor != 1.0f;
}

} // extern "C"
