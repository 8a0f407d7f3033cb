/* The sensor-fusion engine's tasks: the 1 Hz mechanisation and navigation
 * tasks with the filter's state machine, the filter time, detect-and-recover,
 * the request interface, and the engine's operation table for the rest of
 * the system. */
#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_b2s_motion.h"
#include "location/drengine/a6dof/a6dof_calrec.h"
#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_iface.h"
#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"
#include "location/drengine/nl/nl_records.h"

extern "C" {
A6DOF_nav_filt_t A6DOF_nav_filt;
A6DOF_nav_mech_t A6DOF_nav_mech;
A6DOF_nav_mech_t A6DOF_nav_mech_For_10Hz;
A6DOF_sensors_t A6DOF_sensors;
A6DOF_sensors_t A6DOF_sensors_For_10Hz;
A6DOF_sensor1s_t A6DOF_sensor1s;
A6DOF_b2s_filt_t A6DOF_b2s_filt;
A6DOF_gsf_filt_t A6DOF_gsf_filt;
A6DOF_osf_filt_t A6DOF_osf_filt;
A6DOF_asf_filt_t A6DOF_asf_filt;
A6DOF_stationary_detect_t A6DOF_stationary_detect;
A6DOF_gnss_loss_filt_t A6DOF_gnss_loss_filt;
A6DOF_gnss_fix_t A6DOF_gnss_fix;
A6DOF_gnss_chan_t A6DOF_gnss_chan[32];
A6DOF_geo_params_t A6DOF_geo_params;
A6DOF_controls_t A6DOF_controls;
uint8_t A6DOF_FirstMechDone;
int16_t A6DOF_detect_and_recover_counter;
uint8_t A6DOF_YAW2NAVEpoch;
}

namespace {

float TaskWrapPi(float a);
int TaskWheelsStand();

constexpr double kTaskC = 299792458.0;
constexpr float kTaskPi = 3.14159265358979323846f;

/* requests set by the setters, served by A6DOF_Interface_Handler */
struct TaskRequests {
    uint8_t init, defaults, controls, userB2S, nvmInit;
    uint32_t controlWord;
    uint8_t b2s[16];
    uint8_t nvm[168];
};
TaskRequests g_taskReq;
/* an odometer speed has been seen since the engine started: only then do
 * the odometer conditions hold navigation back */
uint8_t g_taskOdoSeen;
/* the odometer gave a reading this second (before the checks that take it
 * out of the second); in a second whose samples were all dropped or none
 * came, A6DOF_sensor1s.speed is still the last second's */
uint8_t g_taskOdoRead;
float g_taskDiag[A6DOF_NSTATES];
A6DOF_FiltChan_t g_taskFiltChan[32];
/* seconds in which the odometer's speed was seen beside a GNSS speed and
 * agreed with it (at most 255): from the first few on, the odometer
 * carries an outage even before its scale or the alignment is established */
uint8_t g_taskOdoBesideGnss;
/* the speed of the last GNSS fix that had one (m/s; negative before the
 * first) and the seconds since; the course of the last one above 2 m/s
 * (rad, valid when g_taskRefCourseKnown) */
float g_taskRefSpeed = -1.0f;
float g_taskNoSpeedSeconds;
float g_taskRefCourse;
uint8_t g_taskRefCourseKnown;
/* The vehicle rides a platform (a ferry, a train): the satellites saw it
 * move while its wheels stood, or, without an odometer, move for seconds
 * at an angle to its own axis.  Its wheels and axes then say nothing of
 * its motion; the state lasts until the wheels count again (or, without
 * an odometer, until it moves along its axis again). */
uint8_t g_taskCarried;
/* seconds in a row that the GNSS velocity lay across (or along) the
 * vehicle's axis, or that the wheels stood while the satellites saw the
 * vehicle move */
uint8_t g_taskAcrossSeconds, g_taskAlongSeconds;
/* of the seconds in a row that the wheels stood while the satellites saw
 * the vehicle move, those in which the odometer read nothing; and the
 * carried state was reached with such seconds, so that the next reading
 * has yet to confirm it */
uint8_t g_taskAcrossUnread, g_taskCarriedUnsure;
/* The direction a carried vehicle moves in, in its own axes (forward,
 * lateral): the mean of its GNSS velocity in those axes over the last ten
 * seconds that had one since the carriage was seen (m/s), its unit vector,
 * the scatter of those seconds' angles about it (rad^2) and their count
 * (at most 255).  A vehicle parked on a deck turns with it: its motion
 * keeps its angle to the vehicle's axis. */
float g_taskCarriedVel[2], g_taskCarriedDir[2];
/* Still wheels the sensor contradicts in an outage: the odometer reads a
 * standstill (or, without one, the vehicle is held from before the outage,
 * or a platform that carries it was last seen standing) while the sensor
 * shows a platform's acceleration, with no satellites to tell a platform
 * that carries the vehicle (a ferry that casts off after the satellites
 * were lost on the quay, under a covered deck or at a second quay) from its
 * own motion (TaskStandAccelerates).  The still wheels then measure nothing
 * of the vehicle's motion, and the vehicle may be anywhere a platform could
 * carry it since: until the satellites give a speed again, or the wheels
 * count, the odometer is left out, the vehicle is not held, its speed is bounded as
 * without an odometer about its own (zero), and the horizontal position's
 * error grows by kPlatformSpeed each second (TaskDoubtedSecond).  Taken as
 * the vehicle's speed, the still wheels held the car on the quay
 * (kilometres off with metres reported) or, pinning the forward speed with
 * the vehicle's sideways constraints withdrawn as for any still wheels,
 * left the sideways speed to the accelerometers and a tilt nothing
 * measured (80 m/s on a ship of 6). */
uint8_t g_taskWheelsDoubted;
/* seconds in a row the vehicle has stood (TaskWheelsDoubt): the first
 * kDoubtSettle of them may hold the last of the braking (an odometer reads
 * 0 below walking pace) and are no platform's */
uint16_t g_taskStillSeconds;
constexpr uint16_t kDoubtSettle = 3;
/* the least acceleration a platform moves off with, m/s2 (a ship gathers
 * way at 0.05 to 0.2), and the sigmas of the stand's change that show it
 * (TaskStandAccelerates) */
constexpr float kDoubtAccel = 0.015f;
constexpr float kDoubtSigmas = 5.5f;
/* The stand's seconds (kDoubtSeconds at most, the newest last): the
 * second's mean specific force as the sensor measured it in its own axes,
 * its biases not removed (m/s2), and one sample's variance about it on an
 * axis (the spreads' third, of ten samples' squared ranges about ten
 * variances each), after the first kDoubtSettle still seconds. */
constexpr int kDoubtSeconds = 240;
float g_taskStandForce[kDoubtSeconds][3], g_taskStandVar[kDoubtSeconds];
uint8_t g_taskStandNext, g_taskStandCount;
/* seconds in a row the stand's test saw a platform's acceleration; the
 * vehicle stood this second in an outage (TaskWheelsDoubt) */
uint8_t g_taskDoubtHits, g_taskStands;
/* without an odometer: the vehicle was held and has not driven off since
 * (no second's velocity change of kClearChange or more, the outage's
 * reference speed still near 0): a hold that ends on the sensor's
 * acceleration alone leaves it standing as far as anything measures */
uint8_t g_taskStandWithout;
/* seconds left of the watch after a doubt about still wheels ended with
 * the satellites' return */
uint8_t g_taskDoubtBackSeconds;
/* what the stand in the outage has grown the horizontal error by so far
 * (TaskStandSecond), m */
float g_taskStandGrown;
/* the gentlest acceleration a platform moves off with (m/s2, a ship's) */
constexpr float kPlatformAccel = 0.05f;
/* a second's velocity change that a platform does not make: a vehicle's
 * own take-off or braking (m/s, the clear change of the outage's reference
 * speed over one second) */
constexpr float kClearChange = 0.5f;
/* the largest speed a platform may carry a vehicle at (m/s; a car ferry's
 * 30 knots): the reported error grows with it, so that it covers three
 * times as fast a platform (a car train) at three of its sigmas */
constexpr float kPlatformSpeed = 15.0f;
float g_taskCarriedDirVar;
uint8_t g_taskCarriedDirSeconds;
/* the share of the speed squared the lateral constraint allows for a
 * misalignment the heading has not absorbed (TaskLateralShare), the seconds
 * its average has taken (at most 60) and the alignment's yaw it was last
 * taken with */
float g_taskLateralShare = 0.011f;
uint8_t g_taskLateralCount;
float g_taskLateralYaw;
/* the forward velocity change the sensor showed (the mechanisation's
 * velocity change of the second along the vehicle's axis) in each of the
 * last three outage seconds, newest first, and whether the reference speed
 * has taken it */
float g_taskOutageDv[3];
uint8_t g_taskOutageDvTaken[3];
/* The accelerometer biases the mechanisation used in the last second whose
 * speed was measured (GNSS) and in the current one, and how well the
 * filter knew the sensor's errors then: one second's forward velocity
 * change can be off by this sigma (m/s per second of the bias error along
 * the vehicle and of gravity through the tilt error), and the reference
 * speed by it times the seconds of change it took. */
float g_taskOutageBias[3];
float g_taskMechBias[3];
float g_taskOutageDvSigma;
float g_taskOutageTaken;
float g_taskOutageRefSigma;
/* the vehicle is held on evidence of a standstill: a still odometer, a
 * GNSS speed near zero or the library's Doppler velocity; without such
 * evidence a hold may only go on from one */
uint8_t g_taskHoldConfirmed;
/* the last epoch's Dopplers, fitted on their own, saw a standstill
 * (TaskDopplersSeeStandstill); with four of them, the horizontal
 * velocity's sigma per Doppler sigma their geometry must stay below */
constexpr float kFourDopplersHdop = 5.0f;
uint8_t g_taskDopplersStill;
/* seconds in a row without a library fix, and the seconds left of the
 * watch after one came back from ten or more */
constexpr uint8_t kFixBackWatch = 30;
uint16_t g_taskFixlessSeconds;
uint8_t g_taskFixBackSeconds;
/* and gave the horizontal velocity (north, east, m/s) */
uint8_t g_taskDopplersKnown;
float g_taskDopplerVel[2];
/* After an outage that ended far from the library's fix, the filter's
 * velocity may take seconds to follow the Dopplers (a car parked on a ship
 * as the satellites went, the ship since under way): its position falls
 * behind by what the two velocities differ by.  For kLagWatch seconds the
 * reported error covers that distance, summed while they differ by more
 * than 1 m/s (TaskLagBoundsReportedError). */
constexpr uint8_t kLagWatch = 30;
uint8_t g_taskLagSeconds;
float g_taskLag;
/* how far the library's fix lay from a standing vehicle that did not
 * follow it this second, m (0: followed, or not standing) */
float g_taskStandingFixOff;
/* the last mechanisation task did not hold the vehicle because its
 * second accelerated (1), with the odometer standing (2 as well) */
uint8_t g_taskAccelVeto;
/* the average rates of the last navigating seconds with inertial averages
 * (before the bias correction, rad/s, sensor axes), a ring of five */
constexpr int kTaskRateSeconds = 5;
float g_taskRates[kTaskRateSeconds][3];
uint8_t g_taskRateNext, g_taskRateCount;
/* the last navigation task moved the position by more than 10 m */
uint8_t g_taskJumped;
/* the last mechanisation task, navigating, had no inertial sample to
 * integrate: the position stood still for the second whatever the vehicle
 * did */
uint8_t g_taskNoInertialSecond;
/* navigating seconds in a row without any inertial sample handed over
 * (seconds whose samples were all dropped do not count: they coast, and
 * their errors grow with what the vehicle may have done) */
uint16_t g_taskNoInertialSeconds;
/* The places of dropped samples (their validity word or time tag could not
 * be right) that the last mechanisation task stepped over: holding the
 * last sample's readings, and coasting at the velocity; the last sample
 * mechanised, and the places stepped over since. */
uint32_t g_taskHoldSteps, g_taskCoastSteps;
/* samples the last mechanisation task mechanised */
uint16_t g_taskMechSamples;
/* this navigating second's heading was set from the GNSS track */
uint8_t g_taskTrackFollowed;
A6DOF_MechSample_t g_taskLastSample;
uint32_t g_taskGapRun;
/* samples of the last mechanisation task, navigating, that read full scale,
 * per axis after the axis map: gyro x, y, z, accelerometer x, y, z */
uint8_t g_taskClipped[6];

/* How far the gyro biases wander, learnt from standstill to standstill.
 * Each standstill measures the biases (the average rate of its still
 * seconds less the Earth's); between two standstills the change, less what
 * the seconds' own scatter explains, over the time between them, is the
 * biases' random walk.  The filter adds it to the gyro-bias process noise:
 * with the default noise alone it keeps the biases of the last standstill
 * for minutes, and on a long stretch without turns (a ferry crossing) the
 * tilt then runs off in one direction faster than the velocity
 * measurements pull it back. */
struct TaskGyroWalk {
    double sum[3], sq[3];   /* the standstill in progress */
    double time;            /* sum of its seconds' clock */
    int n;
    double mean[3], var[3]; /* the last completed standstill: biases and one second's variance */
    double at;              /* its mid time on the clock */
    int count;              /* its seconds (0: none yet) */
    double clock;           /* seconds navigated */
    float q;                /* learnt walk, (rad/s)^2 per second */
    int pairs;              /* standstill pairs averaged (at most 10) */
};
TaskGyroWalk g_taskGyroWalk;

/* The alignment from driving seconds (roll, pitch and yaw from the GNSS
 * velocity beside the sensor's averages), for a start on the road with
 * nothing stored: without it the alignment waits for a standstill or a
 * straight acceleration, which a motorway may not offer for many minutes. */
A6DOF_B2S_Motion_t g_taskMotion;
/* the yaw came from such a fit first (the fits then go on until three
 * updates; after an alignment of the engine's own they keep out) */
uint8_t g_taskMotionYaw;

/* Navigation before the sensor's yaw in the vehicle is known.  On a
 * straight road at a steady speed the accelerometers see gravity alone: the
 * yaw cannot be seen, but then it hardly matters either.  The attitude built
 * from the GNSS course through the alignment (vehicle level along the
 * course, the sensor's axes through the alignment's transpose) gives the
 * vehicle's heading whatever the alignment's yaw; only the horizontal
 * specific force is turned by the yaw's error, and on such a road it is
 * near zero.  So navigation starts on the alignment's roll and pitch with
 * its yaw left at 0 (its weight stays 1: the vehicle constraints, the
 * odometer's update and whatever waits for an established yaw stay off)
 * after this many seconds of straight, steady driving on GNSS: */
constexpr int kProvisionalSeconds = 15;
/* straight and steady: the GNSS accelerations along and across the road
 * averaged over those seconds within 0.1 m/s2, each second's (and its
 * levelled specific force about the mean) within 0.25 m/s2, below the
 * force that ends it */
constexpr float kProvisionalMeanAccel = 0.1f;
constexpr float kProvisionalSecondAccel = 0.25f;
/* It lasts while the specific force stays where the yaw cannot matter:
 * an unknown yaw turns the horizontal specific force by up to 180 degrees,
 * an error of up to twice the force on the velocity.  It ends (the fix
 * falls back to GNSS alone) at a second whose horizontal specific force
 * exceeds this (m/s2): */
constexpr float kProvisionalForce = 0.3f;
/* and, with no pseudorange to hold the position, once the vehicle has
 * turned by this much (rad, 2 degrees) since the satellites went: the
 * velocity's error from the yaw is at most twice the velocity's change,
 * which a turn at speed makes large */
constexpr float kProvisionalOutageTurn = 0.035f;

/* what the last straight, steady seconds showed (found 1): the biases of a
 * start without standstill and without a fit */
A6DOF_B2S_Straight_t g_taskStraight;
uint8_t g_taskStraightFound;
/* the turn since the satellites went, provisional navigation (rad) */
float g_taskProvisionalTurn;
/* seconds before provisional navigation that ended may start again: the
 * straight, steady seconds it starts on come after its end */
uint8_t g_taskProvisionalWait;

/* The vehicle's heading for a start at a standstill: the GNSS course of the
 * alignment's last yaw sample (a second in which the vehicle itself
 * accelerated straight along that course, so no platform's course), and the
 * turn about the vehicle's vertical since (rad), for at most
 * kHeldCourseSeconds.  Braking to a stop ends a yaw accumulation in a
 * second without a course (below 2 m/s the fix has none), and the start
 * then waited for the vehicle to drive off again. */
float g_taskHeldCourse;
float g_taskHeldTurn;
uint8_t g_taskHeldAge;
uint8_t g_taskHeldValid;
/* the gyro bias is known from a standstill to a few hundredths of a degree
 * per second: over this many seconds the heading stays well within the
 * start's 5 degrees */
constexpr uint8_t kHeldCourseSeconds = 30;
/* A start takes the fix's velocity only when the fix's speed changed over
 * the last kStartCheckSeconds as the sensor's specific force along the
 * vehicle says, within kStartSpeedAgreement (m/s): a library filter that
 * lagged hard braking reported 3.3 to 5 m/s with the car stopped, and the
 * start took that velocity as known to 0.1 m/s (the filter turned the
 * difference into a 1.9 m/s2 accelerometer bias and the velocity ran away
 * in the next corner).  Each second keeps the sensor's average specific
 * force (the filter's biases not removed: a start takes biases of its
 * own), the gravity along the slope the GNSS velocity shows, and the fix's
 * speed change; the force goes through the alignment and less the biases
 * as the start would take them. */
constexpr int kStartCheckSeconds = 4;
constexpr float kStartSpeedAgreement = 1.0f;
struct TaskStartCheckSecond {
    uint8_t ok;
    float force[3];
    float slope; /* m/s2 */
    float speedChange;
};
TaskStartCheckSecond g_taskStartCheck[kStartCheckSeconds];
uint8_t g_taskStartCheckNext;

/* The library's own fix of the last epoch moves: a current velocity from
 * four or more Doppler measurements, clearly above its uncertainty.  Unlike
 * the fusion engine's GNSS fix this needs no validated position, so a hold
 * cannot outlive the return of the satellites. */
int TaskGnssSeesMotion() {
    const NL_NavState_t *g = NL_GetWorkingNavState();
    if (!(g->navMode == 4 || g->navMode == 5) || g->numSvUsedVel < 4 || g->velValid == 0) return 0;
    return g->hSpeed >= 0.5f && g->hSpeed > 3.0f * g->velUnc;
}

/* The library's own fix of the last epoch creeps: five or more Doppler
 * measurements put the speed at 0.15 m/s or more (the GNSS speed at which
 * a vehicle without odometer is no longer held) and above its uncertainty.
 * Still wheels on a platform that casts off or berths at walking pace
 * measure no speed of the vehicle, and the spreads of a quiet sensor
 * cannot tell such a crawl from standing. */
int TaskGnssSeesCreep() {
    const NL_NavState_t *g = NL_GetWorkingNavState();
    if (!(g->navMode == 4 || g->navMode == 5) || g->numSvUsedVel < 5 || g->velValid == 0) return 0;
    return g->hSpeed >= 0.15f && g->hSpeed > g->velUnc;
}

/* The library's own fix of the last epoch stands still: five or more
 * Doppler measurements put the speed below 0.2 m/s with a small
 * uncertainty.  An engine idling at a red light shakes the sensor more than
 * the standstill thresholds allow; the satellites still see the stop. */
int TaskGnssSeesStandstill() {
    const NL_NavState_t *g = NL_GetWorkingNavState();
    if (!(g->navMode == 4 || g->navMode == 5) || g->numSvUsedVel < 5 || g->velValid == 0) return 0;
    return g->hSpeed < 0.2f && g->velUnc < 0.5f;
}

/* The second's own Dopplers see a standstill: five or more of them, fitted
 * on their own at the library's position, put the horizontal speed below
 * 0.2 m/s and miss the fit by less than 0.5 m/s (rms).  In a street canyon
 * the library's solution of a car at a red light jumps by tens of metres
 * every few seconds, and its velocity follows the jumping position (metres
 * a second) while the Dopplers say 0; a jump of 40 m moves the lines of
 * sight too little to matter.  A car that moves off shows its speed in the
 * Dopplers of the same epoch.  Taken as the navigation task loads the
 * epoch (g_taskDopplersStill), the mechanisation task of the next second
 * holds on it, as on the library's standstill of the last epoch. */
int TaskDopplersSeeStandstill() {
    const NL_NavState_t *g = NL_GetWorkingNavState();
    g_taskDopplersKnown = 0;
    if (!(g->navMode == 4 || g->navMode == 5)) return 0;
    float v[2] = {}, rms = 0.0f, hdop = 0.0f;
    const int32_t n = A6DOF_Gnss_Doppler_Velocity(g->lla, v, &rms, &hdop);
    if (n < 4 || !(rms < 0.5f)) return 0;
    /* four: one more than the fit's unknowns, so that one bad Doppler shows
     * little in the misses; a standstill only where their geometry gives
     * the horizontal speed to within twice one Doppler's error, and the
     * velocity is no measure of the vehicle's */
    if (n < 5) {
        const float still = fmaxf(0.2f, 3.0f * 0.05f * hdop);
        return hdop < kFourDopplersHdop && v[0] * v[0] + v[1] * v[1] < still * still;
    }
    g_taskDopplersKnown = 1;
    g_taskDopplerVel[0] = v[0];
    g_taskDopplerVel[1] = v[1];
    return v[0] * v[0] + v[1] * v[1] < 0.04f;
}

/* The mechanisation's horizontal velocity change over the second is
 * beyond what a still sensor shows.  Standing, the change comes from the
 * filter's attitude and accelerometer-bias errors (gravity leaking into the
 * horizontal) and from sensor noise; the bound is three of its sigmas per
 * axis (from the filter's own tilt and bias variances, and the second's
 * specific-force spread for the noise), checked on the horizontal length
 * at the 99 % point of two axes. */
int TaskSecondAccelerated() {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const A6DOF_nav_mech_t &m = A6DOF_nav_mech;
    if (!(f.validity & 2) || !m.valid || !(m.accTime > 0.5f)) return 0;
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f.ud, A6DOF_NSTATES, d, &p23);
    const float g = A6DOF_geo_params.g;
    const float tilt = fmaxf(fmaxf(d[6], d[7]), 0.0f) * g * g;
    const float bias = fmaxf(fmaxf(fmaxf(d[9], d[10]), d[11]), 0.0f);
    /* a sample's spread of about three sigmas, ten samples of 0.1 s */
    const float noise = (A6DOF_sensor1s.valid & 1) ? 0.01f * A6DOF_sensor1s.forceSpread : 0.0f;
    const float var = (tilt + bias + noise) * m.accTime * m.accTime;
    const float dv2 = m.dv[0] * m.dv[0] + m.dv[1] * m.dv[1];
    return dv2 > 9.18f * var;
}

