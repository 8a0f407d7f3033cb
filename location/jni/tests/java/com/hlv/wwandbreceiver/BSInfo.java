package com.hlv.wwandbreceiver;

/** A base station the location engine asks about. */
public class BSInfo {
  public int mCellType, mCellRegionID1, mCellRegionID2, mCellRegionID3, mCellRegionID4;
}
