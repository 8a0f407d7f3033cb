package com.halvern.location.pivra.wwandbreceiver;

import com.halvern.location.test.Events;
import com.hlv.wwandbreceiver.BSInfo;
import com.hlv.wwandbreceiver.BSLocationData;
import com.hlv.wwandbreceiver.BSSpecialInfo;

/** Stand-in of the Java WWAN database receiver. */
public class WWANDBReceiver {
  public final Events events = new Events();

  public static void classInit() { native_wwan_db_receiver_class_init(); }
  public void init() { native_wwan_db_receiver_init(); }
  public void deinit() { native_wwan_db_receiver_deinit(); }
  public int requestBSList(int days) { return native_wwan_db_receiver_request_bs_list(days); }
  public int push(BSLocationData[] locations, BSSpecialInfo[] specials, int days) {
    return native_wwan_db_receiver_push_ad(locations, specials, days);
  }

  void onBSListAvailable(BSInfo[] list) { events.add("bslist", (Object) list); }
  void onStatusUpdate(boolean ok, String text) { events.add("status", ok, text); }
  void onServiceRequest() { events.add("request"); }

  private static native void native_wwan_db_receiver_class_init();
  private native void native_wwan_db_receiver_init();
  private native void native_wwan_db_receiver_deinit();
  private native int native_wwan_db_receiver_request_bs_list(int days);
  private native int native_wwan_db_receiver_push_ad(BSLocationData[] locations, BSSpecialInfo[] specials, int days);
}
