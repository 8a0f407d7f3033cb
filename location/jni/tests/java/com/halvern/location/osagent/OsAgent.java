package com.halvern.location.osagent;

import com.halvern.location.test.Events;

/** Stand-in of the Java OS agent: its data-item natives and the requests the bridge calls. */
public class OsAgent {
  public final Events events = new Events();

  public static void classInit() { native_subscription_class_init(); }
  public void init() { native_subscription_init(); }
  public void deinit() { native_subscription_deinit(); }
  public void boolUpdate(int[] ids, boolean[] values) { native_bool_dataitem_update(ids, values); }
  public void stringUpdate(int id, String s) { native_string_dataitem_update(id, s); }
  public void networkInfo(boolean connected, int type, String name, String subName, boolean available,
                          boolean roaming) {
    native_networkinfo_update(connected, type, name, subName, available, roaming);
  }
  public void serviceInfo(int type, String carrier, int mcc, int mnc) { native_serviceinfo_update(type, carrier, mcc, mnc); }
  public void cellLte(int a, int b, int c, int d, int e, int f, int g, int h) { native_cell_update_lte(a, b, c, d, e, f, g, h); }
  public void cellGw(int a, int b, int c, int d, int e, int f, int g) { native_cell_update_gw(a, b, c, d, e, f, g); }
  public void cellCdma(int a, int b, int c, int d, int e, int f, int g, boolean h, int i, int j) {
    native_cell_update_cdma(a, b, c, d, e, f, g, h, i, j);
  }
  public void cellOoo(int a, int b) { native_cell_update_ooo(a, b); }
  public void serviceState(int s) { native_service_state_update(s); }
  public void screen(boolean on) { native_screen_status_update(on); }
  public void power(boolean on) { native_power_connect_status_update(on); }
  public void timezone(long t, int raw, int dst) { native_timezone_change_update(t, raw, dst); }
  public void time(long t, int raw, int dst) { native_time_change_update(t, raw, dst); }
  public void shutdown() { native_shutdown_update(); }
  public void wifiSupplicant(int state, int macValid, byte[] mac, int ssidValid, char[] ssid) {
    native_wifi_supplicant_status_update(state, macValid, mac, ssidValid, ssid);
  }
  public void btle(boolean valid, int rssi, byte[] mac, long a, long b, long c, int cause) {
    native_btle_scan_data_inject(valid, rssi, mac, a, b, c, cause);
  }
  public void btClassic(boolean valid, int rssi, byte[] mac, long a, long b, long c, int cause) {
    native_bt_classic_scan_data_inject(valid, rssi, mac, a, b, c, cause);
  }
  public void battery(int level) { native_battery_level_update(level); }

  void subscribe(int[] ids) { events.add("subscribe", ids); }
  void unsubscribe(int[] ids) { events.add("unsubscribe", ids); }
  void requestData(int[] ids) { events.add("request", ids); }
  void unsubscribeAll() { events.add("unsubscribeAll"); }
  void turnOn(int id, int timeout) { events.add("on", id, timeout); }
  void turnOff(int id) { events.add("off", id); }

  private static native void native_subscription_class_init();
  private native void native_subscription_init();
  private native void native_subscription_deinit();
  private native void native_bool_dataitem_update(int[] ids, boolean[] values);
  private native void native_string_dataitem_update(int id, String s);
  private native void native_networkinfo_update(boolean connected, int type, String name, String subName,
                                                boolean available, boolean roaming);
  private native void native_serviceinfo_update(int type, String carrier, int mcc, int mnc);
  private native void native_cell_update_lte(int a, int b, int c, int d, int e, int f, int g, int h);
  private native void native_cell_update_gw(int a, int b, int c, int d, int e, int f, int g);
  private native void native_cell_update_cdma(int a, int b, int c, int d, int e, int f, int g, boolean h, int i, int j);
  private native void native_cell_update_ooo(int a, int b);
  private native void native_service_state_update(int s);
  private native void native_screen_status_update(boolean on);
  private native void native_power_connect_status_update(boolean on);
  private native void native_timezone_change_update(long t, int raw, int dst);
  private native void native_time_change_update(long t, int raw, int dst);
  private native void native_shutdown_update();
  private native void native_wifi_supplicant_status_update(int state, int macValid, byte[] mac, int ssidValid,
                                                           char[] ssid);
  private native void native_btle_scan_data_inject(boolean valid, int rssi, byte[] mac, long a, long b, long c,
                                                   int cause);
  private native void native_bt_classic_scan_data_inject(boolean valid, int rssi, byte[] mac, long a, long b, long c,
                                                         int cause);
  private native void native_battery_level_update(int level);
}
