package com.korvel.server.extnfc;

/** Test hook: drives the reader driver simulator behind libcardreader. */
public final class SimControl {
  static {
    System.loadLibrary("cardreader_jni_testhooks");
  }

  private SimControl() {}

  /** Puts the simulator behind the reader device, with a fast clock. */
  public static native void install();

  /** Restores the real device calls and drops the simulator. */
  public static native void uninstall();

  /** A type-A card answering every APDU with apduReply; returns its id. */
  public static native int addTypeA(byte[] uid, byte[] apduReply);

  /** A type-A card answering with an empty id: an SRT512 whose SELECT echo differs. */
  public static native int addSrtWithoutId();

  public static native void remove(int id);
}
