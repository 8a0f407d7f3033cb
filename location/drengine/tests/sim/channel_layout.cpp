#include "location/drengine/tests/sim/channel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace towndrive {
namespace {

// what a draw is for: each its own stream of a seed
enum Purpose : uint64_t {
    kOffset = 1,
    kHasAcquiring,
    kAcquiringFirst,
    kKind,
    kHasSecond,
    kSecondFirst,
    kSecondCno,
    kSecondBias,
    kSecondLock,
    kCopies,
    kCopyFirst,
    kEpochA,
    kEpochB,
    kEpochC,
    kEpochD,
    kEpochE,
    // the reflections' draws, apart from the others'
    kReflection = 0x81,
    kReflectionFirst,
    kReflectionPath,
    kReflectionSwing,
    kReflectionPeriod,
    kReflectionPhase,
    kReflectionCno,
    kReflectionNoise,
    kReflectionDoppler,
};

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// a uniform draw in [lo, hi) for (seed, satellite, a segment or second, purpose)
double U(uint32_t seed, int id, int64_t when, uint64_t purpose, double lo, double hi) {
    const uint64_t h = Mix(Mix(Mix(seed) ^ static_cast<uint64_t>(id)) ^ static_cast<uint64_t>(when)) ^ (purpose << 56);
    return lo + (hi - lo) * static_cast<double>(Mix(h) >> 11) * 0x1p-53;
}
double Sign(uint32_t seed, int id, int64_t when, uint64_t purpose) {
    return U(seed, id, when, purpose, 0.0, 1.0) < 0.5 ? -1.0 : 1.0;
}
double Gauss(uint32_t seed, int id, int64_t when, uint64_t purpose) {
    const double a = U(seed, id, when, purpose, 1e-12, 1.0), b = U(seed, id, when, purpose + 0x40, 0.0, 1.0);
    return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
}

void SetCno(zdr_gnssMsmt_t &m, double cno) {
    const uint8_t c = static_cast<uint8_t>(std::lround(std::clamp(cno, 10.0, 60.0)));
    for (uint8_t &x : m.cno) x = c;
    m.quality2 = static_cast<uint8_t>(c - 10);
    m.quality1 = static_cast<uint8_t>(m.quality2 + 2);
}

// range noise (m, one sigma) of a signal at a C/N0 (dB-Hz): the drive's law
// (TownDrive::Epoch)
double RangeSigma(double cno) { return 0.6 + 40.0 * std::exp(-0.1 * cno); }

struct Extra {
    zdr_gnssMsmt_t rec;
    size_t sat;     // index of the satellite's tracking record
    bool before;    // listed before it
    int priority;   // 0 unusable, 1 second signal, 2 copy: who keeps a channel when they do not all fit
};

// the extra record of `kind` beside the tracking record t of second k
zdr_gnssMsmt_t Make(ExtraChannel kind, const zdr_gnssMsmt_t &t, uint32_t seed, int k, int64_t seg) {
    const int id = t.svId;
    zdr_gnssMsmt_t m = t;
    switch (kind) {
    case ExtraChannel::kAcquiring:
        m.status = 0x01;
        m.lockTime = 0;
        m.trackTime = static_cast<uint16_t>(U(seed, id, k, kEpochA, 0.0, 2000.0));
        m.pseudorange += Sign(seed, id, k, kEpochB) * U(seed, id, k, kEpochC, 1e3, 1.5e5);
        m.doppler += Sign(seed, id, k, kEpochD) * U(seed, id, k, kEpochE, 50.0, 500.0);
        SetCno(m, U(seed, id, k, kEpochA + 0x20, 18.0, 26.0));
        break;
    case ExtraChannel::kSearching:
        m.status = 0;
        m.lockTime = m.trackTime = 0;
        m.pseudorange += U(seed, id, k, kEpochB, 0.0, 3e5);
        m.doppler += Sign(seed, id, k, kEpochD) * U(seed, id, k, kEpochE, 0.0, 2000.0);
        SetCno(m, U(seed, id, k, kEpochA, 10.0, 20.0));
        break;
    case ExtraChannel::kPullIn:
        m.status = 0x01;
        m.lockTime = m.trackTime = static_cast<uint16_t>(U(seed, id, k, kEpochA, 100.0, 900.0));
        m.pseudorange += Sign(seed, id, k, kEpochB) * U(seed, id, k, kEpochC, 100.0, 3000.0);
        m.doppler += Sign(seed, id, k, kEpochD) * U(seed, id, k, kEpochE, 1.0, 20.0);
        SetCno(m, U(seed, id, k, kEpochA + 0x20, 18.0, 26.0));
        break;
    case ExtraChannel::kNoFrameSync: {
        m.status = 0x05;
        m.lockTime = m.trackTime = static_cast<uint16_t>(U(seed, id, seg, kEpochA, 1000.0, 5000.0));
        const double ms = std::floor(U(seed, id, seg, kEpochC, 1.0, 21.0));
        m.pseudorange += Sign(seed, id, seg, kEpochB) * ms * 299792.458 + 2.0 * Gauss(seed, id, k, kEpochD);
        SetCno(m, U(seed, id, seg, kEpochA + 0x20, 20.0, 45.0));
        break;
    }
    case ExtraChannel::kStale:
        m.timeTag -= 1000u;
        m.measTow -= 1.0;
        m.pseudorange -= m.doppler; // the range a second before, at the range rate
        break;
    case ExtraChannel::kSecondSignal: {
        // a second signal of the satellite, weaker than the one measured:
        // its range holds the measured one's errors and the noise of the C/N0
        // it lacks (the drive's law of range noise against C/N0), and the
        // offset between the two signals' ranges (the satellite's group
        // delays, the same all drive).  The layer can only add to what the
        // drive measured, so the signal whose C/N0 matches its noise is the
        // weaker one; a stronger one would claim less noise than it holds.
        const double c1 = t.cno[0], c2 = c1 - U(seed, id, seg, kSecondCno, 0.5, 6.0);
        const double s1 = RangeSigma(c1), s2 = RangeSigma(c2);
        const double lockCut = U(seed, id, seg, kSecondLock, 0.0, 3000.0);
        m.lockTime = static_cast<uint16_t>(std::max(0.0, t.lockTime - lockCut));
        m.trackTime = m.lockTime;
        m.pseudorange +=
            U(seed, id, 0, kSecondBias, -1.5, 1.5) + std::sqrt(s2 * s2 - s1 * s1) * Gauss(seed, id, k, kEpochA);
        m.doppler += 0.03 * Gauss(seed, id, k, kEpochC);
        SetCno(m, c2);
        break;
    }
    case ExtraChannel::kCopy:
        break;
    }
    return m;
}

// A reflection of the satellite's signal tracked on a channel of its own
// from the segment's start (second `since`): the path is 30-300 m longer,
// drawn per segment and swinging by up to 5 m over 20-60 s; its Doppler is
// the direct one's plus the path's rate of change, its range noise that of
// its own C/N0.  Listed before the direct record it is as strong or up to
// 3 dB stronger, after it 0.5-6 dB weaker.
zdr_gnssMsmt_t Reflection(const zdr_gnssMsmt_t &t, uint32_t seed, int k, int64_t seg, double since, bool first) {
    const int id = t.svId;
    zdr_gnssMsmt_t m = t;
    const double swing = U(seed, id, seg, kReflectionSwing, 0.0, 5.0);
    const double w = 6.283185307179586 / U(seed, id, seg, kReflectionPeriod, 20.0, 60.0);
    const double phase = U(seed, id, seg, kReflectionPhase, 0.0, 6.283185307179586);
    const double path = U(seed, id, seg, kReflectionPath, 30.0 + swing, 300.0 - swing) + swing * std::sin(w * k + phase);
    const double c = t.cno[0] + (first ? U(seed, id, seg, kReflectionCno, 0.0, 3.0)
                                       : -U(seed, id, seg, kReflectionCno, 0.5, 6.0));
    m.pseudorange += path + RangeSigma(c) * Gauss(seed, id, k, kReflectionNoise);
    m.doppler += swing * w * std::cos(w * k + phase) + 0.05 * Gauss(seed, id, k, kReflectionDoppler);
    const double held = std::floor(std::max(0.0, k - since)) * 1000.0;
    m.lockTime = m.trackTime = static_cast<uint16_t>(std::min<double>(t.lockTime, held));
    SetCno(m, c);
    return m;
}

ExtraChannel UnusableKind(uint32_t seed, int id, int64_t seg) {
    const double u = U(seed, id, seg, kKind, 0.0, 1.0);
    return u < 0.40   ? ExtraChannel::kAcquiring
           : u < 0.55 ? ExtraChannel::kSearching
           : u < 0.75 ? ExtraChannel::kPullIn
           : u < 0.90 ? ExtraChannel::kNoFrameSync
                      : ExtraChannel::kStale;
}

} // namespace

