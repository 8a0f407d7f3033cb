package com.hlv.wifidbreceiver;

/** Special information about an access point. */
public class APSpecialInfo {
  public String mMacAddress;
  public int mInfo;

  public APSpecialInfo(String mac, int info) {
    mMacAddress = mac;
    mInfo = info;
  }
}