/* The odometer against the library's Doppler velocity: wheels that stand
 * while the vehicle rides a ferry or a train, or that spin, measure no
 * speed of the vehicle.  An odometer speed further from the GNSS speed
 * than both can err (0.5 m/s, three velocity sigmas and 5 % for the scale)
 * is kept out of the second, as a still odometer is at 1 m/s. */
void TaskOdoAgainstDoppler() {
    A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    const NL_NavState_t *g = NL_GetWorkingNavState();
    if (!(s1.valid & 2) || !(g->navMode == 4 || g->navMode == 5) || g->numSvUsedVel < 5 || g->velValid == 0) return;
    const float gnss = g->hSpeed, odo = fabsf(s1.speed);
    if (fabsf(odo - gnss) > 0.5f + 3.0f * g->velUnc + 0.05f * gnss) {
        log_print("A6DOF: odometer %.2f m/s against GNSS %.2f m/s, not used\n", static_cast<double>(odo),
                  static_cast<double>(gnss));
        s1.valid = static_cast<uint8_t>(s1.valid & ~2u);
    }
}

/* The library's fix against the second's pseudoranges: two satellites
 * with biases of tens of metres at once can pull the library's solution
 * off while its uncertainty stays small (each bias alone is below what its
 * integrity search takes out).  The filter's own screening keeps such
 * ranges out; were the fix then taken as good, it would move the filter
 * onto the biased position and shrink its error figure.  The fix is taken
 * as contradicted when, with six or more ranges, they miss it clearly more
 * than they miss the filter's position: by half as much again and 50 m^2
 * more (one range 7 m further off) in the capped misfit.  A filter
 * that has drifted (after an outage) misses the ranges more than the fix
 * does and still moves onto it. */
int TaskFixMissesRanges(const A6DOF_nav_filt_t *f, const NL_NavState_t *g) {
    float atFilter = 0.0f, atFix = 0.0f;
    if (A6DOF_Gnss_Range_Misfit(f->pos, &atFilter) < 6) return 0;
    A6DOF_Gnss_Range_Misfit(g->lla, &atFix);
    if (!(atFix > 1.5f * atFilter + 50.0f)) return 0;
    log_print("A6DOF: the GNSS fix misses the pseudoranges (%.0f m2 against %.0f m2 here), not taken\n",
              static_cast<double>(atFix), static_cast<double>(atFilter));
    return 1;
}

/* The reported horizontal error against the pseudoranges the filter used
 * in the second.  The filter's covariance counts each second's ranges (and
 * the library's fix) as new, independent errors; ranges whose errors last
 * (biases of a few satellites, slow multipath) pull the position off while
 * the covariance keeps shrinking.  The used ranges' own least-squares fix
 * about the published position shows it: the reported error is at least
 * that fix's distance less twice its sigma (the sigma the ranges' scatter
 * gives, at most the one of their variances), and at least that sigma when
 * the ranges scatter more than their variances allow.  The filter itself is
 * left as it is. */
void TaskRangesBoundReportedError(const A6DOF_nav_filt_t &f) {
    A6DOF_NavState_t &n = A6DOF_NavState;
    if (!n.valid || f.state != A6DOF_NF_STATE_NAVIGATING || !(f.updates & 0x10)) return;
    float bound = 0.0f;
    if (A6DOF_Gnss_Used_Range_Bound(f.pos, f.clockBias, &A6DOF_geo_params, A6DOF_gnss_chan, &bound) < 6) return;
    if (bound > n.hSigma) {
        log_print("A6DOF: the used pseudoranges bound the fix's error at %.1f m, reported\n", static_cast<double>(bound));
        n.hSigma = bound;
    }
}

/* The epoch's own Dopplers see a standstill that the mechanisation task
 * could not yet hold on (it decides on the epoch before): a car that has
 * just stopped at a light, as its solution starts to jump.  Unheld, the
 * second's pseudoranges, moved by the jump, would carry the filter tens of
 * metres off with a speed of metres a second.  The filter is held for the
 * second when it is nearly still itself (below 1 m/s), the wheels do not
 * turn, and neither a platform (carried, or wheels doubted) nor the
 * sensor's own second (accelerated) says otherwise; a car that moves off
 * shows its speed in the same Dopplers. */
void TaskDopplersStartHold(A6DOF_nav_filt_t *f) {
    if (!g_taskDopplersStill || f->stationary == 1 || g_taskCarried || g_taskWheelsDoubted || g_taskAccelVeto) return;
    if ((A6DOF_sensor1s.valid & 2) && A6DOF_sensor1s.speed != 0.0f) return;
    if (!(f->vel[0] * f->vel[0] + f->vel[1] * f->vel[1] < 1.0f)) return;
    f->stationary = 1;
    g_taskHoldConfirmed = 1;
    log_print("A6DOF: the epoch's Dopplers see a standstill, held\n");
}

void TaskLagBoundsReportedError(const A6DOF_nav_filt_t &f) {
    if (!g_taskLagSeconds) return;
    --g_taskLagSeconds;
    const float dt = f.dt > 0.0f && f.dt < 10.0f ? f.dt : 1.0f;
    const float dn = f.vel[0] - g_taskDopplerVel[0], de = f.vel[1] - g_taskDopplerVel[1];
    const float dv = g_taskDopplersKnown ? sqrtf(dn * dn + de * de) : 0.0f;
    g_taskLag = dv > 1.0f ? g_taskLag + dv * dt : 0.0f;
    A6DOF_NavState_t &n = A6DOF_NavState;
    if (n.valid && g_taskLag > n.hSigma) {
        log_print("A6DOF: the velocity %.1f m/s from the Dopplers' after the outage, %.0f m reported\n",
                  static_cast<double>(dv), static_cast<double>(g_taskLag));
        n.hSigma = g_taskLag;
    }
}

/* A standing vehicle that did not follow the library's fix: the fix may be
 * the right one (the filter may have followed a jump in the second before
 * the standstill was seen, and been held there), so the reported error
 * covers half the distance between them. */
void TaskStandingFixBoundsReportedError(const A6DOF_nav_filt_t &f) {
    A6DOF_NavState_t &n = A6DOF_NavState;
    if (!n.valid || f.state != A6DOF_NF_STATE_NAVIGATING || !(g_taskStandingFixOff > 0.0f)) return;
    const float bound = 0.5f * g_taskStandingFixOff;
    if (bound > n.hSigma) n.hSigma = bound;
}

/* The filter against the library's own fix: when their horizontal
 * positions (or velocities) lie further apart than both uncertainties
 * allow, the filter's own figure no longer bounds its error.  Its position
 * and velocity variances are widened to the disagreement, so that the
 * pseudoranges pull it back and the reported error says how far off it may
 * be, long before the restart of a 500 m divergence. */
void TaskGnssConsistency(A6DOF_nav_filt_t *f) {
    g_taskStandingFixOff = 0.0f;
    const NL_NavState_t *g = NL_GetWorkingNavState();
    if (!(g->navMode == 4 || g->navMode == 5) || g->numSvUsed < 5) return;
    /* a validated fix of five or more satellites with a small uncertainty
     * is good: the filter does not stay further from it than the fix's own
     * error can explain (after an outage its dead-reckoned position and
     * speed would otherwise only creep back) */
    const int good = g->validated && g->horizUnc < 10.0f;
    const int weak = !(g->horizUnc < 30.0f) || (g->numSvUsed < 6 && !good);
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    double rm = 0.0, rn = 0.0;
    {
        const double s = sin(f->pos[0]);
        const double w = 1.0 - 0.0066943799901413165 * s * s;
        rn = 6378137.0 / sqrt(w);
        rm = rn * (1.0 - 0.0066943799901413165) / w;
    }
    double dn = (g->lla[0] - f->pos[0]) * rm, de = (g->lla[1] - f->pos[1]) * rn * cos(f->pos[0]);
    const double dist = sqrt(dn * dn + de * de);
    const double allowed = 2.0 * sqrt(fmax(d[0] + d[1], 0.0f)) + 3.0 * g->horizUnc + 10.0;
    float v[A6DOF_NSTATES];
    const double near = fmax(10.0, 3.0 * g->horizUnc);
    /* A vehicle that stands by its own sensors (its wheels read still, or
     * it is held on the satellites' standstill and the library's Dopplers
     * still see none) does not move with its fix: in a street canyon the
     * solution of a car at a red light jumps by tens of metres every few
     * seconds while its Dopplers say 0, and the fix entering as a
     * measurement (and the widening before it) carried the fused fix along
     * with a few metres reported.  The library's velocity follows its own
     * jumping position a little, so still wheels stand on their own.  Such
     * a fix is left out beyond `near`, and nearer it enters with its
     * distance as its sigma.  A vehicle that moves off turns its wheels,
     * or is no longer held; one seen carried follows its fix. */
    const int wheelsStill = TaskWheelsStand() && g_taskOdoRead;
    int standing =
        !g_taskCarried && (wheelsStill || (f->stationary == 1 && g_taskHoldConfirmed &&
                                             (TaskGnssSeesStandstill() || g_taskDopplersStill)));
    /* Not for kFixBackWatch seconds after ten or more without a library
     * fix (the satellites back on a ship now docked, kilometres on): the
     * filter then follows the fix as for a moving vehicle. */
    if (standing && g_taskFixBackSeconds) standing = 0;
    /* The fix may be the right one all the same (the filter, held or on
     * still wheels, may have been pulled off by the moved pseudoranges of
     * the seconds before): the reported error covers half the distance to
     * any fix of five or more satellites, also one too weak to move the
     * filter or near enough to enter with its distance as its sigma (a
     * filter 20 m off its fix reported 3 m). */
    if (standing) g_taskStandingFixOff = static_cast<float>(dist);
    if (weak) return;
    if (standing && dist > near) {
        log_print("A6DOF: the GNSS fix %.0f m off while the vehicle stands, not followed\n", dist);
        return;
    }
    /* a fix that the second's own pseudoranges contradict neither moves
     * the filter nor enters as a measurement (asked only of a fix that
     * could do either: the two fits against the ranges cost more than
     * the rest of this check) */
    const int misses = TaskFixMissesRanges(f, g);
    if (!misses && !standing && (dist > allowed || (good && dist > near))) {
        for (int k = 0; k < 2; ++k) {
            memset(v, 0, sizeof(v));
            v[k] = 1.0f;
            NL_Rank1(f->ud, A6DOF_NSTATES, static_cast<float>(dist * dist), v);
        }
        log_print("A6DOF: %.0f m from the GNSS fix, position uncertainty widened\n", dist);
        if (dist > 50.0 && f->noPrSeconds >= 10.0f) {
            g_taskLagSeconds = kLagWatch;
            g_taskLag = 0.0f;
        }
        /* far off, the filter's own screening no longer lets the
         * pseudoranges in: the horizontal position starts again from the
         * library's fix (attitude and sensor errors are kept) */
        if (dist > 50.0 && !good) {
            A6DOF_nav_mech_t &m = A6DOF_nav_mech;
            m.lat = g->lla[0];
            m.lon = g->lla[1];
            f->pos[0] = g->lla[0];
            f->pos[1] = g->lla[1];
            if (g->velValid && g->numSvUsedVel >= 5)
                for (int i = 0; i < 2; ++i) m.vel[i] = f->vel[i] = static_cast<float>(g->velNed[i]);
            /* so far off after an outage, the velocity was off by the
             * distance over the outage's seconds on average: its variance
             * learns of it, so that the Dopplers are not gated out (a car
             * carried by a ship it was not seen on kept its standstill for
             * seconds after the satellites came back) */
            const double late = dist / fmax(static_cast<double>(f->noPrSeconds), 1.0);
            for (int k = 3; k < 5; ++k) {
                memset(v, 0, sizeof(v));
                v[k] = 1.0f;
                NL_Rank1(f->ud, A6DOF_NSTATES, static_cast<float>(late * late), v);
            }
            /* the position is the fix's now: the fix entering as a
             * measurement below has nothing left to correct (the distance
             * before the move would move it as far again, past the fix) */
            dn = de = 0.0;
        }
    }
    /* After a long outage the heading can be far off (tens of degrees);
     * the filter's linear attitude correction cannot turn it back, and the
     * vehicle constraints would keep turning the velocity to it.  A good
     * GNSS velocity of a moving car whose course differs by more than 15
     * degrees turns the attitude about the vertical at once, and the
     * velocity is taken from the fix.  Not when the heading was just set
     * from the track (a second without samples): the velocity it compares
     * with is then the coasted one, whose direction says nothing of the
     * heading.  Nor for a carried vehicle whose roll and pitch are unsure
     * by more than 5 degrees (its platform rolled while its samples were
     * dropped): its velocity is off course as much by gravity through the
     * tilt as by the heading. */
    const int tiltUnsure = g_taskCarried && fmaxf(d[6], d[7]) > 0.0076f;
    /* Nor for kFixBackWatch seconds after the satellites came back to a
     * vehicle whose still wheels were doubted: a platform may carry it at
     * any angle to its axis (a car parked across a deck was turned 39
     * degrees, then taken for one carried backwards). */
    if (!g_taskTrackFollowed && !tiltUnsure && !g_taskDoubtBackSeconds && good && g->velValid &&
        g->numSvUsedVel >= 6 && g->hSpeed >= 3.0f && g->velUnc < 0.5f) {
        const float fs = sqrtf(f->vel[0] * f->vel[0] + f->vel[1] * f->vel[1]);
        const double turn = fs > 1.0f ? atan2(f->vel[0] * g->velNed[1] - f->vel[1] * g->velNed[0],
                                              f->vel[0] * g->velNed[0] + f->vel[1] * g->velNed[1])
                                      : 0.0;
        if (fabs(turn) > 0.2617993877991494) {
            const float c = static_cast<float>(cos(turn)), sn = static_cast<float>(sin(turn));
            const float rz[9] = {c, -sn, 0.0f, sn, c, 0.0f, 0.0f, 0.0f, 1.0f};
            A6DOF_nav_mech_t &m = A6DOF_nav_mech;
            float turned[9];
            A6DOF_MxM(rz, f->dcm, turned);
            memcpy(f->dcm, turned, sizeof(turned));
            A6DOF_Dcm2Quat(f->dcm, f->q);
            memcpy(m.dcm, f->dcm, sizeof(m.dcm));
            memcpy(m.q, f->q, sizeof(m.q));
            for (int i = 0; i < 2; ++i) m.vel[i] = f->vel[i] = static_cast<float>(g->velNed[i]);
            for (int k = 3; k < 5; ++k) {
                memset(v, 0, sizeof(v));
                v[k] = 1.0f;
                NL_Rank1(f->ud, A6DOF_NSTATES, g->velUnc * g->velUnc + 0.01f, v);
            }
            memset(v, 0, sizeof(v));
            v[8] = 1.0f;
            NL_Rank1(f->ud, A6DOF_NSTATES, 0.0076f, v); /* (5 degrees)^2 */
            log_print("A6DOF: heading turned by %.0f degrees to the GNSS course\n", turn * 57.29577951308232);
        }
    }
    float x[A6DOF_NSTATES] = {};
    int update = 0;
    if (g->velValid && g->numSvUsedVel >= 5) {
        const double vn = g->velNed[0] - f->vel[0], ve = g->velNed[1] - f->vel[1];
        const double dv = sqrt(vn * vn + ve * ve);
        if (dv > 3.0 * sqrt(fmax(d[3] + d[4], 0.0f)) + 3.0 * g->velUnc + 1.0)
            for (int k = 3; k < 5; ++k) {
                memset(v, 0, sizeof(v));
                v[k] = 1.0f;
                NL_Rank1(f->ud, A6DOF_NSTATES, static_cast<float>(dv * dv), v);
            }
        /* a good fix's velocity enters as a measurement (half its
         * uncertainty figure as the sigma): it corrects a speed the filter
         * carried out of an outage at once, and the velocity the vehicle
         * constraints would otherwise turn to a heading a little off */
        if (good && g->numSvUsedVel >= 6) {
            const float r = fmaxf(0.25f * g->velUnc * g->velUnc, 0.0025f);
            const float z[2] = {static_cast<float>(-vn), static_cast<float>(-ve)};
            for (int k = 0; k < 2; ++k) {
                memset(v, 0, sizeof(v));
                v[3 + k] = 1.0f;
                NL_UDMeas(A6DOF_NSTATES, f->ud, z[k], v, x, r, -1.0f, nullptr, nullptr, nullptr);
            }
            update = 1;
        }
    }
    if (!misses && ((g->navMode == 5 && g->validated && sqrt(fmax(d[0] + d[1], 0.0f)) > 1.5 * g->horizUnc) ||
                    (good && g->numSvUsed >= 6) || (good && dist > near))) {
        /* the library's fix enters as a position measurement when the
         * filter is less sure of its position than the library of its fix
         * (between its own pseudorange updates, which it de-weights with
         * few good satellites, it drifts), and every second that the fix is
         * good: the fused fix then uses a good GNSS fix at least as well as
         * the fix itself rather than smoothing its own velocity and
         * odometer errors into the position.  The library's uncertainty
         * figure bounds its error generously; half of it is taken as the
         * sigma */
        const float r = standing ? fmaxf(0.25f * g->horizUnc * g->horizUnc, static_cast<float>(dist * dist))
                                 : 0.25f * g->horizUnc * g->horizUnc;
        const float z[2] = {static_cast<float>(-dn), static_cast<float>(-de)};
        for (int k = 0; k < 2; ++k) {
            memset(v, 0, sizeof(v));
            v[k] = 1.0f;
            NL_UDMeas(A6DOF_NSTATES, f->ud, z[k], v, x, r, -1.0f, nullptr, nullptr, nullptr);
        }
        update = 1;
    }
    /* the height too: after a long outage it can be 100 m off, and the
     * filter's own screening then rejects the pseudoranges of a good fix
     * for seconds (their residuals differ with the elevation) */
    if (!misses && good && g->numSvUsed >= 6 && g->vertUnc > 0.0f && g->vertUnc < 20.0f) {
        const double dh = g->lla[2] - f->pos[2];
        memset(v, 0, sizeof(v));
        v[2] = 1.0f;
        if (fabs(dh) > fmax(15.0, 3.0 * g->vertUnc) + 3.0 * sqrt(fmax(d[2], 0.0f)))
            NL_Rank1(f->ud, A6DOF_NSTATES, static_cast<float>(dh * dh), v);
        memset(v, 0, sizeof(v));
        v[2] = 1.0f;
        NL_UDMeas(A6DOF_NSTATES, f->ud, static_cast<float>(dh), v, x, fmaxf(0.25f * g->vertUnc * g->vertUnc, 1.0f),
                  -1.0f, nullptr, nullptr, nullptr);
        update = 1;
    }
    if (update) A6DOF_Nav_Update(&A6DOF_geo_params, x, f, &A6DOF_nav_mech);
}

/* A carried vehicle's velocity when the satellites come back after an
 * outage: the filter knows it only within the speed band, and the platform
 * may have slowed or turned meanwhile; the satellites come back one by one,
 * and the position checks above wait for six.  The library's velocity of
 * five or more Dopplers, when it is known far better than the filter's (its
 * uncertainty below 0.6 m/s, the filter's more than twice it and half a
 * metre per second), enters as a measurement with that uncertainty. */