ChannelLayout DrawChannelLayout(uint32_t seed, uint32_t salt) {
    std::mt19937 rng(seed * 2654435761u + 0xC4A7u + salt);
    auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    ChannelLayout l;
    l.seed = seed * 747796405u + salt + 1u;
    if (l.seed == 0) l.seed = 1;
    // every satellite, half of them, or a drawn share with a channel still
    // acquiring; always before the tracking one, or a drawn share before
    const double which = u(0.0, 3.0);
    l.acquiringShare = which < 1.0 ? 1.0 : which < 2.0 ? 0.5 : u(0.1, 1.0);
    l.acquiringFirst = u(0.0, 1.0) < 0.5 ? 1.0 : u(0.0, 1.0);
    l.secondShare = u(0.0, 0.6);
    l.secondFirst = u(0.0, 1.0);
    l.copiesShare = u(0.0, 0.3);
    l.maxCopies = 1 + std::min(static_cast<int>(u(0.0, 3.0)), 2);
    l.block = u(0.0, 1.0) < 0.3;
    l.segmentSeconds = u(20.0, 180.0);
    return l;
}

uint32_t LayoutChannels(const ChannelLayout &l, int k, zdr_gnssMsmt_t meas[64], uint32_t n) {
    if (!l.Active() || n == 0 || n >= 32) return n;
    std::vector<Extra> extras;
    for (size_t i = 0; i < n; ++i) {
        const zdr_gnssMsmt_t &t = meas[i];
        const int id = t.svId;
        // the satellite's channels change every segment, the segments of
        // the satellites out of step
        const double off = U(l.seed, id, 0, kOffset, 0.0, l.segmentSeconds);
        const int64_t seg = static_cast<int64_t>(std::floor((k + off) / l.segmentSeconds));
        if (U(l.seed, id, seg, kHasAcquiring, 0.0, 1.0) < l.acquiringShare) {
            const bool first = U(l.seed, id, seg, kAcquiringFirst, 0.0, 1.0) < l.acquiringFirst;
            extras.push_back({Make(UnusableKind(l.seed, id, seg), t, l.seed, k, seg), i, first, 0});
        }
        if (U(l.seed, id, seg, kHasSecond, 0.0, 1.0) < l.secondShare) {
            const bool first = U(l.seed, id, seg, kSecondFirst, 0.0, 1.0) < l.secondFirst;
            extras.push_back({Make(ExtraChannel::kSecondSignal, t, l.seed, k, seg), i, first, 1});
        }
        if (U(l.seed, id, seg, kCopies, 0.0, 1.0) < l.copiesShare) {
            const int copies = 1 + std::min(static_cast<int>(U(l.seed, id, seg, kCopies + 0x20, 0.0, l.maxCopies)),
                                             l.maxCopies - 1);
            for (int c = 0; c < copies; ++c) {
                const bool first = U(l.seed, id, seg, kCopyFirst + static_cast<uint64_t>(c) * 0x10, 0.0, 1.0) < 0.5;
                extras.push_back({Make(ExtraChannel::kCopy, t, l.seed, k, seg), i, first, 2});
            }
        }
        if (l.multipathShare > 0.0 && U(l.seed, id, seg, kReflection, 0.0, 1.0) < l.multipathShare) {
            const bool first = U(l.seed, id, seg, kReflectionFirst, 0.0, 1.0) < l.multipathFirst;
            const double since = static_cast<double>(seg) * l.segmentSeconds - off;
            extras.push_back({Reflection(t, l.seed, k, seg, since, first), i, first, 1});
        }
    }
    // a receiver of 32 channels: the extras that do not fit are not listed
    std::stable_sort(extras.begin(), extras.end(),
                     [](const Extra &a, const Extra &b) { return a.priority < b.priority; });
    if (extras.size() > 32 - n) extras.resize(32 - n);
    std::stable_sort(extras.begin(), extras.end(), [](const Extra &a, const Extra &b) { return a.sat < b.sat; });

    std::vector<zdr_gnssMsmt_t> out;
    auto put = [&out](const Extra &e) { out.push_back(e.rec); };
    if (l.block) {
        for (const Extra &e : extras)
            if (e.before) put(e);
        for (size_t i = 0; i < n; ++i) out.push_back(meas[i]);
        for (const Extra &e : extras)
            if (!e.before) put(e);
    } else {
        for (size_t i = 0; i < n; ++i) {
            for (const Extra &e : extras)
                if (e.sat == i && e.before) put(e);
            out.push_back(meas[i]);
            for (const Extra &e : extras)
                if (e.sat == i && !e.before) put(e);
        }
    }
    for (size_t i = 0; i < out.size(); ++i) {
        meas[i] = out[i];
        meas[i].chanWord = static_cast<uint32_t>(i + 1);
    }
    return static_cast<uint32_t>(out.size());
}

