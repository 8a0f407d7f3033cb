package com.hlv.wifidbreceiver;

/** An access point the location engine asks about. */
public class APInfo {
  public String mMacAddress;
  public int mCellType, mCellRegionID1, mCellRegionID2, mCellRegionID3, mCellRegionID4;
  public byte[] mSSID;
}
