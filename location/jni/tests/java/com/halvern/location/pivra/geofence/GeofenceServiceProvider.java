package com.halvern.location.pivra.geofence;

import android.location.Location;
import com.halvern.location.test.Events;

/** Stand-in of the Java geofence service provider. */
public class GeofenceServiceProvider {
  public final Events events = new Events();

  public static void classInit() { native_geofence_class_init(); }
  public void init() { native_geofence_init(); }
  public void add(int id, double lat, double lon, double radius, int transitions, int responsiveness,
                  int confidence, int dwell, int dwellMask) {
    native_add_geofence(id, lat, lon, radius, transitions, responsiveness, confidence, dwell, dwellMask);
  }
  public void remove(int id) { native_remove_geofence(id); }
  public void update(int id, int transitions, int responsiveness) { native_update_geofence(id, transitions, responsiveness); }
  public void pause(int id) { native_pause_geofence(id); }
  public void resume(int id, int transitions) { native_resume_geofence(id, transitions); }

  void reportGeofenceTransition(int id, int transition, Location location) {
    events.add("transition", id, transition, location);
  }
  void reportGeofenceRequestStatus(int type, int id, int result) { events.add("request", type, id, result); }
  void reportGeofenceStatus(int status, Location location) { events.add("status", status, location); }

  private static native void native_geofence_class_init();
  private native void native_geofence_init();
  private native void native_add_geofence(int id, double lat, double lon, double radius, int transitions,
                                          int responsiveness, int confidence, int dwell, int dwellMask);
  private native void native_remove_geofence(int id);
  private native void native_update_geofence(int id, int transitions, int responsiveness);
  private native void native_pause_geofence(int id);
  private native void native_resume_geofence(int id, int transitions);
}
