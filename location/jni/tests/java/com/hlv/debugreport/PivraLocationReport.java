package com.hlv.debugreport;

/** Report stand-in. */
public class PivraLocationReport extends PivraReport {
  public PivraLocationReport(PivraUtcSpec u, PivraUtcSpec r, int a, double b, double c, float d, double e, float f, int g) { super(u, r, a, b, c, d, e, f, g); }
}
