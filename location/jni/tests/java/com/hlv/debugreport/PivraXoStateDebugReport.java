package com.hlv.debugreport;

/** Report stand-in. */
public class PivraXoStateDebugReport extends PivraReport {
  public PivraXoStateDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a) { super(u, r, a); }
}
