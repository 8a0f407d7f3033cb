package com.halvern.location.test;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import android.location.Location;
import com.halvern.location.LocationService;
import com.halvern.location.RilInfoMonitor;
import com.halvern.location.osagent.OsAgent;
import com.halvern.location.pivraprovider.NpProxy;
import com.halvern.location.pivraprovider.PivraProvider;
import com.halvern.location.pivra.debugreport.DebugReportService;
import com.halvern.location.pivra.flp.FlpServiceProvider;
import com.halvern.location.pivra.geofence.GeofenceServiceProvider;
import com.halvern.location.pivra.wifidbreceiver.WiFiDBReceiver;
import com.halvern.location.pivra.wwandbreceiver.WWANDBReceiver;
import com.hlv.debugreport.PivraEphmerisDebugReport;
import com.hlv.debugreport.PivraGpsTimeDebugReport;
import com.hlv.debugreport.PivraLocationReport;
import com.hlv.debugreport.PivraReport;
import com.hlv.wifidbreceiver.APInfo;
import com.hlv.wifidbreceiver.APLocationData;
import com.hlv.wifidbreceiver.APSpecialInfo;
import com.hlv.wwandbreceiver.BSInfo;
import com.hlv.wwandbreceiver.BSLocationData;
import com.hlv.wwandbreceiver.BSSpecialInfo;
import java.util.ArrayList;
import java.util.List;
import org.junit.BeforeClass;
import org.junit.FixMethodOrder;
import org.junit.Test;
import org.junit.runners.MethodSorters;

/**
 * The location JNI bridge from Java, through the HIDL runtime substitute, into the vendor location service and
 * the location stack substitute under it, whose thread fires the callbacks. The service and the bridge keep
 * process-wide state, so the cases run in name order: the service is absent at first, then started; near the
 * end it dies and is started again.
 */
@FixMethodOrder(MethodSorters.NAME_ASCENDING)
public class LocationBridgeTest {
  static FlpServiceProvider flp;
  static GeofenceServiceProvider geofence;
  static LocationService locationService;
  static RilInfoMonitor ril;
  static DebugReportService debug;
  static WiFiDBReceiver wifi;
  static OsAgent agent;
  static PivraProvider provider;
  static NpProxy npProxy;
  static WWANDBReceiver wwan;

  @BeforeClass
  public static void loadBridge() {
    LocStack.reset();
    System.loadLibrary("locsvc-jni");
    flp = new FlpServiceProvider();
    geofence = new GeofenceServiceProvider();
    locationService = new LocationService();
    ril = new RilInfoMonitor();
    debug = new DebugReportService();
    wifi = new WiFiDBReceiver();
    agent = new OsAgent();
    provider = new PivraProvider();
    npProxy = new NpProxy();
    wwan = new WWANDBReceiver();
  }

  static Object[] expect(Events events, String kind) throws InterruptedException {
    Object[] e = events.next();
    assertNotNull("no " + kind + " callback", e);
    assertEquals(kind, e[0]);
    return e;
  }

  // ---- service absent, then present ----------------------------------------------------------------------

  @Test
  public void a1_nativesWithoutServiceRefuseThenSucceedOnceItRuns() {
    FlpServiceProvider.classInit();
    // A missing extension answers a value no feature mask takes: negative,
    // no feature bit set.
    assertEquals("missing extension", Integer.MIN_VALUE, flp.getAllSupportedFeatures());
    assertEquals(1, flp.startSession(1, 1, 1000000000L, 0, 0));
    assertEquals(1, flp.init());
    assertTrue(LocStack.startService());
    assertEquals(0, flp.init());
    assertEquals("no capabilities reported yet", 0, flp.getAllSupportedFeatures());
  }

  // ---- FLP ----------------------------------------------------------------------------------------------------

  @Test
  public void b1_sessionArgumentsReachTheStack() {
    assertEquals(0, flp.startSession(1, 3, 2_500_000_000L, 10, 250));
    long[] c = LocStack.lastCall("locAPIStartSession");
    assertEquals(1, c[0]);
    assertEquals(3, c[1]);
    assertEquals(2500, c[3]);
    assertEquals(250, c[4]);
    // The trip distance keeps its low 32 bits.
    assertEquals(0, flp.updateSession(1, 3, 999_999L, 10, (1L << 32) + 5));
    c = LocStack.lastCall("locAPIUpdateSessionOptions");
    assertEquals(0, c[3]);
    assertEquals(5, c[4]);
    // Mode 4 starts nothing.
    assertEquals(1, flp.startSession(2, 4, 1_000_000_000L, 10, 250));
    assertEquals(0, flp.stopSession(1));
    assertEquals(0, flp.getAllLocations(1));
  }

