package com.hlv.debugreport;

/** A UTC time stamp: seconds and nanoseconds. */
public class PivraUtcSpec {
  public final long sec, nsec;
  public PivraUtcSpec(long sec, long nsec) { this.sec = sec; this.nsec = nsec; }
}