void TaskCarriedVelocityBack(A6DOF_nav_filt_t *f) {
    const NL_NavState_t *g = NL_GetWorkingNavState();
    if (!g_taskCarried || !(g->navMode == 4 || g->navMode == 5) || !g->velValid || g->numSvUsedVel < 5 ||
        !(g->velUnc > 0.0f && g->velUnc < 0.6f))
        return;
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    if (!(sqrtf(fmaxf(d[3] + d[4], 0.0f)) > 2.0f * g->velUnc + 0.5f)) return;
    float v[A6DOF_NSTATES], x[A6DOF_NSTATES] = {};
    const float r = fmaxf(g->velUnc * g->velUnc, 0.0025f);
    for (int k = 0; k < 2; ++k) {
        memset(v, 0, sizeof(v));
        v[3 + k] = 1.0f;
        const float z = static_cast<float>(f->vel[k] - g->velNed[k]);
        if (!isfinite(z)) return;
        NL_UDMeas(A6DOF_NSTATES, f->ud, z, v, x, r, -1.0f, nullptr, nullptr, nullptr);
    }
    A6DOF_Nav_Update(&A6DOF_geo_params, x, f, &A6DOF_nav_mech);
    log_print("A6DOF: carried, the velocity taken from %d Dopplers\n", static_cast<int>(g->numSvUsedVel));
}

/* Speed band (one sigma) of a car without odometer and without a GNSS
 * speed about its reference speed, with what the accelerations the
 * reference took from the sensor can be off by. */
float TaskSpeedBand(float tau) {
    const float band = NL_UnmeasuredSpeedBand(tau, g_taskRefSpeed);
    return sqrtf(band * band + g_taskOutageRefSigma * g_taskOutageRefSigma);
}

/* One second's error (one sigma, m/s per second) of the forward velocity
 * change the mechanisation shows, from the filter's variances (diag): the
 * accelerometer bias along the vehicle's forward axis and gravity through
 * the tilt (the larger of the two level axes, whatever the heading).  With
 * anyAxis, the bias of the least known sensor axis (a carried vehicle moves
 * along no axis of its own). */
float TaskOutageDvSigma(const float diag[A6DOF_NSTATES], int anyAxis = 0) {
    const float *b = A6DOF_b2s_filt.dcm;
    const float s[3] = {b[0], b[3], b[6]};
    float var = 0.0f;
    for (int k = 0; k < 3; ++k)
        var = anyAxis ? fmaxf(var, fmaxf(diag[9 + k], 0.0f)) : var + s[k] * s[k] * fmaxf(diag[9 + k], 0.0f);
    const float g = A6DOF_geo_params.g > 0.0f ? A6DOF_geo_params.g : 9.80665f;
    var += g * g * fmaxf(fmaxf(diag[6], diag[7]), 0.0f);
    return sqrtf(var);
}

/* The end of a navigation task: the biases the next second's mechanisation
 * uses and, when this second's speed was measured, those and the sigma of
 * a second's velocity change as the outage's reference. */
void TaskOutageNote(const A6DOF_nav_filt_t *f, int speedMeasured) {
    memcpy(g_taskMechBias, f->accelBias, sizeof(g_taskMechBias));
    if (!speedMeasured) return;
    memcpy(g_taskOutageBias, f->accelBias, sizeof(g_taskOutageBias));
    g_taskOutageDvSigma = (f->validity & 2) ? TaskOutageDvSigma(g_taskDiag, g_taskCarried) : 0.0f;
    g_taskOutageTaken = 0.0f;
    g_taskOutageRefSigma = 0.0f;
}

/* The row of a speed along the vehicle's axis r (0 forward, 1 lateral,
 * 2 vertical; cv the vehicle-to-NED rotation): the velocity error and the
 * attitude error both move it, as in the filter's own vehicle updates.  A
 * row on the velocity alone reads every sideways speed as a velocity error,
 * so that the constraints turn the velocity into the filter's heading
 * however uncertain that heading is; with the attitude in the row a fresh
 * velocity (GNSS to the last second) corrects the heading instead. */
void TaskVehicleRow(const A6DOF_nav_filt_t *f, const float cv[9], int r, float h[A6DOF_NSTATES]) {
    float vx[9];
    A6DOF_Skew(f->vel, vx);
    memset(h, 0, sizeof(float) * A6DOF_NSTATES);
    for (int k = 0; k < 3; ++k) {
        h[3 + k] = -cv[3 * k + r];
        float s = 0.0f;
        for (int j = 0; j < 3; ++j) s += cv[3 * j + r] * vx[3 * j + k];
        h[6 + k] = s;
    }
}

/* The lateral constraint's allowance for a misalignment, a share of the
 * speed squared.  The alignment may still be 6 degrees off, but its error
 * stays put while the vehicle drives: with the satellites in view the
 * constraint turns the heading until the vehicle's axis (heading and
 * alignment together) lies along the GNSS velocity, and the heading
 * absorbs the misalignment.  Taken as fresh noise every second, the full
 * 6 degrees (3.5 m/s sideways at 33 m/s) left the heading on a motorway
 * almost unmeasured: 0.85 degrees of uncertainty after ten minutes, and a
 * vertical gyro bias learnt so slowly that it entered a tunnel 30 deg/h
 * off.  What the heading has not absorbed shows in the lateral
 * innovations beyond what the covariance and the constraint's own
 * variance explain; the share is their average over the last minute of
 * seconds with satellites at 5 m/s or more, beginning at the full 6
 * degrees, and is kept through an outage.  A change of the alignment's yaw
 * is not absorbed yet: its square enters the share at once.  The vertical
 * constraint keeps its allowance: gravity holds the tilt. */
void TaskLateralShare(const A6DOF_nav_filt_t &f, float speed, float innovation, float hph) {
    constexpr float kFull = 0.011f; /* (6 deg)^2 */
    const float yaw = A6DOF_b2s_filt.euler[2];
    const float moved = yaw - g_taskLateralYaw;
    g_taskLateralYaw = yaw;
    if (isfinite(moved)) g_taskLateralShare = fminf(g_taskLateralShare + moved * moved, kFull);
    if (f.noPrSeconds >= 1.0f || !(speed >= 5.0f) || !(hph >= 0.0f) || !isfinite(innovation)) return;
    const float excess = innovation * innovation - hph - 2.0f * A6DOF_controls.nhcVar;
    const float sample = fminf(fmaxf(excess / (speed * speed), 0.0f), kFull);
    if (!isfinite(sample)) return;
    if (g_taskLateralCount < 60) ++g_taskLateralCount;
    g_taskLateralShare += (sample - g_taskLateralShare) / static_cast<float>(g_taskLateralCount);
}

/* The vehicle constraints in an outage: the lateral and vertical speeds of
 * the vehicle near zero, with the misalignment the alignment may still have
 * in the variances (TaskLateralShare of the speed sideways, 3 degrees up or
 * down), or the shares of the speed squared given (a carried vehicle's). */
void TaskOutageConstraints(A6DOF_nav_filt_t *f, const float cv[9], float speed, float *x, float lateralShare = -1.0f,
                           float verticalShare = 0.0028f) {
    const float share = lateralShare >= 0.0f ? lateralShare : g_taskLateralShare;
    const float var[2] = {2.0f * A6DOF_controls.nhcVar + share * speed * speed,
                          A6DOF_controls.nhcVar + verticalShare * speed * speed};
    float h[A6DOF_NSTATES];
    for (int r = 1; r < 3; ++r) {
        TaskVehicleRow(f, cv, r, h);
        const float u = cv[r] * f->vel[0] + cv[3 + r] * f->vel[1] + cv[6 + r] * f->vel[2];
        float innovation = 0.0f, hph = -1.0f;
        NL_UDMeas(A6DOF_NSTATES, f->ud, -u, h, x, var[r - 1], -1.0f, nullptr, &innovation, &hph);
        if (r == 1) TaskLateralShare(*f, speed, innovation, hph);
    }
}

/* An odometer that has counted before reads a standstill this second (also
 * one the Doppler check took out of the second as the vehicle moves): still
 * wheels, which do not carry a vehicle the filter sees moving. */
int TaskWheelsStand() { return g_taskOdoSeen && !g_taskWheelsDoubted && fabsf(A6DOF_sensor1s.speed) < 0.1f; }

/* A platform that moves off under a standing vehicle changes the specific
 * force the sensor measures in its own axes by its acceleration; a
 * standing vehicle's stays what gravity gives it, however its engine shakes
 * the sensor and however the filter's attitude wanders with the gyros'
 * noise or learns its tilt in a hold.  (The filter's own velocity changes
 * do not show it: a hold turns a ship's acceleration into tilt within
 * seconds, and the attitude's random walk with an idling engine's gyro
 * noise adds up to metres a second over a minute.)  The stand's newest 10,
 * 14, 20, 28, ... seconds (each window about 1.4 times the last) are set
 * against the seconds before them, ten or more and no fewer than the
 * window's: the change of the mean specific force, turned level through
 * the attitude, is a platform's when it is more than kDoubtAccel
 * horizontally and kDoubtSigmas of its sigmas (each second a mean of ten
 * samples).  A quiet sensor sees a ship that gathers way at 0.05 m/s2
 * within three seconds, an idling engine's within half a minute.  With
 * five sigmas, a window every 5 s and windows set against fewer seconds
 * than their own, an idling engine's noise alone passed for a platform in
 * one ten-minute stand of a hundred; with 5.5, ten idling minutes ended
 * 310 m reported (TaskStandSecond). */
int TaskStandAccelerates(const A6DOF_nav_filt_t &f) {
    double total[3] = {}, totalVar = 0.0, recent[3] = {}, recentVar = 0.0;
    for (int age = 0; age < g_taskStandCount; ++age) {
        const int i = (g_taskStandNext + kDoubtSeconds - 1 - age) % kDoubtSeconds;
        for (int k = 0; k < 3; ++k) total[k] += g_taskStandForce[i][k];
        totalVar += g_taskStandVar[i];
    }
    int next = 10;
    for (int age = 0; age < g_taskStandCount; ++age) {
        const int i = (g_taskStandNext + kDoubtSeconds - 1 - age) % kDoubtSeconds;
        for (int k = 0; k < 3; ++k) recent[k] += g_taskStandForce[i][k];
        recentVar += g_taskStandVar[i];
        const int n = age + 1, older = g_taskStandCount - n;
        if (n != next) continue;
        next = n + (n * 2 + 4) / 5; /* the next window about 1.4 times as long */
        if (older < 10 || older < n) break;
        float d[3], h[3];
        for (int k = 0; k < 3; ++k) d[k] = static_cast<float>(recent[k] / n - (total[k] - recent[k]) / older);
        A6DOF_MxV(f.dcm, d, h);
        const float c2 = h[0] * h[0] + h[1] * h[1];
        const float var =
            static_cast<float>(recentVar / n / (10.0 * n) + (totalVar - recentVar) / older / (10.0 * older));
        if (c2 > kDoubtAccel * kDoubtAccel && c2 > kDoubtSigmas * kDoubtSigmas * var) return 1;
    }
    return 0;
}

/* Whether the still wheels are contradicted (g_taskWheelsDoubted), once a
 * second after the motion words are settled.  The vehicle stands: an
 * odometer that has counted before reads a standstill, or, without one, it
 * was held and has not driven off since, or it is seen carried by a
 * platform the satellites last saw standing; not when it is seen carried by
 * one that moves (its still wheels are out of the second already).  Each
 * such second's mean specific force goes to the stand's record (after the
 * first kDoubtSettle), and in an outage (no pseudorange in the last second,
 * no GNSS speed, no velocity from the epoch's Dopplers) a platform's
 * acceleration there two seconds in a row doubts the still wheels.  The
 * engine's vibration, the braking into the stop and the hold's own
 * corrections move the filter's velocity changes, not the specific force
 * the sensor measures in its own axes. */
void TaskWheelsDoubt(const A6DOF_nav_filt_t &f, const A6DOF_FixMotion_t &fm) {
    const int wheelsStill = g_taskOdoSeen && fabsf(A6DOF_sensor1s.speed) < 0.1f;
    const int counted = (A6DOF_sensor1s.valid & 2) && !wheelsStill;
    /* no satellites to tell a platform from the vehicle's own motion: no
     * pseudorange in the last second, no GNSS speed, no velocity the
     * epoch's own Dopplers give */
    const int outage = f.noPrSeconds >= 1.0f && !fm.hasSpeed && !g_taskDopplersKnown;
    const int refStill = g_taskRefSpeed >= 0.0f && g_taskRefSpeed < 0.5f;
    /* a second whose velocity changed by kClearChange or more is the
     * vehicle's own take-off (a platform gathers way far more gently): it
     * stands no longer */
    const A6DOF_nav_mech_t &m = A6DOF_nav_mech;
    const int tookOff = (A6DOF_sensor1s.valid & 1) && !g_taskNoInertialSecond &&
                        m.dv[0] * m.dv[0] + m.dv[1] * m.dv[1] >= kClearChange * kClearChange;
    /* without an odometer, a vehicle held from before the outage on (a
     * hold that evidence started goes on) stands on the same doubtful
     * ground as still wheels, also once the sensor's second ended the hold:
     * only a platform's acceleration can show it moves; and so does a
     * carried vehicle whose platform the satellites last saw stand (a ship
     * docked at a quay, where the satellites went) */
    if (!g_taskOdoSeen && f.stationary == 1) g_taskStandWithout = 1;
    else if (!outage || !refStill || g_taskOdoSeen || tookOff) g_taskStandWithout = 0;
    const int heldWithout = g_taskStandWithout;
    const int platformStood = g_taskCarried && refStill;
    /* a vehicle seen carried by a platform that moves does not stand */
    const int stands = (wheelsStill || heldWithout || platformStood) && !(g_taskCarried && !platformStood);
    g_taskStands = static_cast<uint8_t>(stands && outage && !g_taskDopplersStill);
    if (stands) {
        if (g_taskStillSeconds < 0xFFFF) ++g_taskStillSeconds;
    } else {
        g_taskStillSeconds = 0;
        g_taskStandNext = g_taskStandCount = 0;
    }
    /* the stand's seconds, with or without satellites */
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (stands && g_taskStillSeconds > kDoubtSettle && (s1.valid & 1) && !g_taskNoInertialSecond &&
        isfinite(s1.force[0]) && isfinite(s1.force[1]) && isfinite(s1.force[2]) && isfinite(s1.forceSpread)) {
        int clipped = 0;
        for (int k = 3; k < 6; ++k) clipped |= g_taskClipped[k];
        if (!clipped) {
            /* as measured: the second's samples less the biases they were
             * loaded with, which the hold's own updates move */
            for (int k = 0; k < 3; ++k) g_taskStandForce[g_taskStandNext][k] = s1.force[k] + g_taskMechBias[k];
            g_taskStandVar[g_taskStandNext] = s1.forceSpread / 30.3f;
            g_taskStandNext = static_cast<uint8_t>((g_taskStandNext + 1) % kDoubtSeconds);
            if (g_taskStandCount < kDoubtSeconds) ++g_taskStandCount;
        }
    }
    /* the epoch's own Dopplers seeing a standstill end the doubt as a GNSS
     * speed does: no platform carries the vehicle (a standing car whose
     * solution jumps has no validated fix, and the filter keeps the moved
     * pseudoranges out, but its Dopplers still say 0) */
    if (fm.hasSpeed || g_taskDopplersStill || counted || !(f.validity & 2) || f.state != A6DOF_NF_STATE_NAVIGATING ||
        (g_taskCarried && !platformStood)) {
        if (g_taskWheelsDoubted) {
            log_print("A6DOF: %s, the still wheels taken again\n",
                      counted ? "the wheels count" : fm.hasSpeed ? "GNSS speed back" : "the Dopplers see a standstill");
            if (!counted) g_taskDoubtBackSeconds = kFixBackWatch;
        }
        g_taskWheelsDoubted = g_taskDoubtHits = 0;
        return;
    }
    if (g_taskWheelsDoubted) {
        A6DOF_sensor1s.valid = static_cast<uint8_t>(A6DOF_sensor1s.valid & ~2u);
        return;
    }
    if (!outage || !stands) {
        g_taskDoubtHits = 0;
        return;
    }
    /* two seconds in a row: a car that drives off shows its acceleration a
     * second before its wheels count */
    g_taskDoubtHits = TaskStandAccelerates(f) ? static_cast<uint8_t>(g_taskDoubtHits + 1) : 0;
    if (g_taskDoubtHits < 2) return;
    g_taskWheelsDoubted = 1;
    A6DOF_sensor1s.valid = static_cast<uint8_t>(A6DOF_sensor1s.valid & ~2u);
    /* the vehicle's own speed is the still wheels' (its platform's is
     * covered by the error's growth), not the last GNSS speed */
    g_taskRefSpeed = 0.0f;
    log_print("A6DOF: the sensor moves while the wheels stand in an outage: the wheels measure nothing\n");
}

/* Grows the position's error on horizontal axis k, whose variance is
 * var, from sigma to sigma + step: the vehicle may have gone step further
 * than the filter thinks. */
void WidenPosition(A6DOF_nav_filt_t *f, float var, int k, float step) {
    const float sigma = sqrtf(fmaxf(var, 0.0f));
    float v[A6DOF_NSTATES] = {};
    v[k] = 1.0f;
    NL_Rank1(f->ud, A6DOF_NSTATES, 2.0f * sigma * step + step * step, v);
}

/* A second with the still wheels contradicted: the vehicle may have moved
 * at up to kPlatformSpeed, whatever the filter's velocity says, and the
 * horizontal position's error grows by that much.  The velocity's own
 * error is kept at least that large, so that the satellites' return is
 * not gated out (a velocity the filter thought known to a few metres per
 * second kept the fix on the ship's old place for seconds). */
void TaskDoubtedSecond(A6DOF_nav_filt_t *f) {
    if (!g_taskWheelsDoubted) return;
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    float d[A6DOF_NSTATES], p23 = 0.0f, v[A6DOF_NSTATES];
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    const float step = kPlatformSpeed * dt;
    for (int k = 0; k < 2; ++k) {
        WidenPosition(f, d[k], k, step);
        const float lack = kPlatformSpeed * kPlatformSpeed - fmaxf(d[3 + k], 0.0f);
        if (lack > 0.0f) {
            memset(v, 0, sizeof(v));
            v[3 + k] = 1.0f;
            NL_Rank1(f->ud, A6DOF_NSTATES, lack, v);
        }
    }
}

/* A second standing in an outage with the still wheels not doubted.  A
 * platform that moves off under the vehicle at kPlatformAccel or more
 * shows in the stand's test within about T = 2 (k sigma / a)^2 seconds (k
 * kDoubtSigmas, sigma that of one second's mean specific force on an axis;
 * twice what one window of the right length would take, for the windows'
 * steps, the seconds before them and the two seconds in a row), at least
 * the seconds it takes to move the shortest window's mean by kDoubtAccel
 * and two more, and has carried the vehicle at most a T^2 / 2 metres by
 * then: the horizontal position's error grows by a third of that over T
 * and no further (the doubt's own growth takes over once the platform
 * shows).  A
 * quiet sensor's is a few decimetres; an idling engine's (0.2 m/s2 on each
 * sample) some 90 m within its first two minutes.  Grown by a third of the
 * distance a second without that bound, ten idling minutes in a garage
 * ended 270 m reported. */
void TaskStandSecond(A6DOF_nav_filt_t *f) {
    if (!g_taskStands || g_taskWheelsDoubted || g_taskStandCount == 0) {
        g_taskStandGrown = 0.0f;
        return;
    }
    float var = 0.0f;
    const int n = g_taskStandCount < 10 ? g_taskStandCount : 10;
    for (int age = 0; age < n; ++age)
        var += g_taskStandVar[(g_taskStandNext + kDoubtSeconds - 1 - age) % kDoubtSeconds];
    const float sigma2 = var / static_cast<float>(n) / 10.0f;
    const float seen = fmaxf(2.0f * kDoubtSigmas * kDoubtSigmas * sigma2 / (kPlatformAccel * kPlatformAccel),
                             10.0f * kDoubtAccel / kPlatformAccel + 2.0f);
    const float bound = kPlatformAccel * seen * seen / 6.0f;
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    const float grow = fminf(bound / seen * dt, bound - g_taskStandGrown);
    if (!(grow > 0.0f) || !isfinite(grow)) return;
    g_taskStandGrown += grow;
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    /* on each horizontal axis, so that the horizontal error grows by it */
    for (int k = 0; k < 2; ++k) WidenPosition(f, d[k], k, grow * 0.70710678f);
}

/* The vehicle constraints while the satellites are in view and the
 * filter's own constraints wait for three roll/pitch and yaw alignment
 * updates (a drive straight onto a motorway gets one): the GNSS velocity
 * fixes the velocity, and only the constraints tell the heading on a
 * straight road, which otherwise walks with the heading noise and enters
 * a tunnel degrees off.  With the misalignment the alignment may still
 * have in the variances, as in an outage; not while an odometer that
 * stands, or the carriage seen, says the vehicle rides a platform (a
 * ferry's deck). */
void TaskEarlyConstraints(A6DOF_nav_filt_t *f, const A6DOF_controls_t &c) {
    const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    if (f->noPrSeconds >= 1.0f || f->stationary == 1 || (f->updates & 0x04) || !(c.switches & 0x80)) return;
    if (!(b.yawStatus & 0x1000) || !(b.rpStatus & 0x1000)) return;
    if (TaskWheelsStand() || g_taskCarried) return;
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    if (!(fmaxf(d[6], d[7]) < 0.0076f && d[8] < 0.0685f)) return;
    float cv[9];
    A6DOF_MxM(f->dcm, b.dcm, cv);
    const float speed = sqrtf(f->vel[0] * f->vel[0] + f->vel[1] * f->vel[1]);
    float x[A6DOF_NSTATES] = {};
    TaskOutageConstraints(f, cv, speed, x);
    A6DOF_Nav_Update(&A6DOF_geo_params, x, f, &A6DOF_nav_mech);
    f->updates |= 0x04;
}