  @Test
  public void b2_batchOnTheStackThreadArrivesAsLocations() throws Exception {
    LocStack.fireBatching(3, 3, 1);
    Object[] e = expect(flp.events, "locations");
    Location[] locations = (Location[]) e[1];
    assertEquals(3, locations.length);
    assertEquals(1, e[2]);
    assertEquals(1, e[3]);
    for (int i = 0; i < 3; i++) {
      assertEquals(1.0 + i, locations[i].latitude, 0);
      assertEquals(10.0 + i, locations[i].longitude, 0);
      assertTrue(locations[i].hasBearingAccuracy);
    }
    // A tracked fix with latitude/longitude and accuracy only.
    LocStack.fireTracking(48.5, 9.25, 0x11);
    e = expect(flp.events, "locations");
    locations = (Location[]) e[1];
    assertEquals(1, locations.length);
    assertEquals(2, e[2]);
    assertEquals(2, e[3]);
    Location l = locations[0];
    assertNull(l.provider);
    assertTrue(l.hasLatLon && l.hasTime && l.hasAccuracy);
    assertFalse(l.hasAltitude || l.hasSpeed || l.hasBearing || l.hasVerticalAccuracy);
    assertEquals(48.5, l.latitude, 0);
  }

  @Test
  public void b3_batchingStatusAndPower() throws Exception {
    LocStack.fireBatchingStatus(0, new int[] {4, 5, 6});
    Object[] e = expect(flp.events, "status");
    assertEquals(0, e[1]);
    assertArrayEquals(new int[] {4, 5, 6}, (int[]) e[2]);
    LocStack.fireBatchingStatus(0, new int[0]);  // nothing reaches Java
    LocStack.fireBatchingStatus(2, new int[] {9});
    e = expect(flp.events, "status");
    assertEquals(2, e[1]);
    assertNull(e[2]);
    flp.getMaxPowerAllocated();
    assertTrue(LocStack.firePowerStatus(true));
    e = expect(flp.events, "power");
    assertEquals(5000, e[1]);
  }

  @Test
  public void b4_aidingDataAndThrottle() {
    flp.deleteAidingData(0x8005L);
    assertTrue(LocStack.drain());
    long[] c = LocStack.lastCall("gnssDeleteAidingData");
    assertEquals(0, c[6]);
    assertEquals(0x001, c[7]);
    assertEquals(0x21, c[8]);
    // No 1.1 service: the throttle switch reaches nothing and fails nothing.
    flp.updateAlmaraThrottle(true);
  }

  @Test
  public void b5_exceptionInJavaCallbackIsClearedAndLaterReportsArrive() throws Exception {
    flp.events.throwNext = true;
    LocStack.fireTracking(1, 2, 0x1);
    expect(flp.events, "locations");
    LocStack.fireTracking(3, 4, 0x1);
    Object[] e = expect(flp.events, "locations");
    assertEquals(3.0, ((Location[]) e[1])[0].latitude, 0);
  }

  // ---- geofences ----------------------------------------------------------------------------------------------

  @Test
  public void c1_geofenceRequestsAndTheirResults() throws Exception {
    GeofenceServiceProvider.classInit();
    geofence.init();
    geofence.add(7, 45.0, 7.0, 100.0, 3, 5000, 2, 0, 0);
    Object[] e = expect(geofence.events, "request");
    assertArrayEquals(new Object[] {"request", 1, 7, 0}, e);
    assertArrayEquals(new int[] {7}, LocStack.lastCallIds("locAPIAddGeofences"));
    geofence.pause(7);
    assertArrayEquals(new Object[] {"request", 4, 7, 0}, expect(geofence.events, "request"));
    geofence.resume(7, 1);
    assertArrayEquals(new Object[] {"request", 3, 7, 0}, expect(geofence.events, "request"));
    geofence.update(7, 1, 1000);
    geofence.remove(7);
    // Removal results are delivered too.
    assertArrayEquals(new Object[] {"request", 2, 7, 0}, expect(geofence.events, "request"));
  }

  @Test
  public void c2_resultCodesPerRequestKind() throws Exception {
    Object[][] table = {
        // kind, errors, ids, expected request type, expected results
        {"pause", new int[] {0, 5, 3}, new int[] {1, 2, 3}, 4, new int[] {0, -102, -149}},
        {"resume", new int[] {5}, new int[] {4}, 3, new int[] {-102}},
        {"add", new int[] {5, 0}, new int[] {5, 6}, 1, new int[] {-149, 0}},
    };
    for (Object[] row : table) {
      int[] ids = (int[]) row[2];
      int[] results = (int[]) row[4];
      LocStack.fireGeofenceResponse((String) row[0], (int[]) row[1], ids);
      for (int i = 0; i < ids.length; i++) {
        assertArrayEquals((String) row[0], new Object[] {"request", row[3], ids[i], results[i]},
                          expect(geofence.events, "request"));
      }
    }
  }

  @Test
  public void c3_breachesAndStatus() throws Exception {
    LocStack.fireGeofenceBreach(3, new int[] {1, 2, 3}, 0, 45.25, 7.5, 0xff);
    Location first = null;
    for (int id = 1; id <= 3; id++) {
      Object[] e = expect(geofence.events, "transition");
      assertEquals(id, e[1]);
      assertEquals(1, e[2]);
      Location l = (Location) e[3];
      assertEquals(45.25, l.latitude, 0);
      assertTrue(l.hasAccuracy);
      assertFalse("only five fields go to Java", l.hasVerticalAccuracy);
      if (first != null) assertTrue("each transition has its own Location", first != l);
      first = l;
    }
    LocStack.fireGeofenceBreach(1, new int[] {1}, 2, 45.25, 7.5, 0xff);  // no call
    LocStack.fireGeofenceStatus(0);
    Object[] e = expect(geofence.events, "status");
    assertEquals(1, e[1]);
    assertNull(e[2]);
    LocStack.fireGeofenceStatus(1);
    assertEquals(2, expect(geofence.events, "status")[1]);
  }

