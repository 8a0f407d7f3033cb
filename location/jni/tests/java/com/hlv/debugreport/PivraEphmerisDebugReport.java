package com.hlv.debugreport;

/** Report stand-in. */
public class PivraEphmerisDebugReport extends PivraReport {
  public PivraEphmerisDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a, int b, long c, long d, byte e) { super(u, r, a, b, c, d, e); }
}