/* The odometer carrying an outage (through the filter's own update or the
 * one below) keeps the speed but not what the filter's white noise leaves
 * out: a scale error moves the position along the track by the same part
 * of every second's distance, and a heading error across it.  The
 * horizontal position variance grows by both each second, as the outage
 * without odometer grows it by its speed band. */
void TaskOutageOdometerDrift(A6DOF_nav_filt_t *f, float speed, float scaleSigma) {
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    const float step = speed * dt * sqrtf(scaleSigma * scaleSigma + fmaxf(d[8], 0.0f));
    for (int k = 0; k < 2; ++k) {
        WidenPosition(f, d[k], k, step);
    }
}

/* An outage with an odometer that the filter's own update does not take
 * yet: its update waits for an established odometer scale and for three
 * roll/pitch and yaw alignment updates, which a drive with one start and
 * one standstill (straight onto a motorway) never reaches, and the speed
 * then drifts with the accelerometers (to 1.6 times the true one in a
 * 3-minute tunnel).  Once its speed has been seen agreeing with GNSS speed
 * for a few seconds the odometer measures the forward speed here, at its
 * learnt scale (nominal while none is learnt), with a variance that adds
 * how well that scale is known: 5 % of the speed for the nominal scale,
 * 2 % over the root of the evaluations behind a learnt one (at least
 * 0.5 %).  The vehicle constraints come with it from the first roll/pitch
 * and yaw updates on.  Returns 1 when the odometer was used here. */
int TaskOutageOdometer(A6DOF_nav_filt_t *f) {
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    const A6DOF_osf_filt_t &o = A6DOF_osf_filt;
    const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    const float speed = fabsf(s1.speed);
    const float scaleSigma = (o.status & 0x1000) ? fmaxf(0.02f / sqrtf(fmaxf(o.n - 1.0f, 1.0f)), 0.005f) : 0.05f;
    if (f->noPrSeconds < 1.0f || f->stationary == 1) return 0;
    if (f->updates & 0x08) {
        TaskOutageOdometerDrift(f, speed, scaleSigma);
        return 0;
    }
    if (!(s1.valid & 2) || f->direction == 1 || !(A6DOF_controls.switches & 0x40) || g_taskOdoBesideGnss < 3) return 0;
    if (!(b.yawStatus & 0x1000) || !(b.rpStatus & 0x1000)) return 0;
    /* the vehicle's axes must be known to measure along them: not after a
     * second whose rotation the sensor could not measure (full scale), for
     * instance, which leaves the attitude wide open */
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    if (!(fmaxf(d[6], d[7]) < 0.0076f && d[8] < 0.0685f)) return 0; /* (5 deg)^2, (15 deg)^2 */
    float cv[9];
    A6DOF_MxM(f->dcm, b.dcm, cv);
    const float fwd[3] = {cv[0], cv[3], cv[6]};
    const float r = (speed <= o.lowSpeed ? 0.25f : A6DOF_controls.odoVar) + scaleSigma * scaleSigma * speed * speed;
    float h[A6DOF_NSTATES] = {}, x[A6DOF_NSTATES] = {};
    if (!(f->updates & 0x04)) TaskOutageConstraints(f, cv, speed, x);
    const float u0 = fwd[0] * f->vel[0] + fwd[1] * f->vel[1] + fwd[2] * f->vel[2];
    TaskVehicleRow(f, cv, 0, h);
    NL_UDMeas(A6DOF_NSTATES, f->ud, s1.speed - u0, h, x, r, -1.0f, nullptr, nullptr, nullptr);
    A6DOF_Nav_Update(&A6DOF_geo_params, x, f, &A6DOF_nav_mech);
    f->updates |= 0x08;
    TaskOutageOdometerDrift(f, speed, scaleSigma);
    return 1;
}

/* An outage without odometer: nothing measures the forward speed, and the
 * accelerometers' drift (bias, tilt through gravity) would carry it
 * anywhere (a 10-minute tunnel reached 239 m/s).  An odometer whose speed
 * the filter does not take yet (the alignment or the odometer scale not yet
 * established, early in a drive) measures nothing either: the outage is
 * handled as one without odometer, except while the odometer says the car
 * reverses (the reference is a forward speed).  The reference speed is
 * the last GNSS speed, moved by the clear accelerations and brakings the
 * sensor shows; the forward speed is measured as the reference within the
 * speed band and kept within twice the band, the lateral and vertical
 * speeds are held near zero, and the horizontal position variance grows by
 * at least the band each second, so that the reported error keeps
 * bounding a car that sped up or slowed down.
 *
 * A carried vehicle (g_taskCarried) moves with its platform, and its still
 * wheels (taken out of every such second) measure nothing.  Parked on a
 * deck it turns with the platform, so its motion keeps the angle to its
 * own axis that the satellites last saw: the reference speed is measured
 * along the vehicle's axes turned by that angle, the speed across them is
 * held near zero with the angle's scatter (at least 3 degrees) in the
 * variance, and the speed along the vehicle's vertical with a deck's roll
 * or pitch of up to 6 degrees.  Without that angle (the satellites saw the
 * platform move too slowly to tell) the reference is measured along the
 * direction the filter moves in and only the vertical speed is held.  The
 * reference follows the clear changes the sensor shows along that axis, as
 * for any vehicle; a ship that gathers way or slows more gently than that
 * leaves its speed to the band. */
void TaskOutageSpeed(A6DOF_nav_filt_t *f) {
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    g_taskNoSpeedSeconds += dt;
    const int odoUsed = (f->updates & 0x08) || ((A6DOF_sensor1s.valid & 2) && f->direction == 1);
    if (!(g_taskRefSpeed >= 0.0f) || f->stationary == 1 || odoUsed || f->noPrSeconds < 1.0f) return;
    const int carried = g_taskCarried;
    const int doubted = g_taskWheelsDoubted;
    float cv[9];
    A6DOF_MxM(f->dcm, A6DOF_b2s_filt.dcm, cv);
    /* a carried vehicle moves at the angle to its axis the satellites saw:
     * the axes it is measured and held in are the vehicle's turned by it */
    const int turned = carried && g_taskCarriedDirSeconds >= 3 &&
                       g_taskCarriedDir[0] * g_taskCarriedDir[0] + g_taskCarriedDir[1] * g_taskCarriedDir[1] > 0.5f;
    if (turned) {
        const float d0 = g_taskCarriedDir[0], d1 = g_taskCarriedDir[1];
        const float r[9] = {d0, -d1, 0.0f, d1, d0, 0.0f, 0.0f, 0.0f, 1.0f};
        float vehicle[9];
        memcpy(vehicle, cv, sizeof(vehicle));
        A6DOF_MxM(vehicle, r, cv);
    }
    /* the axis the speed is measured along: the vehicle's forward axis (or
     * the carried direction), or, without that direction, a carried
     * vehicle's direction of travel (the last GNSS course while the filter
     * barely moves) */
    float axis[3] = {cv[0], cv[3], cv[6]};
    const float speed = sqrtf(f->vel[0] * f->vel[0] + f->vel[1] * f->vel[1]);
    if (carried && !turned) {
        if (speed >= 0.5f) {
            axis[0] = f->vel[0] / speed;
            axis[1] = f->vel[1] / speed;
        } else {
            axis[0] = g_taskRefCourseKnown ? cosf(g_taskRefCourse) : 1.0f;
            axis[1] = g_taskRefCourseKnown ? sinf(g_taskRefCourse) : 0.0f;
        }
        axis[2] = 0.0f;
    }
    float h[A6DOF_NSTATES] = {}, x[A6DOF_NSTATES] = {};
    /* a clear acceleration or braking (1.5 m/s in three seconds, far more
     * than the sensors drift by) is the car's own: the reference follows
     * it, so that a car that stops in a tunnel is let stop.  Clear means
     * what the sensor itself showed (the mechanisation's velocity change
     * along the vehicle), not the velocity, which the filter's own
     * corrections also move: once the attitude had grown uncertain in a
     * long outage, a drift of the velocity was taken for the car's
     * acceleration second after second, and the reference and the band
     * that scales with it ran away together (to 4 to 7 times the true
     * speed).  Each second's change enters the reference once, with the
     * first three seconds that show a clear one and while they go on. */
    {
        const A6DOF_nav_mech_t &m = A6DOF_nav_mech;
        float shown = 0.0f;
        if ((A6DOF_sensor1s.valid & 1) && !g_taskNoInertialSecond) {
            /* with the accelerometer biases the filter had when the speed
             * was last measured: the filter's corrections to the biases
             * since come from this very reference (nothing else measures
             * the forward speed), and with biases it barely knew (a start
             * a second before the outage) a bias it learnt to pull the
             * speed towards the reference showed as an acceleration, which
             * the reference followed, and the next correction went further
             * (a car park driven at 3 m/s ran to 240 m/s) */
            float db[3], dn[3];
            for (int k = 0; k < 3; ++k) db[k] = (g_taskMechBias[k] - g_taskOutageBias[k]) * dt;
            A6DOF_MxV(f->dcm, db, dn);
            for (int k = 0; k < 3; ++k) shown += axis[k] * (m.dv[k] + dn[k]);
        }
        for (int k = 2; k > 0; --k) {
            g_taskOutageDv[k] = g_taskOutageDv[k - 1];
            g_taskOutageDvTaken[k] = g_taskOutageDvTaken[k - 1];
        }
        g_taskOutageDv[0] = shown;
        g_taskOutageDvTaken[0] = 0;
        const float change = g_taskOutageDv[0] + g_taskOutageDv[1] + g_taskOutageDv[2];
        /* clear also beyond what the sensor's errors make of three
         * seconds (one sigma, the bias and tilt errors as they were when
         * the speed was last measured or as they are now, the larger):
         * a settled filter's are far below 1.5 m/s, a just-started one's
         * a few m/s */
        const float sigma = fmaxf(g_taskOutageDvSigma, TaskOutageDvSigma(g_taskDiag, carried));
        /* not while still wheels are doubted: the vehicle itself stands, and
         * a platform that carries it (a ship that gathers way at 0.05 to
         * 0.2 m/s2) never shows a clear change; the changes the sensor
         * shows are its own drift, with nothing measuring the tilt and
         * bias errors (taken, the reference ran to 120 m/s on a ship of 3.5) */
        if (!doubted && g_taskNoSpeedSeconds > 3.5f && fabsf(change) >= fmaxf(1.5f, 3.0f * sigma * dt)) {
            float ref = g_taskRefSpeed;
            for (int k = 0; k < 3; ++k)
                if (!g_taskOutageDvTaken[k]) {
                    ref += g_taskOutageDv[k];
                    g_taskOutageDvTaken[k] = 1;
                    g_taskOutageTaken += dt;
                }
            g_taskRefSpeed = fmaxf(ref, 0.0f);
        }
        /* what the reference can be off by, the taken seconds' errors all
         * in one direction (the bias and tilt errors hold from second to
         * second), widens the band it is measured and bounded with and
         * the position's growth: a settled filter's are hundredths of a
         * metre per second, a just-started one's most of one */
        g_taskOutageRefSigma = sigma * g_taskOutageTaken;
    }
    const float band = TaskSpeedBand(g_taskNoSpeedSeconds);
    /* the vehicle constraints wait for three yaw alignment updates; in an
     * outage one roll/pitch and one yaw update are better than nothing (as
     * with the odometer), with the misalignment the alignment may still
     * have (TaskLateralShare sideways, 3 degrees up or down) in the
     * variances and the attitude error in the rows: without them the
     * velocity of a drive straight onto a motorway ran off sideways with
     * the accelerometers' errors in a tunnel */
    if (turned) {
        /* across the carried direction, its angle as sure as the seconds
         * that gave it (at least 3 degrees); up or down, a deck that rolls
         * or pitches by up to 6 degrees */
        TaskOutageConstraints(f, cv, speed, x, fmaxf(g_taskCarriedDirVar, 0.0028f), 0.011f);
    } else if (carried) {
        TaskVehicleRow(f, cv, 2, h);
        const float u = cv[2] * f->vel[0] + cv[5] * f->vel[1] + cv[8] * f->vel[2];
        NL_UDMeas(A6DOF_NSTATES, f->ud, -u, h, x, A6DOF_controls.nhcVar + 0.011f * speed * speed, -1.0f, nullptr,
                  nullptr, nullptr);
        memset(h, 0, sizeof(h));
    } else if (!(f->updates & 0x04) && (A6DOF_b2s_filt.yawStatus & 0x1000) && (A6DOF_b2s_filt.rpStatus & 0x1000)) {
        TaskOutageConstraints(f, cv, speed, x);
    }
    const float u0 = axis[0] * f->vel[0] + axis[1] * f->vel[1] + axis[2] * f->vel[2];
    if (carried && !turned) {
        for (int k = 0; k < 3; ++k) h[3 + k] = -axis[k];
    } else {
        TaskVehicleRow(f, cv, 0, h);
    }
    NL_UDMeas(A6DOF_NSTATES, f->ud, g_taskRefSpeed - u0, h, x, band * band, -1.0f, nullptr, nullptr, nullptr);
    A6DOF_Nav_Update(&A6DOF_geo_params, x, f, &A6DOF_nav_mech);
    /* what the updates left beyond twice the band (the filter may trust
     * its drifting velocity too much) is moved to the band's edge, and the
     * velocity variance learns of the move */
    const float hi = g_taskRefSpeed + 2.0f * band, lo = fmaxf(g_taskRefSpeed - 2.0f * band, 0.0f);
    const float u1 = axis[0] * f->vel[0] + axis[1] * f->vel[1] + axis[2] * f->vel[2];
    const float move = u1 > hi ? hi - u1 : u1 < lo ? lo - u1 : 0.0f;
    float v[A6DOF_NSTATES];
    if (move != 0.0f) {
        for (int k = 0; k < 3; ++k) f->vel[k] += move * axis[k];
        memset(v, 0, sizeof(v));
        for (int k = 0; k < 3; ++k) v[3 + k] = axis[k];
        NL_Rank1(f->ud, A6DOF_NSTATES, move * move, v);
    }
    /* and whatever the attitude, the speed over ground stays within it */
    const float over = sqrtf(f->vel[0] * f->vel[0] + f->vel[1] * f->vel[1]);
    if (over > hi) {
        for (int k = 0; k < 2; ++k) {
            const float cut = f->vel[k] * (1.0f - hi / over);
            f->vel[k] -= cut;
            memset(v, 0, sizeof(v));
            v[3 + k] = 1.0f;
            NL_Rank1(f->ud, A6DOF_NSTATES, cut * cut, v);
        }
    }
    memcpy(A6DOF_nav_mech.vel, f->vel, sizeof(f->vel));
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    const float step = band * dt;
    for (int k = 0; k < 2; ++k) {
        WidenPosition(f, d[k], k, step);
    }
}

/* What the accelerometers measured this second beyond the vehicle's motion
 * enters the velocity as noise.  The settings' velocity noise is that of a
 * quiet sensor; an engine that shakes the sensor adds white noise to every
 * sample, which the second's specific-force spread shows: the squared
 * range of ten normal samples is on average about 10.1 times their
 * variance, so the three axes' spread is about 30.3 variances, while the
 * second's velocity change, ten samples of 0.1 s, carries 0.1 variances on
 * each axis.  Left out, the filter takes the noise it integrated for an
 * error it can explain: with the odometer and the vehicle constraints, a
 * forward-speed residual in a curve (centripetal force times a heading
 * error) moves the heading, which then walks by degrees in a tunnel.  The
 * noise enters north, east and down as the settings' velocity noise does. */
void TaskVibrationNoise(A6DOF_nav_filt_t *f) {
    constexpr float kSpreadToVelocityVar = 0.1f / 30.3f;
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (!(s1.valid & 1) || g_taskNoInertialSecond || !(s1.forceSpread > 0.0f) || !isfinite(s1.forceSpread)) return;
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    const float q = kSpreadToVelocityVar * s1.forceSpread * dt;
    float v[A6DOF_NSTATES];
    for (int a = 0; a < 3; ++a) {
        memset(v, 0, sizeof(v));
        v[a] = 0.5f * dt;
        v[3 + a] = 1.0f;
        NL_Rank1(f->ud, A6DOF_NSTATES, q, v);
        f->ud[(3 + a) * (3 + a + 1) / 2 + 3 + a] += q * 0.083333333f;
    }
}

/* The heading's process noise from what the gyro measured this second.
 * The settings' heading noise is one figure for every sensor: 0.3
 * deg/sqrt(s), some seven times the angle random walk of a MEMS gyro shaken
 * by an engine and fifty times a quiet one.  With it a steady heading-rate
 * residual (a vertical gyro bias that moved) is taken for heading noise and
 * the bias is learnt over an hour, so a tunnel begins with the bias of long
 * ago.  The second's own figure is:
 *  - the white noise the second's rate spread shows: as for the velocity,
 *    the three axes' spread is about 30.3 sample variances and the second's
 *    rotation, ten samples of 0.1 s, carries 0.1 sample variances (the
 *    spread also takes the turning's own changes within the second, which
 *    only adds);
 *  - what the second's rotation can add through the gyro's scale-factor and
 *    cross-axis errors: 2 % of the rotation (a MEMS gyro's sensitivity
 *    tolerance is 1 to 3 %, its cross-axis sensitivity about 1 %);
 *  - never below 0.01 deg/sqrt(s) (0.6 deg/sqrt(h)), a good MEMS gyro's
 *    angle random walk.
 * Without the second's inertial averages the settings' figure stays.  The
 * bias then has to be let move as a MEMS gyro's does (TaskGyroWalkSecond). */
float TaskHeadingNoise(const A6DOF_nav_filt_t *f, float setting) {
    constexpr float kSpreadToAngleVar = 0.1f / 30.3f;
    constexpr float kScaleAndCrossAxis = 0.02f;
    constexpr float kFloor = 0.01f * 0.017453292f * 0.01f * 0.017453292f;
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (!(s1.valid & 1) || g_taskNoInertialSecond || !(s1.rateSpread >= 0.0f) || !isfinite(s1.rateSpread))
        return setting;
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    const float turn = sqrtf(s1.rate[0] * s1.rate[0] + s1.rate[1] * s1.rate[1] + s1.rate[2] * s1.rate[2]) * dt;
    if (!isfinite(turn)) return setting;
    const float white = fmaxf(kSpreadToAngleVar * s1.rateSpread, kFloor) * dt;
    const float scale = kScaleAndCrossAxis * turn;
    return white + scale * scale;
}

void TaskGyroWalkClose(TaskGyroWalk &g) {
    const double n = g.n, t = g.time / n;
    double mean[3], var[3];
    for (int j = 0; j < 3; ++j) {
        mean[j] = g.sum[j] / n;
        var[j] = fmax(g.sq[j] / n - mean[j] * mean[j], 0.0) * n / (n - 1.0);
    }
    const double span = t - g.at;
    if (g.count > 0 && span >= 10.0) {
        double walk = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double d = mean[j] - g.mean[j];
            walk += fmax(d * d - var[j] / n - g.var[j] / g.count, 0.0);
        }
        /* a bias that moves by more than the zero-rate measurement's own
         * sigma each second is no bias drift but motion */
        const double sample = fmin(walk / (3.0 * span), static_cast<double>(A6DOF_controls.zeroRateVar));
        if (g.pairs < 10) ++g.pairs;
        g.q += static_cast<float>((sample - g.q) / g.pairs);
    }
    memcpy(g.mean, mean, sizeof(mean));
    memcpy(g.var, var, sizeof(var));
    g.at = t;
    g.count = g.n;
}

/* One navigating second: a still second with the zero-rate update adds its
 * bias measurement to the standstill; the first moving second closes a
 * standstill of five or more seconds.  Then the learnt walk enters the
 * gyro-bias variances. */
/* A navigating second without any inertial sample (the sensor data stopped
 * or came late) leaves the mechanised position where it was while the
 * vehicle drove on at about the filter's velocity.  The position is not
 * guessed forward (samples that come late are integrated when they come),
 * but its error along the velocity grows by the distance of the second, so
 * that the reported error keeps bounding the lag: the along-track standard
 * deviation s becomes s + |v| dt. */
void TaskSecondWithoutSamples(A6DOF_nav_filt_t *f) {
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    const float dn = f->vel[0] * dt, de = f->vel[1] * dt;
    const float dist = sqrtf(dn * dn + de * de);
    if (!(dist > 0.0f) || !isfinite(dist)) return;
    const float un = dn / dist, ue = de / dist;
    /* the north-east block of the covariance from its U-D factors */
    const float *ud = f->ud;
    auto at = [ud](int i, int j) { return i == j ? 1.0f : ud[j * (j + 1) / 2 + i]; };
    double pnn = 0.0, pne = 0.0, pee = 0.0;
    for (int k = 0; k < A6DOF_NSTATES; ++k) {
        const double d = ud[k * (k + 1) / 2 + k];
        const double u0 = at(0, k), u1 = k >= 1 ? at(1, k) : 0.0;
        pnn += u0 * u0 * d;
        pne += u0 * u1 * d;
        pee += u1 * u1 * d;
    }
    const double along = un * un * pnn + 2.0 * un * ue * pne + ue * ue * pee;
    const float sigma = static_cast<float>(sqrt(along > 0.0 ? along : 0.0));
    float v[A6DOF_NSTATES] = {};
    v[0] = un;
    v[1] = ue;
    NL_Rank1(f->ud, A6DOF_NSTATES, 2.0f * sigma * dist + dist * dist, v);
    log_print("A6DOF_Nav_Task: no inertial sample this second, position error grows by %.1f m", dist);
}

