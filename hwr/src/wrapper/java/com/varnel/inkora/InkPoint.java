package com.varnel.inkora;

/** One ink entry read back with {@link INKORA#GetInkPoint}. */
public final class InkPoint {
  public int x;
  public int y;
}
