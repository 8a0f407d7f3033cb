package com.hlv.debugreport;

/** Report stand-in. */
public class PivraGpsTimeDebugReport extends PivraReport {
  public PivraGpsTimeDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a, long b, boolean c, int d, int e, int f, int g) { super(u, r, a, b, c, d, e, f, g); }
}
