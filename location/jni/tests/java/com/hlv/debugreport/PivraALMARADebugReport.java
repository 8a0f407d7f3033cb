package com.hlv.debugreport;

/** Report stand-in. */
public class PivraALMARADebugReport extends PivraReport {
  public PivraALMARADebugReport(PivraUtcSpec u, PivraUtcSpec r, byte a, int b, int c, int d, int e, long f, int g, long h, int i, byte j, int k) { super(u, r, a, b, c, d, e, f, g, h, i, j, k); }
}
