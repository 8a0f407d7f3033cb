// Writes the seed corpus of loc_hidl_transaction_fuzz: one valid
// transaction of each method that carries records, lists or texts (and a
// few plain ones), as the proxies of the interface library write them, in
// the fuzz target's input form (stub byte, code and oneway byte, flattened
// parcel). Not built by default:
//   ninja -C build/test loc_hidl_fuzz_seeds && build/test/location/service/loc_hidl_fuzz_seeds
//   location/service/fuzz/corpus
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/hidl/src/connection.h"

namespace {

using namespace ::vendor::hlv::gnss::V1_0;  // NOLINT
using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using Sub = ILocHidlPivraSubscription;

// Keeps the last transaction it is given and answers none.
class Capture : public ::android::hardware::BHwBinder {
 public:
  // Overwritten on each transaction, so a call that makes several leaves only the last one here.
  // Together with bit 0 of flags this becomes the second byte of the seed.
  uint32_t code = 0;
  uint32_t flags = 0;
  // Flattened parcel of the last transaction. Empty means that there was none or that flattening
  // failed, and seed() treats both cases the same way.
  std::vector<uint8_t> bytes;
  // onTransact dereferences this without a check, so main sets it before the first seed() call.
  std::shared_ptr<::android::hardware::details::Connection> conn;

 protected:
  ::android::status_t onTransact(uint32_t c, const Parcel& data, Parcel*, uint32_t f,
                                 TransactCallback) override {
    code = c;
    flags = f;
    std::vector<int> fds;
    bytes.clear();
    // Flattening is done here and not after the call because data is only ours to read while
    // onTransact runs, and the lambdas pass temporaries as arguments. A partial result is dropped,
    // so no half parcel reaches the corpus. Descriptors go into a local list that ends with the
    // call, so seeds hold bytes only.
    if (data.flatten(*conn, &bytes, &fds) != ::android::OK) bytes.clear();
    // The proxy gets an error instead of a reply. That is enough here, since seed() looks at what
    // was captured and not at what the call returned.
    return ::android::UNKNOWN_TRANSACTION;
  }
};

// Stub numbers as the fuzz target orders them.
enum Stub : uint8_t {
  // The value is written as the first byte of a seed, counting from 0 here to 18 for
  // kWifiCallback. Inserting or moving an entry without the same change in the fuzz target would
  // send the seeds to the wrong stub.
  kGnss,
  kAGnss,
  kGnssNi,
  kGnssNiCallback,
  kDebugReport,
  kFlp,
  kFlpCallback,
  kGeofence,
  kGeofenceCallback,
  kProvider,
  kProviderCallback,
  kGlue,
  kGlueCallback,
  kSubscription,
  kSubscriptionCallback,
  kRil,
  kAlmr,
  kWifi,
  kWifiCallback
};

// Set once by main from the command line before any seed is made; seed() puts it in front of each
// file name.
std::string gDir;
// Raised only at the end of seed(), so a seed that returned early with a message on stderr is not
// counted.
int gWritten = 0;

// Wraps cap in a Proxy, so that the method run by call marshals its arguments and lands in
// Capture::onTransact before it returns, then writes what was captured to a file called name.
// Proxy has to be spelled out by the caller, as it can't be deduced from a lambda. Names must be
// unique within a run, or the later seed replaces the earlier one.
template <typename Proxy>
void seed(const sp<Capture>& cap, Stub stub, const char* name,
          const std::function<void(Proxy&)>& call) {
  sp<Proxy> proxy = new Proxy(cap);
  // The same Capture serves all seeds. Without this, a call that sends nothing would be saved with
  // the bytes of the seed before it.
  cap->bytes.clear();
  call(*proxy);
  if (cap->bytes.empty()) {
    fprintf(stderr, "no transaction for %s\n", name);
    return;
  }
  // The code takes the upper seven bits and the oneway flag the lowest: code 3 gives 6 for a
  // two-way call and 7 for a oneway one. Seven bits hold codes up to 127.
  std::vector<uint8_t> out = {stub, static_cast<uint8_t>((cap->code << 1) | (cap->flags & 1))};
  out.insert(out.end(), cap->bytes.begin(), cap->bytes.end());
  const std::string path = gDir + "/" + name;
  // An existing file is truncated, so a rerun refreshes the corpus in place. The folder itself
  // must already exist, as fopen does not create it.
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(out.data(), 1, out.size(), f) != out.size()) {
    perror(path.c_str());
    return;
  }
  fclose(f);
  ++gWritten;
}

