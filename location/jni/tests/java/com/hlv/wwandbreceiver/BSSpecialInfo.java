package com.hlv.wwandbreceiver;

/** Special information about a base station. */
public class BSSpecialInfo {
  public int mCellType, mCellRegionID1, mCellRegionID2, mCellRegionID3, mCellRegionID4, mInfo;
}