/* A vehicle's horizontal and vertical acceleration while nothing measures
 * it (one sigma per axis, m/s2): braking, speeding up and the lateral
 * acceleration of a curve in town, a slope's change; and its turn rate
 * (rad/s) at a speed (m/s), bounded by the lateral acceleration and by how
 * fast a car steers. */
constexpr float kTaskCoastAccel = 2.0f;
/* what a held reading misses: a change of acceleration (m/s2) and of turn
 * rate (rad/s) within half a second */
constexpr float kTaskHeldAccel = 1.0f;
constexpr float kTaskHeldTurn = 0.1f;
constexpr float kTaskCoastAccelDown = 0.5f;
constexpr float kTaskCoastLateral = 3.0f;
constexpr float kTaskCoastTurnMax = 0.5f;
/* how fast and how far a platform's deck rolls or pitches under a carried
 * vehicle: a few degrees a second (rad/s), by up to 6 degrees either way
 * (rad, the whole swing) */
constexpr float kTaskDeckRate = 0.1f;
constexpr float kTaskDeckSwing = 0.21f;
/* the roll and pitch uncertainty (rad) a carried vehicle's dropped samples
 * left while the satellites were in view, for its next second with samples
 * (TaskDeckTiltSecond) */
float g_taskDeckTiltOwed;

/* Raises the roll and pitch variances to at least tilt^2. */
void TaskTiltFloor(A6DOF_nav_filt_t *f, float tilt) {
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f->ud, A6DOF_NSTATES, d, &p23);
    for (int k = 6; k < 8; ++k)
        if (d[k] < tilt * tilt) {
            float e[A6DOF_NSTATES] = {};
            e[k] = 1.0f;
            NL_Rank1(f->ud, A6DOF_NSTATES, tilt * tilt - d[k], e);
        }
}

/* The vehicle's heading (yaw of the sensor attitude through the
 * alignment), rad. */
float TaskHeading(const float dcm[9]) {
    float cv[9], e[3];
    A6DOF_MxM(dcm, A6DOF_b2s_filt.dcm, cv);
    A6DOF_Dcm2Euler(cv, e);
    return e[2];
}

/* The place of a dropped sample (0.1 s, its time tag 0.1 s after the one
 * before): nothing measured the vehicle's motion in it.  For the first
 * A6DOF_GAP_HOLD_STEPS places in a row the vehicle is taken to go on as the
 * last sample showed (its rate and force held, as a reading at full scale
 * holds its axis); beyond, it coasts at its velocity without turning.  The
 * 10 Hz path steps over its dropped samples by the same rule, so that both
 * reach the same state at the same time tag. */
void TaskGapStep(A6DOF_nav_mech_t *m, uint32_t timeTag) {
    if (g_taskGapRun < A6DOF_GAP_HOLD_STEPS) {
        A6DOF_MechSample_t s = g_taskLastSample;
        s.timeTag = timeTag;
        A6DOF_Mech(&s, &A6DOF_geo_params, m);
        ++g_taskHoldSteps;
    } else {
        A6DOF_Mech_Coast(&A6DOF_geo_params, m, timeTag);
        ++g_taskCoastSteps;
    }
    ++g_taskGapRun;
}

/* The GNSS track: the direction of the fix's horizontal velocity (rad),
 * when the fix has a velocity and moves at kTaskTrackSpeed or more; 2 when
 * it stands (below 0.5 m/s), 1 with a track, 0 without either. */
constexpr float kTaskTrackSpeed = 0.5f;
int TaskFixTrack(float *track, float *speed) {
    const A6DOF_gnss_fix_t &x = A6DOF_gnss_fix;
    if (!(x.flags & 0x08) || !isfinite(x.vel[0]) || !isfinite(x.vel[1])) return 0;
    *speed = sqrtf(x.vel[0] * x.vel[0] + x.vel[1] * x.vel[1]);
    if (*speed < kTaskTrackSpeed) return 2;
    *track = atan2f(x.vel[1], x.vel[0]);
    return 1;
}

/* The heading and the GNSS track of a second whose heading was known (the
 * last navigating second with samples and a track, or the first second of
 * a gap with a track): a vehicle's heading keeps its angle to the track (a
 * car drives along its axis, a car parked on a deck turns with the deck). */
struct TaskTrackRef {
    uint8_t valid;
    float heading, track, speed;
    /* the fix stood since: a vehicle that stood may move off at another
     * angle to its track (reversing, or carried by a platform that casts
     * off), so the angle is taken again when it moves */
    uint8_t stood;
};
TaskTrackRef g_taskTrackRef;

/* A GNSS velocity's error across the track, m/s: two of them give the
 * track's change to about sqrt(2) times this over the speed. */
constexpr float kTaskTrackVelSigma = 0.1f;

/* The specific force the covariance's propagation couples the attitude
 * errors with is the second's average.  A second without inertial
 * averages keeps the last second's that had them, which may be long gone:
 * a car that braked before samples were dropped at a light carried its
 * braking force into every coasted second, and the satellites' velocity
 * turned the heading by 20 to 40 degrees a second through it.  Such a
 * second, when nothing or only places of dropped samples were mechanised,
 * takes the force the mechanisation applied: its velocity change over the
 * second less gravity over the time it mechanised samples or held
 * readings (a place coasted at the velocity turns no gravity through the
 * attitude: its velocity's errors are the vehicle's own accelerations,
 * TaskGapSecond, and a roll and pitch made unsure there were moved by the
 * satellites' velocity as if gravity had gone through them). */
void TaskStmForce(const A6DOF_nav_filt_t &f, A6DOF_sensor1s_t *s1) {
    if ((s1->valid & 1) || !(g_taskNoInertialSecond || g_taskHoldSteps + g_taskCoastSteps)) return;
    const A6DOF_nav_mech_t &m = A6DOF_nav_mech;
    const float applied =
        g_taskHoldSteps + g_taskCoastSteps ? fminf(0.1f * static_cast<float>(g_taskMechSamples + g_taskHoldSteps), 1.0f)
                                           : 1.0f;
    const float fn[3] = {m.dv[0], m.dv[1], m.dv[2] + applied * A6DOF_geo_params.g};
    A6DOF_MtxV(f.avgDcm, fn, s1->force);
    A6DOF_Vz(s1->rate);
}

/* A navigating second with samples keeps the heading beside its track as
 * the reference of a later gap; one that moves without a track (no GNSS
 * velocity) leaves none. */
void TaskTrackRefSecond(const A6DOF_nav_filt_t &f) {
    if (g_taskNoInertialSecond) return;
    float track = 0.0f, speed = 0.0f;
    const int seen = TaskFixTrack(&track, &speed);
    if (seen == 1) g_taskTrackRef = {1, TaskHeading(f.dcm), track, speed, 0};
    else if (seen == 2) g_taskTrackRef.stood = 1;
    else if (seen == 0 && f.stationary != 1) g_taskTrackRef.valid = 0;
}

/* A navigating second that stepped over places of dropped samples
 * (A6DOF_Mech_Task): nothing measured how the vehicle moved in them.
 *  - Its velocity may have changed by what a car's accelerations give in
 *    that time T: the velocity variance grows by (a T)^2 per axis and the
 *    position's with it (the process noise's shape, v = (T/2, 1)); a held
 *    reading (the first places in a row) misses less than a coasted one.
 *  - When the whole second was such places and the fix has a track (the
 *    direction of its velocity), the heading is the reference second's
 *    turned as the track turned since (TaskTrackRef): it forgets what it
 *    was and takes what the two tracks can be off by; the GNSS velocity
 *    carries the heading however long the samples stay away.  A vehicle
 *    that stands turns by nothing.  Otherwise the heading may be off by
 *    the turn rate a car can have at its speed over the coasted time (a
 *    smaller change of rate over the held one), and without a track the
 *    reference is lost: the next track starts a new one.
 *  - A second without any sample has no vehicle axes to stand on (its
 *    average attitude is the stepped one, and a car carried sideways on a
 *    deck would read as a heading error): the vehicle constraints and the
 *    odometer are left out.
 * The satellites then carry position and velocity as they come. */
void TaskGapSecond(A6DOF_nav_filt_t *f, A6DOF_controls_t *c) {
    const float tHold = 0.1f * static_cast<float>(g_taskHoldSteps);
    const float tCoast = 0.1f * static_cast<float>(g_taskCoastSteps);
    const float t = tHold + tCoast;
    for (int j = 0; j < 3; ++j) {
        const float dv = j < 2 ? kTaskHeldAccel * tHold + kTaskCoastAccel * tCoast
                               : kTaskCoastAccelDown * t;
        float v[A6DOF_NSTATES] = {};
        v[j] = 0.5f * t;
        v[3 + j] = 1.0f;
        NL_Rank1(f->ud, A6DOF_NSTATES, dv * dv, v);
        f->ud[(3 + j) * (4 + j) / 2 + 3 + j] += dv * dv * 0.0833333f;
    }
    const float speed = fmaxf(sqrtf(f->vel[0] * f->vel[0] + f->vel[1] * f->vel[1]), 0.5f);
    float track = 0.0f, trackSpeed = 0.0f;
    const int seen = TaskFixTrack(&track, &trackSpeed);
    if (g_taskCarried) {
        /* a carried vehicle rolls and pitches with its platform, and no
         * gyro saw how since the last sample: its roll and pitch are as
         * sure as the deck's motion over that time allows, up to the
         * deck's whole swing (in an outage, gravity through a tilt nothing
         * knew of read as the platform speeding up, and the reference
         * speed followed it to three times the ship's).  With the
         * satellites in view that waits for the next sample: the places
         * stepped over do not turn the velocity through the attitude, and
         * the satellites' velocity would move a roll and pitch so unsure
         * in them by whatever the platform did meanwhile. */
        const float since = fmaxf(0.1f * static_cast<float>(g_taskGapRun), t);
        const float tilt = fminf(kTaskDeckRate * since, kTaskDeckSwing);
        if (seen == 0) TaskTiltFloor(f, tilt);
        else g_taskDeckTiltOwed = fmaxf(g_taskDeckTiltOwed, tilt);
    }
    float sigma = 0.0f;
    if (g_taskNoInertialSecond && seen == 1 && g_taskTrackRef.valid && !g_taskTrackRef.stood) {
        /* the heading turned as the track did since the reference second */
        const TaskTrackRef &r = g_taskTrackRef;
        const float turn = TaskWrapPi(r.heading + TaskWrapPi(track - r.track) - TaskHeading(f->dcm));
        A6DOF_Mech_Turn(turn, f->q, f->dcm);
        A6DOF_Mech_Turn(turn, A6DOF_nav_mech.q, A6DOF_nav_mech.dcm);
        float avg[4];
        A6DOF_Dcm2Quat(f->avgDcm, avg);
        A6DOF_Mech_Turn(turn, avg, f->avgDcm);
        /* what the two tracks can be off by, and a car's slip angle: the
         * heading forgets what it was and takes that */
        const float a = kTaskTrackVelSigma / r.speed, b = kTaskTrackVelSigma / trackSpeed;
        const float var = a * a + b * b + 0.0012f; /* (2 deg)^2 */
        float e8[A6DOF_NSTATES] = {}, x8[A6DOF_NSTATES] = {};
        e8[8] = 1.0f;
        NL_Rank1(f->ud, A6DOF_NSTATES, 1.0f, e8); /* (57 deg)^2: the old heading is forgotten */
        memset(e8, 0, sizeof(e8)); /* the update above works in its vector */
        e8[8] = 1.0f;
        NL_UDMeas(A6DOF_NSTATES, f->ud, 0.0f, e8, x8, var, -1.0f, nullptr, nullptr, nullptr);
        g_taskTrackFollowed = 1;
        log_print("A6DOF_Nav_Task: no sample, the heading follows the track by %.2f deg",
                  static_cast<double>(turn * 57.29578f));
    } else if (seen == 2) {
        /* no vehicle turns on the spot */
        sigma = 0.0087f * t;
        g_taskTrackRef.stood = 1;
    } else {
        sigma = kTaskHeldTurn * tHold + fminf(kTaskCoastLateral / speed, kTaskCoastTurnMax) * tCoast;
        if (g_taskNoInertialSecond && seen == 1) {
            /* the heading as it now is, beside this track, is the reference
             * from here on */
            g_taskTrackRef = {1, TaskHeading(f->dcm), track, trackSpeed, 0};
        } else if (g_taskNoInertialSecond) {
            g_taskTrackRef.valid = 0;
        }
    }
    float v[A6DOF_NSTATES] = {};
    v[8] = 1.0f;
    if (sigma > 0.0f) NL_Rank1(f->ud, A6DOF_NSTATES, sigma * sigma, v);
    if (g_taskNoInertialSecond) c->switches = static_cast<uint16_t>(c->switches & ~0xC0u);
    log_print("A6DOF_Nav_Task: %lu places of dropped samples held, %lu coasted, heading sigma grows by %.2f deg",
              static_cast<unsigned long>(g_taskHoldSteps), static_cast<unsigned long>(g_taskCoastSteps),
              static_cast<double>(sigma * 57.29578f));
}

/* A carried vehicle's second with samples after places of dropped samples
 * stepped over with the satellites in view: its roll and pitch take the
 * uncertainty the deck's motion left (TaskGapSecond), which the
 * satellites' velocity then measures through the samples. */
void TaskDeckTiltSecond(A6DOF_nav_filt_t *f) {
    if (!g_taskCarried) g_taskDeckTiltOwed = 0.0f;
    if (g_taskNoInertialSecond || !(g_taskDeckTiltOwed > 0.0f)) return;
    TaskTiltFloor(f, g_taskDeckTiltOwed);
    g_taskDeckTiltOwed = 0.0f;
}

/* Samples that read the end of the sensor's measuring range (or an
 * accelerometer reading zero on every axis) carry no measurement on that
 * axis: the conversion kept the axis's last value within range.  What the
 * held value can miss enters the covariance, per such 0.1 s sample, as what
 * a road vehicle's motion can change in it: a rate of 10 deg/s (0.0175 rad
 * of rotation about the axis, summed over the second's samples, at most
 * half a turn) or an acceleration of 0.5 g (0.49 m/s of velocity along the
 * axis, and half of that, times 1 s, in position).  The axis points along
 * the matching column of the attitude DCM. */
void TaskClippedSecond(A6DOF_nav_filt_t *f) {
    constexpr float kRotPerSample = 10.0f * 0.017453292f * 0.1f;
    constexpr float kDvPerSample = 0.5f * 9.80665f * 0.1f;
    constexpr float kHalfTurn = 3.1415927f;
    for (int i = 0; i < 6; ++i) {
        if (!g_taskClipped[i]) continue;
        const float e[3] = {i % 3 == 0 ? 1.0f : 0.0f, i % 3 == 1 ? 1.0f : 0.0f, i % 3 == 2 ? 1.0f : 0.0f};
        float axis[3];
        A6DOF_MxV(f->dcm, e, axis);
        float v[A6DOF_NSTATES] = {};
        float sigma;
        if (i < 3) {
            sigma = fminf(static_cast<float>(g_taskClipped[i]) * kRotPerSample, kHalfTurn);
            for (int j = 0; j < 3; ++j) v[6 + j] = axis[j];
        } else {
            sigma = static_cast<float>(g_taskClipped[i]) * kDvPerSample;
            for (int j = 0; j < 3; ++j) {
                v[j] = 0.5f * axis[j];
                v[3 + j] = axis[j];
            }
        }
        NL_Rank1(f->ud, A6DOF_NSTATES, sigma * sigma, v);
        log_print("A6DOF_Nav_Task: %d samples at full scale on %s axis %d, error grows by %.3f",
                  static_cast<int>(g_taskClipped[i]), i < 3 ? "gyro" : "accelerometer", i % 3,
                  static_cast<double>(sigma));
    }
}

/* The zero-rate update takes the second's average rate for the gyro
 * biases: true of a vehicle that stands on the ground, not of one that
 * stands on a platform that rocks (a ferry at its moorings rolls a few
 * tenths of a degree every few seconds, a degree as it docks).  Such a
 * rotation moves the average rate from second to second by about its own
 * size, a bias does not (its seconds scatter by the sensor's noise over the
 * second alone): the update's variance takes the scatter of the last few
 * seconds' average rates, the largest of the three axes'. */
void TaskZeroRateVariance(const A6DOF_nav_filt_t &f, A6DOF_controls_t *c) {
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (!(s1.valid & 1)) {
        g_taskRateCount = 0;
        return;
    }
    float *slot = g_taskRates[g_taskRateNext];
    for (int j = 0; j < 3; ++j) slot[j] = s1.rate[j] + f.gyroBias[j];
    g_taskRateNext = static_cast<uint8_t>((g_taskRateNext + 1) % kTaskRateSeconds);
    if (g_taskRateCount < kTaskRateSeconds) ++g_taskRateCount;
    float scatter = 0.0f;
    if (g_taskRateCount >= 2) {
        for (int j = 0; j < 3; ++j) {
            float mean = 0.0f, sq = 0.0f;
            for (int i = 0; i < g_taskRateCount; ++i) mean += g_taskRates[i][j];
            mean /= static_cast<float>(g_taskRateCount);
            for (int i = 0; i < g_taskRateCount; ++i) sq += (g_taskRates[i][j] - mean) * (g_taskRates[i][j] - mean);
            scatter = fmaxf(scatter, sq / static_cast<float>(g_taskRateCount - 1));
        }
    }
    c->zeroRateVar += scatter;
}

/* Whether the vehicle rides a platform (g_taskCarried), once a second
 * before the odometer's checks against GNSS:
 *  - an odometer that has counted before stands while the GNSS fix moves at
 *    1 m/s or more (the odometer failure's test) or the library's Doppler
 *    velocity sees it creep, five seconds in a row: still wheels, the
 *    vehicle carried (the library's fix lags a hard braking by a second or
 *    two, and a car stopped at a light is no ferry).  A second in which
 *    the odometer read nothing (its samples dropped) counts with the last
 *    reading, which may be out of date: a carried state reached with such
 *    seconds is unsure until a second with a reading.  Still wheels while
 *    the satellites see the vehicle move confirm it; still wheels while
 *    they see it stand end it (a car that stood at a light as its samples
 *    went, and drove off and stopped again before they came back), and so
 *    do wheels that count (as for any carried vehicle);
 *  - without an odometer, the GNSS velocity lies more than 30 degrees from
 *    the vehicle's forward axis (sideways or backwards, not reversing) at
 *    1 m/s or more for three seconds in a row, the heading known within 5
 *    degrees: no vehicle drives so for long.
 * It ends when the wheels count again (the vehicle drives off; the
 * mechanisation task sees it first), or, without an odometer, after three
 * seconds in a row within 10 degrees of the forward axis. */
void TaskCarriedDetect(const A6DOF_FixMotion_t &fm) {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (g_taskOdoSeen) {
        g_taskAlongSeconds = 0;
        const int moving = (fm.hasSpeed && fm.speed >= 1.0f) || TaskGnssSeesCreep();
        if (g_taskCarried && g_taskCarriedUnsure && g_taskOdoRead && TaskWheelsStand() && (moving || fm.hasSpeed)) {
            g_taskCarriedUnsure = 0;
            if (!moving) {
                g_taskCarried = 0;
                log_print("A6DOF: the wheels read still as GNSS sees the vehicle stand: not carried\n");
            }
        }
        if (!TaskWheelsStand() || g_taskCarried || !moving) {
            g_taskAcrossSeconds = g_taskAcrossUnread = 0;
            return;
        }
        if (g_taskAcrossSeconds < 0xFF) ++g_taskAcrossSeconds;
        if (!g_taskOdoRead && g_taskAcrossUnread < 0xFF) ++g_taskAcrossUnread;
        if (g_taskAcrossSeconds >= 5) {
            g_taskCarried = 1;
            g_taskCarriedUnsure = g_taskAcrossUnread > 0;
            log_print("A6DOF: the wheels stand while GNSS sees the vehicle move at %.1f m/s: carried\n",
                      static_cast<double>(fm.speed));
        }
        return;
    }
    const float gs = sqrtf(fm.velNed[0] * fm.velNed[0] + fm.velNed[1] * fm.velNed[1]);
    float d[A6DOF_NSTATES], p23 = 0.0f;
    if (!(f.validity & 2) || f.state != A6DOF_NF_STATE_NAVIGATING || !fm.hasSpeed || !(gs >= 1.0f) ||
        !(A6DOF_b2s_filt.yawStatus & 0x1000)) {
        g_taskAcrossSeconds = g_taskAlongSeconds = 0;
        return;
    }
    NL_UD2Diag(f.ud, A6DOF_NSTATES, d, &p23);
    float cv[9];
    A6DOF_MxM(f.dcm, A6DOF_b2s_filt.dcm, cv);
    const float fh = sqrtf(cv[0] * cv[0] + cv[3] * cv[3]);
    if (!(d[8] < 0.0076f) || !(fh > 0.5f)) {
        g_taskAcrossSeconds = g_taskAlongSeconds = 0;
        return;
    }
    const float c = (cv[0] * fm.velNed[0] + cv[3] * fm.velNed[1]) / (fh * gs); /* cosine of the angle */
    const int reversing = (s1.valid & 4) && f.direction == 1;
    if (c < 0.8660254f && !reversing) {
        g_taskAlongSeconds = 0;
        if (g_taskAcrossSeconds < 0xFF) ++g_taskAcrossSeconds;
        if (!g_taskCarried && g_taskAcrossSeconds >= 3) {
            g_taskCarried = 1;
            log_print("A6DOF: GNSS sees the vehicle move at %.0f degrees to its axis: carried\n",
                      static_cast<double>(acosf(fmaxf(fminf(c, 1.0f), -1.0f)) * 57.29578f));
        }
    } else if (c > 0.9848078f) {
        g_taskAcrossSeconds = 0;
        if (g_taskAlongSeconds < 0xFF) ++g_taskAlongSeconds;
        if (g_taskCarried && g_taskAlongSeconds >= 3) {
            g_taskCarried = 0;
            log_print("A6DOF: the vehicle moves along its axis again: not carried\n");
        }
    } else {
        g_taskAcrossSeconds = g_taskAlongSeconds = 0;
    }
}

