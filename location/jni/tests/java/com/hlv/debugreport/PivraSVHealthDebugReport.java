package com.hlv.debugreport;

/** Report stand-in. */
public class PivraSVHealthDebugReport extends PivraReport {
  public PivraSVHealthDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a, int b, int c, int d, int e, int f, long g, long h, long i, long j, long k, long l, byte m, byte n, byte o) { super(u, r, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o); }
}