Itinerary ChannelsItinerary(const std::string &where, uint32_t seed) {
    const uint32_t salt = where == "ferry" ? 0xF1u : where == "tunnel" ? 0x71u : 0x70u;
    Itinerary it = where == "ferry"    ? FerryItinerary(seed)
                   : where == "tunnel" ? MotorwayItinerary(seed)
                                       : StopAndGoItinerary(seed);
    it.channels = DrawChannelLayout(seed, salt);
    it.summary += "; channels: " + DescribeLayout(it.channels);
    return it;
}

ChannelLayout DrawMultipathLayout(uint32_t seed, uint32_t salt) {
    std::mt19937 rng(seed * 2654435761u + 0x3A7Bu + salt);
    auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    ChannelLayout l;
    l.seed = seed * 747796405u + salt + 1u;
    if (l.seed == 0) l.seed = 1;
    l.multipathShare = u(0.2, 0.45);
    l.multipathFirst = u(0.6, 1.0);
    // second signals beside the reflections in half the drives
    const bool seconds = u(0.0, 1.0) < 0.5;
    l.secondShare = seconds ? u(0.05, 0.3) : 0.0;
    l.secondFirst = u(0.0, 1.0);
    l.block = u(0.0, 1.0) < 0.3;
    l.segmentSeconds = u(20.0, 180.0);
    return l;
}