void TaskCarriedState(const A6DOF_FixMotion_t &fm) {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const uint8_t before = g_taskCarried;
    TaskCarriedDetect(fm);
    if (!g_taskCarried) return;
    if (!before) {
        g_taskCarriedVel[0] = g_taskCarriedVel[1] = 0.0f;
        g_taskCarriedDir[0] = g_taskCarriedDir[1] = 0.0f;
        g_taskCarriedDirVar = 0.0f;
        g_taskCarriedDirSeconds = 0;
    }
    /* the direction of the motion in the vehicle's axes, a second with a
     * GNSS velocity of 0.3 m/s or more and the heading known within 5
     * degrees: the mean of the last seconds' velocities in those axes, so
     * that a slow second's noisy direction weighs little */
    const float gs = sqrtf(fm.velNed[0] * fm.velNed[0] + fm.velNed[1] * fm.velNed[1]);
    if (!(f.validity & 2) || f.state != A6DOF_NF_STATE_NAVIGATING || !fm.hasSpeed || !(gs >= 0.3f)) return;
    float d[A6DOF_NSTATES], p23 = 0.0f;
    NL_UD2Diag(f.ud, A6DOF_NSTATES, d, &p23);
    if (!(d[8] < 0.0076f)) return;
    float cv[9];
    A6DOF_MxM(f.dcm, A6DOF_b2s_filt.dcm, cv);
    const float u0 = cv[0] * fm.velNed[0] + cv[3] * fm.velNed[1] + cv[6] * fm.velNed[2];
    const float u1 = cv[1] * fm.velNed[0] + cv[4] * fm.velNed[1] + cv[7] * fm.velNed[2];
    if (!isfinite(u0) || !isfinite(u1)) return;
    if (g_taskCarriedDirSeconds < 0xFF) ++g_taskCarriedDirSeconds;
    const float w = 1.0f / fminf(static_cast<float>(g_taskCarriedDirSeconds), 10.0f);
    g_taskCarriedVel[0] += w * (u0 - g_taskCarriedVel[0]);
    g_taskCarriedVel[1] += w * (u1 - g_taskCarriedVel[1]);
    const float m = sqrtf(g_taskCarriedVel[0] * g_taskCarriedVel[0] + g_taskCarriedVel[1] * g_taskCarriedVel[1]);
    if (!(m >= 0.3f)) return;
    g_taskCarriedDir[0] = g_taskCarriedVel[0] / m;
    g_taskCarriedDir[1] = g_taskCarriedVel[1] / m;
    const float a = TaskWrapPi(atan2f(u1, u0) - atan2f(g_taskCarriedDir[1], g_taskCarriedDir[0]));
    g_taskCarriedDirVar += w * (a * a - g_taskCarriedDirVar);
}

/* The vehicle constraints say that a vehicle rolls on its wheels: it
 * moves along its own axis, barely sideways or up.  A vehicle carried on a
 * platform (a car parked on a ferry's deck, across it or at any angle)
 * moves with the platform whatever its axis, and the constraints would
 * turn the filter's heading into the platform's course and hold back the
 * velocity the satellites measure.  The second's constraints are left out
 * when
 *  - an odometer that has counted before stands while the filter moves:
 *    still wheels do not carry the vehicle;
 *  - the vehicle has been seen carried (TaskCarriedState) and its wheels
 *    have not counted since;
 *  - the second's sideways speed is more than the heading's and the
 *    velocity's uncertainty and the constraint's own allowance explain,
 *    five standard deviations of the lateral row's innovation: no longer a
 *    heading the constraint corrects but a vehicle that moves sideways.
 * The row is the filter's own (the second's average attitude and
 * velocity); its innovation variance comes from the covariance untouched. */
void TaskCarriedConstraints(const A6DOF_nav_filt_t &f, A6DOF_controls_t *c) {
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    if (f.stationary == 1 || !(c->switches & 0x80)) return;
    if (!(b.rpStatus & 0x2000) || !(b.yawStatus & 0x2000)) return;
    if (TaskWheelsStand() || g_taskCarried) {
        c->switches = static_cast<uint16_t>(c->switches & ~0x80u);
        return;
    }
    if (!A6DOF_Avg_Dcm_Known(&f)) return;
    float h[A6DOF_NSTATES], x[A6DOF_NSTATES] = {}, ud[A6DOF_NUD];
    A6DOF_VehicleAxes_t axes;
    A6DOF_Vehicle_Axes(&f, &s1, &b, &axes);
    A6DOF_Vehicle_Row(&axes, 1, h);
    const float lateral = axes.u[1];
    /* a zero variance makes the update only measure, never apply */
    memcpy(ud, f.ud, sizeof(ud));
    float hph = -1.0f;
    NL_UDMeas(A6DOF_NSTATES, ud, -lateral, h, x, 0.0f, -1.0f, nullptr, nullptr, &hph);
    const float sv = hph + 2.0f * c->nhcVar;
    if (isfinite(lateral) && hph >= 0.0f && isfinite(sv) && lateral * lateral > 25.0f * sv)
        c->switches = static_cast<uint16_t>(c->switches & ~0x80u);
}

void TaskGyroWalkSecond(A6DOF_nav_filt_t *f) {
    TaskGyroWalk &g = g_taskGyroWalk;
    const float dt = f->dt > 0.0f && f->dt < 10.0f ? f->dt : 1.0f;
    g.clock += dt;
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (f->stationary == 1 && (s1.valid & 1) && (A6DOF_controls.switches & 0x10)) {
        float earth[3];
        A6DOF_MtxV(f->dcm, A6DOF_geo_params.wie, earth);
        for (int j = 0; j < 3; ++j) {
            const double b = static_cast<double>(s1.rate[j]) + f->gyroBias[j] - earth[j];
            g.sum[j] += b;
            g.sq[j] += b * b;
        }
        g.time += g.clock;
        ++g.n;
    } else if (g.n > 0) {
        if (g.n >= 5) TaskGyroWalkClose(g);
        memset(g.sum, 0, sizeof(g.sum));
        memset(g.sq, 0, sizeof(g.sq));
        g.time = 0.0;
        g.n = 0;
    }
    /* A MEMS gyro's bias moves mostly with its temperature: 0.01 to 0.05
     * deg/s per kelvin (datasheets' zero-rate offset over temperature),
     * while a car's cabin and the sensor beside the engine move by a kelvin
     * or more in ten minutes.  Taken as a random walk, 0.025 deg/s per
     * kelvin over 600 s is 0.001 deg/s/sqrt(s), well above the settings'
     * 1e-12 (rad/s)^2/s; what the standstills measured counts when more. */
    constexpr float kTemperatureWalk = 0.001f * 0.017453292f * 0.001f * 0.017453292f;
    const float q = fmaxf(g.q, kTemperatureWalk);
    float v[A6DOF_NSTATES];
    for (int k = 12; k < 15; ++k) {
        memset(v, 0, sizeof(v));
        v[k] = 1.0f;
        NL_Rank1(f->ud, A6DOF_NSTATES, q * dt, v);
    }
}

void TaskWordsFromFilter(A6DOF_MotionWords_t *w) {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    w->stationary = f.stationary;
    w->steady = f.steady;
    w->direction = f.direction;
    /* the detectors' "filter valid": the navigation solution is (bit 1);
     * before that the gyro biases are not known and a rate is no sign of
     * turning */
    w->valid = (f.validity & 2) ? 1 : 0;
    memcpy(w->dcm, f.dcm, sizeof(w->dcm));
    w->tow = f.tow;
    memcpy(w->gyroBias, f.gyroBias, sizeof(w->gyroBias));
    memcpy(w->accelBias, f.accelBias, sizeof(w->accelBias));
}

void TaskWordsToFilter(const A6DOF_MotionWords_t *w) {
    A6DOF_nav_filt.stationary = w->stationary;
    A6DOF_nav_filt.steady = w->steady;
    A6DOF_nav_filt.direction = w->direction;
}

void TaskTakeCapture(const A6DOF_MechCapture_t &cap) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    memcpy(f.pos, cap.pos, sizeof(f.pos));
    memcpy(f.vel, cap.vel, sizeof(f.vel));
    memcpy(f.q, cap.q, sizeof(f.q));
    memcpy(f.dcm, cap.dcm, sizeof(f.dcm));
    memcpy(f.avgVel, cap.avgVel, sizeof(f.avgVel));
    memcpy(f.avgDcm, cap.avgDcm, sizeof(f.avgDcm));
}

void TaskCapture() {
    A6DOF_MechCapture_t cap;
    memset(&cap, 0, sizeof(cap));
    cap.stationary = A6DOF_nav_filt.stationary == 1 ? 1 : 0;
    if (A6DOF_nav_mech.accTime == 0.0f) return;
    A6DOF_Capture_1s_Nav_State(&A6DOF_nav_mech, &cap);
    TaskTakeCapture(cap);
}

void TaskPostMech() {
    A6DOF_Mech_SetAlignment(A6DOF_b2s_filt.dcm);
    A6DOF_Post_Mech(&A6DOF_nav_mech);
}

void TaskSetDiag(A6DOF_nav_filt_t *f, int k, float v) { f->ud[k * (k + 1) / 2 + k] = v; }

/* filter time of week moved into one week (a time far outside it is
 * reduced first, so no loop runs long) */
void TaskNormalizeTow(double *tow, uint16_t *week) {
    if (fabs(*tow) > 4.0 * 604800.0) *tow = fmod(*tow, 604800.0);
    while (*tow < 0.0) {
        *tow += 604800.0;
        --*week;
    }
    while (*tow >= 604800.0) {
        *tow -= 604800.0;
        ++*week;
    }
}

float TaskWrapPi(float a) {
    if (a > kTaskPi) a -= 2.0f * kTaskPi;
    else if (a < -kTaskPi) a += 2.0f * kTaskPi;
    return a;
}

/* The sensor biases at the start of the alignment's use: the stationary
 * averages less gravity along the vehicle's down axis in the sensor frame
 * (`down`).  Without any standstill those averages are empty (roll and
 * pitch came from steady driving): the alignment from driving seconds gave
 * what a standstill would have shown, or the last straight, steady seconds
 * did (the gyro's mean rate less the turning about the vertical, and the
 * mean specific force), or, without either, the biases start at zero (the
 * empty average less gravity would make the accelerometer bias gravity
 * itself). */
void TaskBiasReference(const float down[3], float gyro[3], float accel[3]) {
    const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    const float g = A6DOF_geo_params.g;
    if (b.statSamples > 0) {
        memcpy(gyro, b.statRate, 3 * sizeof(float));
        for (int i = 0; i < 3; ++i) accel[i] = b.statForce[i] - g * down[i];
    } else if (g_taskMotion.found) {
        memcpy(gyro, g_taskMotion.rate, 3 * sizeof(float));
        for (int i = 0; i < 3; ++i) accel[i] = g_taskMotion.force[i] - g * down[i];
    } else if (g_taskStraightFound) {
        memcpy(gyro, g_taskStraight.rate, 3 * sizeof(float));
        for (int i = 0; i < 3; ++i) accel[i] = g_taskStraight.force[i] - g * down[i];
    } else {
        for (int i = 0; i < 3; ++i) gyro[i] = accel[i] = 0.0f;
    }
}

/* The driving seconds: while roll and pitch or the yaw are not yet
 * established (fewer than three updates, the vehicle constraints and the
 * odometer update wait for three) and the alignment is the engine's own, a
 * fit over the window sets an angle that has no update yet (weight 2) and
 * averages into one that has, as the alignment's own updates do; each fit
 * takes seconds of its own.  Returns 1 when it moved the alignment. */
int TaskMotionAlign(const A6DOF_FixMotion_t &fm, int32_t wheels) {
    A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    if (!b.enabled || (b.rpWeight >= 3.0f && b.yawWeight >= 3.0f) || (b.yawWeight > 1.0f && !g_taskMotionYaw)) return 0;
    A6DOF_MotionWords_t w;
    TaskWordsFromFilter(&w);
    if (!A6DOF_B2S_Motion_Second(&g_taskMotion, &A6DOF_sensor1s, &fm, A6DOF_geo_params.g, &w, wheels)) return 0;
    const float *e = g_taskMotion.euler;
    /* roll and pitch from a few seconds of steady driving (no standstill
     * averaged) hold the lateral acceleration of any curve in them (6
     * degrees of roll at 1 m/s2); the first fit, with the vehicle's
     * accelerations taken out over its whole window, replaces them */
    const int rpFromSteady = b.statSamples == 0 && b.rpWeight < 3.0f && !(b.yawWeight > 1.0f);
    if (!(b.rpWeight > 1.0f) || rpFromSteady) {
        b.euler[0] = e[0];
        b.euler[1] = e[1];
        b.rpWeight = fmaxf(b.rpWeight, 2.0f);
        b.rpStatus = (b.rpStatus & ~0xF000u) | 0x100u | A6DOF_Weight_Status(b.rpWeight, 3.0f);
    } else if (b.rpWeight < 3.0f) {
        b.euler[0] = TaskWrapPi(b.euler[0] + TaskWrapPi(e[0] - b.euler[0]) / b.rpWeight);
        b.euler[1] = TaskWrapPi(b.euler[1] + TaskWrapPi(e[1] - b.euler[1]) / b.rpWeight);
        b.rpWeight += 1.0f;
        b.rpStatus = (b.rpStatus & ~0xF000u) | 0x100u | A6DOF_Weight_Status(b.rpWeight, 3.0f);
    }
    if (!(b.yawWeight > 1.0f)) {
        b.euler[2] = e[2];
        b.yawWeight = 2.0f;
        g_taskMotionYaw = 1;
        b.yawStatus = (b.yawStatus & ~0xF000u) | 0x100u | A6DOF_Weight_Status(b.yawWeight, 3.0f);
    } else if (b.yawWeight < 3.0f) {
        b.euler[2] = TaskWrapPi(b.euler[2] + TaskWrapPi(e[2] - b.euler[2]) / b.yawWeight);
        b.yawWeight += 1.0f;
        b.yawStatus = (b.yawStatus & ~0xF000u) | 0x100u | A6DOF_Weight_Status(b.yawWeight, 3.0f);
    }
    A6DOF_Euler2DcmB2S(b.euler, b.dcm);
    const float *r = g_taskMotion.rate;
    log_print("A6DOF_Nav_Task: alignment from driving: roll %.2f pitch %.2f yaw %.2f deg, spread %.2f residual %.3f "
              "m/s2 over %d s, gyro %.3f %.3f %.3f deg/s\n",
              static_cast<double>(b.euler[0] * 57.29578f), static_cast<double>(b.euler[1] * 57.29578f),
              static_cast<double>(b.euler[2] * 57.29578f), static_cast<double>(g_taskMotion.spread),
              static_cast<double>(g_taskMotion.residual), static_cast<int>(g_taskMotion.used),
              static_cast<double>(r[0] * 57.29578f), static_cast<double>(r[1] * 57.29578f),
              static_cast<double>(r[2] * 57.29578f));
    return 1;
}

/* The odometer conditions of a start apply only to a vehicle that has one;
 * nor do they wait for an established odometer scale once the odometer has
 * counted beside a GNSS speed: a town of short blocks may not offer the
 * 100 m of straight, steady driving the scale needs for many minutes, and
 * the filter takes the odometer's speed only with an established scale
 * anyway. */
int TaskOdoReady() {
    return !g_taskOdoSeen || ((A6DOF_osf_filt.status & 0x1000) && (A6DOF_sensor1s.valid & 2)) ||
           ((A6DOF_sensor1s.valid & 2) && g_taskOdoBesideGnss >= 3);
}

/* navigating on the engine's own alignment without its yaw */
int TaskProvisional() { return A6DOF_b2s_filt.enabled && !(A6DOF_b2s_filt.yawWeight > 1.0f); }

void TaskStartOnCourse(float course) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const A6DOF_gnss_fix_t &fix = A6DOF_gnss_fix;
    const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    g_taskHeldValid = 0;
    /* a. attitude: the vehicle level along the course, through the
     * alignment */
    const float cy[3] = {0.0f, 0.0f, course};
    float c[9];
    A6DOF_Euler2Dcm(cy, c);
    A6DOF_MxMt(c, b.dcm, f.dcm);
    A6DOF_Dcm2Quat(f.dcm, f.q);
    /* b. position, velocity, clock */
    f.pos[0] = fix.lat;
    f.pos[1] = fix.lon;
    f.pos[2] = fix.height;
    memcpy(f.vel, fix.vel, sizeof(f.vel));
    const NL_NavState_t *st = NL_GetWorkingNavState();
    f.clockBias = st->clockBias * kTaskC;
    f.clockDrift = static_cast<float>(st->clockDrift * kTaskC);
    /* c. covariance */
    memset(f.ud, 0, sizeof(f.ud));
    static const float kD[A6DOF_NSTATES] = {25.0f, 25.0f, 25.0f, 0.01f, 0.01f, 0.01f, 0.007615435f, 0.007615435f,
                                            0.007615435f, 1.0f, 1.0f, 1.0f, 3.0461742e-06f, 3.0461742e-06f,
                                            3.0461742e-06f, 10000.0f, 100.0f};
    for (int k = 0; k < A6DOF_NSTATES; ++k) TaskSetDiag(&f, k, kD[k]);
    /* Without the alignment's yaw the heading variance stays as above: the
     * filter's heading is the vehicle's, from the course, known as at any
     * start.  What is unknown is how the sensor's horizontal axes sit in
     * the vehicle, and provisional navigation lasts only while that cannot
     * matter (the horizontal specific force small).  A variance wide
     * enough for the unknown yaw would let the filter read the second's
     * noise in that force as heading: the vehicle's axes then wandered up
     * to 100 degrees off the course on a straight road, and an outage
     * would carry the speed along them. */
    /* the turn of a provisional start's outage counts from here */
    g_taskProvisionalTurn = 0.0f;
    /* d. biases */
    TaskBiasReference(f.dcm + 6, f.gyroBias, f.accelBias);
    /* e. the mechanisation starts from here */
    f.state = A6DOF_NF_STATE_NAV_INIT;
    f.validity = 3;
    A6DOF_nav_mech_t &m = A6DOF_nav_mech;
    m.lat = f.pos[0];
    m.lon = f.pos[1];
    m.height = f.pos[2];
    memcpy(m.vel, f.vel, sizeof(m.vel));
    memcpy(m.q, f.q, sizeof(m.q));
    memcpy(m.dcm, f.dcm, sizeof(m.dcm));
    m.accTime = 0.0f;
    A6DOF_Vz(m.velSum);
    A6DOF_Mz(m.dcmSum);
    memcpy(&A6DOF_nav_mech_For_10Hz, &m, sizeof(m));
    m.tow = f.tow;
    m.valid = 1;
    A6DOF_Geo_Param(f.pos, &A6DOF_geo_params);
    TaskPostMech();
}

void TaskStartNavigation(const A6DOF_FixMotion_t &) { TaskStartOnCourse(A6DOF_gnss_fix.course); }

/* In states 1 and 2: navigation starts provisionally when the alignment
 * is the engine's own, has no yaw, and the last seconds drove straight and
 * steady on GNSS with a position and a course.  Roll and pitch from those
 * seconds' mean specific force replace ones from a few seconds of steady
 * driving (as a fit's do); the biases come from them unless a standstill
 * gave its own.  Returns 1 when it started. */