  // ---- AGNSS and network-initiated requests ---------------------------------------------------------------

  @Test
  public void d1_agnssConnections() throws Exception {
    LocationService.classInit();
    assertTrue(locationService.init());
    Object[][] table = {
        // Java IP type, bearer type the stack receives
        {0, 1}, {1, 2}, {2, 3}, {3, 1}, {-1, 1},
    };
    for (Object[] row : table) {
      locationService.agpsDataConnOpen(1, "internet", (Integer) row[0]);
      long[] c = LocStack.lastCall("agpsDataConnOpen");
      assertEquals(1, c[0]);
      assertEquals(8, c[2]);
      assertEquals("IP type " + row[0], (long) (Integer) row[1], c[1]);
      assertEquals("internet", LocStack.lastCallText("agpsDataConnOpen"));
    }
    int before = LocStack.callCount("agpsDataConnOpen");
    try {
      locationService.agpsDataConnOpen(1, null, 0);
      fail("a null APN is refused");
    } catch (IllegalArgumentException expected) {
    }
    assertEquals(before, LocStack.callCount("agpsDataConnOpen"));
    locationService.agpsDataConnClosed(2);
    assertEquals(2, LocStack.lastCall("agpsDataConnClosed")[0]);
    locationService.agpsDataConnFailed(1);
    assertEquals(1, LocStack.lastCall("agpsDataConnFailed")[0]);
    assertTrue(LocStack.fireAgnssStatus(1, 2, 0x0a000001));
    assertArrayEquals(new Object[] {"agps", 1, 2}, expect(locationService.events, "agps"));
    // An IPv6 status is not passed on: the next status Java sees is the IPv4 one after it.
    assertTrue(LocStack.fireAgnssStatusIpV6(1, 3));
    assertTrue(LocStack.fireAgnssStatus(2, 4, 0x0a000002));
    assertArrayEquals(new Object[] {"agps", 2, 4}, expect(locationService.events, "agps"));
  }

  @Test
  public void d2_networkInitiatedRequests() throws Exception {
    LocStack.fireCapabilities(0x40);
    assertArrayEquals(new Object[] {"caps", 2}, expect(locationService.events, "caps"));
    flp.events.clear();
    LocStack.fireGnssNi(11, 2, 0x0f, "requestor", "message");
    Object[] e = expect(locationService.events, "ni");
    assertEquals(11, e[1]);
    assertEquals(3, e[2]);
    assertEquals(7, e[3]);
    assertEquals("requestor", e[6]);
    assertEquals("message", e[7]);
    locationService.sendNiResponse(11, 2);
    assertEquals(2, LocStack.lastCall("locAPIGnssNiResponse")[1]);
    locationService.sendNiResponse(11, 0);
    long zero = LocStack.lastCall("locAPIGnssNiResponse")[1];
    locationService.sendNiResponse(11, 9);  // out of range: sent as 0
    assertEquals(zero, LocStack.lastCall("locAPIGnssNiResponse")[1]);
  }

  @Test
  public void d3_secondInitFollowsTheNewObject() throws Exception {
    LocationService second = new LocationService();
    assertTrue(second.init());
    assertTrue(LocStack.fireAgnssStatus(2, 3, 0));
    assertArrayEquals(new Object[] {"agps", 2, 3}, expect(second.events, "agps"));
    assertNull(locationService.events.poll());
    assertTrue(locationService.init());  // back to the first object for the later cases
  }

  // ---- RIL monitor: the SUPL message is read within the Java array --------------------------------------

  @Test
  public void e1_rilMonitorAndHostileSuplMessages() {
    ril.init();
    ril.cinfoInject(1, 2, 3, 4, true);
    assertArrayEquals(new int[] {1, 2, 3, 4, 1}, LocStack.lastCallIds("cinfoInject"));
    ril.oosInform();
    assertEquals(1, LocStack.callCount("oosInform"));
    Object[][] table = {
        // message, length, text reaching the stack (null: nothing sent)
        {new byte[] {'a', 'b', 0, 'c', 'd'}, 5, "ab"},
        {new byte[] {'x', 'y', 'z'}, 3, "xyz"},
        {new byte[] {'x', 'y', 'z'}, 2, "xy"},
        {new byte[] {'x', 'y', 'z'}, 0, null},
        {new byte[] {'x', 'y', 'z'}, -1, null},
        {new byte[] {'x', 'y', 'z'}, 4, null},
        {new byte[] {'x'}, Integer.MAX_VALUE, null},
        {new byte[0], 1, null},
        {null, 3, null},
    };
    for (Object[] row : table) {
      int before = LocStack.callCount("niSuplInit");
      ril.niSuplInit((byte[]) row[0], (Integer) row[1]);
      if (row[2] == null) {
        assertEquals("length " + row[1], before, LocStack.callCount("niSuplInit"));
      } else {
        assertEquals(before + 1, LocStack.callCount("niSuplInit"));
        assertEquals(row[2], LocStack.lastCallText("niSuplInit"));
      }
    }
  }

