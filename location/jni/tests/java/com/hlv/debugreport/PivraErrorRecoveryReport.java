package com.hlv.debugreport;

/** Report stand-in. */
public class PivraErrorRecoveryReport extends PivraReport {
  public PivraErrorRecoveryReport(PivraUtcSpec u, PivraUtcSpec r) { super(u, r); }
}
