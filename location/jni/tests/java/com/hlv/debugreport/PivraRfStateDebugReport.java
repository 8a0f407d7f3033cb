package com.hlv.debugreport;

/** Report stand-in. */
public class PivraRfStateDebugReport extends PivraReport {
  public PivraRfStateDebugReport(PivraUtcSpec u, PivraUtcSpec r, int a, long b, long c, long d, long e, long f, long g, long h, long i, long j, long k, long l, long m, long n, long o) { super(u, r, a, b, c, d, e, f, g, h, i, j, k, l, m, n, o); }
}
