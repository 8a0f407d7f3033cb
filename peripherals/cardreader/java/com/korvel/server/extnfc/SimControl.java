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

  /** Puts the SAM reader simulator on a pseudo-terminal behind the SAM driver. */
  public static native void installSam();

  public static native void uninstallSam();

  /** An Innovatron card whose APDUs are answered by the card script; returns its id. */
  public static native int addInnovatron(byte[] serial);

  /** Card script: the reply to every APDU with this instruction byte. */
  public static native void cardOn(int ins, byte[] reply);

  /** SAM script: the reply to every APDU with this instruction byte. */
  public static native void samOn(int ins, byte[] reply);

  /** Number of APDUs the card script has received. */
  public static native int cardCommandCount();

  /** Number of APDUs the SAM script has received. */
  public static native int samCommandCount();
}
