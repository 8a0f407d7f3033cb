package com.korvel.server.extnfc;

/** Test hook: calls libcardreader's Java conversion functions directly. */
public final class ConvertProbe {
  static {
    System.loadLibrary("cardreader_jni_testhooks");
  }

  private ConvertProbe() {}

  /** jbyteArray2cstr, then the bytes with their terminating zero. */
  public static native byte[] cstrRoundTrip(byte[] a);

  public static native byte[] longToBytes(long v);

  public static native byte[] cstrBytes(String s);

  public static native String newString(byte[] b);

  public static native String newStringEncoding(byte[] b, String charset);

  public static native String newStringChar(String s);

  public static native byte[] getBytes(String s);

  public static native byte[] getBytesEncoding(String s, String charset);
}