Itinerary MultipathItinerary(const std::string &where, uint32_t seed) {
    const uint32_t salt = where == "ferry" ? 0x3F1u : where == "tunnel" ? 0x371u : 0x370u;
    Itinerary it = where == "ferry"    ? FerryItinerary(seed)
                   : where == "tunnel" ? MotorwayItinerary(seed)
                                       : StopAndGoItinerary(seed);
    it.channels = DrawMultipathLayout(seed, salt);
    it.summary += "; channels: " + DescribeLayout(it.channels);
    return it;
}

std::string DescribeLayout(const ChannelLayout &l) {
    if (l.multipathShare > 0.0) {
        char buf[240];
        std::snprintf(buf, sizeof(buf),
                      "%.0f %% of the satellites also tracked off a reflection (%.0f %% of them listed before), "
                      "%.0f %% with a second signal (%.0f %% before), %s, redrawn every %.0f s",
                      100.0 * l.multipathShare, 100.0 * l.multipathFirst, 100.0 * l.secondShare,
                      100.0 * l.secondFirst, l.block ? "listed as a block" : "listed beside the satellite",
                      l.segmentSeconds);
        return buf;
    }
    char buf[240];
    std::snprintf(buf, sizeof(buf),
                  "%.0f %% of the satellites also on an unusable channel (%.0f %% of them before), %.0f %% with a "
                  "second signal (%.0f %% before), %.0f %% with 1-%d copies, %s, redrawn every %.0f s",
                  100.0 * l.acquiringShare, 100.0 * l.acquiringFirst, 100.0 * l.secondShare, 100.0 * l.secondFirst,
                  100.0 * l.copiesShare, l.maxCopies, l.block ? "listed as a block" : "listed beside the satellite",
                  l.segmentSeconds);
    return buf;
}

} // namespace towndrive
