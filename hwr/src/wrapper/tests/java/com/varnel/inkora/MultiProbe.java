package com.varnel.inkora;

/** Test-only natives: the multi-recognizer package and a UNIPEN line. */
final class MultiProbe {
  static {
    System.loadLibrary("inkora_jni_testhooks");
  }

  private MultiProbe() {}

  /** Writes the package directory; false when a file cannot be written. */
  static native boolean writePackage(String dir);

  /** The line's points as x, y pairs, each stroke followed by -1, -1. */
  static native int[] linePoints();

  /** The placed word of every stroke of the line. */
  static native int[] wordOfStroke();
}
