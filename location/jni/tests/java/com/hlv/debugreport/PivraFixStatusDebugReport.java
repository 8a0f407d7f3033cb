package com.hlv.debugreport;

/** Report stand-in. */
public class PivraFixStatusDebugReport extends PivraReport {
  public PivraFixStatusDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a, long b) { super(u, r, a, b); }
}
