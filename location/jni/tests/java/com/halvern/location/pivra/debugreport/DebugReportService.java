package com.halvern.location.pivra.debugreport;

import java.util.List;

/** Stand-in of the Java debug report service. */
public class DebugReportService {
  public static void classInit() { native_debugreport_class_init(); }
  public void init() { native_debugreport_init(); }
  public void deinit() { native_debugreport_deinit(); }
  public void getReport(int max, List<Object> l1, List<Object> l2, List<Object> l3, List<Object> l4, List<Object> l5,
                        List<Object> l6, List<Object> l7, List<Object> l8, List<Object> l9, List<Object> l10,
                        List<Object> l11) {
    native_debugreport_getReport(max, l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11);
  }

  private static native void native_debugreport_class_init();
  private native void native_debugreport_init();
  private native void native_debugreport_deinit();
  private native void native_debugreport_getReport(int max, List<Object> l1, List<Object> l2, List<Object> l3,
                                                   List<Object> l4, List<Object> l5, List<Object> l6, List<Object> l7,
                                                   List<Object> l8, List<Object> l9, List<Object> l10,
                                                   List<Object> l11);
}
