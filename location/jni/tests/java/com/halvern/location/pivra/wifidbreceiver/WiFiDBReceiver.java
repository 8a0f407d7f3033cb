package com.halvern.location.pivra.wifidbreceiver;

import com.halvern.location.test.Events;
import com.hlv.wifidbreceiver.APInfo;
import com.hlv.wifidbreceiver.APLocationData;
import com.hlv.wifidbreceiver.APSpecialInfo;

/** Stand-in of the Java Wi-Fi database receiver. */
public class WiFiDBReceiver {
  public final Events events = new Events();

  public static void classInit() { native_wifi_db_receiver_class_init(); }
  public void init() { native_wifi_db_receiver_init(); }
  public void deinit() { native_wifi_db_receiver_deinit(); }
  public int requestAPList(int days) { return native_wifi_db_receiver_request_ap_list(days); }
  public int push(APLocationData[] locations, APSpecialInfo[] specials, int days) {
    return native_wifi_db_receiver_push_ad(locations, specials, days);
  }

  void onAPListAvailable(APInfo[] list) { events.add("aplist", (Object) list); }
  void onStatusUpdate(boolean ok, String text) { events.add("status", ok, text); }
  void onServiceRequest() { events.add("request"); }

  private static native void native_wifi_db_receiver_class_init();
  private native void native_wifi_db_receiver_init();
  private native void native_wifi_db_receiver_deinit();
  private native int native_wifi_db_receiver_request_ap_list(int days);
  private native int native_wifi_db_receiver_push_ad(APLocationData[] locations, APSpecialInfo[] specials, int days);
}