int TaskProvisionalStart(const A6DOF_FixMotion_t &fm, int odoReady) {
    A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    if (g_taskProvisionalWait > 0) {
        --g_taskProvisionalWait;
        return 0;
    }
    if (!TaskProvisional() || !odoReady || !(A6DOF_gnss_fix.flags & 0x04) || !(A6DOF_gnss_fix.flags & 0x10)) return 0;
    A6DOF_B2S_Straight_t st;
    if (!A6DOF_B2S_Motion_Straight(&g_taskMotion, kProvisionalSeconds, A6DOF_geo_params.g, kProvisionalMeanAccel,
                                   kProvisionalSecondAccel, &st))
        return 0;
    g_taskStraight = st;
    g_taskStraightFound = 1;
    const int rpFromSteady = b.statSamples == 0 && b.rpWeight < 3.0f;
    if (!(b.rpWeight > 1.0f) || rpFromSteady) {
        b.euler[0] = st.euler[0];
        b.euler[1] = st.euler[1];
        b.rpWeight = fmaxf(b.rpWeight, 2.0f);
        b.rpStatus = (b.rpStatus & ~0xF000u) | 0x100u | A6DOF_Weight_Status(b.rpWeight, 3.0f);
    }
    b.euler[2] = 0.0f;
    A6DOF_Euler2DcmB2S(b.euler, b.dcm);
    TaskStartNavigation(fm);
    log_print("A6DOF_Nav_Task: provisional navigation without the alignment's yaw: roll %.2f pitch %.2f deg, gyro "
              "%.3f %.3f %.3f deg/s\n",
              static_cast<double>(b.euler[0] * 57.29578f), static_cast<double>(b.euler[1] * 57.29578f),
              static_cast<double>(st.rate[0] * 57.29578f), static_cast<double>(st.rate[1] * 57.29578f),
              static_cast<double>(st.rate[2] * 57.29578f));
    return 1;
}

/* Back to waiting for the alignment: the fix falls back to GNSS alone. */
void TaskEndProvisional(const char *why) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    A6DOF_nav_mech.valid = 0;
    f.validity = 1;
    f.state = A6DOF_NF_STATE_B2S_YAW;
    g_taskProvisionalTurn = 0.0f;
    g_taskProvisionalWait = static_cast<uint8_t>(kProvisionalSeconds - 1);
    log_print("A6DOF_Nav_Task: provisional navigation ends: %s\n", why);
}

/* A navigating second that was provisional when it began (before the
 * alignment ran): an established yaw that came in it starts navigation
 * again from the GNSS fix with the proper alignment, attitude, covariance
 * and biases (nothing learnt under the provisional yaw outlives it);
 * without a fix to start from, or when the specific force shows the yaw
 * would matter, it ends.  Returns 1 when the second's navigation is done. */
int TaskProvisionalSecond(const A6DOF_FixMotion_t &fm) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    if (!TaskProvisional()) {
        if ((A6DOF_gnss_fix.flags & 0x04) && (A6DOF_gnss_fix.flags & 0x10)) {
            log_print("A6DOF_Nav_Task: the alignment's yaw came, navigation starts again on it\n");
            TaskStartNavigation(fm);
        } else {
            TaskEndProvisional("the alignment's yaw came without a fix to start from");
        }
        return 1;
    }
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    if (!(s1.valid & 1)) return 0;
    float h[3];
    A6DOF_MxV(f.dcm, s1.force, h);
    if (hypotf(h[0], h[1]) > kProvisionalForce) {
        TaskEndProvisional("the vehicle accelerates");
        return 1;
    }
    const float dt = f.dt > 0.0f && f.dt < 10.0f ? f.dt : 1.0f;
    if (f.noPrSeconds >= 1.0f)
        g_taskProvisionalTurn += (f.dcm[6] * s1.rate[0] + f.dcm[7] * s1.rate[1] + f.dcm[8] * s1.rate[2]) * dt;
    else
        g_taskProvisionalTurn = 0.0f;
    if (fabsf(g_taskProvisionalTurn) > kProvisionalOutageTurn) {
        TaskEndProvisional("the vehicle turns without satellites");
        return 1;
    }
    return 0;
}

void TaskRunB2S(const A6DOF_FixMotion_t &fm) {
    A6DOF_MotionWords_t w;
    TaskWordsFromFilter(&w);
    A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    A6DOF_B2S_Filter(&A6DOF_sensor1s, &fm, &A6DOF_geo_params, &w, &b);
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    const int sampled = b.enabled && b.yawSamples > 0 && !(b.yawStatus & 0xFFu);
    if (sampled && (A6DOF_gnss_fix.flags & 0x10)) {
        g_taskHeldCourse = A6DOF_gnss_fix.course;
        g_taskHeldTurn = 0.0f;
        g_taskHeldAge = 0;
        g_taskHeldValid = 1;
    } else if (g_taskHeldValid) {
        const float dt = A6DOF_nav_filt.dt > 0.0f && A6DOF_nav_filt.dt < 10.0f ? A6DOF_nav_filt.dt : 1.0f;
        if (s1.valid & 1)
            g_taskHeldTurn += (b.dcm[2] * s1.rate[0] + b.dcm[5] * s1.rate[1] + b.dcm[8] * s1.rate[2]) * dt;
        if (!(s1.valid & 1) || ++g_taskHeldAge > kHeldCourseSeconds || fabsf(g_taskHeldTurn) > kProvisionalOutageTurn)
            g_taskHeldValid = 0;
    }
    /* Without any yaw yet, an acceleration that goes on closes its
     * accumulation once it holds what an update needs (more than two
     * samples) instead of at the acceleration's end: a town block's
     * take-off at 1.2 m/s2 lasts up to 11 s, and navigation waited for all
     * of it.  The acceleration's further samples average in as the next
     * update. */
    if (sampled && !(b.yawWeight > 1.0f) && b.yawSamples > 2 && A6DOF_B2S_Yaw_Update(&b)) {
        b.yawStatus = (b.yawStatus & ~0xF000u) | 0x100u | A6DOF_Weight_Status(b.yawWeight, 3.0f);
        A6DOF_Euler2DcmB2S(b.euler, b.dcm);
    }
}

/* The second's entry of the start check. */
void TaskStartCheckTake(const A6DOF_FixMotion_t &fm) {
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    TaskStartCheckSecond &c = g_taskStartCheck[g_taskStartCheckNext];
    g_taskStartCheckNext = static_cast<uint8_t>((g_taskStartCheckNext + 1) % kStartCheckSeconds);
    c.ok = (s1.valid & 1) && fm.hasSpeed && (A6DOF_gnss_fix.flags & 0x20) ? 1 : 0;
    if (!c.ok) return;
    /* the filter's bias now is not the one a start would take */
    for (int i = 0; i < 3; ++i) c.force[i] = s1.force[i] + A6DOF_nav_filt.accelBias[i];
    /* below a few m/s the vertical velocity's noise is no slope */
    c.slope = fm.speed >= 3.0f ? A6DOF_geo_params.g * sinf(atan2f(-fm.velNed[2], fm.speed)) : 0.0f;
    c.speedChange = fm.speedChange;
}

/* 1 when the fix's speed followed the sensor over the check's seconds, or
 * nothing tells (a second without inertial averages or speed change); the
 * sensor's force less the biases the start would take. */
int TaskFixFollowsSensor() {
    const float *dcm = A6DOF_b2s_filt.dcm;
    const float down[3] = {dcm[2], dcm[5], dcm[8]};
    float gyro[3], accel[3];
    TaskBiasReference(down, gyro, accel);
    float gnss = 0.0f, sensor = 0.0f;
    for (const TaskStartCheckSecond &c : g_taskStartCheck) {
        if (!c.ok) return 1;
        const float f[3] = {c.force[0] - accel[0], c.force[1] - accel[1], c.force[2] - accel[2]};
        float body[3];
        A6DOF_MtxV(dcm, f, body);
        gnss += c.speedChange;
        sensor += body[0] + c.slope;
    }
    return fabsf(gnss - sensor) <= kStartSpeedAgreement;
}

/* A start at a standstill without a course: the vehicle stands where the
 * held course left it. */
int TaskHeldCourseStart(int standing) {
    return standing && g_taskHeldValid && !(A6DOF_gnss_fix.flags & 0x10);
}

int32_t TaskOpsQueue(const uint8_t *block) { return A6DOF_SetSensorData(block); }
int32_t TaskOpsNavValid(void) { return A6DOF_GetNavValid() ? 1 : 0; }
int32_t TaskOps10HzActive(void) { return A6DOF_Is10HzNavActive(); }
void TaskOpsSetTime(uint64_t ms) { A6DOF_SetSensorDataTime(ms); }
uint64_t TaskOpsGetTime(void) { return A6DOF_GetSensorDataTime(); }
uint32_t TaskOpsOffset(uint32_t tag) {
    A6DOF_Set10HzDataTimetag(tag);
    return A6DOF_Update10HzTow();
}
uint8_t TaskOpsFilterType(void) { return A6DOF_NavState.prUsed; }

const A6DOF_Ops_t kTaskFusionOps = {A6DOF_Mech_Task, A6DOF_Nav_Task,  A6DOF_Mech_10Hz_Task, TaskOpsQueue,
                                    TaskOpsNavValid, TaskOps10HzActive, A6DOF_InitTask,      TaskOpsSetTime,
                                    TaskOpsGetTime,  TaskOpsOffset,     TaskOpsFilterType};

} // namespace

extern "C" {

const A6DOF_Ops_t *A6DOF_FusionOps(void) { return &kTaskFusionOps; }
const A6DOF_Ops_t *A6DOF_GetOps(void) { return &kTaskFusionOps; }

void A6DOF_Current_SensorCal(A6DOF_SensorCal_t *cal) {
    memcpy(cal->gyroBias, A6DOF_nav_filt.gyroBias, sizeof(cal->gyroBias));
    memcpy(cal->accelBias, A6DOF_nav_filt.accelBias, sizeof(cal->accelBias));
    cal->gyroScale = A6DOF_gsf_filt.scale;
    cal->gyroScaleStatus = A6DOF_gsf_filt.status;
    cal->odoScale = A6DOF_osf_filt.scale;
    cal->preRotate = A6DOF_nav_filt.preRotate;
}

const float *A6DOF_GetDiag(void) { return g_taskDiag; }

void A6DOF_Data_Init(void) {
    A6DOF_B2S_Filter_Init(&A6DOF_b2s_filt);
    A6DOF_Controls_Init(&A6DOF_controls);
    A6DOF_Geo_Params_Init(&A6DOF_geo_params);
    A6DOF_Gnss_Fix_Init(&A6DOF_gnss_fix);
    A6DOF_Gnss_Chan_Init(A6DOF_gnss_chan);
    A6DOF_Gnss_Loss_Filter_Init(&A6DOF_gnss_loss_filt);
    A6DOF_Gsf_Filter_Init(&A6DOF_gsf_filt);
    A6DOF_Osf_Filter_Init(&A6DOF_osf_filt);
    A6DOF_Asf_Filter_Init(&A6DOF_asf_filt);
    A6DOF_Nav_Mech_Init(&A6DOF_nav_mech);
    A6DOF_Nav_Filter_Init(&A6DOF_nav_filt);
    A6DOF_YAW2NAVEpoch = 0;
    A6DOF_detect_and_recover_counter = 0;
    A6DOF_Sensors_Init(&A6DOF_sensors);
    A6DOF_Sensor_Held_Init();
    A6DOF_Sensor1s_Init(&A6DOF_sensor1s);
    A6DOF_Stationary_Detect_Filter_Init(&A6DOF_stationary_detect);
    A6DOF_Init_IO_Stats();
    memset(&A6DOF_NavState, 0, sizeof(A6DOF_NavState));
    memset(g_taskDiag, 0, sizeof(g_taskDiag));
    A6DOF_FirstMechDone = 0;
    g_taskOdoSeen = 0;
    g_taskOdoRead = 0;
    g_taskOdoBesideGnss = 0;
    g_taskAccelVeto = 0;
    memset(g_taskRates, 0, sizeof(g_taskRates));
    g_taskRateNext = 0;
    g_taskRateCount = 0;
    g_taskRefSpeed = -1.0f;
    g_taskNoSpeedSeconds = 0.0f;
    g_taskRefCourse = 0.0f;
    g_taskRefCourseKnown = 0;
    g_taskCarried = 0;
    g_taskWheelsDoubted = 0;
    g_taskStillSeconds = 0;
    g_taskStandNext = g_taskStandCount = g_taskDoubtHits = g_taskStandWithout = g_taskDoubtBackSeconds = 0;
    g_taskStandGrown = 0.0f;
    g_taskAcrossSeconds = g_taskAlongSeconds = 0;
    g_taskAcrossUnread = g_taskCarriedUnsure = 0;
    g_taskCarriedVel[0] = g_taskCarriedVel[1] = 0.0f;
    g_taskCarriedDir[0] = g_taskCarriedDir[1] = 0.0f;
    g_taskCarriedDirVar = 0.0f;
    g_taskCarriedDirSeconds = 0;
    g_taskLateralShare = 0.011f;
    g_taskLateralCount = 0;
    g_taskLateralYaw = 0.0f;
    memset(g_taskOutageDv, 0, sizeof(g_taskOutageDv));
    memset(g_taskOutageDvTaken, 0, sizeof(g_taskOutageDvTaken));
    memset(g_taskOutageBias, 0, sizeof(g_taskOutageBias));
    memset(g_taskMechBias, 0, sizeof(g_taskMechBias));
    g_taskOutageDvSigma = 0.0f;
    g_taskOutageTaken = 0.0f;
    g_taskOutageRefSigma = 0.0f;
    g_taskHoldConfirmed = g_taskDopplersStill = g_taskDopplersKnown = g_taskLagSeconds = 0;
    g_taskLag = 0.0f;
    g_taskStandingFixOff = 0.0f;
    g_taskFixlessSeconds = 0;
    g_taskFixBackSeconds = 0;
    g_taskNoInertialSecond = 0;
    g_taskNoInertialSeconds = 0;
    g_taskHoldSteps = g_taskCoastSteps = 0;
    g_taskMechSamples = 0;
    memset(&g_taskTrackRef, 0, sizeof(g_taskTrackRef));
    memset(&g_taskLastSample, 0, sizeof(g_taskLastSample));
    g_taskGapRun = 0;
    g_taskDeckTiltOwed = 0.0f;
    memset(g_taskClipped, 0, sizeof(g_taskClipped));
    memset(&g_taskGyroWalk, 0, sizeof(g_taskGyroWalk));
    A6DOF_B2S_Motion_Init(&g_taskMotion);
    g_taskMotionYaw = 0;
    memset(&g_taskStraight, 0, sizeof(g_taskStraight));
    g_taskStraightFound = 0;
    g_taskProvisionalTurn = 0.0f;
    g_taskProvisionalWait = 0;
    g_taskHeldCourse = g_taskHeldTurn = 0.0f;
    g_taskHeldAge = 0;
    g_taskHeldValid = 0;
    memset(g_taskStartCheck, 0, sizeof(g_taskStartCheck));
    g_taskStartCheckNext = 0;
    A6DOF_Post_Mech(&A6DOF_nav_mech);
    A6DOF_Init_10Hz_Mech_Task();
}

void A6DOF_InitTask(void) {
    A6DOF_SensorQueue_Init();
    memset(&g_taskReq, 0, sizeof(g_taskReq));
    A6DOF_Data_Init();
    uint8_t rec[A6DOF_CALREC_BYTES];
    if (NVM_RequestData(32, 0, A6DOF_CALREC_BYTES, rec) == 5) A6DOF_Load_Nvm(rec);
    A6DOF_CalRecord_t c;
    A6DOF_CalRecord_Unpack(rec, &c);
    log_print("A6DOF NVM: valid %d resume %d prerot %d weights rp %d yaw %d gsf %d osf %d", c.valid, c.resume,
              c.preRotate, c.rpWeight, c.yawWeight, c.gyroScaleWeight, c.odoScaleWeight);
}

void A6DOF_Mech_Task(void) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    A6DOF_nav_mech_t &m = A6DOF_nav_mech;
    /* 1. the second's velocity change; the start of the second */
    A6DOF_Vz(m.dv);
    if (f.validity) A6DOF_Mech_Latch_Start(&m);
    /* 2. the queued samples */
    A6DOF_Sample_Screen_Cycle();
    const uint16_t queued = A6DOF_GetSensorDataMsgCount();
    uint16_t mechanised = 0;
    g_taskHoldSteps = g_taskCoastSteps = 0;
    memset(g_taskClipped, 0, sizeof(g_taskClipped));
    if (queued) {
        log_print("A6DOF_Mech_Task::datasets=%d %lu", static_cast<int>(queued),
                  static_cast<unsigned long>((RTC_GetCurrentTime() + 500u) / 1000u));
        A6DOF_SensorCal_t cal;
        A6DOF_Current_SensorCal(&cal);
        while (A6DOF_GetSensorDataMsgCount()) {
            const uint8_t before = A6DOF_sensors.numInertial;
            const int32_t got = A6DOF_Sensor_Load(&cal, &A6DOF_sensors);
            if (!got) break;
            if (got == 2) {
                if (f.validity && m.valid) TaskGapStep(&m, A6DOF_sensors.timeTag);
                continue;
            }
            if (f.validity && m.valid && A6DOF_sensors.numInertial != before) {
                ++mechanised;
                uint8_t clipped[6];
                A6DOF_Sensor_LastClipped(clipped, clipped + 3);
                for (int i = 0; i < 6; ++i)
                    if (clipped[i] && g_taskClipped[i] < 0xFF) ++g_taskClipped[i];
                A6DOF_MechSample_t s;
                memcpy(s.rate, A6DOF_sensors.rate, sizeof(s.rate));
                memcpy(s.force, A6DOF_sensors.force, sizeof(s.force));
                s.timeTag = A6DOF_sensors.timeTag;
                A6DOF_Mech(&s, &A6DOF_geo_params, &m);
                g_taskLastSample = s;
                g_taskGapRun = 0;
            }
        }
    } else {
        A6DOF_Inc_IO_Underflow();
    }
    g_taskNoInertialSecond = f.state == A6DOF_NF_STATE_NAVIGATING && m.valid && mechanised == 0;
    g_taskMechSamples = mechanised;
    /* 3. the second's averages and standstill */
    A6DOF_Sensor_1s_Accumulations(A6DOF_controls.switches, &A6DOF_sensors, &A6DOF_sensor1s);
    if (A6DOF_sensor1s.valid & 2) g_taskOdoSeen = 1;
    g_taskOdoRead = (A6DOF_sensor1s.valid & 2) ? 1 : 0;
    /* a carried vehicle's wheels that count again drive it off the
     * platform; while they stand they measure nothing of its motion, with
     * the satellites or without (a still odometer would hold the vehicle,
     * or measure a forward speed of zero, as the platform sails on) */
    if ((A6DOF_sensor1s.valid & 2) && fabsf(A6DOF_sensor1s.speed) >= 0.1f) {
        if (g_taskCarried) log_print("A6DOF_Mech_Task: the wheels count: not carried\n");
        g_taskCarried = g_taskCarriedUnsure = 0;
    } else if (g_taskCarried) {
        A6DOF_sensor1s.valid = static_cast<uint8_t>(A6DOF_sensor1s.valid & ~2u);
    }
    A6DOF_MotionWords_t w;
    TaskWordsFromFilter(&w);
    const uint8_t frozenBefore = A6DOF_sensor1s.frozen;
    A6DOF_Stationary_Detection(&A6DOF_sensor1s, &A6DOF_stationary_detect, &w);
    /* Readings at full scale keep the axis's last value within range, so a
     * second of them shows no spread and would count as frozen data; ten
     * such seconds would restart the filter, and fusion would then wait for
     * a new alignment (minutes in town) while the satellites were there all
     * along.  They are no frozen data: what the held values miss already
     * widens the filter's errors each second (TaskClippedSecond), and the
     * pseudoranges keep it on the road.  A second with readings at full
     * scale leaves the frozen-data count where it was. */
    for (int i = 0; i < 6; ++i)
        if (g_taskClipped[i]) {
            A6DOF_sensor1s.frozen = frozenBefore;
            break;
        }
    /* Without an odometer the spreads of a quiet sensor cannot tell steady
     * driving from standing.  The GNSS speed of the last second vetoes the
     * standstill before the capture below holds the position (the
     * navigation task's override would come a step too late); without a
     * GNSS speed the spreads may only keep a hold that evidence started
     * (a car stopped at a light as the satellites went), never start one:
     * a dead-reckoned speed that decays is no sign of a stop. */
    A6DOF_FixMotion_t last;
    A6DOF_Fix_Motion(&A6DOF_gnss_fix, &last);
    const int odoStill = (A6DOF_sensor1s.valid & 2) && A6DOF_sensor1s.speed == 0.0f;
    /* the Dopplers' own standstill outweighs the library's speed, which
     * follows its jumping position (TaskDopplersSeeStandstill) */
    const int dopplersStill = g_taskDopplersStill;
    if (!(A6DOF_sensor1s.valid & 2) && w.stationary == 1 && !dopplersStill) {
        if (last.speed >= 0.15f) {
            w.stationary = 0;
            log_print("GNSS detect non-stationary\n");
        } else if (!last.hasSpeed && !(g_taskHoldConfirmed && f.stationary == 1)) {
            w.stationary = 0;
            log_print("A6DOF_Mech_Task: no evidence of a standstill\n");
        }
    }
    /* whatever the sensors say, a vehicle the satellites see moving is not
     * held, and one they see standing with its wheels still is */
    const int gnssStill = TaskGnssSeesStandstill() || dopplersStill;
    if (w.stationary == 1 && !dopplersStill && TaskGnssSeesMotion()) {
        w.stationary = 0;
        log_print("A6DOF_Mech_Task: GNSS Doppler sees motion\n");
    } else if (w.stationary == 1 && odoStill && !dopplersStill && TaskGnssSeesCreep()) {
        w.stationary = 0;
        A6DOF_sensor1s.valid = static_cast<uint8_t>(A6DOF_sensor1s.valid & ~2u);
        log_print("A6DOF_Mech_Task: GNSS Doppler sees the still wheels carried\n");
    } else if (w.stationary != 1 && !((A6DOF_sensor1s.valid & 2) && A6DOF_sensor1s.speed != 0.0f) && gnssStill) {
        w.stationary = 1;
        log_print("A6DOF_Mech_Task: GNSS Doppler sees a standstill\n");
    }
    /* still wheels in an outage hold the vehicle also when the engine's
     * vibration shakes the sensor beyond the spreads' thresholds: not held,
     * the still wheels pinned only the forward speed, the vehicle's
     * sideways constraints withdrawn as for any still wheels, and an idling
     * car ran tens of kilometres off in ten minutes in a garage; a
     * platform's acceleration ends the hold (TaskWheelsDoubt) */
    if (w.stationary != 1 && odoStill && !g_taskCarried && !g_taskWheelsDoubted && !last.hasSpeed &&
        f.noPrSeconds >= 1.0f && (f.validity & 2))
        w.stationary = 1;
    /* a quiet sensor is no standstill when its own second accelerated:
     * a ferry or a train that moves off carries a car that stands still on
     * it, with its wheels still and a quiet sensor.  Held, the filter would
     * take the platform's acceleration for attitude and bias errors and
     * lose the distance of the held seconds.  The satellites' standstill is
     * that of the last epoch, the sensor's second is the current one. */
    g_taskAccelVeto = 0;
    if (w.stationary == 1 && TaskSecondAccelerated()) {
        w.stationary = 0;
        g_taskAccelVeto = static_cast<uint8_t>(odoStill ? 3 : 1);
        if (odoStill) A6DOF_sensor1s.valid = static_cast<uint8_t>(A6DOF_sensor1s.valid & ~2u);
        log_print("A6DOF_Mech_Task: the sensor's second accelerated, not held\n");
    }
    /* a vehicle that may ride a platform (TaskWheelsDoubt) is not held:
     * held, the satellites' return would correct neither its position nor
     * its velocity until they saw it move */
    if (g_taskWheelsDoubted && w.stationary == 1) w.stationary = 0;
    if (w.stationary != 1) g_taskHoldConfirmed = 0;
    else if (odoStill || gnssStill || (last.hasSpeed && last.speed < 0.15f)) g_taskHoldConfirmed = 1;
    TaskWordsToFilter(&w);
    /* 4. a stored navigating state is dropped when the first second moves */
    if (!A6DOF_FirstMechDone && m.valid && f.stationary == 0) {
        m.valid = 0;
        log_print("Reset OAR: state_old %d valid_old %d", static_cast<int>(f.state), static_cast<int>(f.validity));
        f.validity = 1;
        f.state = A6DOF_NF_STATE_B2S_YAW;
        A6DOF_FirstMechDone = 1;
        TaskCapture();
        TaskPostMech();
        return;
    }
    /* 5. close the second */
    A6DOF_FirstMechDone = 1;
    if (f.validity) TaskCapture();
    TaskPostMech();
}

