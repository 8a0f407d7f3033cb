package com.varnel.inkora;

/** Test-only native: the Latin template model of the Tarvo recognizer's tests. */
final class TarvoProbe {
  static {
    System.loadLibrary("inkora_jni_testhooks");
  }

  private TarvoProbe() {}

  /** The path of the model file "latin_1.mod". */
  static native String latinModel();
}