// The braces zero the fields that are not set below, so the record has the same contents on each
// run.
LocHidlLocation sampleLocation() {
  LocHidlLocation l{};
  l.locationFlagsMask = 0x1F;
  l.timestamp = 1700000000000;
  l.latitude = 45.5;
  l.longitude = 7.25;
  l.accuracy = 12.5f;
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gDir = argv[1];
  int sv[2];
  // The pair only provides a descriptor to build the Connection that flatten() asks for; nothing
  // in this program reads from the other end.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return 1;
  sp<Capture> cap = new Capture();
  cap->conn = std::make_shared<::android::hardware::details::Connection>(sv[0]);

  seed<BpHwLocHidlGnss>(cap, kGnss, "gnss_injectLocation",
                        [](auto& p) { p.injectLocation(45.5, 7.25, 20.0f); });
  seed<BpHwLocHidlGnss>(cap, kGnss, "gnss_setPositionMode",
                        [](auto& p) { p.setPositionMode(0, 1, 1000, 50, 0); });
  seed<BpHwLocHidlGnss>(cap, kGnss, "gnss_getExtensionLocHidlFlpService",
                        [](auto& p) { p.getExtensionLocHidlFlpService(); });
  seed<BpHwLocHidlAGnss>(cap, kAGnss, "agnss_dataConnOpenExt",
                         [](auto& p) { p.dataConnOpenExt("internet.apn", 3, 1); });
  seed<BpHwLocHidlAGnss>(cap, kAGnss, "agnss_setServer",
                         [](auto& p) { p.setServer(1, "supl.example", 7275); });
  seed<BpHwLocHidlGnssNi>(cap, kGnssNi, "ni_respond", [](auto& p) { p.respond(3, 1); });
  seed<BpHwLocHidlGnssNiCallback>(cap, kGnssNiCallback, "nicb_niNotifyCbExt", [](auto& p) {
    ILocHidlGnssNiCallback::GnssNiNotificationExt n{};
    n.notificationId = 4;
    n.niType = 1;
    n.timeoutSec = 30;
    n.requestorId = "requestor";
    n.notificationMessage = "message";
    n.extras = "extras";
    n.esEnabled = true;
    p.niNotifyCbExt(n);
  });
  // The empty callback only completes the argument list: Capture answers with an error, so there
  // is no report to hand over.
  seed<BpHwLocHidlDebugReportService>(cap, kDebugReport, "report_getReport",
                                      [](auto& p) { p.getReport(4, [](const auto&) {}); });
  seed<BpHwLocHidlFlpService>(cap, kFlp, "flp_startFlpSession",
                              [](auto& p) { p.startFlpSession(1, 3, 1000000000, 10, 250); });
  seed<BpHwLocHidlFlpServiceCallback>(cap, kFlpCallback, "flpcb_gnssLocationTrackingCb",
                                      [](auto& p) { p.gnssLocationTrackingCb(sampleLocation()); });
  seed<BpHwLocHidlFlpServiceCallback>(
      cap, kFlpCallback, "flpcb_gnssLocationBatchingCb", [](auto& p) {
        // Two records, so that the list has an element after the first one.
        p.gnssLocationBatchingCb(LocHidlBatchOptions{1},
                                 hidl_vec<LocHidlLocation>{sampleLocation(), sampleLocation()});
      });
  seed<BpHwLocHidlFlpServiceCallback>(cap, kFlpCallback, "flpcb_gnssBatchingStatusCb", [](auto& p) {
    p.gnssBatchingStatusCb(LocHidlBatchStatusInfo{2}, hidl_vec<uint32_t>{1, 2, 3});
  });
  seed<BpHwLocHidlGeofenceService>(cap, kGeofence, "geofence_addGeofence", [](auto& p) {
    p.addGeofence(9, 45.5, 7.25, 100.0, 3, 5000, 2, 0, 0);
  });
  seed<BpHwLocHidlGeofenceServiceCallback>(
      cap, kGeofenceCallback, "geofencecb_gnssGeofenceBreachCb", [](auto& p) {
        p.gnssGeofenceBreachCb(2, hidl_vec<int32_t>{9, 10}, sampleLocation(), 1, 1700000000000);
      });
  seed<BpHwLocHidlPivraProvider>(cap, kProvider, "provider_onAddRequest", [](auto& p) {
    LocHidlPivraRequest r{};
    r.providerType = 2;
    r.numUpdates = 4;
    r.interval = 500;
    p.onAddRequest(r);
  });
  seed<BpHwLocHidlPivraProviderCallback>(cap, kProviderCallback, "providercb_onLocationChanged",
                                         [](auto& p) {
                                           // Each flag is set along with the value numbered right
                                           // after it, such as flag1 with value2 and flag44 with
                                           // value45. The pairs left out stay false and zero.
                                           LocHidlPivraLocation l{};
                                           l.flag1 = true;
                                           l.value2 = 1700000000000;
                                           l.flag5 = true;
                                           l.value6 = 45.5;
                                           l.flag44 = true;
                                           l.value45 = 3;
                                           p.onLocationChanged(l);
                                         });
  seed<BpHwLocHidlPivraOsNpGlue>(cap, kGlue, "glue_locationChanged", [](auto& p) {
    LocHidlPivraLocation l{};
    l.flag7 = true;
    l.value8 = 7.25;
    p.locationChanged(l);
  });
  // A request with nothing filled in, in contrast to the one in provider_onAddRequest.
  seed<BpHwLocHidlPivraOsNpGlueCallback>(cap, kGlueCallback, "gluecb_onSetRequest",
                                         [](auto& p) { p.onSetRequest(LocHidlPivraRequest{}); });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_boolDataItemUpdate", [](auto& p) {
    p.boolDataItemUpdate({{0, true}, {7, false}, {3, true}});
  });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_stringDataItemUpdate", [](auto& p) {
    p.stringDataItemUpdate({5, "model"});
  });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_networkinfoUpdate", [](auto& p) {
    p.networkinfoUpdate({1, "WIFI", "", true, true, false});
  });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_serviceinfoUpdate", [](auto& p) {
    p.serviceinfoUpdate({1, 222, 10, "carrier"});
  });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_cellCdmaUpdate", [](auto& p) {
    Sub::CellCdmaDataItem c{};
    c.sid = 5;
    c.inDST = true;
    p.cellCdmaUpdate(c);
  });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_screenStatusUpdate",
                                     [](auto& p) { p.screenStatusUpdate({true}); });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_wifiSupplicantStatusUpdate",
                                     [](auto& p) {
                                       // Both valid flags are raised together with the fields they
                                       // go with, so the address and the text are present and
                                       // marked as such.
                                       Sub::WifiSupplicantStatusDataItem w{};
                                       w.state = 2;
                                       w.apMacAddressValid = true;
                                       w.apSsidValid = true;
                                       w.apMacAddress = {1, 2, 3, 4, 5, 6};
                                       w.apSsid = "ssid";
                                       p.wifiSupplicantStatusUpdate(w);
                                     });
  seed<BpHwLocHidlPivraSubscription>(cap, kSubscription, "sub_btleScanDataInject", [](auto& p) {
    Sub::BtDeviceScanDetailsDataItem b{};
    b.validSrnData = true;
    b.apSrnRssi = -60;
    b.apSrnMacAddress = {6, 5, 4, 3, 2, 1};
    p.btleScanDataInject(b);
  });
  seed<BpHwLocHidlPivraSubscriptionCallback>(cap, kSubscriptionCallback, "subcb_updateSubscribe",
                                             [](auto& p) {
                                               p.updateSubscribe({1, 2, 3}, true);
                                             });
  seed<BpHwLocHidlRilInfoMonitor>(cap, kRil, "ril_cinfoInject",
                                  [](auto& p) { p.cinfoInject(1, 2, 3, 4, true); });
  seed<BpHwLocHidlRilInfoMonitor>(cap, kRil, "ril_niSuplInit",
                                  [](auto& p) { p.niSuplInit("supl init"); });
  seed<BpHwLocHidlALMR>(cap, kAlmr, "almr_setUserPref", [](auto& p) { p.setUserPref(true); });
  seed<BpHwLocHidlWiFiDBReceiver>(cap, kWifi, "wifi_pushAPWiFiDB", [](auto& p) {
    using W = ILocHidlWiFiDBReceiver;
    // The 1 after each list equals its length. The first number of each record is six bytes wide,
    // 0x112233445566 and 0x665544332211.
    p.pushAPWiFiDB(
        hidl_vec<W::LocHidlApLocationData>{{0x112233445566, 45.5f, 7.25f, 100.0f, 5.0f, 1, 3}}, 1,
        hidl_vec<W::LocHidlApSpecialInfo>{{0x665544332211, 2}}, 1, 30);
  });
  seed<BpHwLocHidlWiFiDBReceiverCallback>(
      cap, kWifiCallback, "wificb_apListUpdateCallback", [](auto& p) {
        ILocHidlWiFiDBReceiverCallback::LocHidlApInfo ap{};
        ap.mac_R48b = 0x112233445566;
        ap.cell_type = 1;
        ap.ssid = "ssid";
        // Length of "ssid" without a terminator; change it along with the text above.
        ap.ssid_valid_byte_count = 4;
        p.apListUpdateCallback(hidl_vec<ILocHidlWiFiDBReceiverCallback::LocHidlApInfo>{ap}, 1);
      });
  seed<BpHwLocHidlWiFiDBReceiverCallback>(cap, kWifiCallback, "wificb_statusUpdateCallback",
                                          [](auto& p) { p.statusUpdateCallback(true, "reason"); });
  // Compare this count with the number of seed() calls above: it is lower when some of them
  // failed, while the exit code stays 0.
  printf("%d seeds written to %s\n", gWritten, gDir.c_str());
  close(sv[1]);
  return 0;
}
