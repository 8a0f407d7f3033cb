package com.varnel.inkora;

/** Test-only natives: the trained cursive package and held-out UNIPEN characters. */
final class CursiveProbe {
  static {
    System.loadLibrary("inkora_jni_testhooks");
  }

  private CursiveProbe() {}

  /** The folder that holds the packages "en_US.hdb" and "en_US_sp.hdb". */
  static native String packageRoot();

  /** Points of every character sample: x, y pairs, -1, -1 after a stroke, -2, -2 after a sample. */
  static native int[] samplePoints(String folder);

  /** One label character per sample, in the order of samplePoints. */
  static native String sampleLabels(String folder);

  /**
   * Points of a page written very small (words 2.5 to 5 units high, 2 to 4 rows), drawn from
   * {@code seed}: x, y pairs, -1, -1 after a stroke.
   */
  static native int[] smallPagePoints(int seed);
}
