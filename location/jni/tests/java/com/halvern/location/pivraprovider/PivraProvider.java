package com.halvern.location.pivraprovider;

import com.halvern.location.test.Events;

/** Stand-in of the Java face of the network and fused position streams. */
public class PivraProvider {
  public static int PIVRA_STREAM_NETWORK = -1, PIVRA_STREAM_FUSED = -1, PIVRA_HORIZONTAL_FINE = -1,
      PIVRA_HORIZONTAL_BLOCK = -1, PIVRA_HORIZONTAL_NONE = -1;
  public final Events events = new Events();

  public static void classLoad() { nativeOnClassLoad(); }
  public static void staticLoad() { nativeOnStaticLoad(); }
  public void init(int type) { nativeOnInstanceInit(type); }
  public void deinit(int type) { nativeOnInstanceDeinit(type); }
  public void enable(int type) { nativeOnEnableProvider(type); }
  public void disable(int type) { nativeOnDisableProvider(type); }
  public void addRequest(int type, int n, long interval, float displacement, int accuracy) {
    nativeOnAddRequest(type, n, interval, displacement, accuracy);
  }
  public void removeRequest(int type, int n, long interval, float displacement, int accuracy) {
    nativeOnRemoveRequest(type, n, interval, displacement, accuracy);
  }

  void onLocationChanged(long t1, long t2, double lat, double lon, boolean f5, double v6, boolean f7, float v8,
                         boolean f9, float v10, boolean f11, float v12, boolean f13, float v14, boolean f15,
                         float v16, boolean f17, float v18, short source) {
    events.add("location", t1, t2, lat, lon, f5, v6, f7, v8, f9, v10, f11, v12, f13, v14, f15, v16, f17, v18, source);
  }
  void onStatusChanged(int status) { events.add("status", status); }

  private static native void nativeOnClassLoad();
  private static native void nativeOnStaticLoad();
  private native void nativeOnInstanceInit(int type);
  private native void nativeOnInstanceDeinit(int type);
  private native void nativeOnEnableProvider(int type);
  private native void nativeOnDisableProvider(int type);
  private native void nativeOnAddRequest(int type, int n, long interval, float displacement, int accuracy);
  private native void nativeOnRemoveRequest(int type, int n, long interval, float displacement, int accuracy);
}
