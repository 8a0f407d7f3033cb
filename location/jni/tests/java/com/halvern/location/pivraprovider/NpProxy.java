package com.halvern.location.pivraprovider;

import com.halvern.location.test.Events;

/** Stand-in of the proxy of the platform network provider. */
public class NpProxy {
  public final Events events = new Events();

  public static void classLoad() { nativeOnClassLoad(); }
  public void init() { nativeOnInstanceInit(); }
  public void deinit() { nativeOnInstanceDeinit(); }
  public void locationChanged(boolean f1, long v2, boolean f3, long v4, boolean f5, double v6, boolean f7, double v8,
                              boolean f9, float v10, boolean f11, float v12, boolean f13, double v14, boolean f15,
                              float v16, boolean f17, float v18, boolean f19, int v20) {
    nativeOnLocationChanged(f1, v2, f3, v4, f5, v6, f7, v8, f9, v10, f11, v12, f13, v14, f15, v16, f17, v18, f19, v20);
  }

  void onSetRequest(long interval, float displacement, int numUpdates) {
    events.add("set", interval, displacement, numUpdates);
  }
  void onStopRequest() { events.add("stop"); }

  private static native void nativeOnClassLoad();
  private native void nativeOnInstanceInit();
  private native void nativeOnInstanceDeinit();
  private native void nativeOnLocationChanged(boolean f1, long v2, boolean f3, long v4, boolean f5, double v6,
                                              boolean f7, double v8, boolean f9, float v10, boolean f11, float v12,
                                              boolean f13, double v14, boolean f15, float v16, boolean f17, float v18,
                                              boolean f19, int v20);
}
