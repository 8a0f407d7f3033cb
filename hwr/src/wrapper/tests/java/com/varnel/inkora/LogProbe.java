package com.varnel.inkora;

/** Test-only: installs a native "sdk" log callback and hands its lines to Java. */
public final class LogProbe {
  static {
    System.loadLibrary("inkora_jni_testhooks");
  }

  private LogProbe() {}

  /** Installs the recording callback through INKORASetParam(1, ...); returns its code. */
  public static native int install();

  /** Removes the callback appender. */
  public static native void uninstall();

  /** The lines received since the last call, each "priority|text". */
  public static native String[] take();

  /** Sets the "sdk" channel's log4cpp priority directly. */
  public static native void setPriority(int priority);

  /** The directory the interface stores: 0 library, 1 resource, 2 download. */
  public static native String directory(int which);

  /**
   * Registers the test pipeline modules: "InkoraTestLineSegmenter" (strokes starting above y
   * 1000 are line 0, the others line 1) and the recognizers "InkoraTestRecognizer" and
   * "InkoraTestDownloadRecognizer", which give one block per stroke with the readings
   * "R" U+1D11E "k" / "Rb" "k", and the same with "D" (k: the stroke number); and
   * "InkoraTestUpperRowRecognizer", which reads as those do (with "U") the lines that start above
   * y 1000 and cannot read the others.
   */
  public static native void registerTestModules();

  /**
   * Writes a gesture model package (a directory) that answers narrowLabel for ink at most 25
   * units wide and wideLabel for wider ink.
   */
  public static native boolean writeGestureModel(String directory, int narrowLabel, int wideLabel);
}
