package com.hlv.wifidbreceiver;

/** The position of an access point. */
public class APLocationData {
  public String mMacAddress;
  public float mLatitude, mLongitude, mMaxAntenaRange, mHorizontalError;
  public int mReliability, mValidBits;

  public APLocationData(String mac, float lat, float lon) {
    mMacAddress = mac;
    mLatitude = lat;
    mLongitude = lon;
  }
}
