package com.hlv.debugreport;

/** Report stand-in. */
public class PivraPDRDebugReport extends PivraReport {
  public PivraPDRDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a) { super(u, r, a); }
}
