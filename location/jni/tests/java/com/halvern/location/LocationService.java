package com.halvern.location;

import com.halvern.location.test.Events;

/** Stand-in of the Java location service: its natives and the callbacks the bridge calls. */
public class LocationService {
  public final Events events = new Events();

  public static void classInit() { class_init_native(); }
  public boolean init() { return native_init(); }
  public void cleanup() { native_cleanup(); }
  public void agpsDataConnOpen(int type, String apn, int ipType) { native_agps_data_conn_open(type, apn, ipType); }
  public void agpsDataConnClosed(int type) { native_agps_data_conn_closed(type); }
  public void agpsDataConnFailed(int type) { native_agps_data_conn_failed(type); }
  public void sendNiResponse(int id, int response) { native_send_ni_response(id, response); }

  void reportAGpsStatus(int type, int status) { events.add("agps", type, status); }
  void setEngineCapabilities(int caps) { events.add("caps", caps); }
  void reportNiNotification(int id, int niType, int flags, int timeout, int defaultResponse, String requestor,
                            String text, int requestorEncoding, int textEncoding, String extras, boolean esEnabled) {
    events.add("ni", id, niType, flags, timeout, defaultResponse, requestor, text, requestorEncoding, textEncoding,
               extras, esEnabled);
  }

  private static native void class_init_native();
  private native boolean native_init();
  private native void native_cleanup();
  private native void native_agps_data_conn_open(int type, String apn, int ipType);
  private native void native_agps_data_conn_closed(int type);
  private native void native_agps_data_conn_failed(int type);
  private native void native_send_ni_response(int id, int response);
}
