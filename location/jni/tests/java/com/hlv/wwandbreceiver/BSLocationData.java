package com.hlv.wwandbreceiver;

/** The position of a base station. */
public class BSLocationData {
  public int mCellType, mCellRegionID1, mCellRegionID2, mCellRegionID3, mCellRegionID4;
  public float mLatitude, mLongitude;
  public int mValidBits;
  public float mHorizontalCoverageRadius;
  public int mHorizontalConfidence, mHorizontalReliability;
  public float mAltitude, mAltitudeUncertainty, mAltitudeConfidence;
  public int mAltitudeReliability;
}
