package com.halvern.location.test;

/** The hosted vendor location service and the location stack substitute under it. */
public final class LocStack {
  static { System.loadLibrary("locsvc_jni_testhooks"); }
  private LocStack() {}

  public static native boolean startService();
  public static native void killService();
  public static native int linkCount();
  public static native void reset();
  public static native boolean drain();
  public static native int callCount(String name);
  /** id, session mode, count, interval, distance, options mode, delete-all, satellite mask, common mask. */
  public static native long[] lastCall(String name);
  public static native String lastCallText(String name);
  public static native int[] lastCallIds(String name);
  public static native void fireCapabilities(int mask);
  public static native void fireTracking(double lat, double lon, int flags);
  public static native void fireBatching(int count, int n, int mode);
  public static native void fireBatchingStatus(int status, int[] ids);
  public static native boolean firePowerStatus(boolean on);
  public static native void fireGeofenceBreach(int count, int[] ids, int type, double lat, double lon, int flags);
  public static native void fireGeofenceStatus(int available);
  public static native void fireGeofenceResponse(String kind, int[] errors, int[] ids);
  public static native void setGeofenceAnswer(int error);
  public static native boolean fireAgnssStatus(int type, int status, int ip);
  public static native boolean fireAgnssStatusIpV6(int type, int status);
  public static native void fireGnssNi(int id, int type, int options, String requestor, String message);
  public static native void setStatusReports(int n);
  public static native long[] lastPushMacs();
  public static native float[] lastPushValues();
  public static native void fireWifiApList(long[] macs, String name, int validLength);
  public static native void fireWifiStatus(boolean ok, String text);
  public static native void fireWifiServiceRequest();
  public static native void fireWifiAttachVm();
  /** The last data item with the id: its Booleans then numbers, or its bytes. */
  public static native int[] lastItem(int id, boolean bytes);
  public static native String lastItemText(int id);
  public static native long[] lastItemLongs(int id);
  public static native boolean fireUpdateSubscribe(int[] ids, boolean on);
  public static native boolean fireRequestData(int[] ids);
  public static native boolean fireUnsubscribeAll();
  public static native boolean fireTurnOnModule(int id, int timeout);
  public static native boolean fireTurnOffModule(int id);
  public static native void firePivraLocation(int stream, int[] flags, int source);
  public static native void firePivraStatus(int stream, int status);
  public static native int pivraListenerCount(int stream);
  public static native boolean fireGlueSetRequest(long interval, float displacement, int n);
  public static native boolean fireGlueStopRequest();
  public static native double[] lastGlueLocation();
  /** Provider type, updates, accuracy, the two last fields, interval. */
  public static native long[] lastPivraRequest(String name);
  public static native void startService12();
  public static native long[] lastWwanPush();
  public static native int wwanCallCount(String name);
  public static native void fireWwan(int n, int size);
}