  // ---- debug report ------------------------------------------------------------------------------------------

  @SuppressWarnings({"unchecked", "rawtypes"})
  static List<Object>[] lists() {
    List<Object>[] l = new List[11];
    for (int i = 0; i < 11; i++) l[i] = new ArrayList<>();
    return l;
  }

  static void getReport(int max, List<Object>[] l) {
    debug.getReport(max, l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8], l[9], l[10]);
  }

  @Test
  public void f1_debugReportListsFilled() {
    LocStack.setStatusReports(5);
    DebugReportService.classInit();
    debug.init();
    List<Object>[] l = lists();
    getReport(3, l);
    for (int i = 0; i < 11; i++) assertEquals("list " + (i + 1), 3, l[i].size());
    PivraEphmerisDebugReport eph = (PivraEphmerisDebugReport) l[0].get(0);
    assertEquals(1000, eph.utc.sec);
    assertEquals(2000, eph.reported.sec);
    assertArrayEquals(new Object[] {1, 7, 0x1122334455L, 9L, (byte) 3}, eph.args);
    assertEquals(3, ((PivraReport) l[0].get(2)).args[0]);
    assertArrayEquals(new Object[] {4, 9L}, ((PivraReport) l[1].get(0)).args);
    PivraLocationReport epi = (PivraLocationReport) l[2].get(0);
    assertArrayEquals(new Object[] {5, 45.5, 7.25, 20.0f, 300.0, 8.0f, 2}, epi.args);
    PivraLocationReport best = (PivraLocationReport) l[3].get(0);
    assertArrayEquals(new Object[] {3, 45.5, 7.25, 10.0f, 310.0, 4.0f, 0}, best.args);
    PivraGpsTimeDebugReport time = (PivraGpsTimeDebugReport) l[4].get(0);
    assertEquals(2300, time.args[0]);
    assertEquals(4000000000L, time.args[1]);
    assertEquals(false, time.args[2]);
    assertEquals(200, ((PivraReport) l[5].get(0)).args[0]);
    Object[] rf = ((PivraReport) l[6].get(0)).args;
    assertArrayEquals(new Object[] {100, 103L, 104L, 105L, 106L, 107L, 108L, 101L, 102L, 0L, 0L, 0L, 0L, 0L, 0L}, rf);
    assertEquals(0, ((PivraReport) l[7].get(0)).args.length);
    assertEquals(0x55, ((PivraReport) l[8].get(0)).args[0]);
    Object[] sv = ((PivraReport) l[9].get(0)).args;
    assertEquals(2, sv[0]);
    assertEquals(3, sv[1]);
    assertEquals(1, sv[2]);
    Object[] almara = ((PivraReport) l[10].get(0)).args;
    assertArrayEquals(new Object[] {(byte) 0x7f, 15, 10, 16, 11, 0L, 12, 0L, 13, (byte) 0, 14}, almara);
    // An invalid count fills nothing.
    List<Object>[] none = lists();
    getReport(0, none);
    for (List<Object> list : none) assertEquals(0, list.size());
  }

  // ---- Wi-Fi database receiver --------------------------------------------------------------------------

  static APLocationData[] locations(int n) {
    APLocationData[] l = new APLocationData[n];
    for (int i = 0; i < n; i++) l[i] = new APLocationData(String.format("%06X%06X", i, 0xABCDEF), 1.5f, 2.5f);
    return l;
  }

  @Test
  public void h1_wifiPushesAndTheirRefusals() {
    WiFiDBReceiver.classInit();
    wifi.init();
    assertEquals(0, wifi.requestAPList(7));
    assertEquals(7, LocStack.lastCall("sendAPListReq")[0]);
    // 500 locations go; 501 are refused with 4 and nothing is sent.
    assertEquals(0, wifi.push(locations(500), null, 3));
    assertEquals(500, LocStack.lastCall("pushWiFiDB")[2]);
    int pushes = LocStack.callCount("pushWiFiDB");
    APLocationData[] nullMac = locations(3);
    nullMac[2].mMacAddress = null;
    APLocationData[] badMac = locations(2);
    badMac[1].mMacAddress = "12345";
    APLocationData[] nullEntry = locations(2);
    nullEntry[0] = null;
    // Twelve characters that are not twelve hexadecimal digits: a sign or a
    // "0x" inside a group read as a number of another address ("-00001"
    // gave low bits of all ones reaching into the high group).
    APLocationData[] signedMac = locations(1);
    signedMac[0].mMacAddress = "-00001000002";
    APLocationData[] plusMac = locations(1);
    plusMac[0].mMacAddress = "+12345123456";
    APLocationData[] prefixedMac = locations(1);
    prefixedMac[0].mMacAddress = "0x12340x5678";
    APLocationData[] spacedMac = locations(1);
    spacedMac[0].mMacAddress = "1234 5123456";
    Object[][] table = {
        // locations, specials, expected result
        {locations(501), null, 4},
        {nullMac, null, 2},
        {badMac, null, 3},
        {signedMac, null, 3},
        {plusMac, null, 3},
        {prefixedMac, null, 3},
        {spacedMac, null, 3},
        {locations(1), new APSpecialInfo[] {new APSpecialInfo("-00001000002", 1)}, 3},
        {nullEntry, null, 3},
        {locations(1), new APSpecialInfo[] {null}, 6},
        {locations(1), new APSpecialInfo[] {new APSpecialInfo(null, 1)}, 2},
    };
    for (Object[] row : table) {
      assertEquals((int) (Integer) row[2], wifi.push((APLocationData[]) row[0], (APSpecialInfo[]) row[1], 1));
    }
    assertEquals("refused pushes send nothing", pushes, LocStack.callCount("pushWiFiDB"));
    // The text's first six digits are the low 24 bits of the address.
    APLocationData one = new APLocationData("ABCDEF123456", 48.25f, 9.5f);
    one.mReliability = 300;
    one.mValidBits = 3;
    assertEquals(0, wifi.push(new APLocationData[] {one}, new APSpecialInfo[] {new APSpecialInfo("000001000002", 9)}, 5));
    long[] c = LocStack.lastCall("pushWiFiDB");
    assertEquals(1, c[2]);
    assertEquals(1, c[0]);
    assertEquals(5, c[1]);
    assertArrayEquals(new long[] {0x123456ABCDEFL, 0x000002000001L}, LocStack.lastPushMacs());
    float[] v = LocStack.lastPushValues();
    assertEquals(48.25f, v[0], 0);
    assertEquals(44f, v[4], 0);
    assertEquals(3f, v[5], 0);
  }

  @Test
  public void h2_wifiNotificationsReachJava() throws Exception {
    LocStack.fireWifiAttachVm();
    LocStack.fireWifiStatus(false, "no data");
    assertArrayEquals(new Object[] {"status", false, "no data"}, expect(wifi.events, "status"));
    LocStack.fireWifiStatus(true, "ignored");
    assertArrayEquals(new Object[] {"status", true, ""}, expect(wifi.events, "status"));
    LocStack.fireWifiServiceRequest();
    expect(wifi.events, "request");
    // The name's valid length is bounded by the name itself.
    LocStack.fireWifiApList(new long[] {0x123456ABCDEFL, 5}, "abc", 200);
    APInfo[] list = (APInfo[]) expect(wifi.events, "aplist")[1];
    assertEquals(2, list.length);
    assertEquals("ABCDEF123456", list[0].mMacAddress);
    assertEquals("000005000000", list[1].mMacAddress);
    assertEquals(2, list[0].mCellType);
    assertEquals(1, list[0].mCellRegionID1);
    assertEquals(4, list[0].mCellRegionID4);
    assertArrayEquals("abc".getBytes(java.nio.charset.StandardCharsets.US_ASCII), list[0].mSSID);
    LocStack.fireWifiApList(new long[] {1}, "abcdefgh", 2);
    list = (APInfo[]) expect(wifi.events, "aplist")[1];
    assertEquals(2, list[0].mSSID.length);
    LocStack.fireWifiApList(new long[0], "", 0);
    assertEquals(0, ((APInfo[]) expect(wifi.events, "aplist")[1]).length);
  }

  // ---- OS agent: data-item subscription -----------------------------------------------------------------

  @Test
  public void i1_subscriptionRequestsReachTheAgent() throws Exception {
    OsAgent.classInit();
    agent.init();
    assertTrue(LocStack.fireUpdateSubscribe(new int[] {2, 25}, true));
    Object[] e = expect(agent.events, "subscribe");
    assertArrayEquals(new int[] {2, 24}, (int[]) e[1]);
    assertTrue(LocStack.fireUpdateSubscribe(new int[] {24}, false));
    assertArrayEquals(new int[] {-1}, (int[]) expect(agent.events, "unsubscribe")[1]);
    assertTrue(LocStack.fireRequestData(new int[] {10, 11}));
    assertArrayEquals(new int[] {10, 11}, (int[]) expect(agent.events, "request")[1]);
    assertTrue(LocStack.fireTurnOnModule(4, 30));
    assertArrayEquals(new Object[] {"on", 4, 30}, expect(agent.events, "on"));
    assertTrue(LocStack.fireTurnOffModule(4));
    assertArrayEquals(new Object[] {"off", 4}, expect(agent.events, "off"));
  }

  @Test
  public void i2_initResubscribesAlsoAfterUnsubscribeAll() throws Exception {
    assertTrue(LocStack.fireUnsubscribeAll());
    expect(agent.events, "unsubscribeAll");
    assertTrue(LocStack.fireUpdateSubscribe(new int[] {13, 2}, true));
    expect(agent.events, "subscribe");
    agent.init();  // the agent connects again: the service repeats what is in force
    assertArrayEquals(new int[] {2, 13}, (int[]) expect(agent.events, "subscribe")[1]);
    assertTrue(LocStack.fireUnsubscribeAll());
    expect(agent.events, "unsubscribeAll");
    agent.init();  // unsubscribeAll takes no subscription back
    assertArrayEquals(new int[] {2, 13}, (int[]) expect(agent.events, "subscribe")[1]);
    assertTrue(LocStack.fireUpdateSubscribe(new int[] {2, 13}, false));
    assertArrayEquals(new int[] {2, 13}, (int[]) expect(agent.events, "unsubscribe")[1]);
    agent.init();
    assertTrue(LocStack.drain());
    assertNull("nothing is in force once each is taken back", agent.events.poll());
  }

  static int itemCount() { return LocStack.callCount("dataItem"); }

  @Test
  public void i3_dataItemsAndHostileArrays() {
    agent.boolUpdate(new int[] {0, 7}, new boolean[] {true, true});
    assertArrayEquals(new int[] {1}, LocStack.lastItem(0, false));
    int before = itemCount();
    Object[][] refused = {
        // ids, values: refused cleanly, nothing sent
        {new int[] {0, 1}, new boolean[] {true}},
        {new int[] {0}, null},
        {null, new boolean[] {true}},
        {new int[] {}, new boolean[] {}},
        {null, null},
        {new int[] {7}, new boolean[] {true}},
    };
    for (Object[] row : refused) agent.boolUpdate((int[]) row[0], (boolean[]) row[1]);
    assertEquals(before, itemCount());

    // Wi-Fi supplicant: the address is read within its array, the name
    // within its own and cut to 31 characters.
    StringBuilder forty = new StringBuilder();
    for (int i = 0; i < 40; i++) forty.append((char) ('a' + i % 26));
    Object[][] wifiTable = {
        // mac valid, mac, ssid valid, ssid, bytes sent, name sent
        {1, new byte[] {1, 2, 3}, 1, "\"abc\"", new int[] {1, 2, 3, 0, 0, 0}, "abc"},
        {1, new byte[] {1, 2, 3, 4, 5, 6, 7, 8}, 1, forty.toString(), new int[] {1, 2, 3, 4, 5, 6},
         forty.substring(0, 31)},
        {1, null, 1, "\"", new int[] {}, ""},
        {1, new byte[0], 0, "ignored", new int[] {}, ""},
        {0, new byte[] {9, 9, 9, 9, 9, 9}, 1, "", new int[] {}, ""},
    };
    for (Object[] row : wifiTable) {
      String ssid = (String) row[3];
      agent.wifiSupplicant(3, (Integer) row[0], (byte[]) row[1], (Integer) row[2], ssid.toCharArray());
      assertArrayEquals(ssid, (int[]) row[4], LocStack.lastItem(18, true));
      assertEquals(ssid, row[5], LocStack.lastItemText(18));
    }
    agent.wifiSupplicant(3, 1, new byte[] {1}, 1, null);
    assertEquals("", LocStack.lastItemText(18));

    // Bluetooth scans: without the valid flag only the last value travels.
    agent.btle(false, 5, null, 1, 2, 3, 9);
    assertArrayEquals(new int[] {0, 0, 0, 0, 0, 9}, LocStack.lastItem(22, false));
    agent.btClassic(true, -40, new byte[] {1, 2, 3, 4, 5, 6}, 10, 20, 30, 0);
    assertArrayEquals(new int[] {1, 2, 3, 4, 5, 6}, LocStack.lastItem(23, true));
    assertArrayEquals(new long[] {-40, 10, 20, 30, 0}, LocStack.lastItemLongs(23));
    agent.btClassic(true, -40, new byte[] {7, 7}, 10, 20, 30, 0);
    assertArrayEquals(new int[] {7, 7, 0, 0, 0, 0}, LocStack.lastItem(23, true));

    // The CDMA cell's boolean goes after its last two values.
    agent.cellCdma(1, 2, 3, 4, 5, 6, 7, true, 9, 10);
    int[] cell = LocStack.lastItem(8, true);
    assertEquals(14, cell[0]);
    assertEquals(2, cell[4]);
    assertEquals(1, cell[8]);
    assertEquals(3, cell[14]);
    assertEquals(9, cell[32]);
    assertEquals(1, cell[34]);

    agent.stringUpdate(10, "model-x");
    assertEquals("model-x", LocStack.lastItemText(10));
    before = itemCount();
    agent.stringUpdate(10, null);
    agent.battery(300);  // no 1.1 service: reported, nothing sent
    assertEquals(before, itemCount());
    agent.networkInfo(true, 1, "WIFI", null, false, true);
    assertEquals("WIFI|", LocStack.lastItemText(5));
    assertArrayEquals(new int[] {0, 1, 1, 1}, LocStack.lastItem(5, false));
    agent.timezone(1L << 40, 3600, 0);
    assertArrayEquals(new long[] {1L << 40, 3600, 0}, LocStack.lastItemLongs(16));
  }

  @Test
  public void i4_deinitStopsRequestsUntilTheNextInit() throws Exception {
    agent.deinit();
    assertFalse(LocStack.fireRequestData(new int[] {1}));
    agent.init();
    assertTrue(LocStack.fireRequestData(new int[] {1}));
    expect(agent.events, "request");
  }

  // ---- location providers and the network-provider proxy -----------------------------------------------

  static final int[] FULL = {1, 3, 5, 7, 9, 11, 15, 17, 28, 30, 32, 44};

  @Test
  public void j1_providerStreams() throws Exception {
    PivraProvider.classLoad();
    assertEquals(2, PivraProvider.PIVRA_STREAM_NETWORK);
    assertEquals(1, PivraProvider.PIVRA_STREAM_FUSED);
    assertEquals(0, PivraProvider.PIVRA_HORIZONTAL_FINE);
    assertEquals(1, PivraProvider.PIVRA_HORIZONTAL_BLOCK);
    assertEquals(3, PivraProvider.PIVRA_HORIZONTAL_NONE);
    PivraProvider.staticLoad();
    provider.enable(3);  // no such stream: nothing happens
    provider.init(1);
    provider.init(2);
    provider.addRequest(1, 5, 1000, 2.5f, 2);  // not enabled yet: nothing reaches the manager
    assertEquals(0, LocStack.callCount("pivraAddRequest"));
    provider.enable(1);
    assertEquals(1, LocStack.pivraListenerCount(1));
    provider.addRequest(1, 5, 1000, 2.5f, 2);
    assertArrayEquals(new long[] {1, 5, 3, 2, 2, 1000}, LocStack.lastPivraRequest("pivraAddRequest"));
    provider.removeRequest(1, 5, 1000, 2.5f, 1);
    assertArrayEquals(new long[] {1, 5, 1, 2, 2, 1000}, LocStack.lastPivraRequest("pivraRemoveRequest"));

    LocStack.firePivraLocation(1, FULL, 2);
    Object[] e = expect(provider.events, "location");
    assertEquals(2L, e[1]);  // value 2.5 as a long
    assertEquals(4L, e[2]);
    assertEquals(6.5, e[3]);
    assertEquals(8.5, e[4]);
    assertEquals(true, e[5]);   // flag 11
    assertEquals(12.5, e[6]);
    assertEquals(29.5f, e[8]);
    assertEquals(18.5f, e[10]);
    assertEquals(31.5f, e[12]);
    assertEquals(16.5f, e[14]);
    assertEquals(33.5f, e[16]);
    assertEquals(10.5f, e[18]);
    assertEquals((short) -1, e[19]);  // source 2
    LocStack.firePivraLocation(1, new int[] {1, 3, 5, 7}, 1);  // without flag 9: dropped
    LocStack.firePivraStatus(1, 3);  // out of range: dropped
    LocStack.firePivraStatus(1, 5);
    assertArrayEquals(new Object[] {"status", 5}, expect(provider.events, "status"));
    provider.enable(2);
    LocStack.firePivraStatus(2, 5);  // the network stream reports no status
    LocStack.firePivraLocation(2, FULL, 1);
    e = expect(provider.events, "location");
    assertEquals((short) 1, e[19]);
    provider.disable(2);
    LocStack.firePivraLocation(2, FULL, 0);  // disabled: dropped
    assertTrue(LocStack.drain());
    assertNull(provider.events.poll());
    assertEquals(0, LocStack.pivraListenerCount(2));
  }

  @Test
  public void j2_networkProviderProxy() throws Exception {
    NpProxy.classLoad();
    npProxy.init();
    assertTrue(LocStack.fireGlueSetRequest(1000, 5f, 3));
    assertArrayEquals(new Object[] {"set", 1000L, 5f, 3}, expect(npProxy.events, "set"));
    assertTrue(LocStack.fireGlueStopRequest());
    expect(npProxy.events, "stop");
    npProxy.locationChanged(true, 2, false, 4, true, 6.25, true, 8.25, true, 10.5f, true, 29.5f, true, 12.25, false,
                            16.5f, true, 18.5f, true, 1);
    double[] l = LocStack.lastGlueLocation();
    assertEquals(1, l[1], 0);
    assertEquals(2, l[2], 0);
    assertEquals(0, l[3], 0);
    assertEquals(6.25, l[6], 0);
    assertEquals(8.25, l[8], 0);
    assertEquals(10.5, l[10], 0);
    assertEquals(1, l[11], 0);
    assertEquals(12.25, l[12], 0);
    assertEquals(18.5, l[18], 0);
    assertEquals(1, l[28], 0);
    assertEquals(29.5, l[29], 0);
    assertEquals(1, l[44], 0);
    assertEquals(1, l[45], 0);
    assertEquals(0, l[13], 0);
    assertEquals(0, l[31], 0);
  }

  // ---- WWAN database receiver (version 1.2 of the service) ---------------------------------------------

  static BSLocationData[] stations(int n) {
    BSLocationData[] l = new BSLocationData[n];
    for (int i = 0; i < n; i++) {
      l[i] = new BSLocationData();
      l[i].mCellType = 1;
    }
    return l;
  }

  @Test
  public void k1_wwanPushesAndLists() throws Exception {
    WWANDBReceiver.classInit();
    wwan.init();  // no 1.2 service yet: refused cleanly
    assertEquals(1, wwan.push(stations(1), null, 1));
    LocStack.startService12();
    wwan.init();
    assertEquals(0, wwan.requestBSList(3));
    assertEquals(1, LocStack.wwanCallCount("sendBSListRequest"));
    assertEquals(4, wwan.push(stations(101), null, 1));
    assertEquals(0, wwan.push(stations(100), null, 1));
    assertEquals(100, LocStack.lastWwanPush()[0]);
    BSLocationData one = new BSLocationData();
    one.mCellType = 2;
    one.mCellRegionID1 = 310;
    one.mCellRegionID4 = -294967296;  // 4000000000 as an unsigned value
    one.mValidBits = 300;
    one.mHorizontalConfidence = 68;
    one.mAltitudeConfidence = 2.9f;
    one.mAltitudeReliability = 5;
    BSSpecialInfo special = new BSSpecialInfo();
    special.mInfo = 7;
    assertEquals(0, wwan.push(new BSLocationData[] {one}, new BSSpecialInfo[] {special}, 9));
    assertArrayEquals(new long[] {1, 1, 9, 2, 310, 4000000000L, 44, 68, 2, 5}, LocStack.lastWwanPush());
    BSLocationData[] withNull = stations(2);
    withNull[1] = null;
    int pushes = LocStack.wwanCallCount("pushBSWWANDB");
    assertEquals(3, wwan.push(withNull, null, 1));
    assertEquals(6, wwan.push(null, new BSSpecialInfo[] {null}, 1));
    assertEquals(pushes, LocStack.wwanCallCount("pushBSWWANDB"));
    // Callbacks on a native thread that asks to be attached; the size is
    // bounded by the list.
    LocStack.fireWwan(2, 5);
    BSInfo[] list = (BSInfo[]) expect(wwan.events, "bslist")[1];
    assertEquals(2, list.length);
    assertEquals(3, list[0].mCellType);
    assertEquals(11, list[1].mCellRegionID1);
    assertEquals((int) 4000000000L, list[0].mCellRegionID4);
    assertArrayEquals(new Object[] {"status", false, "wwan"}, expect(wwan.events, "status"));
    expect(wwan.events, "request");
  }

  // ---- the service dies and comes back -------------------------------------------------------------------

  @Test
  public void z1_serviceDeathReacquiresAndRestoresCallbacks() throws Exception {
    int links = LocStack.linkCount();
    LocStack.killService();
    // Without the service the natives refuse cleanly.
    assertEquals(Integer.MIN_VALUE, flp.getAllSupportedFeatures());
    geofence.pause(1);
    assertTrue(LocStack.startService());
    // The next native acquires the new service; the FLP callback is
    // registered with it again, without a new init from Java.
    assertEquals(0, flp.startSession(1, 1, 1_000_000_000L, 0, 0));
    assertTrue("new death links", LocStack.linkCount() > links);
    flp.events.clear();
    LocStack.fireBatching(3, 3, 1);
    Object[] e = expect(flp.events, "locations");
    assertEquals(3, ((Location[]) e[1]).length);
    // The geofence client likewise.
    geofence.events.clear();
    geofence.add(8, 1.0, 2.0, 50.0, 1, 1000, 1, 0, 0);
    assertArrayEquals(new Object[] {"request", 1, 8, 0}, expect(geofence.events, "request"));
    // The location service's callbacks follow the new root.
    locationService.events.clear();
    locationService.agpsDataConnClosed(1);
    assertTrue(LocStack.fireAgnssStatus(1, 4, 0));
    assertArrayEquals(new Object[] {"agps", 1, 4}, expect(locationService.events, "agps"));
    // The Wi-Fi receiver registers with the new service on its next native.
    wifi.events.clear();
    assertEquals(0, wifi.requestAPList(1));
    LocStack.fireWifiServiceRequest();
    expect(wifi.events, "request");
    // The OS agent's requests come from the new service.
    agent.events.clear();
    agent.screen(true);
    assertTrue(LocStack.fireTurnOffModule(3));
    assertArrayEquals(new Object[] {"off", 3}, expect(agent.events, "off"));
    // The fused stream is initialised and enabled again with the new service.
    provider.events.clear();
    provider.addRequest(1, 1, 1000, 0f, 0);
    LocStack.firePivraLocation(1, FULL, 0);
    assertEquals((short) 0, expect(provider.events, "location")[19]);
    // The network-provider proxy's callback is set again.
    npProxy.locationChanged(false, 0, false, 0, false, 0, false, 0, false, 0, false, 0, false, 0, false, 0, false, 0,
                            false, 0);
    assertTrue(LocStack.fireGlueStopRequest());
    expect(npProxy.events, "stop");
    // The RIL monitor is initialised with the new service.
    ril.oosInform();
    assertTrue(LocStack.callCount("oosInform") >= 2);
  }
}
