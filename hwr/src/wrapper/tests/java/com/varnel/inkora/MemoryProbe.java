package com.varnel.inkora;

/**
 * Test-only: refuses the native allocations of the calls this thread makes (the preloaded
 * libinkora_memory_probe stands in for the native allocators).
 */
public final class MemoryProbe {
  static {
    System.loadLibrary("inkora_memory_probe");
  }

  /** From allocation nth on, every one fails: memory that runs out and stays out. */
  public static final int FROM = 0;

  /** Allocation nth alone fails. */
  public static final int ONLY = 1;

  private MemoryProbe() {}

  /** Starts refusing this thread's native allocations (counted from 1) by the rule. */
  public static native void refuse(int rule, long nth);

  /** Stops refusing; the number of allocations refused. */
  public static native int stop();

  /** The native log channels write nothing (log4cpp cannot write a line without memory). */
  public static native void silenceLogs();
}
