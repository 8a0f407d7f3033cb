// A test plug-in: drives the engine through its entry points with the
// simulator's records and captures what the engine reports.
#ifndef LOCATION_DRENGINE_TESTS_SIM_PLUGIN_HARNESS_H
#define LOCATION_DRENGINE_TESTS_SIM_PLUGIN_HARNESS_H

#include <string>
#include <vector>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/tests/sim/gnss_sim.h"

namespace navsim {

class Plugin {
public:
    explicit Plugin(Simulator *sim);
    ~Plugin();
    int Init();
    // One second: time, measurements, then the 1 Hz cycle.
    int Step(int k);
    zdr_gnssSatData_t lastSat{};
    std::vector<std::string> logs;
    bool keepLogs = false;
    bool dgps = false;          // answer getDgpsCorrections from the simulator
    int fixReports = 0;
    uint8_t lastFix[136]{};     // last fix record handed to reportFix
    uint8_t lastNavInit[152]{}; // navigation init record of the last start

    static Plugin *current;
    Simulator *sim;
    zdr_callbacks_t cb{};
    zdr_platfcallbacks_t pcb{};
    zdr_gnssMsmt_t meas[32]{};
};

} // namespace navsim

#endif
