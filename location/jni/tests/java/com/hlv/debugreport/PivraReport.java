package com.hlv.debugreport;

/** Base of the report stand-ins: the two time stamps and the other constructor arguments in order. */
public class PivraReport {
  public final PivraUtcSpec utc, reported;
  public final Object[] args;
  protected PivraReport(PivraUtcSpec utc, PivraUtcSpec reported, Object... args) {
    this.utc = utc;
    this.reported = reported;
    this.args = args;
  }
}