void A6DOF_NF_Get_Time(void) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const bep_swTime_t *sw = bep_GetSWTimePtr();
    /* a system time that is not a number leaves the filter's time alone:
     * it would stay in the clock bias for good */
    if (!isfinite(sw->tow)) {
        f.dt = 0.0f;
        return;
    }
    float dt = 0.0f;
    if (f.timeBaseSet) {
        dt = static_cast<float>(sw->tow - f.sysTow);
        if (dt < -302400.0f) dt += 604800.0f;
    }
    int32_t jumpWords[2] = {0, 0};
    NL_GetClockJump(jumpWords);
    const double jump = jumpWords[0] * 1e-9; /* the library reports whole ns */
    dt -= static_cast<float>(jump);
    f.dt = dt;
    if (NL_GetWorkingNavState()->resetFlag) f.clockBias = 0.0;
    else f.clockBias += static_cast<double>(dt) * f.clockDrift + jump * kTaskC;
    if (fabs(jump) > 1e-8 && f.ud[15 * 16 / 2 + 15] < 900.0f) TaskSetDiag(&f, 15, 900.0f);
    f.week = sw->week;
    f.tow = sw->tow - f.clockBias / kTaskC;
    TaskNormalizeTow(&f.tow, &f.week);
}

void A6DOF_Detect_and_Recover(void) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const NL_NavState_t *st = NL_GetWorkingNavState();
    int bad = 0;
    if (f.validity && st->validated && st->navMode == 5 && st->numSvUsed > 8 && st->velValid == 2 &&
        st->numSvUsedVel > 8 && f.prUsed <= 4) {
        double e[3];
        LU_Geo_ConvertLTPToECEF(f.pos[0], f.pos[1], f.pos[2], e);
        double d2 = 0.0;
        for (int i = 0; i < 3; ++i) d2 += (e[i] - st->ecef[i]) * (e[i] - st->ecef[i]);
        bad = d2 > 250000.0;
    }
    if (!bad) {
        A6DOF_detect_and_recover_counter = 0;
        return;
    }
    if (++A6DOF_detect_and_recover_counter >= 5) {
        log_print("A6DOF_Detect_and_Recover: filter %.0f m from the GNSS fix, restart", 500.0);
        f.validity = 0;
        A6DOF_ClearNvmData();
        A6DOF_Data_Init();
    }
}

uint8_t A6DOF_Quality_Figure(void) {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    float q = f.state != 0 ? 5.0f : 0.0f;
    q += 5.0f * fminf(A6DOF_osf_filt.n, 50.0f) / 50.0f;
    q += 5.0f * fminf(A6DOF_gsf_filt.n, 50.0f) / 50.0f;
    q += 30.0f * fminf(A6DOF_b2s_filt.yawWeight, 50.0f) / 50.0f;
    q += fminf(2.0f * fminf(A6DOF_b2s_filt.rpWeight, 50.0f), 50.0f);
    if (q > 99.0f) q = 99.0f;
    return static_cast<uint8_t>(q);
}

int32_t A6DOF_Nav_Jumped(void) { return g_taskJumped; }

void A6DOF_Nav_Task(void) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    g_taskJumped = 0;
    /* 1. the GNSS fix and the filter time */
    A6DOF_Gnss_Load_Fix(&A6DOF_gnss_fix);
    g_taskDopplersStill = static_cast<uint8_t>(TaskDopplersSeeStandstill());
    {
        const NL_NavState_t *g = NL_GetWorkingNavState();
        if (g_taskFixBackSeconds) --g_taskFixBackSeconds;
        if (g_taskDoubtBackSeconds) --g_taskDoubtBackSeconds;
        if (!(g->navMode == 4 || g->navMode == 5)) {
            if (g_taskFixlessSeconds < 0xFFFF) ++g_taskFixlessSeconds;
        } else {
            if (g_taskFixlessSeconds >= 10) g_taskFixBackSeconds = kFixBackWatch;
            g_taskFixlessSeconds = 0;
        }
    }
    A6DOF_NF_Get_Time();
    /* 2. frozen sensors or divergence restart the filter, and so do ten
     * seconds without inertial samples.  Seconds whose samples were all
     * dropped do not count: their places were coasted and the errors grew
     * with what the vehicle may have done in them (TaskGapSecond), while a
     * restart would wait for a new alignment, which nothing gives a sensor
     * carried on a ferry, and would leave a tunnel to the library's fix
     * alone. */
    const int gaps = g_taskHoldSteps + g_taskCoastSteps > 0;
    if (!g_taskNoInertialSecond) g_taskNoInertialSeconds = 0;
    else if (!gaps && g_taskNoInertialSeconds < 0xFFFF)
        ++g_taskNoInertialSeconds;
    if (A6DOF_sensor1s.frozen > 9 || f.diverged || g_taskNoInertialSeconds > 9) {
        log_print("A6DOF_Nav_Task: filter restart (frozen %d diverged %d without samples %d)", A6DOF_sensor1s.frozen,
                  f.diverged, static_cast<int>(g_taskNoInertialSeconds));
        g_taskNoInertialSeconds = 0;
        g_taskNoInertialSecond = 0;
        g_taskTrackRef.valid = 0;
        const double sysTow = f.sysTow;
        const uint8_t base = f.timeBaseSet;
        A6DOF_Nav_Filter_Init(&f);
        f.sysTow = sysTow;
        f.timeBaseSet = base;
        A6DOF_nav_mech.valid = 0;
        A6DOF_NF_Get_Time();
    }
    /* 3. odometer and signal environment */
    A6DOF_FixMotion_t fm;
    A6DOF_Fix_Motion(&A6DOF_gnss_fix, &fm);
    A6DOF_MotionWords_t w;
    TaskWordsFromFilter(&w);
    /* whether the wheels carry the GNSS motion, before the odometer check
     * below takes a standing odometer out of the second */
    int32_t wheels = -1;
    if (g_taskOdoSeen && (A6DOF_sensor1s.valid & 2) && fm.hasSpeed)
        wheels = fabsf(fabsf(A6DOF_sensor1s.speed) - fm.speed) <= 0.2f * fm.speed + 1.0f ? 1 : 0;
    TaskCarriedState(fm);
    A6DOF_Odo_Detect_Using_GNSS(&fm, &A6DOF_sensor1s, &w);
    TaskOdoAgainstDoppler();
    /* A second not held because the sensor's second accelerated, while the
     * satellites saw a standstill at its start: when they see one at its
     * end too, the platform did not move off; what the sensor showed was
     * the filter's own tilt and bias errors (or a deck that rocks at its
     * moorings).  The GNSS velocity and a standing odometer agree, and the
     * vehicle is held after all: the zero-velocity update corrects those
     * errors where the velocity would otherwise run with them. */
    if (g_taskAccelVeto && w.stationary != 1 && TaskGnssSeesStandstill()) {
        w.stationary = 1;
        if (g_taskAccelVeto & 2) A6DOF_sensor1s.valid = static_cast<uint8_t>(A6DOF_sensor1s.valid | 2u);
        g_taskHoldConfirmed = 1;
        log_print("A6DOF_Nav_Task: GNSS Doppler sees the standstill go on, held\n");
    }
    if ((A6DOF_sensor1s.valid & 2) && fm.hasSpeed && fm.speed >= 2.0f && fabsf(A6DOF_sensor1s.speed) >= 2.0f &&
        g_taskOdoBesideGnss < 0xFF)
        ++g_taskOdoBesideGnss;
    if (w.stationary == 1 && TaskGnssSeesMotion()) w.stationary = 0;
    if (w.stationary != 1) g_taskHoldConfirmed = 0;
    if (fm.hasSpeed) {
        g_taskRefSpeed = fm.speed;
        g_taskNoSpeedSeconds = 0.0f;
        if (fm.speed > 2.0f) {
            g_taskRefCourse = atan2f(fm.velNed[1], fm.velNed[0]);
            g_taskRefCourseKnown = 1;
        }
        memset(g_taskOutageDv, 0, sizeof(g_taskOutageDv));
        memset(g_taskOutageDvTaken, 0, sizeof(g_taskOutageDvTaken));
    }
    A6DOF_Gnss_Loss_Filter(&w, &A6DOF_gnss_loss_filt);
    TaskWordsToFilter(&w);
    TaskWheelsDoubt(f, fm);
    A6DOF_Osf_Filter(&A6DOF_sensor1s, &fm, &A6DOF_osf_filt);
    /* 4. geodetic parameters from GNSS until navigating */
    if (f.state != A6DOF_NF_STATE_NAVIGATING && (A6DOF_gnss_fix.flags & 0x04)) {
        const double p[3] = {A6DOF_gnss_fix.lat, A6DOF_gnss_fix.lon, A6DOF_gnss_fix.height};
        A6DOF_Geo_Param(p, &A6DOF_geo_params);
    }
    TaskStartCheckTake(fm);
    /* 5. the state machine */
    switch (f.state) {
    case A6DOF_NF_STATE_PREROTATION:
        log_print("A6DOF_Nav_Task::A6DOF_NF_STATE_PREROTATION\n");
        log_dr_event(1);
        if (A6DOF_b2s_filt.enabled) {
            if (A6DOF_sensor1s.valid & 1) {
                f.preRotate = static_cast<int8_t>(A6DOF_Pre_Rotate_Selection(&A6DOF_sensor1s));
                f.state = A6DOF_NF_STATE_B2S_RP;
                f.validity = 1;
                log_dr_event(2);
            }
            break;
        }
        f.state = A6DOF_NF_STATE_B2S_RP;
        f.validity = 1;
        /* alignment fixed from outside: on to roll and pitch at once */
        [[fallthrough]];
    case A6DOF_NF_STATE_B2S_RP: {
        log_print("A6DOF_Nav_Task::A6DOF_NF_STATE_B2S_RP\n");
        TaskRunB2S(fm);
        TaskMotionAlign(fm, wheels);
        if (A6DOF_b2s_filt.rpStatus & 0x100 || !A6DOF_b2s_filt.enabled) {
            const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
            const float down[3] = {b.dcm[2], b.dcm[5], b.dcm[8]};
            TaskBiasReference(down, f.gyroBias, f.accelBias);
            f.state = A6DOF_NF_STATE_B2S_YAW;
            log_dr_event(2);
        } else if (TaskProvisionalStart(fm, TaskOdoReady())) {
            log_dr_event(2);
        }
        break;
    }
    case A6DOF_NF_STATE_B2S_YAW: {
        log_print("A6DOF_Nav_Task::A6DOF_NF_STATE_B2S_YAW\n");
        TaskRunB2S(fm);
        TaskMotionAlign(fm, wheels);
        const int odoReady = TaskOdoReady();
        const int yawReady = (A6DOF_b2s_filt.yawStatus & 0x1000) && odoReady && (A6DOF_gnss_fix.flags & 0x04);
        if (yawReady && (A6DOF_gnss_fix.flags & 0x10) && TaskFixFollowsSensor())
            TaskStartNavigation(fm);
        else if (yawReady && TaskHeldCourseStart(w.stationary == 1 && TaskGnssSeesStandstill()))
            TaskStartOnCourse(TaskWrapPi(g_taskHeldCourse + g_taskHeldTurn));
        else
            TaskProvisionalStart(fm, odoReady);
        break;
    }
    case A6DOF_NF_STATE_NAV_INIT:
        f.state = A6DOF_NF_STATE_NAVIGATING;
        log_dr_event(4);
        [[fallthrough]];
    case A6DOF_NF_STATE_NAVIGATING: {
        log_print("A6DOF_Nav_Task::A6DOF_NF_STATE_NAVIGATING\n");
        const int provisional = TaskProvisional();
        TaskRunB2S(fm);
        TaskMotionAlign(fm, wheels);
        if (provisional && TaskProvisionalSecond(fm)) break;
        TaskWordsFromFilter(&w);
        A6DOF_Gsf_Filter(&A6DOF_sensor1s, &fm, &w, &A6DOF_gsf_filt);
        {
            A6DOF_sensor1s_t stm = A6DOF_sensor1s;
            TaskStmForce(f, &stm);
            A6DOF_Nav_Stm(&stm, &f);
        }
        /* the settings as this second takes them: the heading's noise from
         * the second's rates, the zero-rate variance and the constraints
         * below */
        A6DOF_controls_t controls = A6DOF_controls;
        controls.headingNoise = TaskHeadingNoise(&f, controls.headingNoise);
        A6DOF_Nav_Process_Noise_Sensors(&controls, &f);
        TaskVibrationNoise(&f);
        g_taskTrackFollowed = 0;
        if (g_taskHoldSteps + g_taskCoastSteps) TaskGapSecond(&f, &controls);
        else if (g_taskNoInertialSecond) TaskSecondWithoutSamples(&f);
        TaskDeckTiltSecond(&f);
        TaskClippedSecond(&f);
        TaskGyroWalkSecond(&f);
        TaskDopplersStartHold(&f);
        const double before[2] = {f.pos[0], f.pos[1]};
        TaskGnssConsistency(&f);
        TaskCarriedVelocityBack(&f);
        A6DOF_Gnss_Load_Meas(&A6DOF_gnss_loss_filt, &A6DOF_geo_params, &A6DOF_gnss_fix, &f, A6DOF_gnss_chan,
                             &A6DOF_nav_mech);
        A6DOF_Nav_Process_Noise_Clock(&A6DOF_controls, &f);
        const int32_t n = A6DOF_Filter_Channels(A6DOF_gnss_chan, g_taskFiltChan);
        TaskZeroRateVariance(f, &controls);
        TaskCarriedConstraints(f, &controls);
        A6DOF_Nav_Filter(g_taskFiltChan, n, &A6DOF_sensor1s, &controls, &A6DOF_b2s_filt, &A6DOF_osf_filt,
                         &A6DOF_geo_params, &f, &A6DOF_nav_mech);
        TaskEarlyConstraints(&f, controls);
        TaskOutageOdometer(&f);
        TaskOutageSpeed(&f);
        TaskDoubtedSecond(&f);
        TaskStandSecond(&f);
        {
            const double dn = (f.pos[0] - before[0]) * A6DOF_geo_params.rmh;
            const double de = (f.pos[1] - before[1]) * A6DOF_geo_params.rnh * A6DOF_geo_params.cosLat;
            g_taskJumped = dn * dn + de * de > 100.0 ? 1 : 0;
        }
        A6DOF_Set10HzState(1);
        log_print("A6DOF_Nav_Update::A6DOF_10Hz_state = %d time %lu", 1,
                  static_cast<unsigned long>(A6DOF_GetSensorDataTime()));
        A6DOF_Geo_Param(f.pos, &A6DOF_geo_params);
        TaskTrackRefSecond(f);
        A6DOF_Detect_and_Recover();
        break;
    }
    default:
        break;
    }
    /* 6. time base */
    if ((f.validity & 2) && !f.timeBaseSet) f.timeBaseSet = 1;
    if (isfinite(bep_GetSWTimePtr()->tow)) f.sysTow = bep_GetSWTimePtr()->tow;
    /* 7. covariance diagonal */
    if (f.validity) {
        float p23 = 0.0f;
        NL_UD2Diag(f.ud, A6DOF_NSTATES, g_taskDiag, &p23);
    } else {
        memset(g_taskDiag, 0, sizeof(g_taskDiag));
    }
    TaskOutageNote(&f, fm.hasSpeed);
    /* 8. quality figure */
    f.quality = A6DOF_Quality_Figure();
    /* 9. publish, store, statistics */
    A6DOF_Post_Nav(g_taskDiag);
    TaskRangesBoundReportedError(f);
    TaskStandingFixBoundsReportedError(f);
    TaskLagBoundsReportedError(f);
    A6DOF_Post_Nvm(g_taskDiag);
    TaskPostMech();
    A6DOF_Print_IO_Stats();
}

/* ---- request interface ---- */
int32_t A6DOF_SetInit(void) {
    g_taskReq.init = 1;
    return 0;
}
int32_t A6DOF_SetDefault(void) {
    g_taskReq.defaults = 1;
    return 0;
}
int32_t A6DOF_SetNavControls(const uint32_t rec[2]) {
    g_taskReq.controls = 1;
    g_taskReq.controlWord = rec[1];
    return 0;
}
int32_t A6DOF_SetUserB2S(const uint8_t rec[16]) {
    g_taskReq.userB2S = 1;
    memcpy(g_taskReq.b2s, rec, 16);
    return 0;
}
int32_t A6DOF_SetNvmInit(const uint8_t rec[168]) {
    g_taskReq.nvmInit = 1;
    memcpy(g_taskReq.nvm, rec, 168);
    return 0;
}

void A6DOF_Interface_Handler(void) {
    TaskRequests &r = g_taskReq;
    uint8_t rec[A6DOF_CALREC_BYTES];
    if (r.init) {
        r.init = 0;
        A6DOF_Data_Init();
        if (NVM_RequestData(32, 0, A6DOF_CALREC_BYTES, rec) == 5) A6DOF_Load_Nvm(rec);
    }
    if (r.defaults) {
        A6DOF_ClearNvmData();
        A6DOF_SensorQueue_Init();
        memset(&r, 0, sizeof(r));
        A6DOF_SetSensorsEnabled(0);
        A6DOF_Data_Init();
        return;
    }
    if (r.controls) {
        r.controls = 0;
        const uint32_t c = r.controlWord;
        uint16_t s = static_cast<uint16_t>(A6DOF_controls.switches & 0xFC00u);
        s = static_cast<uint16_t>(s | (c & 0x0Fu) | (((c >> 8) & 0x0Fu) << 4) | (((c >> 6) & 0x03u) << 8));
        A6DOF_controls.switches = s;
    }
    if (r.userB2S) {
        r.userB2S = 0;
        A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
        A6DOF_B2S_Filter_Init(&b);
        float ang[3];
        memcpy(ang, r.b2s + 4, sizeof(ang));
        for (int i = 0; i < 3; ++i) b.euler[i] = ang[i] * 0.017453292f;
        A6DOF_Euler2DcmB2S(b.euler, b.dcm);
        b.enabled = r.b2s[1];
        if (!b.enabled) b.rpStatus = b.yawStatus = 0x7000;
    }
    if (r.nvmInit) {
        r.nvmInit = 0;
        A6DOF_SetNvmData(r.nvm);
        A6DOF_Data_Init();
        A6DOF_Load_Nvm(r.nvm);
    }
}

} // extern "C"
