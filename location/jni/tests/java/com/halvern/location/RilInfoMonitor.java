package com.halvern.location;

/** Stand-in of the Java RIL information monitor. */
public class RilInfoMonitor {
  public void init() { native_rm_init(); }
  public void cinfoInject(int cid, int lac, int mnc, int mcc, boolean roaming) {
    native_rm_cinfo_inject(cid, lac, mnc, mcc, roaming);
  }
  public void oosInform() { native_rm_oos_inform(); }
  public void niSuplInit(byte[] supl, int length) { native_rm_ni_supl_init(supl, length); }

  private native void native_rm_init();
  private native void native_rm_cinfo_inject(int cid, int lac, int mnc, int mcc, boolean roaming);
  private native void native_rm_oos_inform();
  private native void native_rm_ni_supl_init(byte[] supl, int length);
}
