package com.halvern.location.pivra.flp;

import android.location.Location;
import com.halvern.location.test.Events;

/** Stand-in of the Java FLP service provider. */
public class FlpServiceProvider {
  public final Events events = new Events();

  public static void classInit() { native_flp_class_init(); }
  public int init() { return native_flp_init(); }
  public int getAllSupportedFeatures() { return native_flp_get_all_supported_features(); }
  public int getAllLocations(int n) { return native_flp_get_all_locations(n); }
  public int stopSession(int id) { return native_flp_stop_session(id); }
  public int startSession(int id, int flags, long interval, int distance, long trip) {
    return native_flp_start_session(id, flags, interval, distance, trip);
  }
  public int updateSession(int id, int flags, long interval, int distance, long trip) {
    return native_flp_update_session(id, flags, interval, distance, trip);
  }
  public void deleteAidingData(long flags) { native_flp_delete_aiding_data(flags); }
  public void updateAlmaraThrottle(boolean on) { native_flp_update_almara_throttle(on); }
  public void getMaxPowerAllocated() { native_flp_get_max_power_allocated_in_mw(); }

  void onLocationReport(Location[] locations, int type, int mode) { events.add("locations", locations, type, mode); }
  void onMaxPowerAllocatedChanged(int mw) { events.add("power", mw); }
  void onBatchingStatusCb(int status, int[] ids) { events.add("status", status, ids); }

  private static native void native_flp_class_init();
  private native int native_flp_init();
  private native int native_flp_get_all_supported_features();
  private native int native_flp_get_all_locations(int n);
  private native int native_flp_stop_session(int id);
  private native int native_flp_start_session(int id, int flags, long interval, int distance, long trip);
  private native int native_flp_update_session(int id, int flags, long interval, int distance, long trip);
  private native void native_flp_delete_aiding_data(long flags);
  private native void native_flp_update_almara_throttle(boolean on);
  private native void native_flp_get_max_power_allocated_in_mw();
}
